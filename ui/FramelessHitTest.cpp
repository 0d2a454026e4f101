/*
 * Classifies a press into client handling, a move area, or a resize edge or corner, and turns that
 * into a system move or resize on the window's native handle.
 */
#include "ui/FramelessHitTest.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace frameless {

namespace {
// Inclusive distances from an edge: pixels 18 to 22 from the border resize, while the outer 18
// pixels and everything farther in count as caption.
constexpr int BandStart = 18;
constexpr int BandEnd = 22;

bool inBand(int distance) { return distance >= BandStart && distance <= BandEnd; }
} // namespace

Region hitTest(const QSize &size, const QPoint &pos, bool overChild)
{
    if (overChild)
        return Region::Client;
    const bool left = inBand(pos.x());
    // width - 1 - x is the distance to the last column: for width 800, x 780 gives 19, inside the
    // right band.
    const bool right = inBand(size.width() - 1 - pos.x());
    const bool top = inBand(pos.y());
    const bool bottom = inBand(size.height() - 1 - pos.y());
    // Corners are tested before single edges, so a point inside two bands resizes diagonally.
    if (top && left)
        return Region::TopLeft;
    if (top && right)
        return Region::TopRight;
    if (bottom && left)
        return Region::BottomLeft;
    if (bottom && right)
        return Region::BottomRight;
    if (left)
        return Region::Left;
    if (right)
        return Region::Right;
    if (top)
        return Region::Top;
    if (bottom)
        return Region::Bottom;
    return Region::Caption;
}

Qt::Edges edgesOf(Region r)
{
    switch (r) {
    case Region::Left: return Qt::LeftEdge;
    case Region::Right: return Qt::RightEdge;
    case Region::Top: return Qt::TopEdge;
    case Region::Bottom: return Qt::BottomEdge;
    case Region::TopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case Region::TopRight: return Qt::TopEdge | Qt::RightEdge;
    case Region::BottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case Region::BottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

bool handlePress(QWidget *window, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const QPoint pos = event->position().toPoint();
    QWidget *child = window->childAt(pos);
    // Any child under the cursor keeps the press, so only empty background moves or resizes the
    // window.
    const Region r = hitTest(window->size(), pos, child != nullptr);
    QWindow *handle = window->windowHandle();
    // Without a native handle nothing starts and the press goes to the normal handler.
    if (r == Region::Client || !handle)
        return false;
    if (r == Region::Caption)
        handle->startSystemMove();
    else
        handle->startSystemResize(edgesOf(r));
    event->accept();
    return true;
}

} // namespace frameless
