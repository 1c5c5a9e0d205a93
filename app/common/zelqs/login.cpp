/*
 * Writes a login as the JSON body for the server and reads the reply back into a record. Both
 * directions go through the record_json helpers, so a reply field of the wrong kind throws instead
 * of being dropped.
 */
#include "login.h"

#include "detach.h"
#include "qv_log.h"

using zelqs::Json;

Json LoginRequest::toJson(const QString& loginDeviceInfo) const {
    // Unset optionals leave their key out entirely, while id, uuid, autoLogin and type are written
    // even when empty.
    Json json = Json::object();
    if (username) json["username"] = zelqs::toStd(*username);
    if (password) json["password"] = zelqs::toStd(*password);
    json["id"] = zelqs::toStd(id);
    json["uuid"] = zelqs::toStd(uuid);
    json["autoLogin"] = autoLogin;
    json["type"] = zelqs::toStd(type);
    if (verificationCode) json["verificationCode"] = zelqs::toStd(*verificationCode);
    if (tfaCode) json["tfaCode"] = zelqs::toStd(*tfaCode);
    if (secret) json["secret"] = zelqs::toStd(*secret);
    Json deviceInfo = Json::object();
    try {
        Json decoded = Json::parse(zelqs::toStd(loginDeviceInfo));
        // Valid JSON such as "[]" parses without error, so the kind is checked here and joins
        // parse errors in the catch below.
        if (!decoded.is_object())
            throw zelqs::RecordTypeError(std::string("not an object but ") + decoded.type_name());
        deviceInfo = std::move(decoded);
    } catch (const std::exception&) {
        qvLog(u"Failed to decode get device info: "_qs + currentExceptionLogText());
    }
    json["deviceInfo"] = std::move(deviceInfo);
    return json;
}

LoginResponse LoginResponse::fromJson(const Json& json) {
    zelqs::requireObject(json, "a login reply");
    LoginResponse response;
    response.accessToken = zelqs::readOptionalText(json, "access_token");
    response.type = zelqs::readOptionalText(json, "type");
    response.tfaType = zelqs::readOptionalText(json, "tfa_type");
    response.secret = zelqs::readOptionalText(json, "secret");
    // An absent or null user leaves the field empty; another non-object value throws.
    const auto user = json.find("user");
    if (user != json.end() && !user->is_null())
        response.user = UserPayload::fromJson(zelqs::requireObject(*user, "\"user\""));
    return response;
}
