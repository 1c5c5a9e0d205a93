#include "core_stream.h"

#include "quorvane_wire.h"
#include "wire_decoders.h"

#include <QPointer>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
        if (message.json) // read whole on the posting thread: it keeps no payload
            emitItem(message, BridgeValue());
        else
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

// The library's own reading of a text, except that an object makes room for a few keys when its
// first key comes: growing the key list one by one copies every key at each step (they are const).
// Errors are the library's own, thrown as its parser hands them over.
class EventReader {
public:
    using Json = nlohmann::ordered_json;

    explicit EventReader(Json& root) : _root(root) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
    bool string(Json::string_t& value) { return add(value); }
    bool binary(Json::binary_t& value) { return add(std::move(value)); }
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool key(Json::string_t& key) {
        auto& object = _open.back()->get_ref<Json::object_t&>();
        if (object.empty()) object.reserve(kKeysAtOnce);
        _element = &object[key];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_array() { return close(); }
    template <typename Exception> bool parse_error(std::size_t, const std::string&, const Exception& failure) {
        throw failure;
    }

private:
    static constexpr std::size_t kKeysAtOnce = 4;

    template <typename Value> bool add(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }
    // Where the next value goes: the root, the end of the open array, or the open object's last key.
    template <typename Value> Json* place(Value&& value) {
        if (_open.empty()) {
            _root = Json(std::forward<Value>(value));
            return &_root;
        }
        if (auto* array = _open.back(); array->is_array()) {
            array->get_ref<Json::array_t&>().emplace_back(std::forward<Value>(value));
            return &array->back();
        }
        *_element = Json(std::forward<Value>(value));
        return _element;
    }
    bool open(Json::value_t type) {
        _open.push_back(place(type));
        return true;
    }
    bool close() {
        _open.pop_back();
        return true;
    }

    Json& _root;
    std::vector<Json*> _open;
    Json* _element = nullptr;
};

JsonText readJsonText(std::string_view text) {
    JsonText json;
    try {
        EventReader reader(json.value);
        nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &reader);
    } catch (const std::exception& failure) {
        json.value = nullptr; // the part read before the failure
        json.failure = QString::fromUtf8(failure.what());
    }
    return json;
}

JsonText readJsonText(const QString& text) {
    return readJsonText(text.toStdString());
}

// A text item ([0, text]) read as JSON from the wire's bytes, without copying it. A text that does
// not read is read again as a QString makes it (ill-formed UTF-8 becomes U+FFFD), so that every
// text gives the value or the failure it gives when it arrives as a QString; valid UTF-8 reads the
// same either way. Anything else is left to the port's copy.
bool readJsonItem(const QvMessage& raw, PortMessage& message) {
    const auto& items = raw.value.as_array;
    if (raw.type != QvMessage_Array || items.length != 2 || !items.values) return false;
    const auto* kind = items.values[0];
    const auto* payload = items.values[1];
    const auto isItem = [](const QvMessage* kind) {
        return kind && ((kind->type == QvMessage_Int32 && kind->value.as_int32 == 0) ||
                        (kind->type == QvMessage_Int64 && kind->value.as_int64 == 0));
    };
    if (!isItem(kind) || !payload || payload->type != QvMessage_String) return false;
    const auto& text = payload->value.as_string;
    if (text.length < 0 || (text.length > 0 && !text.values)) return false;
    const std::string_view bytes(text.values, std::size_t(text.length));
    message.json = readJsonText(bytes);
    if (!message.json->failure.isEmpty())
        message.json = readJsonText(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
    return true;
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
