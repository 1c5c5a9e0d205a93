#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class FFI;
class OverlayDialogManager;

// The dialogs that collect what the peer asks for before a session starts: its password, an
// operating-system login on it, or a two-factor code. Each replaces the other dialogs of the
// session, hands the answer to the core through `ffi`, and then shows "Logging in..." until the
// session's next message; cancelling any of them ends the connection.

QCoro::Task<> enterPasswordDialog(FFI* ffi, OverlayDialogManager* dialogManager);
QCoro::Task<> enterUserLoginDialog(FFI* ffi, OverlayDialogManager* dialogManager);
QCoro::Task<> enterUserLoginAndPasswordDialog(FFI* ffi, OverlayDialogManager* dialogManager);
void wrongPasswordDialog(FFI* ffi, OverlayDialogManager* dialogManager, const QString& type, const QString& title,
                         const QString& text);
QCoro::Task<> enter2FaDialog(FFI* ffi, OverlayDialogManager* dialogManager);
