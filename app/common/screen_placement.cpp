/*
 * Lists this computer's screens and places session windows on them. The list comes from the core's
 * displays or, on Wayland, from the main window's screen objects, which a session window obtains
 * as JSON by messaging the main window. Placement moves the window first and turns full screen on
 * from a timer, so that the move can take effect before the state changes.
 */
#include "screen_placement.h"

#include "main_window_manager.h"
#include "models/platform_model.h"
#include "multi_window.h"
#include "screen_rect.h"
#include "window_context.h"
#include "window_controls.h"
#include "window_frame_constants.h"
#include "window_position.h"

#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace {

// The main window and the connection manager see the screens themselves; session windows ask the main
// window, which holds the screen list of the session.
QCoro::Task<QList<QRectF>> waylandScreenRects(WindowContext* context) {
    if (const auto manager = MainWindowManager::of(context->engine())) {
        QList<QRectF> rects;
        for (const auto& screen : manager->screens().screens())
            rects.append(screen.frame);
        co_return rects;
    }
    const auto controller = multiWindowController(context);
    if (!controller) co_return QList<QRectF>{};
    // Window 0 is the main window; a missing reply becomes an empty text, which parses to no
    // screens.
    const auto reply = co_await controller->invokeMethod(0, u"get_screen_list"_qs, u""_qs);
    co_return parseScreenList(reply ? reply->toString() : QString());
}

} // namespace

QCoro::Task<QList<QRectF>> getScreenRectList(WindowContext* context) {
    auto& core = context->platformFFI().bind();
    if (core.mainCurrentIsWayland()) co_return co_await waylandScreenRects(context);
    co_return parseDisplayList(core.mainGetDisplays());
}

QCoro::Task<> tryMoveToScreenAndSetFullscreen(WindowContext* context, std::optional<QRectF> screenRect) {
    if (!screenRect) co_return;
    auto& state = context->stateGlobal();
    // Zero is a valid id, so only a negative one falls back to the lookup through the context.
    const auto windowId = state.windowId >= 0 ? std::optional<int>(state.windowId) : ownWindowId(context);
    const auto window = windowId ? windowById(context, *windowId) : nullptr;
    if (!window) throw std::runtime_error("no window to move onto the screen");

    const QRectF target = fullscreenTargetFrame(*screenRect);
    if (!needsMoveToFullscreenTarget(window->frame(), state.fullscreen().value(), target)) co_return;
    // A window full screen on another screen must leave full screen before it can move.
    if (state.fullscreen().value()) state.setFullscreen(false);
    window->setFrame(target.toRect());
    const QPointer<WindowContext> self = context;
    // The coroutine returns without waiting for full screen, so callers resume while the window
    // still has its small target frame.
    QTimer::singleShot(kWindowStateChangeDelay, context, [self] {
        if (self) self->stateGlobal().setFullscreen(true);
    });
}

QCoro::Task<> setNewConnectWindowFrame(WindowContext* context, int windowId, QString peerId,
                                       int preSessionCount, WindowType type, std::optional<int> display,
                                       std::optional<QRectF> screenRect) {
    // A chosen screen wins even over existing sessions. Without one, only a window that had no
    // session is restored; with two sessions open, say, it stays where the user has it.
    if (screenRect)
        co_await tryMoveToScreenAndSetFullscreen(context, screenRect);
    else if (preSessionCount == 0)
        co_await restoreWindowPosition(context, type, windowId, peerId, display);
}

void setResizable(WindowContext* context, bool resizable) {
    mainWindowManager(context).setResizable(resizable);
}
