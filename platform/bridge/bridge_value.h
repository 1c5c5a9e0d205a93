#pragma once

#include "platform_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

struct QvMessage;

// A plain value copied out of a native message object: what the decoders of the binding read.
// 32- and 64-bit integers both become Int; typed arrays keep their element type.
class KESTRUNE_PLATFORM_EXPORT BridgeValue {
public:
    using Array = std::vector<BridgeValue>;
    using Int32s = QList<std::int32_t>;
    enum class Type { Null, Bool, Int, Double, Text, Array, Bytes, Int32s };

    BridgeValue() = default;
    BridgeValue(std::nullptr_t) {}
    BridgeValue(bool value) : _value(value) {}
    BridgeValue(int value) : _value(std::int64_t(value)) {}
    BridgeValue(std::int64_t value) : _value(value) {}
    BridgeValue(double value) : _value(value) {}
    BridgeValue(QString value) : _value(std::move(value)) {}
    BridgeValue(const char* value) : _value(QString::fromUtf8(value)) {}
    BridgeValue(Array value) : _value(std::move(value)) {}
    BridgeValue(QByteArray value) : _value(std::move(value)) {}
    BridgeValue(Int32s value) : _value(std::move(value)) {}

    Type type() const { return Type(_value.index()); }
    bool isNull() const { return type() == Type::Null; }
    template <typename T> bool is() const { return std::holds_alternative<T>(_value); }
    // Callers check the type first; a wrong type throws std::bad_variant_access.
    template <typename T> const T& as() const { return std::get<T>(_value); }

    // A short readable form for error texts, e.g. [7, "x", bytes(3)].
    QString toDebugText() const;

    // Deep copy of a message object. Throws std::invalid_argument on a malformed object
    // (null element, negative length, unknown type, nesting deeper than a sane limit).
    static BridgeValue fromMessage(const QvMessage* message);

    friend bool operator==(const BridgeValue&, const BridgeValue&) = default;

private:
    std::variant<std::monostate, bool, std::int64_t, double, QString, Array, QByteArray, Int32s> _value;
};

KESTRUNE_PLATFORM_EXPORT QString bridgeTypeName(BridgeValue::Type type);
