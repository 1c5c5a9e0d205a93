/*
 * Converts the account's device and group records between the server's JSON and the form the peer
 * models read. fromJson checks and copies the fields, and toPeerJson later flattens the nested
 * "info" report into top-level keys, with _platform normalising the system name.
 */
#include "peer_payload.h"

using zelqs::Json;

DeviceGroupPayload DeviceGroupPayload::fromJson(const Json& json) {
    zelqs::requireObject(json, "a device group");
    return {zelqs::readText(json, "name")};
}

Json DeviceGroupPayload::toGroupCacheJson() const {
    return Json{{"name", zelqs::toStd(name)}};
}

PeerPayload PeerPayload::fromJson(const Json& json) {
    zelqs::requireObject(json, "a device");
    // Neither key is stored, yet a wrong kind, such as "status": "1", rejects the whole device.
    zelqs::checkIntegerOrNull(json, "status");
    zelqs::checkTextOrNull(json, "user");
    PeerPayload peer;
    peer.id = zelqs::readText(json, "id");
    const auto info = json.find("info");
    // An "info" that is not an object is ignored rather than refused, leaving the empty default.
    if (info != json.end() && info->is_object()) peer.info = *info;
    peer.userName = zelqs::readText(json, "user_name");
    peer.deviceGroupName = zelqs::readText(json, "device_group_name");
    peer.note = zelqs::readText(json, "note");
    return peer;
}

std::optional<QString> PeerPayload::_platform(const Json& os) {
    if (os.is_null()) return std::nullopt;
    const QString text = zelqs::textForm(os);
    // "Windows / 11 Pro" is cut to "windows" and gives "Windows"; text without the separator is
    // compared whole.
    const QString first = text.section(QStringLiteral(" / "), 0, 0).toLower();
    if (first == u"windows") return QStringLiteral("Windows");
    if (first == u"linux") return QStringLiteral("Linux");
    if (first == u"macos") return QStringLiteral("Mac OS");
    if (first == u"android") return QStringLiteral("Android");
    // Catches names that do not start with the bare word, such as "Ubuntu Linux".
    if (text.toLower().contains(u"linux")) return QStringLiteral("Linux");
    return std::nullopt;
}

Json PeerPayload::toPeerJson() const {
    auto infoText = [this](const char* key) {
        // A missing key gives an empty text, and a number or object gives its JSON text.
        const auto found = info.find(key);
        return zelqs::toStd(found == info.end() ? QString() : zelqs::textForm(*found));
    };
    const auto os = info.find("os");
    return Json{{"id", zelqs::toStd(id)},
                {"loginName", zelqs::toStd(userName)},
                {"username", infoText("username")},
                {"platform", zelqs::toStd(os == info.end() ? QString() : _platform(*os).value_or(QString()))},
                {"hostname", infoText("device_name")},
                {"device_group_name", zelqs::toStd(deviceGroupName)},
                {"note", zelqs::toStd(note)}};
}
