/*
 * Prepares and places the main window on top of TopLevelWindow. waitUntilReadyToShow yields to the
 * event loop once and then calls applyOptions, while the position and size methods convert between
 * the frame's logical pixels and device pixels through one shared ratio.
 */
#include "main_window_manager.h"

#include "engine.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QWidget>

MainWindowManager::MainWindowManager(QWidget* window, std::shared_ptr<const Screens> screens, QObject* parent)
    : TopLevelWindow(window, std::move(screens), parent) {}

MainWindowManager* MainWindowManager::of(const Engine* engine) {
    return engine ? qobject_cast<MainWindowManager*>(engine->plugin(QString::fromLatin1(kPluginName)))
                  : nullptr;
}

QCoro::Task<> MainWindowManager::waitUntilReadyToShow(WindowOptions options) {
    // The manager may be destroyed while the coroutine is suspended; this pointer is then null and
    // no member may be touched.
    QPointer<MainWindowManager> self = this;
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    if (!self) co_return;
    applyOptions(options);
}

void MainWindowManager::applyOptions(const WindowOptions& options) {
    setTitleBarVisible(options.titleBarStyle == TitleBarStyle::normal);
    if (options.size) {
        // Keeps the top-left corner, so centring has to follow: a window centred at its old size
        // would sit off-centre after this.
        setFrame(QRect(frame().topLeft(), *options.size));
    }
    if (options.center) center();
    if (options.alwaysOnTop) setAlwaysOnTop(*options.alwaysOnTop);
    setBackgroundColor(options.backgroundColor);
}

double MainWindowManager::devicePixelRatio() const {
    return widget() ? widget()->devicePixelRatioF() : 1.0;
}

QPointF MainWindowManager::position(bool ignoreDevicePixelRatio) const {
    const QPointF logical = frame().topLeft();
    return ignoreDevicePixelRatio ? logical * devicePixelRatio() : logical;
}

void MainWindowManager::setPosition(const QPointF& position, bool ignoreDevicePixelRatio) {
    if (!widget()) return;
    // At a ratio of 1.5, device 300 becomes logical 200, and 100 becomes 66.67, which toPoint
    // rounds to 67.
    const auto logical = ignoreDevicePixelRatio ? position / devicePixelRatio() : position;
    widget()->move(logical.toPoint());
}

QSizeF MainWindowManager::size(bool ignoreDevicePixelRatio) const {
    const QSizeF logical = frame().size();
    return ignoreDevicePixelRatio ? logical * devicePixelRatio() : logical;
}

void MainWindowManager::setSize(const QSizeF& size, bool ignoreDevicePixelRatio) {
    if (!widget()) return;
    const auto logical = (ignoreDevicePixelRatio ? size / devicePixelRatio() : size).toSize();
    setFrame(QRect(frame().topLeft(), logical));
}
