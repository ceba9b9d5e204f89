#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

namespace KOV::Components {

/**
 * An invisible strip along an edge (or a square at a corner) of the frameless window, from which the user
 * resizes it: the window system does it where it can, the strip itself elsewhere.
 */
class ResizeEdge final : public QWidget
{
    Q_OBJECT
public:
    ResizeEdge(Qt::Edges edges, QWidget *window);

    /** How thick the strips are, in pixels. */
    static constexpr int thickness = 6;
    /** Where the strip for `edges` lies in a window of `size`. */
    static QRect placeIn(Qt::Edges edges, const QSize &size);
    /** The window's geometry once the `edges` of `start` are dragged by `moved`. */
    static QRect dragged(Qt::Edges edges, const QRect &start, const QPoint &moved);

    /** Puts the strip back in place after the window changed its size. */
    void follow();

signals:
    /** Where the user dragged the window to, when the window system does not resize it itself. */
    void resizeRequested(QRect geometry);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Qt::Edges m_edges;
    bool m_dragging = false;
    QPoint m_pressedAt;
    QRect m_startGeometry;
};

} // namespace KOV::Components
