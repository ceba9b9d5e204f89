/*
 * Each strip covers one or two edges of its parent window and shows the matching resize cursor. On
 * a left press it asks the window system to resize the window. Where that is refused, it records
 * the press point and the starting geometry, and emits the dragged geometry on every move until
 * release. follow() has to be called after each change of the window's size to keep the strip in
 * place and on top.
 */
#include "components/resizeedge.h"

#include <QMouseEvent>
#include <QWindow>

namespace KOV::Components {

namespace {

Qt::CursorShape cursorFor(Qt::Edges edges)
{
    // Top-left and bottom-right share the falling-diagonal cursor; the other two corners get the
    // rising one.
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    return edges & (Qt::LeftEdge | Qt::RightEdge) ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace

ResizeEdge::ResizeEdge(Qt::Edges edges, QWidget *window)
    : QWidget(window)
    , m_edges(edges)
{
    setObjectName(QStringLiteral("ResizeEdge"));
    setCursor(cursorFor(edges));
    follow();
}

QRect ResizeEdge::placeIn(Qt::Edges edges, const QSize &size)
{
    // In an 800×600 window the right strip lies at (794, 6) and is 6×588, and the bottom-right
    // square lies at (794, 594) and is 6×6: side strips stop short of the corners.
    const int x = edges & Qt::LeftEdge ? 0 : edges & Qt::RightEdge ? size.width() - thickness : thickness;
    const int y = edges & Qt::TopEdge ? 0 : edges & Qt::BottomEdge ? size.height() - thickness : thickness;
    const int width = edges & (Qt::LeftEdge | Qt::RightEdge) ? thickness : size.width() - 2 * thickness;
    const int height = edges & (Qt::TopEdge | Qt::BottomEdge) ? thickness : size.height() - 2 * thickness;
    return QRect(x, y, width, height);
}

QRect ResizeEdge::dragged(Qt::Edges edges, const QRect &start, const QPoint &moved)
{
    // Only the dragged sides move, so the opposite side stays put: dragging the left edge by +20
    // narrows the window by 20.
    QRect geometry = start;
    if (edges & Qt::LeftEdge)
        geometry.setLeft(start.left() + moved.x());
    if (edges & Qt::RightEdge)
        geometry.setRight(start.right() + moved.x());
    if (edges & Qt::TopEdge)
        geometry.setTop(start.top() + moved.y());
    if (edges & Qt::BottomEdge)
        geometry.setBottom(start.bottom() + moved.y());
    return geometry;
}

void ResizeEdge::follow()
{
    setGeometry(placeIn(m_edges, parentWidget()->size()));
    // Raised so that widgets stacked above it after it was made do not cover it.
    raise();
}

void ResizeEdge::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The window system resizes it smoothly where it offers to (X11, Wayland, Windows).
    QWindow *handle = window()->windowHandle();
    // Once startSystemResize succeeds, the window system runs the drag and this strip handles no
    // moves.
    if (handle && handle->startSystemResize(m_edges))
        return;
    m_dragging = true;
    // Global positions, because the strip moves with the window while its left or top edge is
    // dragged.
    m_pressedAt = event->globalPos();
    m_startGeometry = window()->geometry();
}

void ResizeEdge::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        emit resizeRequested(dragged(m_edges, m_startGeometry, event->globalPos() - m_pressedAt));
}

void ResizeEdge::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

} // namespace KOV::Components
