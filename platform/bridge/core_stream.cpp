#include "core_stream.h"

#include "wire_decoders.h"

#include <QPointer>

void PortCloser::operator()(ReceivePort* port) const {
    port->close();
    port->deleteLater();
}

CoreStream::CoreStream(QString label, Start start, QObject* parent)
    : QObject(parent), _label(std::move(label)), _start(std::move(start)) {}

CoreStream::~CoreStream() = default;

void CoreStream::listen() {
    if (_started) return;
    _started = true;
    _port.reset(new ReceivePort(ReceivePort::Mode::Broadcast, _label));
    connect(_port.get(), &ReceivePort::received, this, &CoreStream::onMessage);
    try {
        std::exchange(_start, {})(_port->nativeId());
    } catch (const BridgeError& failure) {
        _port.reset();
        // The listener hears of it on a later turn, like of every other outcome.
        QMetaObject::invokeMethod(
            this, [this, failure] { finish(&failure); }, Qt::QueuedConnection);
    }
}

void CoreStream::cancel() {
    _port.reset();
}

void CoreStream::onMessage(const PortMessage& message) {
    try {
        if (!message.malformed.isEmpty()) throw DecodeError(message.malformed);
        emitItem(bridge::replyPayload(message.value));
    } catch (const StreamClosedError&) {
        finish(nullptr);
    } catch (const BridgeError& failure) {
        finish(&failure);
    }
}

void CoreStream::finish(const BridgeError* failure) {
    _port.reset();
    QPointer<CoreStream> self = this;
    if (failure) emit error(*failure);
    if (self) emit done();
}

void TextStream::emitItem(const BridgeValue& payload) {
    emit item(bridge::_wire2api_String(payload));
}

void EventToUIStream::emitItem(const BridgeValue& payload) {
    emit item(bridge::_wire2api_event_to_ui(payload));
}
