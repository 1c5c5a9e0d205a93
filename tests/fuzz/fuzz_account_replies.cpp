// Replies of the account and audit servers, decoded as the application decodes them: a login, the
// current user, a device of the device list, a device group, and the audit server's GUID. The first
// byte picks the reply; the rest is the body. A decoder may refuse a reply (its caller logs that),
// but must not crash or read out of bounds, and what it keeps must survive being written back.
#include "common/zelqs/login.h"
#include "common/zelqs/peer_payload.h"
#include "common/zelqs/user_payload.h"
#include "models/audit_client.h"
#include "models/peer_model.h"

#include <QString>

#include <cstdint>
#include <exception>

namespace {
using zelqs::Json;

void decodeUser(const Json& json) {
    const auto user = UserPayload::fromJson(json);
    (void)user.toJson().dump();
    (void)user.toGroupCacheJson().dump();
    (void)user.displayNameOrName();
    (void)userStatusValue(user.status);
}

void decodeDevice(const Json& json) {
    const auto device = PeerPayload::fromJson(json);
    (void)Peer::fromJson(device.toPeerJson());
}

void decode(std::uint8_t kind, const QString& body) {
    if (kind % 5 == 4) {
        (void)auditGuidFromReply(body);
        return;
    }
    const Json json = Json::parse(body.toStdString());
    switch (kind % 5) {
    case 0: {
        const auto reply = LoginResponse::fromJson(zelqs::requireObject(json, "a login reply"));
        if (reply.user) decodeUser(Json::parse(reply.user->toJson().dump()));
        break;
    }
    case 1:
        decodeUser(json);
        break;
    case 2:
        // A page of devices, or one device.
        if (json.is_object() && json.contains("data") && json["data"].is_array())
            for (const auto& item : json["data"])
                decodeDevice(item);
        else
            decodeDevice(json);
        break;
    case 3:
        (void)DeviceGroupPayload::fromJson(json).toGroupCacheJson().dump();
        break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        decode(data[0], body);
    } catch (const std::exception&) {
        // Refused: the callers catch and log exactly this.
    }
    return 0;
}
