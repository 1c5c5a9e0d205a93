#pragma once

#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class FFI;
class OverlayDialogManager;
class PeerInfo;
class WindowContext;

// Small prompts of a running session.

// While the remote user has not accepted the connection; its Cancel closes the connection.
void showWaitAcceptDialog(const QString& type, const QString& title, const QString& text,
                          OverlayDialogManager* dialogManager);
// The choice among the peer's Windows sessions (a JSON list of {"sid", "name"}); nothing is shown
// for an empty or malformed list.
void showWindowsSessionsDialog(WindowContext* context, const QString& title, const QString& text,
                               OverlayDialogManager* dialogManager, const QUuid& sessionId, const QString& sessions);

// Asks before the remote device restarts; OK asks the core to restart it.
QCoro::Task<> showRestartRemoteDevice(WindowContext* context, const PeerInfo& peerInfo, const QString& peerId,
                                      const QUuid& sessionId, OverlayDialogManager* dialogManager);
// Asks before the sides switch; OK switches and closes this peer's connection.
void showConfirmSwitchSidesDialog(WindowContext* context, const QUuid& sessionId, const QString& peerId,
                                  OverlayDialogManager* dialogManager);
// The remote account's password and auto-login, stored for the peer; with `login` the password is
// also typed on the remote logon screen. `afterClose` runs when the dialog closes.
QCoro::Task<> showSetOSPassword(WindowContext* context, QUuid sessionId, bool login,
                                OverlayDialogManager* dialogManager, std::optional<QString> password,
                                std::function<void()> afterClose);
// The note of a running connection, sent through the core.
void showAuditDialog(FFI* ffi, OverlayDialogManager* dialogManager);
// Leaving a remote page: the note at the end of the connection, or the close question.
QCoro::Task<> clientClose(FFI* ffi, OverlayDialogManager* dialogManager);
