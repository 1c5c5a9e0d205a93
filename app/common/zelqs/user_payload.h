#pragma once

#include "common/zelqs/record_json.h"

#include <QString>

// An account user's state as the server reports it under "status".
enum class UserStatus { kDisabled, kNormal, kUnverified };

// 0 disabled, -1 unverified, anything else (and absent) normal.
UserStatus userStatusFromJson(const zelqs::Json& value);
int userStatusValue(UserStatus status);

// An account user.
struct UserPayload {
    QString name;
    QString displayName;
    QString avatar;
    QString email;
    UserStatus status = UserStatus::kNormal;

    static UserPayload fromJson(const zelqs::Json& json);
    // The form kept in the local option "user_info" (no e-mail address).
    zelqs::Json toJson() const;
    // The form kept in the group cache.
    zelqs::Json toGroupCacheJson() const;
    QString displayNameOrName() const;

    bool operator==(const UserPayload&) const = default;
};
