/*
 * Keeps the whole text apart from the shown text: each change of text, width, font or style
 * recomputes the shown line from the content rectangle's width, and the tooltip holds the whole
 * text only when something was cut off.
 */
#include "components/elidedlabel.h"

#include <QEvent>

namespace KOV::Components {

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    // A catalogue's text is shown as written: rich text would load what it names.
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_fullText = text;
    elide();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // Three wide letters and an ellipsis: the label may shrink to about that, however long its
    // text.
    return { fontMetrics().horizontalAdvance(QStringLiteral("MMM\u2026")) + margins.left() + margins.right(),
             QLabel::minimumSizeHint().height() };
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return { fontMetrics().horizontalAdvance(m_fullText) + margins.left() + margins.right() + 1,
             QLabel::sizeHint().height() };
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A style sheet's font arrives after the text.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        elide();
}

void ElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(m_fullText, Qt::ElideRight, contentsRect().width());
    // Equal texts skip setText, which would otherwise set the label's geometry and repaint for
    // nothing.
    if (shown != text())
        setText(shown);
    // An empty tooltip when nothing was cut, so a text that fits shows none.
    setToolTip(shown == m_fullText ? QString() : m_fullText);
}

} // namespace KOV::Components
