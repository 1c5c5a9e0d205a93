/*
 * Creates sub-windows, tracks them by id and carries method calls between windows. The host keeps
 * one record per sub-window, and each engine gets a controller that knows its own id and forwards
 * to the host. createWindow records the window, tells the callback and leaves the application's
 * start to a later turn; a closed event removes the record and deletes the parts. Since windows
 * may go at any time, the code holds guarded pointers and looks ids up again after each wait.
 */
#include "multi_window.h"

#include "detach.h"
#include "engine.h"
#include "qv_log.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

MultiWindowController::MultiWindowController(MultiWindowHost* host, int windowId)
    : _host(host), _windowId(windowId) {}

MultiWindowController* MultiWindowController::of(const Engine* engine) {
    return engine ? qobject_cast<MultiWindowController*>(engine->plugin(QString::fromLatin1(kPluginName)))
                  : nullptr;
}

TopLevelWindow* MultiWindowController::window() const {
    return _host ? _host->window(_windowId) : nullptr;
}

QCoro::Task<std::optional<QVariant>> MultiWindowController::invokeMethod(int targetWindowId, QString method,
                                                                         QVariant arguments) {
    // A controller can outlive its host; a call then completes with no reply, as if the target did
    // not exist.
    if (!_host) co_return std::nullopt;
    co_return co_await _host->invokeMethod(_windowId, targetWindowId, std::move(method),
                                           std::move(arguments));
}

MultiWindowHost::MultiWindowHost(std::shared_ptr<const Screens> screens, QObject* parent)
    : QObject(parent), _screens(std::move(screens)) {}

MultiWindowHost::~MultiWindowHost() {
    for (auto& [id, sub] : _subWindows) {
        // Deleted at once, since deleteLater would depend on the event loop still running. The
        // guarded pointers are null for whatever has gone already, and deleting null does nothing.
        // The main window and its engine are left alone.
        delete sub.engine.data();
        delete sub.widget.data();
    }
}

void MultiWindowHost::registerMainWindow(Engine* engine, TopLevelWindow* window) {
    _mainEngine = engine;
    _mainWindow = window;
    _mainController = new MultiWindowController(this, 0);
    engine->registerPlugin(QString::fromLatin1(MultiWindowController::kPluginName), _mainController);
}

int MultiWindowHost::createWindow(const QString& argumentText) {
    // Ids only count up and are not reused, so a late call to a closed window cannot reach a newer
    // one.
    const int id = _nextId++;
    auto widget = new QWidget;
    // Closing must not delete the widget by itself: destroySubWindow takes the record out first
    // and then deletes engine and widget together.
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    auto engine = new Engine({u"multi_window"_qs, QString::number(id), argumentText});
    auto layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(engine->view());

    auto window = new TopLevelWindow(widget, _screens, widget);
    auto controller = new MultiWindowController(this, id);
    engine->registerPlugin(QString::fromLatin1(MultiWindowController::kPluginName), controller);
    // Recorded before the callback and the timer below, so both can already find the window by its
    // id.
    _subWindows[id] = SubWindow{widget, engine, window, controller};
    connect(window, &TopLevelWindow::windowEvent, this, [this, id](WindowEvent event) {
        if (event == WindowEvent::closed) destroySubWindow(id);
    });
    qvLog(u"multi window: created window "_qs + QString::number(id));

    if (_createdWindowCallback) _createdWindowCallback(engine, id);
    // Carries the id and not the engine pointer, because the window may be closed before the timer
    // fires; startApplication looks it up again. With the host as context, the timer's call is
    // dropped if the host goes first.
    QTimer::singleShot(0, this, [this, id] { startApplication(id); });
    return id;
}

void MultiWindowHost::startApplication(int windowId) {
    Engine* engine = this->engine(windowId);
    if (!engine) return; // closed before it started
    if (!_appMain) {
        qvLogError(u"multi window: no application entry point for window "_qs + QString::number(windowId));
        return;
    }
    if (const int rc = _appMain(engine); rc != 0)
        qvLogError(u"multi window: the application did not start in window "_qs + QString::number(windowId) +
                   u", code "_qs + QString::number(rc));
}

void MultiWindowHost::destroySubWindow(int windowId) {
    const auto it = _subWindows.find(windowId);
    if (it == _subWindows.end()) return;
    // A copy, as erasing destroys the record. Erasing before the deletion makes lookups of this id
    // return nullptr from here on, and a second closed event ends at the check above.
    auto sub = it->second;
    _subWindows.erase(it);
    // Later: the close may come from inside this window's own code.
    if (sub.engine) sub.engine->deleteLater();
    if (sub.widget) sub.widget->deleteLater();
    qvLog(u"multi window: closed window "_qs + QString::number(windowId));
    // Emitted last, so listeners no longer find the id in subWindowIds, though the widget and
    // engine may still await deletion.
    emit subWindowClosed(windowId);
}

QList<int> MultiWindowHost::subWindowIds() const {
    QList<int> ids;
    // The map is sorted by id and ids only grow, which gives creation order.
    for (const auto& [id, sub] : _subWindows)
        ids.append(id);
    return ids;
}

TopLevelWindow* MultiWindowHost::window(int windowId) const {
    if (windowId == 0) return _mainWindow;
    const auto it = _subWindows.find(windowId);
    return it == _subWindows.end() ? nullptr : it->second.window.data();
}

Engine* MultiWindowHost::engine(int windowId) const {
    if (windowId == 0) return _mainEngine;
    const auto it = _subWindows.find(windowId);
    return it == _subWindows.end() ? nullptr : it->second.engine.data();
}

MultiWindowController* MultiWindowHost::controller(int windowId) const {
    if (windowId == 0) return _mainController;
    const auto it = _subWindows.find(windowId);
    return it == _subWindows.end() ? nullptr : it->second.controller.data();
}

QCoro::Task<std::optional<QVariant>> MultiWindowHost::invokeMethod(int fromWindowId, int targetWindowId,
                                                                   QString method, QVariant arguments) {
    QPointer<MultiWindowHost> self = this;
    // A zero timer lets the caller's current code finish first, so the handler does not run nested
    // inside the call that asked for it.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    if (!self) co_return std::nullopt;
    // Looked up only after the wait: the target may have closed or received its handler in the
    // meantime.
    const auto target = self->controller(targetWindowId);
    if (!target || !target->_handler) {
        qvLog(u"multi window: no window "_qs + QString::number(targetWindowId) + u" to answer \""_qs +
              method + u"\""_qs);
        co_return std::nullopt;
    }
    // A copy: the handler may be replaced while it runs.
    const auto handler = target->_handler;
    try {
        // The method name is copied, not moved, because the catch blocks still log it. No member
        // of the host is used from here on, so the host may go while the handler is suspended.
        co_return co_await handler(method, std::move(arguments), fromWindowId);
    } catch (const std::exception&) {
        qvLogWarning(u"multi window: window "_qs + QString::number(targetWindowId) +
                     u" failed to answer \""_qs + method + u"\": "_qs + currentExceptionLogText());
    } catch (...) {
        qvLogWarning(u"multi window: window "_qs + QString::number(targetWindowId) +
                     u" failed to answer \""_qs + method + u"\""_qs);
    }
    co_return std::nullopt;
}
