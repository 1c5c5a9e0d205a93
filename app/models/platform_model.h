#pragma once

#include "generated_bridge.h"
#include "models/rgba_frame_reader.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>

class QLibrary;
class JsonTextStream;
struct JsonText;
class WindowContext;

// A global event: the decoded JSON object of one text of the window's global stream.
using GlobalEvent = nlohmann::ordered_json;

namespace global_event_detail {
template <typename Call> struct FirstArgument {
    using type = void;
};
template <typename Class, typename Result, typename Argument>
struct FirstArgument<Result (Class::*)(Argument) const> {
    using type = Argument;
};
template <typename Class, typename Result, typename Argument> struct FirstArgument<Result (Class::*)(Argument)> {
    using type = Argument;
};
// How a callable with one plain call operator takes the event; void when that cannot be told.
template <typename Fn> struct EventArgument {
    using type = void;
};
template <typename Fn>
    requires requires { &Fn::operator(); }
struct EventArgument<Fn> {
    using type = typename FirstArgument<decltype(&Fn::operator())>::type;
};
template <typename Fn> constexpr bool takesReference = std::is_reference_v<typename EventArgument<Fn>::type>;
template <typename Fn> constexpr bool takesValue = std::is_same_v<typename EventArgument<Fn>::type, GlobalEvent>;
} // namespace global_event_detail

// A handler of global events, in one of two forms told apart by what the callable returns:
// - `void(const GlobalEvent&)` finishes at once: it runs inline as the event is delivered, without
//   a task or a copy of the event. Prefer it for every handler that does not wait.
// - `QCoro::Task<>(GlobalEvent)` waits: it is awaited before the event's next handler runs and takes
//   the event by value, so what it reads stays valid across its waits.
class GlobalEventHandler {
public:
    using Now = std::function<void(const GlobalEvent&)>;
    using Waiting = std::function<QCoro::Task<>(GlobalEvent)>;

    GlobalEventHandler() = default;
    template <typename Fn>
        requires std::is_void_v<std::invoke_result_t<Fn&, const GlobalEvent&>>
    GlobalEventHandler(Fn fn) : _now(std::move(fn)) {
        static_assert(!global_event_detail::takesValue<Fn>, "a handler that finishes at once takes a const reference");
    }
    template <typename Fn>
        requires std::same_as<std::invoke_result_t<Fn&, GlobalEvent>, QCoro::Task<>>
    GlobalEventHandler(Fn fn) : _waiting(std::move(fn)) {
        // A reference would point into the caller's copy, gone at the coroutine's first wait.
        static_assert(!global_event_detail::takesReference<Fn>,
                      "a coroutine handler takes the event by value");
    }

    explicit operator bool() const { return _now || _waiting; }
    // Empty for a handler that waits.
    const Now& now() const { return _now; }
    // Throws std::bad_function_call for an empty handler.
    QCoro::Task<> wait(GlobalEvent event) const { return _waiting(std::move(event)); }

private:
    Now _now;
    Waiting _waiting;
};

using SessionGetRgbaFn = RgbaFrameReader::FrameExport;

// The window's road to the core library: opens it, owns the facade, starts the window's global
// event stream, dispatches global events by name and passes the rest to one fallback callback.
// One per window, owned by its WindowContext.
class PlatformFFI : public QObject {
    Q_OBJECT
public:
    // What init asks of the platform; tests replace parts of it.
    struct Services {
        QString coreLibraryPath = defaultCoreLibraryPath();
        // Throws when the folder cannot be found.
        std::function<QString()> documentsDir = defaultDocumentsDir;
        // Throws when the device information cannot be read.
        std::function<QString()> deviceName = defaultDeviceName;
    };

    explicit PlatformFFI(WindowContext* context);
    ~PlatformFFI() override;

    // Before init only.
    void setServices(Services services) { _services = std::move(services); }

    // The core library beside the program (the folder above data/app.so).
    static QString defaultCoreLibraryPath();
    static QString defaultDocumentsDir();
    static QString defaultDeviceName();
    // The operating system's locale name, read once; `translate` callers pass it.
    static QString localeName();

    // Opens the core, creates the facade, starts the global stream and initialises the core. Fails
    // only when the core library cannot be opened; the later steps log "initialize failed: ".
    QCoro::Task<> init(QString appType);

    // The facade; throws std::logic_error before init has created it.
    QuorvaneImpl& bind() const;
    bool hasBind() const { return _ffiBind != nullptr; }
    QString appType() const { return _appType; }
    QString documentsDir() const { return _documentsDir; }
    QString homeDir() const { return {}; }
    SessionGetRgbaFn frameReader() const { return _frameReader; }
    // Frame loans of the sessions (getRgbaSize, getRgba, nextRgba); throws std::logic_error before init.
    RgbaFrameReader& frames() const;

    // False when the tag exists and `replace` is false. A replaced tag keeps its place.
    bool registerEventHandler(const QString& name, const QString& tag, GlobalEventHandler handler,
                              bool replace = false);
    void unregisterEventHandler(const QString& name, const QString& tag);
    // Runs the handlers of the event's name in order, each awaited; false when there are none.
    // A handler's failure stops the later ones and reaches the caller. Handlers registered or
    // removed meanwhile take no part in this event.
    QCoro::Task<bool> tryHandle(GlobalEvent event);
    // The fallback for events that no handler takes; replaces the previous one.
    QCoro::Task<> setEventCallback(GlobalEventHandler handler);

    QString translate(const QString& name, const QString& locale) const;
    // Calls nothing; yields false on a later turn of the event loop.
    QCoro::Task<bool> invokeMethod(QString method, QVariant arguments);

    struct Handlers;

private:
    void startGlobalEventStream();
    void onGlobalEvent(const JsonText& text);
    void dispatch(const GlobalEvent& event);
    QCoro::Task<> initCore(QString appType);

    QPointer<WindowContext> _context;
    Services _services;
    QString _appType;
    QString _documentsDir;
    std::shared_ptr<QLibrary> _library;
    std::unique_ptr<QuorvaneImpl> _ffiBind;
    std::unique_ptr<RgbaFrameReader> _frames;
    std::unique_ptr<JsonTextStream> _globalStream;
    SessionGetRgbaFn _frameReader = nullptr;
    std::unique_ptr<Handlers> _handlers;
    GlobalEventHandler _eventCallback;
};
