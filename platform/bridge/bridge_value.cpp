/*
 * Copies a native message tree into a BridgeValue and renders such values as text for errors.
 * convert() walks the tree recursively, checks each length against its pointer before reading, and
 * throws at the first bad node, so no partial value comes out. The result shares no memory with
 * the message, which may be freed afterwards.
 */
#include "bridge_value.h"

#include "quorvane_wire.h"

#include <QStringList>

#include <stdexcept>

namespace {

constexpr int kMaxDepth = 64;

BridgeValue convert(const QvMessage* message, int depth) {
    if (!message) throw std::invalid_argument("null message object");
    // The root counts as depth 0, so a value inside 64 nested arrays still converts and one inside
    // 65 throws; the bound keeps the recursion from exhausting the stack.
    if (depth > kMaxDepth) throw std::invalid_argument("message object nested too deeply");
    const auto& v = message->value;
    // A null pointer passes when the length is 0, so empty strings and arrays need no storage
    // behind them.
    const auto checkedLength = [](intptr_t length, const void* values) {
        if (length < 0 || (length > 0 && !values)) throw std::invalid_argument("bad array in message object");
        return qsizetype(length);
    };
    switch (message->type) {
    case QvMessage_Null:
        return {};
    case QvMessage_Bool:
        return v.as_bool;
    case QvMessage_Int32:
        return std::int64_t(v.as_int32);
    case QvMessage_Int64:
        return v.as_int64;
    case QvMessage_Double:
        return v.as_double;
    case QvMessage_String:
        return QString::fromUtf8(v.as_string.values, checkedLength(v.as_string.length, v.as_string.values));
    case QvMessage_Array: {
        const auto length = checkedLength(v.as_array.length, v.as_array.values);
        BridgeValue::Array items;
        items.reserve(length);
        for (qsizetype i = 0; i < length; ++i)
            items.push_back(convert(v.as_array.values[i], depth + 1));
        return items;
    }
    case QvMessage_TypedUint8: {
        const auto length = checkedLength(v.as_typed_uint8.length, v.as_typed_uint8.values);
        return QByteArray(reinterpret_cast<const char*>(v.as_typed_uint8.values), length);
    }
    case QvMessage_TypedInt32: {
        const auto length = checkedLength(v.as_typed_int32.length, v.as_typed_int32.values);
        return BridgeValue::Int32s(v.as_typed_int32.values, v.as_typed_int32.values + length);
    }
    }
    throw std::invalid_argument("unknown message object type " + std::to_string(message->type));
}

} // namespace

BridgeValue BridgeValue::fromMessage(const QvMessage* message) {
    return convert(message, 0);
}

QString BridgeValue::toDebugText() const {
    switch (type()) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Bool:
        return as<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Int:
        return QString::number(as<std::int64_t>());
    case Type::Double:
        return QString::number(as<double>());
    case Type::Text:
        return u'"' + as<QString>() + u'"';
    case Type::Array: {
        QStringList parts;
        for (const auto& item : as<Array>())
            parts << item.toDebugText();
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case Type::Bytes:
        // Only the size is shown, so a large payload keeps the text short.
        return QStringLiteral("bytes(%1)").arg(as<QByteArray>().size());
    case Type::Int32s:
        return QStringLiteral("int32s(%1)").arg(as<Int32s>().size());
    }
    return {};
}

// Indexed by the enum's number, so the names must keep the order of Type, which in turn must
// follow the variant's alternatives because type() casts their index: Int is 2 and gives "int".
QString bridgeTypeName(BridgeValue::Type type) {
    static const char* const names[] = {"null", "bool",  "int",   "double",
                                        "text", "array", "bytes", "int32 list"};
    return QString::fromLatin1(names[int(type)]);
}
