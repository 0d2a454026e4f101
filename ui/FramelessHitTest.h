#pragma once
// Frameless station windows are dragged by any empty area and resized in a band 18 to 22
// pixels inside their edges. The region is decided here; the window starts the system
// move or resize for a press in it, which works on every platform the toolkit supports.
#include <QPoint>
#include <QSize>
#include <Qt>

class QWidget;
class QMouseEvent;

namespace frameless {

enum class Region { Client, Caption, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// `overChild`: a child widget lies under the cursor (normal handling).
Region hitTest(const QSize &size, const QPoint &pos, bool overChild);
Qt::Edges edgesOf(Region r);

// For a window's mousePressEvent: starts the move or resize and returns true when the
// press was on an empty area.
bool handlePress(QWidget *window, QMouseEvent *event);

} // namespace frameless
