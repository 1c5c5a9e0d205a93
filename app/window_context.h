#pragma once

#include "consts.h"
#include "custom_cursors.h"
#include "instance_registry.h"
#include "models/state_model.h"
#include "native/windows_version.h"
#include "theme_mode.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class Engine;
class QWidget;
class PlatformFFI;
class QuorvaneImpl;
class WindowUi;
class QuorvaneMultiWindowManager;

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

    // The window's shared instances by type and tag (per-peer states, the window-wide session object).
    InstanceRegistry& registry() { return _registry; }
    StateGlobal& stateGlobal() { return *_stateGlobal; }
    ThemeModeSwitch& themeMode() { return _themeMode; }
    CustomCursors& customCursors() { return _customCursors; }
    // The window's road to the core (`platformFFI` of every window).
    PlatformFFI& platformFFI() const { return *_platformFFI; }
    // The window's opened core binding (`platformFFI().bind()`); read it again after every await.
    QuorvaneImpl& core() const;
    // The window's multi-window manager (`quorvaneWinManager`).
    QuorvaneMultiWindowManager& multiWindowManager() const { return *_multiWindowManager; }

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
    InstanceRegistry _registry;
    std::unique_ptr<StateGlobal> _stateGlobal;
    ThemeModeSwitch _themeMode{ThemeMode::system};
    CustomCursors _customCursors;
    PlatformFFI* _platformFFI = nullptr;                       // a child of this context
    QuorvaneMultiWindowManager* _multiWindowManager = nullptr; // a child of this context
    WindowUi* _ui = nullptr;
};
