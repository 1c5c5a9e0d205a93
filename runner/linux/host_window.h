#pragma once

#include "first_frame_watchdog.h"
#include "runner_native.h"

#include <QCoro/QCoroTask>
#include <QLibrary>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <memory>

class Engine;
class MainWindowManager;
class MultiWindowHost;

// The runner's top-level window: it starts the main window's engine with the application module,
// registers the plugins and the host channel, hosts the engine's view and watches for its first
// frame. It starts hidden; the application shows it.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(EngineProject project);
    ~HostWindow() override;

    // False when the engine or the application module can't start.
    bool createNativeWindow(const QString& title, const Placement& placement, bool showOnTaskbar);
    void setExitOnClose(bool exitOnClose) { _exitOnClose = exitOnClose; }

    Engine* engine() const { return _engine.get(); }
    bool showsOnTaskbar() const { return windowType() != Qt::Tool; }
    const FirstFrameWatchdog& watchdog() const { return _watchdog; }
    bool isWatchdogRunning() const { return _firstFrameTimer.isActive(); }

    // The host channel: answers "bumpMouse"; any other method throws Engine::MethodNotImplemented.
    QCoro::Task<QVariant> handleHostCall(QString method, QVariant arguments);

    // Another start of the program asked to bring this window up.
    void showFromOtherInstance();

signals:
    // Another start of the program handed over its command line; `link` is its first argument.
    void linkReceived(const QString& link, const QStringList& commandLine);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onWindowCreated();
    void onWindowDestroyed();
    bool startApplication();
    void setContent(QWidget* view);
    // Ticks 1 and 2 of the watchdog: a repaint, or an off-screen render while hidden.
    void redrawView(QWidget* view);
    void onFirstFrameTimer();

    EngineProject _project;
    std::unique_ptr<Engine> _engine;
    // The session windows of this process; the main window is its window 0.
    std::unique_ptr<MultiWindowHost> _multiWindows;
    MainWindowManager* _windowManager = nullptr; // owned by the engine once registered
    QLibrary _module;
    FirstFrameWatchdog _watchdog;
    QTimer _firstFrameTimer;
    bool _exitOnClose = false;
};

// Moves the pointer by (dx, dy); false when its position can't be read.
bool moveCursorBy(int32_t dx, int32_t dy);
// Makes a view that has not painted yet lay itself out again.
void nudgeView(QWidget* view);
