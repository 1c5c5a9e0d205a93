#pragma once

#include "qv_log.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// Reading the values of the core's session events, which the core sends as texts.
namespace event_fields {

using Json = nlohmann::ordered_json;

// An event for the log, on one line and bounded (its file names and texts are the peer's).
inline constexpr qsizetype kEventLogTextMaxLength = 1024;
inline QString eventText(const Json& event) {
    return logText(QString::fromStdString(event.dump(-1, ' ', false, Json::error_handler_t::replace)),
                   kEventLogTextMaxLength);
}

// The value of a key when it is a text.
inline std::optional<QString> textField(const Json& event, const char* key) {
    const auto it = event.find(key);
    if (it == event.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The value of a key as text, whatever its JSON type ("" when missing).
inline QString anyText(const Json& event, const char* key) {
    const auto it = event.find(key);
    if (it == event.end() || it->is_null()) return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

inline std::optional<std::int64_t> parseInt(const QString& text) {
    bool ok = false;
    const auto value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// An id or count given as text (or as a JSON integer).
inline std::optional<std::int64_t> intField(const Json& event, const char* key) {
    const auto it = event.find(key);
    if (it == event.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_string()) return parseInt(QString::fromStdString(it->get<std::string>()));
    return std::nullopt;
}

inline std::optional<double> parseDouble(const QString& text) {
    bool ok = false;
    const auto value = text.toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// A value that is a JSON object written as text.
inline Json parseObjectText(const Json& event, const char* key) {
    const auto text = textField(event, key);
    if (!text) throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
    auto value = Json::parse(text->toStdString());
    if (!value.is_object()) throw std::invalid_argument(std::string("\"") + key + "\" is not an object");
    return value;
}

} // namespace event_fields
