/*
 * Creates, sizes and tears down a native window and routes its messages to the C++ object behind
 * it. CreateWindowExW carries the object's pointer to windowProcedure, which stores it with the
 * window at WM_NCCREATE and from then on hands messages to the virtual handleWindowMessage.
 * Teardown can start from destroyWindow or from WM_DESTROY, and both go through destroyWindow. The
 * live-window count and the registration flag are shared by all windows without a lock.
 */
#include "win32_window.h"

#include "engine_embedding.h"

#include <shobjidl.h>

#include <cstdlib>

namespace {
constexpr int kAppIconResource = 101;

// Only on systems that have it; older ones create the window without non-client DPI scaling.
void enableNonClientDpiScaling(HWND window) {
    const auto user32 = GetModuleHandleW(L"User32.dll");
    if (!user32) return;
    using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
    const auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) enable(window);
}

// Acts only on the exact value "1": the call returns 1 for one character that fits, 0 for an unset
// variable and the needed size for a longer value, so "10" gives 3.
void takeForegroundRequest(HWND window) {
    wchar_t value[2] = {};
    if (GetEnvironmentVariableW(L"SET_FOREGROUND_WINDOW", value, 2) != 1 || value[0] != L'1') return;
    // An empty value removes the variable, so a later window of this process does not claim the
    // foreground again.
    _wputenv_s(L"SET_FOREGROUND_WINDOW", L"");
    SetForegroundWindow(window);
}

// The fraction is cut off, not rounded: 101 at a scale of 1.25 gives 126.
int scaled(uint32_t value, double scale) {
    return static_cast<int>(value * scale);
}

// COM must already be initialized on this thread, or CoCreateInstance fails and createNativeWindow
// returns false.
bool dropTaskbarButton(HWND window) {
    ITaskbarList* taskbar = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                reinterpret_cast<void**>(&taskbar))))
        return false;
    // The taskbar object has to be initialized by HrInit before DeleteTab may be used.
    taskbar->HrInit();
    taskbar->DeleteTab(window);
    taskbar->Release();
    return true;
}
} // namespace

Win32Window::Win32Window() {
    ++liveWindowCount;
}

Win32Window::~Win32Window() {
    // Lowered before destroyWindow so that the last window sees a count of 0 and unregisters the
    // class. The derived part is already destroyed here, so destroyWindow reaches the empty base
    // onWindowDestroyed; a subclass must release its own things in its own destructor.
    --liveWindowCount;
    destroyWindow();
}

const wchar_t* Win32Window::windowClassName() {
    return reinterpret_cast<const wchar_t*>(kWindowClassName);
}

bool Win32Window::registerWindowClass() {
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kAppIconResource));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = windowClassName();
    return RegisterClassW(&windowClass) != 0;
}

bool Win32Window::createNativeWindow(const std::u16string& title, const Placement& placement,
                                     bool showOnTaskbar) {
    // Drops an earlier native window of this object. The object itself is still counted, so the
    // class stays registered.
    destroyWindow();
    if (!classRegistered) classRegistered = registerWindowClass();

    const POINT origin{static_cast<LONG>(placement.x), static_cast<LONG>(placement.y)};
    const auto monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    // 96 DPI is a scale of 1; at 144 DPI the scale is 1.5 and a width of 1280 becomes 1920 pixels.
    const double scale = engineEmbedding().monitorDpi(monitor) / 96.0;

    const auto window = CreateWindowExW(
        0, windowClassName(), reinterpret_cast<const wchar_t*>(title.c_str()), WS_OVERLAPPEDWINDOW,
        scaled(placement.x, scale), scaled(placement.y, scale), scaled(placement.width, scale),
        scaled(placement.height, scale), nullptr, nullptr, GetModuleHandleW(nullptr), this);
    // WM_NCCREATE has already set _window by now, so onWindowCreated can use the handle.
    if (!window) return false;
    if (!showOnTaskbar && !dropTaskbarButton(window)) return false;
    return onWindowCreated();
}

void Win32Window::destroyWindow() {
    // Runs even when there is no window, and a second time when DestroyWindow below sends
    // WM_DESTROY, which calls this method again. Overrides must therefore bear repeated calls.
    onWindowDestroyed();
    if (_window) {
        DestroyWindow(_window);
        _window = nullptr;
    }
    if (liveWindowCount == 0 && classRegistered) {
        UnregisterClassW(windowClassName(), nullptr);
        classRegistered = false;
    }
}

RECT Win32Window::clientArea() const {
    RECT frame{};
    GetClientRect(_window, &frame);
    return frame;
}

void Win32Window::setContent(HWND child) {
    _child = child;
    // The parent is set before the move because a child's position is relative to its parent's
    // client area.
    SetParent(child, _window);
    const auto frame = clientArea();
    MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(child);
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        enableNonClientDpiScaling(window);
        // Messages arrive while CreateWindowExW is still running, so handlers such as WM_SIZE need
        // the handle before that call returns it.
        static_cast<Win32Window*>(create->lpCreateParams)->_window = window;
        takeForegroundRequest(window);
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Windows can send messages ahead of WM_NCCREATE; no pointer is stored yet, so those get the
    // default handling.
    if (const auto self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->handleWindowMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // The handle is already gone: destroyWindow must not destroy it or the class a second time.
        _window = nullptr;
        destroyWindow();
        if (_exitOnClose) PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        const auto suggested = reinterpret_cast<const RECT*>(lparam);
        // The suggested rectangle is already scaled for the new DPI, so it is applied as it is,
        // without changing the stacking order or the activation.
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        // There is no child until setContent has run, and the first size messages can come
        // earlier.
        if (_child) {
            const auto frame = clientArea();
            MoveWindow(_child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                       TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (_child) SetFocus(_child);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}
