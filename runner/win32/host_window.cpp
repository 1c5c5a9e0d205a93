/*
 * Hosts the engine's view inside a native window and keeps watch until its first frame appears.
 * Creation builds the view controller, attaches plugins and the host channel, then starts a timer.
 * Each timer message asks the watchdog what to do: redraw, nudge the view's size, or stop. The
 * engine sees window messages before this class does, and destruction stops the timer before
 * releasing the controller.
 */
#include "host_window.h"

#include "plugin_keys.h"

#include <algorithm>
#include <cstdint>
#include <utility>

HostWindow::HostWindow(EngineEmbedding& embedding, EngineProject project)
    : _embedding(embedding), _project(std::move(project)) {}

HostWindow::~HostWindow() {
    // Done here, while this class's members still exist, because destroying the window can send
    // messages that use them.
    destroyWindow();
}

bool HostWindow::onWindowCreated() {
    if (!Win32Window::onWindowCreated()) return false;
    const auto frame = clientArea();
    // Releases an earlier controller before the next one is created, so two never exist together.
    _controller.reset();
    _controller =
        _embedding.createViewController(frame.right - frame.left, frame.bottom - frame.top, _project);
    if (!_controller || !_controller->hasEngine() || !_controller->viewWindow()) return false;

    attachPlugins(*_controller);
    // The handler and the frame callback capture `this`, so the controller must not outlive the
    // window; onWindowDestroyed releases it.
    _controller->setMethodCallHandler(kHostChannel,
                                      [this](const std::string& method, const HostCallArguments& arguments) {
                                          return handleHostCall(method, arguments);
                                      });
    _embedding.setSubWindowCreatedCallback(onSubWindowCreated);
    setContent(_controller->viewWindow());
    _controller->setNextFrameCallback([this] { _watchdog.setFirstFrame(); });
    startFirstFrameTimer();
    return true;
}

void HostWindow::onWindowDestroyed() {
    stopFirstFrameTimer();
    _controller.reset();
}

void HostWindow::startFirstFrameTimer() {
    // Setting a timer under an id already in use replaces it, so arming again leaves a single
    // timer. With no callback given, ticks arrive as WM_TIMER.
    if (windowHandle()) SetTimer(windowHandle(), kFirstFrameTimerId, kFirstFrameTimerPeriodMs, nullptr);
}

void HostWindow::stopFirstFrameTimer() {
    if (windowHandle()) KillTimer(windowHandle(), kFirstFrameTimerId);
}

LRESULT HostWindow::handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (_controller) {
        // A claimed message ends here, so neither the cases below nor the base class see it.
        if (const auto result = _controller->handleTopLevelWindowProc(window, message, wparam, lparam))
            return *result;
    }
    switch (message) {
    case WM_FONTCHANGE:
        if (_controller) _controller->reloadSystemFonts();
        break;
    case WM_TIMER:
        // Other timers go on to the base class.
        if (wparam != kFirstFrameTimerId) break;
        onFirstFrameTimer();
        return 0;
    case WM_SHOWWINDOW:
        // A show can start the watch again; the message still continues to the base class.
        if (wparam == TRUE && _watchdog.rearmOnShow(_controller != nullptr)) startFirstFrameTimer();
        break;
    default:
        break;
    }
    return Win32Window::handleWindowMessage(window, message, wparam, lparam);
}

void HostWindow::onFirstFrameTimer() {
    const auto view = _controller ? _controller->viewWindow() : nullptr;
    switch (_watchdog.tick(_controller != nullptr)) {
    case FirstFrameWatchdog::Action::stop:
        stopFirstFrameTimer();
        break;
    case FirstFrameWatchdog::Action::nudgeAndStop:
        nudgeView(view);
        stopFirstFrameTimer();
        break;
    case FirstFrameWatchdog::Action::redraw:
        // Relies on the watchdog choosing redraw only when told that a controller exists.
        _controller->forceRedraw();
        break;
    case FirstFrameWatchdog::Action::nudge:
        nudgeView(view);
        break;
    case FirstFrameWatchdog::Action::giveUp:
        OutputDebugStringA(kFirstFrameGiveUpLine);
        stopFirstFrameTimer();
        break;
    }
}

std::optional<bool> HostWindow::handleHostCall(const std::string& method,
                                               const HostCallArguments& arguments) {
    // Nothing means "not implemented", whereas false is a real reply saying the cursor position
    // couldn't be read.
    if (method != kBumpMouseMethod) return std::nullopt;
    const auto delta = bumpMouseDelta(arguments);
    return moveCursorBy(delta.dx, delta.dy);
}

void attachPlugins(ViewController& controller) {
    for (const auto key : PluginKey::mainWindow)
        controller.registerPlugin(key);
}

void onSubWindowCreated(ViewController& controller) {
    for (const auto key : PluginKey::subWindow)
        controller.registerPlugin(key);
}

// Setting the size a view already has would change nothing, so the width goes to 0 and back: 800
// by 600 becomes 0 by 600, then 800 by 600. SWP_NOMOVE makes the zero coordinates irrelevant.
void nudgeView(HWND view) {
    if (!view) return;
    // Shows the view without taking activation from the window in use.
    if (!(GetWindowLongW(view, GWL_STYLE) & WS_VISIBLE)) ShowWindow(view, SW_SHOWNOACTIVATE);
    RECT frame{};
    GetWindowRect(view, &frame);
    constexpr UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED;
    SetWindowPos(view, nullptr, 0, 0, 0, frame.bottom - frame.top, flags);
    SetWindowPos(view, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, flags);
}

bool moveCursorBy(int32_t dx, int32_t dy) {
    POINT position{};
    if (!GetCursorPos(&position)) return false;
    const auto shifted = [](LONG value, int32_t delta) {
        // Adds in 64 bits because the sum can overflow 32: 2147483647 plus 1 is held at
        // 2147483647.
        return static_cast<int>(std::clamp<int64_t>(int64_t(value) + delta, INT32_MIN, INT32_MAX));
    };
    SetCursorPos(shifted(position.x, dx), shifted(position.y, dy));
    // True tells that the position was read and a move requested; the result of SetCursorPos is
    // not consulted.
    return true;
}
