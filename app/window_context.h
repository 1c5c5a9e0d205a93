#pragma once

#include "consts.h"
#include "native/windows_version.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class Engine;
class WindowUi;

// Everything the application keeps once per window: each window runs its own engine with its own
// copy of the application state. Lives as a child of the window's Engine.
class WindowContext : public QObject {
    Q_OBJECT
public:
    explicit WindowContext(Engine* engine);
    ~WindowContext() override;

    // The context of the window that holds `widget` (nullptr outside any window).
    static WindowContext* of(const QWidget* widget);
    static WindowContext* of(Engine* engine);

    Engine* engine() const;

    // Window globals, set once by the entry point before the core starts.
    QStringList kBootArgs;
    std::optional<int> currentWindowId;
    std::optional<WindowType> currentWindowType;
    std::optional<DesktopType> currentDesktopType;

    // The root element of the window; dialogs and toasts find the window's overlay through it.
    QWidget* globalKey() const;

    // Overlays, toasts, theme and UI texts of this window.
    WindowUi* ui() const { return _ui; }

    // The Windows build, read once during the core start-up.
    void setWindowsBuildNumber(int build) { _windowsBuildNumber = build; }
    int windowsBuildNumber() const { return _windowsBuildNumber; }
    bool kUseCompatibleUiMode() const { return getWindowsTarget(_windowsBuildNumber) == WindowsTarget::w7; }
    bool isWin10() const { return getWindowsTarget(_windowsBuildNumber) == WindowsTarget::w10; }

private:
    int _windowsBuildNumber = 0;
    WindowUi* _ui = nullptr;
};
