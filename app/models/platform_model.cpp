#include "models/platform_model.h"

#include "detach.h"
#include "edition.h"
#include "native/windows_version.h"
#include "qv_log.h"
#include "window_context.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLocale>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr auto kCoreLibraryName = "libquorvane.so";

// The global stream's argument: remote-desktop windows add their id, so that the core can address them.
QString globalStreamArgument(const QString& appType, const WindowContext* context) {
    if (appType == u"remote"_qs && context && context->currentWindowId)
        return appType + u',' + QString::number(*context->currentWindowId);
    return appType;
}

} // namespace

// Handlers by event name. A name's list is replaced, never changed in place, so that a dispatch
// holds its own snapshot without copying it.
struct PlatformFFI::Handlers {
    using Tagged = std::vector<std::pair<QString, GlobalEventHandler>>;
    using Snapshot = std::shared_ptr<const Tagged>;
    std::vector<std::pair<std::string, Snapshot>> byName; // both levels keep insertion order

    Snapshot* find(std::string_view name) {
        for (auto& [key, tagged] : byName)
            if (key == name) return &tagged;
        return nullptr;
    }
    // The handlers of the event's name; null when it has no name or none are registered.
    Snapshot of(const GlobalEvent& event) {
        const auto name = event.find("name");
        if (name == event.end() || !name->is_string()) return nullptr;
        const auto tagged = find(name->get_ref<const std::string&>());
        return tagged && !(*tagged)->empty() ? *tagged : nullptr;
    }
};

namespace {

// The log prefix of a global event that could not be decoded or whose handling failed.
const QString& failurePrefix() {
    static const auto prefix = u"json.decode fail(): "_qs;
    return prefix;
}

// The handlers from `first` on, in order, each awaited; the last one takes the event itself.
QCoro::Task<> runHandlers(std::shared_ptr<const PlatformFFI::Handlers::Tagged> handlers, std::size_t first,
                          GlobalEvent event) {
    const auto last = handlers->size() - 1;
    for (auto i = first; i <= last; ++i) {
        const auto& handler = (*handlers)[i].second;
        if (handler.now())
            handler.now()(event);
        else if (i == last)
            co_await handler.wait(std::move(event));
        else
            co_await handler.wait(event);
    }
}

// Runs a handler that finishes at once; false, with the failure logged, when it throws.
bool runNow(const GlobalEventHandler::Now& handler, const GlobalEvent& event) {
    try {
        handler(event);
        return true;
    } catch (...) {
        qvLog(failurePrefix() + currentExceptionLogText());
        return false;
    }
}

// The callback is held by the task: replacing it meanwhile leaves a running call intact.
QCoro::Task<> runCallback(GlobalEventHandler callback, GlobalEvent event) {
    co_await callback.wait(std::move(event));
}

} // namespace

PlatformFFI::PlatformFFI(WindowContext* context)
    : QObject(context), _context(context), _handlers(std::make_unique<Handlers>()) {}

PlatformFFI::~PlatformFFI() = default;

QString PlatformFFI::defaultCoreLibraryPath() {
    // The module lives in <program folder>/data; the core beside the program, never from a search path.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PlatformFFI::defaultCoreLibraryPath), &info) && info.dli_fname) {
        const auto moduleDir = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir();
        return QDir::cleanPath(moduleDir.filePath(u"../"_qs + QString::fromLatin1(kCoreLibraryName)));
    }
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kCoreLibraryName));
}

QString PlatformFFI::defaultDocumentsDir() {
    const auto path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty()) throw std::runtime_error("no documents folder");
    return path;
}

QString PlatformFFI::defaultDeviceName() {
    const auto name = QSysInfo::machineHostName();
    if (name.isEmpty()) throw std::runtime_error("no computer name");
    return name;
}

QString PlatformFFI::localeName() {
    static const QString name = QLocale::system().name();
    return name;
}

QuorvaneImpl& PlatformFFI::bind() const {
    if (!_ffiBind) throw std::logic_error("_ffiBind has not been initialized");
    return *_ffiBind;
}

RgbaFrameReader& PlatformFFI::frames() const {
    if (!_frames) throw std::logic_error("_ffiBind has not been initialized");
    return *_frames;
}

QCoro::Task<> PlatformFFI::init(QString appType) {
    _appType = appType;
    auto library = std::make_shared<QLibrary>(_services.coreLibraryPath);
    if (!library->load())
        throw std::runtime_error(
            ("Failed to load " + _services.coreLibraryPath + ": " + library->errorString()).toStdString());
    _library = library;
    qvLog(u"initializing FFI "_qs + appType);
    try {
        co_await initCore(std::move(appType));
    } catch (...) {
        qvLog(u"initialize failed: "_qs + currentExceptionLogText());
    }
}

QCoro::Task<> PlatformFFI::initCore(QString appType) {
    QPointer<PlatformFFI> self = this;
    _frameReader = reinterpret_cast<SessionGetRgbaFn>(_library->resolve("session_get_rgba"));
    if (!_frameReader)
        throw std::runtime_error(("session_get_rgba: " + _library->errorString()).toStdString());

    try {
        _documentsDir = _services.documentsDir();
    } catch (...) {
        qvLog(u"Failed to get documents directory: "_qs + currentExceptionLogText());
        _documentsDir.clear();
    }

    _ffiBind = std::make_unique<QuorvaneImpl>(libraryLookup(_library), _context.data());
    _frames = std::make_unique<RgbaFrameReader>(*_ffiBind, _frameReader);
    startGlobalEventStream();

    QString id = u"unknown"_qs;
    QString name = id;
    try {
        if (_context) _context->setWindowsBuildNumber(getWindowsTargetBuildNumber());
        id = name = _services.deviceName();
    } catch (...) {
        qvLog(u"get windows device info failed: "_qs + currentExceptionLogText());
    }
    qvLog(u"_appType:"_qs + appType + u",info1-id:"_qs + id + u",info2-name:"_qs + name + u",dir:"_qs +
          _documentsDir);

    auto& bind = *_ffiBind;
    if (_context && _context->currentDesktopType == DesktopType::cm) co_await bind.cmInit();
    if (!self) co_return;
    co_await bind.mainDeviceId(id);
    if (!self) co_return;
    co_await bind.mainDeviceName(name);
    if (!self) co_return;
    co_await bind.mainSetHomeDir(homeDir());
    if (!self) co_return;
    co_await bind.mainInit(_documentsDir, QString());
}

void PlatformFFI::startGlobalEventStream() {
    _globalStream = _ffiBind->startGlobalEventStream(globalStreamArgument(_appType, _context.data()));
    connect(_globalStream.get(), &JsonTextStream::item, this, &PlatformFFI::onGlobalEvent);
    connect(
        _globalStream.get(), &CoreStream::error, this,
        [](const BridgeError& error) { qvLog(u"global event stream ended: "_qs + logText(error.text())); },
        Qt::DirectConnection);
    _globalStream->listen();
}

void PlatformFFI::onGlobalEvent(const JsonText& text) {
    if (!text.failure.isEmpty()) {
        qvLog(failurePrefix() + logText(text.failure));
        return;
    }
    if (!text.value.is_object()) {
        qvLog(failurePrefix() + u"a global event is not a JSON object: "_qs +
              logText(QString::fromStdString(text.value.dump(-1, ' ', false, GlobalEvent::error_handler_t::replace))));
        return;
    }
    dispatch(text.value);
}

void PlatformFFI::dispatch(const GlobalEvent& event) {
    // Handlers that finish at once run here, in the delivery; from the first one that waits on,
    // the event's handlers run in a task of their own (with a copy of the event), so that handlers
    // of consecutive events interleave at their waits. Either way a failure ends the event's
    // handling and is logged.
    if (auto handlers = _handlers->of(event)) {
        for (std::size_t i = 0; i < handlers->size(); ++i) {
            const auto& now = (*handlers)[i].second.now();
            if (!now) {
                detach(runHandlers(std::move(handlers), i, event), failurePrefix());
                return;
            }
            if (!runNow(now, event)) return;
        }
    } else if (_eventCallback.now()) {
        runNow(_eventCallback.now(), event);
    } else if (_eventCallback) {
        detach(runCallback(_eventCallback, event), failurePrefix());
    }
}

bool PlatformFFI::registerEventHandler(const QString& name, const QString& tag, GlobalEventHandler handler,
                                       bool replace) {
    qvLog(u"registerEventHandler "_qs + name + u' ' + tag);
    const auto key = name.toStdString();
    auto snapshot = _handlers->find(key);
    if (!snapshot) {
        _handlers->byName.push_back(
            {key, std::make_shared<const Handlers::Tagged>(Handlers::Tagged{{tag, std::move(handler)}})});
        return true;
    }
    auto tagged = std::make_shared<Handlers::Tagged>(**snapshot);
    const auto existing = std::find_if(tagged->begin(), tagged->end(),
                                       [&tag](const auto& entry) { return entry.first == tag; });
    if (existing != tagged->end() && !replace) return false;
    if (existing != tagged->end())
        existing->second = std::move(handler);
    else
        tagged->push_back({tag, std::move(handler)});
    *snapshot = std::move(tagged);
    return true;
}

void PlatformFFI::unregisterEventHandler(const QString& name, const QString& tag) {
    qvLog(u"unregisterEventHandler "_qs + name + u' ' + tag);
    auto snapshot = _handlers->find(name.toStdString());
    if (!snapshot) return;
    auto tagged = std::make_shared<Handlers::Tagged>(**snapshot);
    std::erase_if(*tagged, [&tag](const auto& entry) { return entry.first == tag; });
    *snapshot = std::move(tagged);
}

QCoro::Task<bool> PlatformFFI::tryHandle(GlobalEvent event) {
    auto handlers = _handlers->of(event);
    if (!handlers) co_return false;
    co_await runHandlers(std::move(handlers), 0, std::move(event));
    co_return true;
}

QCoro::Task<> PlatformFFI::setEventCallback(GlobalEventHandler handler) {
    _eventCallback = std::move(handler);
    co_return;
}

QString PlatformFFI::translate(const QString& name, const QString& locale) const {
    if (auto own = editionText(name)) return *own;
    return bind().translate(name, locale);
}

QCoro::Task<bool> PlatformFFI::invokeMethod(QString, QVariant) {
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    co_return false;
}
