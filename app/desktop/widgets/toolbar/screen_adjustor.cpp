/*
 * Works out a window frame in which the remote display fits at the canvas scale, and applies it to
 * the session's own window. Both coroutines call updateScreen, which stores the window's screen in
 * _screen, before they ask for a frame. adjustedWindowFrame then gathers window, state and canvas
 * values for computeFrame, which is plain arithmetic and returns nothing when no frame fits. The
 * menu check asks only whether such a frame exists, while doAdjustWindow leaves full screen first
 * and then sets it. The session or the view can vanish while a coroutine is suspended, so the
 * guards are checked again after each wait.
 */
#include "desktop/widgets/toolbar/screen_adjustor.h"

#include "common/window_controls.h"
#include "generated_bridge.h"
#include "models/canvas_model.h"
#include "models/model.h"
#include "models/toolbar_constants.h"
#include "qv_log.h"
#include "top_level_window.h"
#include "window_context.h"

#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTimer>

#include <algorithm>

namespace {

TopLevelWindow* ownWindow(WindowContext* context) {
    const auto id = ownWindowId(context);
    return id ? windowById(context, *id) : nullptr;
}

} // namespace

ScreenAdjustor::ScreenAdjustor(FFI* ffi, Hooks hooks, QObject* parent)
    : QObject(parent), _ffi(ffi), _hooks(std::move(hooks)) {}

std::optional<QRectF> ScreenAdjustor::computeFrame(const FrameInput& in) {
    const double s = in.screen.scaleFactor;
    // A full-screen frame does not show the chrome the window will have afterwards, so the menu
    // check uses fixed figures. With scale factor 1 and a 1280 x 720 display at canvas scale 1,
    // the result is 1280 + 0 + 16 = 1296 by 720 + 28 + 9 = 757.
    const bool assumeChrome = in.forMenu && in.fullscreen;
    const double dw = assumeChrome ? 16 : in.frame.width() - in.view.width() * s;
    const double dh = assumeChrome ? 9 : in.frame.height() - in.view.height() * s;
    const double cw = assumeChrome ? 0 : 2 * in.borderWidth;
    const double ch = assumeChrome ? 28 : in.tabBarHeight + 2 * in.borderWidth;
    const double w = (in.display.width() * in.canvasScale + cw) * s + dw;
    const double h = (in.display.height() * in.canvasScale + ch) * s + dh;
    const QRectF area = in.screen.visibleFrame;
    // A difference down to -0.1 passes as rounding; a view larger than its frame by more than that
    // gives no result.
    if (dw < -0.1 || dh < -0.1 || w < kMinimumSize || h < kMinimumSize || w > area.width() || h > area.height())
        return std::nullopt;
    double left = std::max(in.frame.left() + (in.frame.width() - w) / 2, area.left());
    double top = std::max(in.frame.top() + (in.frame.height() - h) / 2, area.top());
    // The size already fits the area, so shifting back from the right or bottom edge cannot push
    // the frame past the left or top one.
    if (left + w > area.right()) left = area.right() - w;
    if (top + h > area.bottom()) top = area.bottom() - h;
    return QRectF(left, top, w, h);
}

void ScreenAdjustor::updateScreen() {
    // Cleared first, so that a failed lookup leaves no older screen for adjustedWindowFrame to
    // use.
    _screen.reset();
    auto* window = _ffi ? ownWindow(_ffi->context()) : nullptr;
    if (!window) {
        qvLog(u"Failed to get current window screen: no window"_qs);
        return;
    }
    _screen = window->screens().screenFor(window->frame());
}

bool ScreenAdjustor::isFullscreen() const {
    return _ffi && _ffi->context()->stateGlobal().fullscreen().value();
}

std::optional<bool> ScreenAdjustor::isWindowMaximized() const {
    auto* window = _ffi ? ownWindow(_ffi->context()) : nullptr;
    if (!window) return std::nullopt;
    return window->isMaximized();
}

std::optional<QRectF> ScreenAdjustor::adjustedWindowFrame(QSizeF view, bool forMenu) const {
    if (!_screen || !_ffi) return std::nullopt;
    auto* context = _ffi->context();
    auto* window = ownWindow(context);
    if (!window) {
        qvLog(u"Failed to get frame of window %1, it may be hidden"_qs.arg(context->stateGlobal().windowId));
        return std::nullopt;
    }
    auto& state = context->stateGlobal();
    const auto& canvas = _ffi->canvasModel();
    FrameInput input{.frame = window->frame(),
                     .view = view,
                     .screen = *_screen,
                     .fullscreen = state.fullscreen().value(),
                     .forMenu = forMenu,
                     .borderWidth = state.windowBorderWidth.value(),
                     .tabBarHeight = state.tabBarHeight(),
                     .display = QSizeF(canvas.getDisplayWidth(), canvas.getDisplayHeight()),
                     .canvasScale = canvas.scale()};
    return computeFrame(input);
}

QCoro::Task<bool> ScreenAdjustor::isWindowCanBeAdjusted(QWidget* view) {
    QPointer<ScreenAdjustor> self = this;
    QPointer<QWidget> viewGuard = view;
    QPointer<FFI> session = _ffi;
    if (!view || !session || !_hooks.remoteCount) co_return false;
    const QString style = (co_await session->context()->core().sessionGetViewStyle(session->sessionId())).value_or(QString());
    // self is tested first because _hooks is a member, and the object may have been destroyed
    // during the await.
    if (!self || !viewGuard || !session || style != u"original"_qs || _hooks.remoteCount() != 1) co_return false;
    updateScreen();
    co_return _screen && adjustedWindowFrame(QSizeF(viewGuard->size()), true).has_value();
}

QCoro::Task<> ScreenAdjustor::doAdjustWindow(QWidget* view) {
    QPointer<ScreenAdjustor> self = this;
    QPointer<QWidget> viewGuard = view;
    QPointer<FFI> session = _ffi;
    if (!view || !session) co_return;
    updateScreen();
    if (!_screen) co_return;
    // Read before the hook runs, as the hook may change it.
    const bool wasFullscreen = isFullscreen();
    if (_hooks.exitFullscreen) _hooks.exitFullscreen();
    if (wasFullscreen) {
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(kLeaveFullscreenWait);
        co_await wait;
        if (!self || !viewGuard || !session) co_return;
        updateScreen();
    }
    const auto frame = adjustedWindowFrame(QSizeF(viewGuard->size()), false);
    auto* window = ownWindow(session->context());
    if (!frame || !window) co_return;
    window->setFrame(frame->toRect());
    session->context()->stateGlobal().setMaximized(false);
}
