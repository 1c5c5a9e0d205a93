#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>

// The session facts a window hands to another when a tab moves there or a monitor of a running
// session opens in a new window.
struct CachedPeerData {
    using Json = nlohmann::ordered_json;

    Json updatePrivacyMode = Json::object(); // carried along, ignored on reading
    Json peerInfo = Json::object();          // the last "peer_info" without "resolutions"
    Json lastCursorId = Json::object();
    std::map<QString, bool> permissions;
    bool secure = false;
    bool direct = false;
    QString streamType;

    QString toString() const;
    // None (and a debug line) for anything but the text toString writes.
    static std::optional<CachedPeerData> fromString(const QString& text);
};
