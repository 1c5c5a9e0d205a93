#pragma once

#include "bridge_error.h"
#include "core_types.h"
#include "platform_export.h"
#include "receive_port.h"

#include <QObject>

#include <functional>
#include <memory>

// Closes a port at once and deletes it on a later turn: a port may be released from inside its
// own delivery (a coroutine resumed by it, a slot that drops its stream).
struct KESTRUNE_PLATFORM_EXPORT PortCloser {
    void operator()(ReceivePort* port) const;
};
using PortHandle = std::unique_ptr<ReceivePort, PortCloser>;

// A stream call of the core. Connect to the signals, then call listen(): only then is the core
// asked to start. Items arrive in order; a failure arrives as one error() followed by done(); the
// core's end arrives as done() alone. cancel() (or destroying the stream) stops delivery; the core
// is not told.
class KESTRUNE_PLATFORM_EXPORT CoreStream : public QObject {
    Q_OBJECT
public:
    // Starts the call with the port id; throws BridgeError when it cannot (for example a missing symbol).
    using Start = std::function<void(std::int64_t port)>;

    CoreStream(QString label, Start start, QObject* parent = nullptr);
    ~CoreStream() override;

    void listen();
    void cancel();
    bool isListening() const { return _port && _port->isOpen(); }
    QString label() const { return _label; }
    // See ReceivePort::setHeldBytes.
    void setHeldBytes(std::int64_t bytes);

signals:
    void error(const BridgeError& error);
    void done();

protected:
    // Decodes one item's payload and emits it; throws DecodeError for a payload of the wrong type.
    virtual void emitItem(const PortMessage& message, const BridgeValue& payload) = 0;
    // What the stream's port does to each message on the core's posting thread.
    virtual ReceivePort::Prepare prepare() const { return nullptr; }

private:
    void onMessage(const PortMessage& message);
    void finish(const BridgeError* failure);

    QString _label;
    Start _start;
    PortHandle _port;
    bool _started = false;
};

// A stream of JSON texts (the global events). Each text is read on the core's posting thread, so
// that the stream's own thread only receives the value.
class KESTRUNE_PLATFORM_EXPORT JsonTextStream : public CoreStream {
    Q_OBJECT
public:
    using CoreStream::CoreStream;
signals:
    void item(const JsonText& text);

protected:
    void emitItem(const PortMessage& message, const BridgeValue& payload) override;
    ReceivePort::Prepare prepare() const override;
};

// A stream of session items.
class KESTRUNE_PLATFORM_EXPORT EventToUIStream : public CoreStream {
    Q_OBJECT
public:
    using CoreStream::CoreStream;
signals:
    void item(const EventToUI& item);

protected:
    void emitItem(const PortMessage& message, const BridgeValue& payload) override;
};
