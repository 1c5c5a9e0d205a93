/*
 * Turns values received over the bridge into typed C++ values. replyPayload comes first for a
 * reply: it reads the kind in element 0, then returns the payload or throws. The _wire2api_
 * decoders then read that payload, the composite ones by calling the scalar ones on their
 * elements. Type checks run through expect, and a mismatch ends in a DecodeError, so a caller gets
 * a complete value or an exception.
 */
#include "wire_decoders.h"

#include "bridge_error.h"

#include <limits>

namespace bridge {
namespace {

[[noreturn]] void typeError(const char* expected, const BridgeValue& raw) {
    throw DecodeError(QStringLiteral("expected %1 but got %2: %3")
                          .arg(QLatin1String(expected), bridgeTypeName(raw.type()), raw.toDebugText()));
}

// Tests the stored type before as<T> and converts nothing; a decoder that accepts a second type
// has to test for it first, as _wire2api_f64 does.
template <typename T> const T& expect(const BridgeValue& raw, const char* expected) {
    if (!raw.is<T>()) typeError(expected, raw);
    return raw.as<T>();
}

// Only null reads as absent. A value of the wrong type still reaches decode and throws there.
template <typename Decode>
auto optional(const BridgeValue& raw, Decode decode) -> std::optional<decltype(decode(raw))> {
    if (raw.isNull()) return std::nullopt;
    return decode(raw);
}

std::int32_t int32Of(const BridgeValue& raw) {
    const auto value = expect<std::int64_t>(raw, "int32");
    // Integers arrive as 64 bits, so the range is checked before narrowing: 2147483648 throws here
    // instead of turning into another number.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        typeError("int32", raw);
    return std::int32_t(value);
}

// Checks a minimum only: extra elements are accepted and left unread.
const BridgeValue::Array& arrayOf(const BridgeValue& raw, std::size_t minimum) {
    const auto& items = expect<BridgeValue::Array>(raw, "array");
    if (items.size() < minimum)
        throw DecodeError(
            QStringLiteral("expected at least %1 elements but see %2").arg(minimum).arg(items.size()));
    return items;
}

// Reads five elements from `first` on without checking the size, so the caller must have done
// that. With first = 2 it reads elements 2 to 6, hence the minimum of 7 for a cursor event.
CursorShape shapeFrom(const BridgeValue::Array& items, std::size_t first) {
    return {int32Of(items[first]), int32Of(items[first + 1]), int32Of(items[first + 2]),
            int32Of(items[first + 3]), expect<QByteArray>(items[first + 4], "bytes")};
}

} // namespace

void _wire2api_unit(const BridgeValue&) {}

QString _wire2api_String(const BridgeValue& raw) {
    return expect<QString>(raw, "text");
}

std::optional<QString> _wire2api_opt_String(const BridgeValue& raw) {
    return optional(raw, _wire2api_String);
}

bool _wire2api_bool(const BridgeValue& raw) {
    return expect<bool>(raw, "bool");
}

std::optional<bool> _wire2api_opt_box_autoadd_bool(const BridgeValue& raw) {
    return optional(raw, _wire2api_bool);
}

std::int32_t _wire2api_i32(const BridgeValue& raw) {
    return int32Of(raw);
}

std::optional<std::int32_t> _wire2api_opt_box_autoadd_i32(const BridgeValue& raw) {
    return optional(raw, _wire2api_i32);
}

std::int64_t _wire2api_i64(const BridgeValue& raw) {
    return expect<std::int64_t>(raw, "int64");
}

std::uint64_t _wire2api_usize(const BridgeValue& raw) {
    const auto value = expect<std::int64_t>(raw, "usize");
    // Checked before the cast, which would turn -1 into 18446744073709551615.
    if (value < 0) typeError("usize", raw);
    return std::uint64_t(value);
}

double _wire2api_f64(const BridgeValue& raw) {
    // A whole number may travel as an integer.
    if (raw.is<std::int64_t>()) return double(raw.as<std::int64_t>());
    return expect<double>(raw, "f64");
}

QStringList _wire2api_StringList(const BridgeValue& raw) {
    QStringList texts;
    // One item that is not text throws, and the texts gathered so far are dropped with it.
    for (const auto& item : expect<BridgeValue::Array>(raw, "list of text"))
        texts << _wire2api_String(item);
    return texts;
}

std::optional<QList<std::int32_t>> _wire2api_opt_int_32_list(const BridgeValue& raw) {
    if (raw.isNull()) return std::nullopt;
    return expect<BridgeValue::Int32s>(raw, "int32 list");
}

CursorShape _wire2api_cursor_shape(const BridgeValue& raw) {
    const auto& items = expect<BridgeValue::Array>(raw, "cursor shape");
    // The count must match exactly here, unlike the events below, which may carry extra elements.
    if (items.size() != 5)
        throw DecodeError(QStringLiteral("unexpected arr length: expect 5 but see %1").arg(items.size()));
    return shapeFrom(items, 0);
}

std::optional<CursorShape> _wire2api_opt_box_autoadd_cursor_shape(const BridgeValue& raw) {
    return optional(raw, _wire2api_cursor_shape);
}

EventToUI _wire2api_event_to_ui(const BridgeValue& raw) {
    // One element is enough to read the tag. Each case then asks for its own minimum before
    // indexing, so a short event throws instead of reading past the end.
    const auto& items = arrayOf(raw, 1);
    switch (int32Of(items[0])) {
    case 0:
        return {EventToUI::Event{_wire2api_String(arrayOf(raw, 2)[1])}};
    case 1:
        return {EventToUI::Rgba{int32Of(arrayOf(raw, 2)[1])}};
    case 2: {
        const auto& texture = arrayOf(raw, 3);
        return {EventToUI::Texture{int32Of(texture[1]), _wire2api_bool(texture[2])}};
    }
    case 3: {
        const auto& cursor = arrayOf(raw, 7);
        return {EventToUI::Cursor{_wire2api_String(cursor[1]), shapeFrom(cursor, 2)}};
    }
    }
    // Reached by a tag outside 0 to 3.
    throw DecodeError(QStringLiteral("unreachable"));
}

// The result refers to an element inside `reply`, so the reply must outlive its use.
const BridgeValue& replyPayload(const BridgeValue& reply) {
    // The order matters: each test makes the next one valid, from array to non-empty to an integer
    // in front.
    if (!reply.is<BridgeValue::Array>() || reply.as<BridgeValue::Array>().empty() ||
        !reply.as<BridgeValue::Array>()[0].is<std::int64_t>())
        throw DecodeError(QStringLiteral("reply without a kind: ") + reply.toDebugText());
    const auto& items = reply.as<BridgeValue::Array>();
    const auto kind = items[0].as<std::int64_t>();
    // Lenient on purpose of reporting: a missing text becomes empty and a non-text value its debug
    // form, so a badly formed failure still surfaces as CoreFailureError.
    const auto textAt = [&items](std::size_t index) {
        if (index >= items.size()) return QString();
        return items[index].is<QString>() ? items[index].as<QString>() : items[index].toDebugText();
    };
    switch (kind) {
    case 0:
        if (items.size() < 2) throw DecodeError(QStringLiteral("reply of kind 0 without payload"));
        return items[1];
    case 1:
        throw CoreFailureError(textAt(1), textAt(2), items.size() > 3 ? items[3] : BridgeValue());
    case 2:
        throw StreamClosedError();
    }
    throw DecodeError(QStringLiteral("unexpected reply kind %1: %2").arg(kind).arg(reply.toDebugText()));
}

} // namespace bridge
