/*
 * Runs the main window: it builds an engine with its plugins and session-window host, puts the
 * engine's view inside the window and starts the application module on it. A timer and a filter on
 * the view's paint events work together until the first frame is known, with the timer redrawing
 * or nudging the view meanwhile. Closing tears all of this down in a fixed order, and the same
 * teardown runs before a new creation, after a failed start and on destruction. Host calls from
 * the application end in a cursor move.
 */
#include "host_window.h"

#include "deep_links.h"
#include "engine.h"
#include "engine_plugins.h"
#include "host_channel.h"
#include "main_window_manager.h"
#include "multi_window.h"
#include "plugin_keys.h"
#include "qv_log.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QString toQString(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

QStringList toQStringList(const Arguments& arguments) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(arguments.size()));
    for (const auto& argument : arguments)
        list.append(QString::fromStdString(argument));
    return list;
}

// The link the program was started with: a first argument that carries a scheme.
QString initialLinkOf(const QStringList& arguments) {
    if (arguments.isEmpty() || !arguments.first().contains(u"://"_qs)) return {};
    return arguments.first();
}

// The type must be exactly int: a 64-bit 5, a 5.0 or the text "5" gives no value, and so does the
// invalid QVariant that a missing key yields.
std::optional<int32_t> asInt32(const QVariant& value) {
    if (value.typeId() != QMetaType::Int) return std::nullopt;
    return value.toInt();
}

// The engine's value model for the host channel: QVariantMap/QVariantHash and QVariantList.
class VariantArguments : public HostCallArguments {
public:
    explicit VariantArguments(const QVariant& value) : _value(value) {}
    bool isMap() const override {
        return _value.typeId() == QMetaType::QVariantMap || _value.typeId() == QMetaType::QVariantHash;
    }
    bool isList() const override { return _value.typeId() == QMetaType::QVariantList; }
    std::optional<int32_t> int32AtKey(std::string_view key) const override {
        const auto name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
        if (_value.typeId() == QMetaType::QVariantHash) return asInt32(_value.toHash().value(name));
        return asInt32(_value.toMap().value(name));
    }
    std::optional<int32_t> int32AtIndex(std::size_t index) const override {
        const auto list = _value.toList();
        if (index >= static_cast<std::size_t>(list.size())) return std::nullopt;
        return asInt32(list.at(static_cast<qsizetype>(index)));
    }

private:
    // A reference, so the QVariant must outlive this object.
    const QVariant& _value;
};
} // namespace

HostWindow::HostWindow(EngineProject project) : _project(std::move(project)) {
    _firstFrameTimer.setInterval(static_cast<int>(kFirstFrameTimerPeriodMs));
    connect(&_firstFrameTimer, &QTimer::timeout, this, &HostWindow::onFirstFrameTimer);
}

HostWindow::~HostWindow() {
    onWindowDestroyed();
}

bool HostWindow::createNativeWindow(const QString& title, const Placement& placement, bool showOnTaskbar) {
    onWindowDestroyed();
    setWindowTitle(title);
    // A tool window has no taskbar entry; that is all the connection manager's role changes.
    if (!showOnTaskbar) setWindowFlag(Qt::Tool, true);
    // Placement values are unsigned 32-bit; the cap keeps the cast from turning large ones
    // negative: 4294967295 becomes 2147483647, not -1.
    move(static_cast<int>(std::min<uint32_t>(placement.x, INT32_MAX)),
         static_cast<int>(std::min<uint32_t>(placement.y, INT32_MAX)));
    resize(static_cast<int>(std::min<uint32_t>(placement.width, INT32_MAX)),
           static_cast<int>(std::min<uint32_t>(placement.height, INT32_MAX)));
    return onWindowCreated();
}

bool HostWindow::onWindowCreated() {
    _engine = std::make_unique<Engine>(toQStringList(_project.entryArguments));
    auto screens = std::make_shared<SystemScreens>();
    _multiWindows = std::make_unique<MultiWindowHost>(screens);
    _multiWindows->setCreatedWindowCallback([](Engine* engine, int) { onSubWindowCreated(engine); });
    // Must exist before the plugins are attached, since the factory below uses it for two of the
    // keys.
    _windowManager = new MainWindowManager(this, screens);
    attachPlugins(*_engine, [this](const QString& key, Engine& engine) -> QObject* {
        if (key == QLatin1String(PluginKey::windowManager)) return _windowManager;
        if (key == QLatin1String(PluginKey::deepLinks)) {
            auto links = new DeepLinks(initialLinkOf(engine.entryArguments()));
            connect(this, &HostWindow::linkReceived, links,
                    [links](const QString&, const QStringList& commandLine) {
                        links->receiveCommandLine(commandLine);
                    });
            return links;
        }
        if (key == QLatin1String(PluginKey::multiWindow))
            _multiWindows->registerMainWindow(&engine, _windowManager);
        return nullptr;
    });
    _engine->setMethodCallHandler(QString::fromLatin1(kHostChannel),
                                  [this](QString method, QVariant arguments) -> QCoro::Task<QVariant> {
                                      return handleHostCall(std::move(method), std::move(arguments));
                                  });
    setContent(_engine->view());
    connect(_engine.get(), &Engine::firstFrameRendered, this, [this] { _watchdog.setFirstFrame(); });
    _watchdog = FirstFrameWatchdog{};
    // Started here and not only on the first show, so a window that stays hidden is brought to a
    // first frame too.
    _firstFrameTimer.start();
    if (!startApplication()) {
        onWindowDestroyed();
        return false;
    }
    return true;
}

bool HostWindow::startApplication() {
    const auto modulePath = toQString(_project.applicationModulePath);
    _module.setFileName(modulePath);
    // resolve() loads the library if needed and gives null both for a failed load and for a
    // missing symbol.
    const auto appMain = reinterpret_cast<KestruneAppMain>(_module.resolve(kKestruneAppMainSymbol));
    if (!appMain) {
        qvLogError(u"Failed to load the application module "_qs + modulePath + u": "_qs +
                   _module.errorString());
        return false;
    }
    // Set before the application runs, so it is in place if a session window is opened during the
    // start.
    _multiWindows->setAppMain(appMain);
    if (const int rc = appMain(_engine.get()); rc != 0) {
        qvLogError(u"The application module did not start: "_qs + QString::number(rc));
        return false;
    }
    return true;
}

// May be called repeatedly: once the engine is gone, only stopping the timer is left to do.
void HostWindow::onWindowDestroyed() {
    _firstFrameTimer.stop();
    if (!_engine) return;
    _engine->view()->removeEventFilter(this);
    _multiWindows.reset(); // session windows go before the main engine they belong to
    _engine.reset();
    _windowManager = nullptr;
}

void HostWindow::setContent(QWidget* view) {
    // A widget holds one layout at a time, so the old one must go before the new box is installed.
    // Deleting a layout leaves the widgets it arranged alive.
    delete layout();
    auto box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    view->setParent(this);
    box->addWidget(view);
    view->installEventFilter(this);
    view->setFocus();
}

void HostWindow::showFromOtherInstance() {
    qvLog(u"Another start asked to show this window"_qs);
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

bool HostWindow::event(QEvent* event) {
    // A show before the first frame starts the count again from 0, giving a window shown late the
    // full run of redraws and nudges.
    if (event->type() == QEvent::Show && _watchdog.rearmOnShow(_engine != nullptr)) _firstFrameTimer.start();
    if (event->type() == QEvent::ApplicationFontChange && _engine) _engine->view()->update();
    return QWidget::event(event);
}

void HostWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!event->isAccepted()) return;
    // The close may come from code the engine runs (a model closing its own window): the engine
    // goes once that code has returned.
    QTimer::singleShot(0, this, [this] {
        // With the window as context, this is dropped if the window is destroyed first; the
        // destructor then does the teardown.
        onWindowDestroyed();
        if (_exitOnClose) QCoreApplication::quit();
    });
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    // The view paints inside this event; the engine hears of it right after.
    if (_engine && watched == _engine->view() && event->type() == QEvent::Paint &&
        !_engine->hasRenderedFirstFrame()) {
        // With the engine as context, the queued call is dropped if the engine goes first.
        QTimer::singleShot(0, _engine.get(), &Engine::notifyFirstFrame);
    }
    return QWidget::eventFilter(watched, event);
}

void HostWindow::redrawView(QWidget* view) {
    if (view->isVisible()) {
        view->repaint();
        return;
    }
    // A window the application keeps hidden (a start that opens a session window only) gets no
    // paint from the window system: its view renders once off screen, which is its first frame.
    if (auto* box = layout()) box->activate();
    // A pixmap without area cannot be painted on, so a 0 x 0 view is rendered into 1 x 1. render()
    // sends the view a paint event, which `eventFilter` turns into the first-frame notice.
    QPixmap frame(view->size().expandedTo(QSize(1, 1)));
    view->render(&frame);
}

void HostWindow::onFirstFrameTimer() {
    // Null only without an engine, and then tick() answers stop, so `redrawView` is not reached
    // with a null view.
    const auto view = _engine ? _engine->view() : nullptr;
    switch (_watchdog.tick(_engine != nullptr)) {
    case FirstFrameWatchdog::Action::stop:
        _firstFrameTimer.stop();
        break;
    case FirstFrameWatchdog::Action::nudgeAndStop:
        nudgeView(view);
        _firstFrameTimer.stop();
        break;
    case FirstFrameWatchdog::Action::redraw:
        redrawView(view);
        break;
    case FirstFrameWatchdog::Action::nudge:
        nudgeView(view);
        break;
    case FirstFrameWatchdog::Action::giveUp:
        qvLogWarning(QString::fromLatin1(kFirstFrameGiveUpLine).trimmed());
        _firstFrameTimer.stop();
        break;
    }
}

QCoro::Task<QVariant> HostWindow::handleHostCall(QString method, QVariant arguments) {
    // Thrown inside a coroutine, so it reaches whoever awaits the task.
    if (method != QLatin1String(kBumpMouseMethod)) throw Engine::MethodNotImplemented{};
    const auto delta = bumpMouseDelta(VariantArguments(arguments));
    co_return QVariant(moveCursorBy(delta.dx, delta.dy));
}

bool moveCursorBy(int32_t dx, int32_t dy) {
    if (!QGuiApplication::primaryScreen()) return false;
    const auto position = QCursor::pos();
    const auto shifted = [](int value, int32_t delta) {
        // The sum is made in 64 bits and then clamped: 2147483000 + 1000 gives 2147483647 instead
        // of overflowing.
        return static_cast<int>(std::clamp<int64_t>(int64_t(value) + delta, INT32_MIN, INT32_MAX));
    };
    QCursor::setPos(shifted(position.x(), dx), shifted(position.y(), dy));
    return true;
}

void nudgeView(QWidget* view) {
    if (!view) return;
    if (!view->isVisible()) {
        view->setAttribute(Qt::WA_ShowWithoutActivating);
        view->show();
    }
    const auto size = view->size();
    // A resize to the size it already has would change nothing, so the width goes to 0 and back:
    // an 800 x 600 view is asked for 0 x 600, then 800 x 600 again.
    view->resize(0, size.height());
    view->resize(size);
}
