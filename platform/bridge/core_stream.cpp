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
    _port.reset(new ReceivePort(ReceivePort::Mode::Broadcast, _label, nullptr, prepare()));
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

void CoreStream::setHeldBytes(std::int64_t bytes) {
    if (_port) _port->setHeldBytes(bytes);
}

void CoreStream::onMessage(const PortMessage& message) {
    try {
        if (!message.malformed.isEmpty()) throw DecodeError(message.malformed);
        emitItem(message, bridge::replyPayload(message.value));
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

namespace {

JsonText readJsonText(const QString& text) {
    JsonText json;
    try {
        json.value = nlohmann::ordered_json::parse(text.toStdString());
    } catch (const std::exception& failure) {
        json.failure = QString::fromUtf8(failure.what());
    }
    return json;
}

void readJsonItem(PortMessage& message) {
    try {
        const auto& payload = bridge::replyPayload(message.value);
        if (payload.is<QString>()) message.json = readJsonText(payload.as<QString>());
    } catch (const BridgeError&) {
        // Not an item: the stream's own thread reads the reply again and ends the stream.
    }
}

} // namespace

void JsonTextStream::emitItem(const PortMessage& message, const BridgeValue& payload) {
    if (message.json)
        emit item(*message.json);
    else
        emit item(readJsonText(bridge::_wire2api_String(payload)));
}

ReceivePort::Prepare JsonTextStream::prepare() const {
    return readJsonItem;
}

void EventToUIStream::emitItem(const PortMessage&, const BridgeValue& payload) {
    emit item(bridge::_wire2api_event_to_ui(payload));
}
