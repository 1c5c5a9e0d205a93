/*
 * Writes the session facts as one JSON text and reads them back. Both directions name the same
 * keys and reading requires each of them, so a new field has to be added on both sides.
 */
#include "models/cached_peer_data.h"

#include "detach.h"
#include "qv_log.h"

#include <stdexcept>

QString CachedPeerData::toString() const {
    // Starts as an object, because without permissions a default value would be written as null,
    // which fromString rejects.
    Json permissionMap = Json::object();
    for (const auto& [name, granted] : permissions)
        permissionMap[name.toStdString()] = granted;
    const Json json{
        {"updatePrivacyMode", updatePrivacyMode}, {"peerInfo", peerInfo}, {"lastCursorId", lastCursorId},
        {"permissions", permissionMap},           {"secure", secure},     {"direct", direct},
        {"streamType", streamType.toStdString()}};
    // Invalid UTF-8 is written as the replacement character; the default handler would throw.
    return QString::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<CachedPeerData> CachedPeerData::fromString(const QString& text) {
    try {
        const auto json = Json::parse(text.toStdString());
        // A missing key throws in at(), so the result is complete or none.
        const auto object = [&json](const char* key) {
            const auto& value = json.at(key);
            if (!value.is_object()) throw std::runtime_error(std::string(key) + " is not a map");
            return value;
        };
        CachedPeerData data;
        data.updatePrivacyMode = object("updatePrivacyMode");
        data.peerInfo = object("peerInfo");
        data.lastCursorId = object("lastCursorId");
        // Kept in a variable: items() refers to its object, and a temporary could be gone during
        // the loop.
        const auto permissions = object("permissions");
        for (const auto& [name, granted] : permissions.items())
            data.permissions[QString::fromStdString(name)] = granted.get<bool>();
        data.secure = json.at("secure").get<bool>();
        data.direct = json.at("direct").get<bool>();
        data.streamType = QString::fromStdString(json.at("streamType").get<std::string>());
        return data;
    } catch (...) {
        qvLog(u"Failed to parse CachedPeerData: "_qs + currentExceptionLogText());
        return std::nullopt;
    }
}
