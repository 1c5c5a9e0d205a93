/*
 * Gives the record types one strict way to read JSON fields. The readers look a key up through
 * present, which treats absent and null alike, and report another kind through wrongKind, so the
 * error names the key and both kinds.
 */
#include "record_json.h"

namespace zelqs {
namespace {

// The pointer refers into `object` and holds only while that object lives unchanged.
const Json* present(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

[[noreturn]] void wrongKind(const char* key, const char* expected, const Json& value) {
    throw RecordTypeError(std::string("\"") + key + "\" must be " + expected + ", not " + value.type_name());
}

} // namespace

const Json& requireObject(const Json& value, const char* what) {
    if (!value.is_object())
        throw RecordTypeError(std::string(what) + " must be an object, not " + value.type_name());
    return value;
}

QString readText(const Json& object, const char* key, const QString& fallback) {
    return readOptionalText(object, key).value_or(fallback);
}

std::optional<QString> readOptionalText(const Json& object, const char* key) {
    const Json* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) wrongKind(key, "a text", *value);
    return QString::fromStdString(value->get<std::string>());
}

void checkTextOrNull(const Json& object, const char* key) {
    // The result is dropped on purpose; the call is made for its throw.
    readOptionalText(object, key);
}

void checkIntegerOrNull(const Json& object, const char* key) {
    const Json* value = present(object, key);
    // A number written as 1.0 is a floating-point value and is refused.
    if (value && !value->is_number_integer()) wrongKind(key, "an integer", *value);
}

QString textForm(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    // With the replace handler, invalid UTF-8 inside a string becomes a replacement character
    // instead of making dump throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string toStd(const QString& text) {
    return text.toStdString();
}

} // namespace zelqs
