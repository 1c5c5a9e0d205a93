#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class OverlayDialogManager;
class WindowContext;

// The dialogs behind the security page's switches and locks. The secrets (PIN, two-factor secret,
// bot token) are kept and checked by the core; the dialogs only collect and hand them over, and
// never log them.

// Sets the PIN that unlocks the locked settings pages; `callback` runs once it is stored.
void changeUnlockPinDialog(WindowContext* context, const QString& pin, std::function<void()> callback);
// Asks for the unlock PIN; `callback` runs when the entry matches `pin`.
void checkUnlockPinDialog(WindowContext* context, const QString& pin, std::function<void()> callback);
// Turns two-factor login off (clearing the trusted devices) or, with the enrolment dialog, on.
QCoro::Task<> change2fa(WindowContext* context, std::function<void()> callback = {});
// Removes the notification bot, or sets one up with the token dialog.
QCoro::Task<> changeBot(WindowContext* context, std::function<void()> callback = {});
// The plain OK/Cancel question; OK closes first, then runs `onSubmit`.
void CommonConfirmDialog(OverlayDialogManager* dialogManager, const QString& content,
                         std::function<void()> onSubmit);

// The secret of an authenticator link: its "secret" query parameter, none without one.
std::optional<QString> twoFactorSecret(const QString& keyLink);
