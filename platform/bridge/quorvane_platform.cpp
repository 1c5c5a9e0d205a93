/*
 * Turns Qt arguments into records allocated by the core and does the non-template part of sync and
 * stream calls. Core entries are looked up through the wire table where they are used.
 * Construction claims the owner before anything is registered with the core, so a refused second
 * binding never reaches it.
 */
#include "quorvane_platform.h"

#include <cstring>
#include <limits>

namespace {

std::int32_t wireLength(qsizetype length) {
    if (length > std::numeric_limits<std::int32_t>::max())
        throw AbortError(QStringLiteral("argument too large"));
    return std::int32_t(length);
}

} // namespace

QuorvanePlatform::QuorvanePlatform(std::unique_ptr<WireTable> wire, const QObject* owner)
    : _wire(std::move(wire)), _guard(owner) {
    // If this throws, the already built _guard is destroyed with the other members, which releases
    // the owner for another attempt.
    _wire->resolve(_wire->storeAppPostCObject)(&ReceivePort::post);
    try {
        _wire->resolve(_wire->storeAppPortBacklog)(&ReceivePort::backlog);
    } catch (const SymbolLookupError&) {
        // An older core: its producers do not pause for us.
    }
}

QuorvanePlatform::~QuorvanePlatform() = default;

wire_uint_8_list* QuorvanePlatform::newUint8List(qsizetype length) {
    return _wire->resolve(_wire->newUint8List)(wireLength(length));
}

wire_uint_8_list* QuorvanePlatform::api2wire_uint_8_list(const QByteArray& bytes) {
    auto* list = newUint8List(bytes.size());
    if (!bytes.isEmpty()) std::memcpy(list->ptr, bytes.constData(), size_t(bytes.size()));
    return list;
}

wire_uint_8_list* QuorvanePlatform::api2wire_String(const QString& text) {
    return api2wire_uint_8_list(text.toUtf8());
}

wire_uint_8_list* QuorvanePlatform::api2wire_opt_String(const std::optional<QString>& text) {
    // An absent text travels as a null pointer, while an empty one becomes a zero-length record,
    // so the two stay distinct.
    return text ? api2wire_String(*text) : nullptr;
}

wire_uint_8_list* QuorvanePlatform::api2wire_Uuid(const QUuid& id) {
    return api2wire_uint_8_list(id.toRfc4122());
}

wire_StringList* QuorvanePlatform::api2wire_StringList(const QStringList& texts) {
    auto* list = _wire->resolve(_wire->newStringList)(wireLength(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i)
        list->ptr[i] = api2wire_String(texts[i]);
    return list;
}

wire_int_32_list* QuorvanePlatform::api2wire_int_32_list(const QList<std::int32_t>& values) {
    auto* list = _wire->resolve(_wire->newInt32List)(wireLength(values.size()));
    if (!values.isEmpty())
        std::memcpy(list->ptr, values.constData(), sizeof(std::int32_t) * size_t(values.size()));
    return list;
}

BridgeValue QuorvanePlatform::syncPayload(const CallDescriptor&,
                                          const std::function<WireSyncReturn()>& call) {
    WireSyncReturn result = nullptr;
    decltype(&::free_WireSyncReturn) freeResult = nullptr;
    try {
        // Looked up first, so a result that exists can always be freed.
        freeResult = _wire->resolve(_wire->freeWireSyncReturn);
        result = call();
    } catch (const std::exception& failure) {
        throw AbortError(QString::fromUtf8(failure.what()));
    }
    // Frees the result on every way out, a failed decode included; value is a deep copy and stays
    // valid afterwards.
    struct FreeOnce {
        WireSyncReturn result;
        decltype(&::free_WireSyncReturn) free;
        ~FreeOnce() { free(result); }
    } freeOnce{result, freeResult};

    BridgeValue value;
    try {
        value = BridgeValue::fromMessage(result);
    } catch (const std::exception& failure) {
        throw AbortError(QString::fromUtf8(failure.what()));
    }
    // A well-formed result is [payload, ok]: [7, true] returns 7, while ["busy", false] throws a
    // CoreFailureError with the message "busy".
    if (!value.is<BridgeValue::Array>() || value.as<BridgeValue::Array>().size() != 2 ||
        !value.as<BridgeValue::Array>()[1].is<bool>())
        throw AbortError(QStringLiteral("malformed sync result: ") + value.toDebugText());
    auto& items = value.as<BridgeValue::Array>();
    if (!items[1].as<bool>()) {
        const auto& text = items[0];
        throw CoreFailureError(QStringLiteral("EXECUTE_SYNC"),
                               text.is<QString>() ? text.as<QString>() : text.toDebugText(), BridgeValue());
    }
    return items[0];
}

QString QuorvanePlatform::streamLabel(const CallDescriptor& descriptor) {
    const auto name = QString::fromLatin1(descriptor.operation);
    // A missing key starts at 0 and the count rises after use, so the first two streams of one
    // operation end in _0 and _1.
    return name + u'_' + QString::number(_streamCounts[name]++);
}

CoreStream::Start QuorvanePlatform::guardedStart(CoreStream::Start start) const {
    // A stream may outlive the platform, so the closure holds only a weak reference to _alive;
    // once that has expired, CoreStream::listen() catches the AbortError and reports it as error()
    // followed by done().
    return [alive = std::weak_ptr<bool>(_alive), start = std::move(start)](std::int64_t port) {
        if (alive.expired()) throw AbortError(QStringLiteral("the core binding of this window is gone"));
        start(port);
    };
}
