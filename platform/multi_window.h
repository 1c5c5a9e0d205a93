#pragma once

#include "top_level_window.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class Engine;
class MultiWindowHost;

// Answers one inter-window call: the method, its one argument and the id of the calling window.
using WindowMethodHandler =
    std::function<QCoro::Task<QVariant>(QString method, QVariant arguments, int fromWindowId)>;

// The multi-window layer as one window's engine sees it: its own id and window, its handler of
// inter-window calls, and the calls it makes. Registered on every engine the host knows (the main
// window is id 0, sub-windows count from 1).
class KESTRUNE_PLATFORM_EXPORT MultiWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "desktop_multi_window";

    // The controller registered on `engine`, or nullptr.
    static MultiWindowController* of(const Engine* engine);

    int windowId() const { return _windowId; }
    MultiWindowHost* host() const { return _host; }
    // This engine's own window (nullptr once the host is gone).
    TopLevelWindow* window() const;

    // Replaces the window's handler of inter-window calls; an empty handler answers nothing.
    void setMethodHandler(WindowMethodHandler handler) { _handler = std::move(handler); }

    // Calls `method` on window `targetWindowId`; see MultiWindowHost::invokeMethod.
    QCoro::Task<std::optional<QVariant>> invokeMethod(int targetWindowId, QString method, QVariant arguments);

private:
    friend class MultiWindowHost;
    MultiWindowController(MultiWindowHost* host, int windowId);

    QPointer<MultiWindowHost> _host;
    int _windowId;
    WindowMethodHandler _handler;
};

// The multi-window layer of a process, owned by the host program: it creates sub-windows, each a
// top-level window with an engine of its own, and carries the method calls between windows by id.
// It does not load the application itself: the host hands it the application's entry point.
class KESTRUNE_PLATFORM_EXPORT MultiWindowHost : public QObject {
    Q_OBJECT
public:
    // Builds a window's application on its engine; non-zero when the window cannot start.
    using AppMain = std::function<int(Engine* engine)>;
    // Told of every sub-window right after its engine exists and before the application runs on it.
    using CreatedWindowCallback = std::function<void(Engine* engine, int windowId)>;

    explicit MultiWindowHost(std::shared_ptr<const Screens> screens = std::make_shared<SystemScreens>(),
                             QObject* parent = nullptr);
    ~MultiWindowHost() override;

    void setAppMain(AppMain appMain) { _appMain = std::move(appMain); }
    void setCreatedWindowCallback(CreatedWindowCallback callback) {
        _createdWindowCallback = std::move(callback);
    }

    // The main window, id 0: registers the controller on its engine. `window` stays the host's.
    void registerMainWindow(Engine* engine, TopLevelWindow* window);

    // Creates a hidden sub-window whose engine gets the entry arguments "multi_window", its id and
    // `argumentText`; the application starts on it on a later turn of the event loop. Returns the id.
    int createWindow(const QString& argumentText);

    // The ids of all sub-windows, in creation order.
    QList<int> subWindowIds() const;
    // The window or engine of an id (0 is the main window), or nullptr.
    TopLevelWindow* window(int windowId) const;
    Engine* engine(int windowId) const;

    // Delivers `method` with `arguments` to the handler of window `targetWindowId` on a later turn of
    // the event loop and completes with its one reply. Without such a window or handler, or when the
    // handler fails (logged), it completes with no reply.
    QCoro::Task<std::optional<QVariant>> invokeMethod(int fromWindowId, int targetWindowId, QString method,
                                                      QVariant arguments);

signals:
    void subWindowClosed(int windowId);

private:
    struct SubWindow {
        QPointer<QWidget> widget;
        QPointer<Engine> engine;
        QPointer<TopLevelWindow> window;
        QPointer<MultiWindowController> controller;
    };
    MultiWindowController* controller(int windowId) const;
    void startApplication(int windowId);
    void destroySubWindow(int windowId);

    std::shared_ptr<const Screens> _screens;
    AppMain _appMain;
    CreatedWindowCallback _createdWindowCallback;
    QPointer<Engine> _mainEngine;
    QPointer<TopLevelWindow> _mainWindow;
    QPointer<MultiWindowController> _mainController;
    std::map<int, SubWindow> _subWindows;
    int _nextId = 1;
};
