#pragma once

#include <QLabel>

namespace KOV::Components {

/**
 * A one-line plain-text label that gives way to its neighbours: a text wider than the label ends in "…", and
 * the whole text is its tooltip.
 */
class ElidedLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }

    /** The whole text's width is wanted; a few characters are enough. */
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString m_fullText;
};

} // namespace KOV::Components
