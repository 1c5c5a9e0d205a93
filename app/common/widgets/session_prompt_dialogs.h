#pragma once

#include <QString>
#include <QUuid>

class OverlayDialogManager;
class WindowContext;

// Small prompts of a running session.

// While the remote user has not accepted the connection; its Cancel closes the connection.
void showWaitAcceptDialog(const QString& type, const QString& title, const QString& text,
                          OverlayDialogManager* dialogManager);
// The choice among the peer's Windows sessions (a JSON list of {"sid", "name"}); nothing is shown
// for an empty or malformed list.
void showWindowsSessionsDialog(WindowContext* context, const QString& title, const QString& text,
                               OverlayDialogManager* dialogManager, const QUuid& sessionId, const QString& sessions);
