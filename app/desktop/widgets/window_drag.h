#pragma once

#include <QPoint>

#include <functional>
#include <optional>

class QMouseEvent;

// Moves a window by a left-button press, move and release on a widget that forwards its mouse
// events here: the window system moves the window when it can, else the window follows the pointer
// by hand. A press that never moved as far as a drag is a tap.
class WindowDrag {
public:
    struct Hooks {
        // True when the window system took over the move.
        std::function<bool()> startDragging;
        std::function<void(QPoint delta)> moveBy;
        std::function<void()> onTap;
    };

    explicit WindowDrag(Hooks hooks) : _hooks(std::move(hooks)) {}

    // Each returns whether it took the event (a left press; then its moves and its release).
    bool press(QMouseEvent* event);
    bool move(QMouseEvent* event);
    bool release(QMouseEvent* event);

private:
    Hooks _hooks;
    // The press that may become a drag.
    std::optional<QPoint> _pressAt;
    bool _dragged = false;
    // The window system would not move the window: it follows the pointer here.
    bool _movingByHand = false;
    QPoint _lastMoveAt;
};
