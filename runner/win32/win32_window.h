#pragma once

#include "startup.h"

#include <windows.h>

#include <string>

// A top-level window of the class "FRONTEND_RUNNER_WIN32_WINDOW": created hidden and scaled to the
// monitor's DPI, every message forwarded to handleWindowMessage, one child window filling the
// client area. The class is registered on first use and unregistered with the last window.
class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Origin and size in units of 1/96 inch; false when the window or its start-up fails.
    bool createNativeWindow(const std::u16string& title, const Placement& placement, bool showOnTaskbar);
    void destroyWindow();
    HWND windowHandle() const { return _window; }
    RECT clientArea() const;
    void setContent(HWND child);
    void setExitOnClose(bool exitOnClose) { _exitOnClose = exitOnClose; }
    static const wchar_t* windowClassName();
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

protected:
    virtual LRESULT handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool onWindowCreated() { return true; }
    virtual void onWindowDestroyed() {}

private:
    static bool registerWindowClass();

    bool _exitOnClose = false;
    HWND _window = nullptr;
    HWND _child = nullptr;

    static inline int liveWindowCount = 0;
    static inline bool classRegistered = false;
};
