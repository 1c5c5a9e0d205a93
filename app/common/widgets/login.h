#pragma once

#include "common/zelqs/user_payload.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class WindowContext;

// The account login dialog of this window, or the one already open here (no second dialog).
// True after a login that produced an access token, or after a finished identity-provider login;
// false after Cancel and after a login completed through a verification code; none when the
// dialog was dismissed from outside.
QCoro::Task<std::optional<bool>> loginDialog(WindowContext* context);

// The verification step a login reply asked for: an e-mail code or a two-factor code. True once
// the code was accepted and the access token stored; none when cancelled.
QCoro::Task<std::optional<bool>> verificationCodeDialog(WindowContext* context, std::optional<UserPayload> user,
                                                        std::optional<QString> secret, bool isEmailCode);

// Asks before logging out; OK starts the logout and does not wait for it.
void logOutConfirmDialog(WindowContext* context);
