#pragma once

#include "common/zelqs/user_payload.h"

#include <QString>

#include <optional>

// The "type" of a login request and of a finished login reply.
inline const QString kLoginTypeAccount = QStringLiteral("account");
inline const QString kLoginTypeEmailCode = QStringLiteral("email_code");
inline const QString kLoginResponseAccessToken = QStringLiteral("access_token");

// The body of a login. Carries the password: never log it or its JSON.
struct LoginRequest {
    std::optional<QString> username;
    std::optional<QString> password;
    QString id;   // this device's ID
    QString uuid; // this device's UUID
    bool autoLogin = true;
    QString type;
    std::optional<QString> verificationCode;
    std::optional<QString> tfaCode;
    std::optional<QString> secret; // handed out by the server with its request for a further step

    // `loginDeviceInfo` is the core's login device information (a JSON object text); when it does not
    // decode to an object, "deviceInfo" is empty and a debug line says why.
    zelqs::Json toJson(const QString& loginDeviceInfo) const;
};

// The reply of a login. Carries the access token: never log it.
struct LoginResponse {
    std::optional<QString> accessToken;
    std::optional<QString> type; // kLoginResponseAccessToken once the login is complete
    std::optional<QString> tfaType;
    std::optional<QString> secret;
    std::optional<UserPayload> user;

    static LoginResponse fromJson(const zelqs::Json& json);
};
