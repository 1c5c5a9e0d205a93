/*
 * Reads and writes a window's saved frame as a JSON object. Reading is all or nothing: the helpers
 * throw on a value of the wrong type, and the loader turns that, like a parse error, into a log
 * line and no position. A missing or null field is no error and stays unknown.
 */
#include "last_window_position.h"

#include "detach.h"
#include "qv_log.h"

#include <stdexcept>

namespace {

std::optional<double> readNumber(const nlohmann::ordered_json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_number_float())
        throw std::runtime_error(std::string("\"") + key + "\" is not a real number");
    return found->get<double>();
}

std::optional<bool> readFlag(const nlohmann::ordered_json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_boolean()) throw std::runtime_error(std::string("\"") + key + "\" is not a boolean");
    return found->get<bool>();
}

template <typename T> nlohmann::ordered_json orNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

std::optional<LastWindowPosition> LastWindowPosition::loadFromString(const QString& text) {
    // No stored text is an ordinary state, so it is not logged as a failure.
    if (text.isEmpty()) return std::nullopt;
    try {
        const auto object = nlohmann::ordered_json::parse(text.toStdString());
        if (!object.is_object()) throw std::runtime_error("not a JSON object");
        LastWindowPosition position;
        position.width = readNumber(object, "width");
        position.height = readNumber(object, "height");
        position.offsetWidth = readNumber(object, "offsetWidth");
        position.offsetHeight = readNumber(object, "offsetHeight");
        position.isMaximized = readFlag(object, "isMaximized");
        position.isFullscreen = readFlag(object, "isFullscreen");
        return position;
    } catch (const std::exception&) {
        // The exception text can only be fetched while the handler is still active.
        qvLog(u"Failed to load LastWindowPosition \""_qs + logText(text) + u"\" "_qs +
              currentExceptionLogText());
        return std::nullopt;
    }
}

nlohmann::ordered_json LastWindowPosition::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // The JSON type keeps insertion order, so the order of these lines is the stored key order.
    // Unknown fields are written as null, not left out.
    object["width"] = orNull(width);
    object["height"] = orNull(height);
    object["offsetWidth"] = orNull(offsetWidth);
    object["offsetHeight"] = orNull(offsetHeight);
    object["isMaximized"] = orNull(isMaximized);
    object["isFullscreen"] = orNull(isFullscreen);
    return object;
}

QString LastWindowPosition::toString() const {
    // The dump writes a double of 1280 as "1280.0", which the reader accepts as a real; a number
    // that is not finite is written as null and reads back as unknown.
    return QString::fromStdString(toJson().dump());
}
