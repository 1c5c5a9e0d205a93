#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// Reading the account server's records: an absent or null key takes its default, a value of the
// wrong kind fails the whole read with RecordTypeError (the caller's error handling decides).
namespace zelqs {

using Json = nlohmann::ordered_json;

class RecordTypeError : public std::runtime_error {
public:
    explicit RecordTypeError(const std::string& text) : std::runtime_error(text) {}
};

// `value` itself, which must be an object (`what` names it in the error).
const Json& requireObject(const Json& value, const char* what);
QString readText(const Json& object, const char* key, const QString& fallback = {});
std::optional<QString> readOptionalText(const Json& object, const char* key);
// Keys that are not kept but must have their kind when present.
void checkTextOrNull(const Json& object, const char* key);
void checkIntegerOrNull(const Json& object, const char* key);
// The text form of any value: a text as it stands, null as "", anything else as its JSON.
QString textForm(const Json& value);

std::string toStd(const QString& text);

} // namespace zelqs
