/*
 * Reads an account user from the server's JSON and writes the two reduced forms kept locally. The
 * status passes through a pair of converters that map it to the enum and back, so an unrecognised
 * number such as 5 is written out again as 1.
 */
#include "user_payload.h"

using zelqs::Json;

UserStatus userStatusFromJson(const Json& value) {
    // The kind is tested first, so the text "0" counts as normal, while 0.0 equals 0 and counts as
    // disabled.
    if (value.is_number() && value == 0) return UserStatus::kDisabled;
    if (value.is_number() && value == -1) return UserStatus::kUnverified;
    return UserStatus::kNormal;
}

int userStatusValue(UserStatus status) {
    switch (status) {
    case UserStatus::kDisabled:
        return 0;
    case UserStatus::kUnverified:
        return -1;
    case UserStatus::kNormal:
        break;
    }
    return 1;
}

UserPayload UserPayload::fromJson(const Json& json) {
    zelqs::requireObject(json, "a user");
    zelqs::checkTextOrNull(json, "note");
    zelqs::checkTextOrNull(json, "verifier");
    UserPayload user;
    user.name = zelqs::readText(json, "name");
    user.displayName = zelqs::readText(json, "display_name");
    user.avatar = zelqs::readText(json, "avatar");
    user.email = zelqs::readText(json, "email");
    const auto status = json.find("status");
    // A null status also ends as normal, through the converter's last return.
    user.status = status == json.end() ? UserStatus::kNormal : userStatusFromJson(*status);
    return user;
}

Json UserPayload::toJson() const {
    return Json{{"name", zelqs::toStd(name)},
                {"display_name", zelqs::toStd(displayName)},
                {"avatar", zelqs::toStd(avatar)},
                {"status", userStatusValue(status)}};
}

Json UserPayload::toGroupCacheJson() const {
    return Json{{"name", zelqs::toStd(name)}, {"display_name", zelqs::toStd(displayName)}};
}

QString UserPayload::displayNameOrName() const {
    // A name of blanks only falls back to `name`; otherwise the display name is returned
    // untrimmed.
    return displayName.trimmed().isEmpty() ? name : displayName;
}
