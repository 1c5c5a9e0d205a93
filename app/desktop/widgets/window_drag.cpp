/*
 * Tells a tap from a drag and carries the drag out. A press stores its point; moves are taken
 * without effect until they reach Qt's drag distance. Then the window system is asked once to move
 * the window, and if it declines, moves are passed on as deltas until the release.
 */
#include "desktop/widgets/window_drag.h"

#include <QApplication>
#include <QMouseEvent>

#include <utility>

bool WindowDrag::press(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    _pressAt = event->globalPosition().toPoint();
    _dragged = false;
    event->accept();
    return true;
}

bool WindowDrag::move(QMouseEvent* event) {
    if (!_pressAt || !(event->buttons() & Qt::LeftButton)) return false;
    const QPoint at = event->globalPosition().toPoint();
    if (!_dragged) {
        if ((at - *_pressAt).manhattanLength() < QApplication::startDragDistance()) return true;
        _dragged = true;
        _movingByHand = !(_hooks.startDragging && _hooks.startDragging());
        // Starting at the press point makes the first delta include the distance spent reaching
        // the threshold.
        _lastMoveAt = *_pressAt;
    }
    if (!_movingByHand) return true;
    if (_hooks.moveBy && at != _lastMoveAt) _hooks.moveBy(at - _lastMoveAt);
    _lastMoveAt = at;
    return true;
}

bool WindowDrag::release(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_pressAt) return false;
    _pressAt.reset();
    _movingByHand = false;
    if (!std::exchange(_dragged, false) && _hooks.onTap) _hooks.onTap();
    return true;
}
