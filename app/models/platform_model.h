#pragma once

#include "generated_bridge.h"
#include "models/rgba_frame_reader.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

class QLibrary;
class TextStream;
class WindowContext;

// A global event: the decoded JSON object of one text of the window's global stream.
using GlobalEvent = nlohmann::ordered_json;
using GlobalEventHandler = std::function<QCoro::Task<>(GlobalEvent event)>;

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
    // A handler's failure stops the later ones and reaches the caller.
    QCoro::Task<bool> tryHandle(GlobalEvent event);
    // The fallback for events that no handler takes; replaces the previous one.
    QCoro::Task<> setEventCallback(GlobalEventHandler handler);

    QString translate(const QString& name, const QString& locale) const;
    // Calls nothing; yields false on a later turn of the event loop.
    QCoro::Task<bool> invokeMethod(QString method, QVariant arguments);

    struct Handlers;

private:
    void startGlobalEventStream();
    void onGlobalEvent(const QString& text);
    QCoro::Task<> initCore(QString appType);

    QPointer<WindowContext> _context;
    Services _services;
    QString _appType;
    QString _documentsDir;
    std::shared_ptr<QLibrary> _library;
    std::unique_ptr<QuorvaneImpl> _ffiBind;
    std::unique_ptr<RgbaFrameReader> _frames;
    std::unique_ptr<TextStream> _globalStream;
    SessionGetRgbaFn _frameReader = nullptr;
    std::unique_ptr<Handlers> _handlers;
    GlobalEventHandler _eventCallback;
};
