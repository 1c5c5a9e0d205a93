#pragma once

#include <QString>
#include <QUuid>

class OverlayDialogManager;
class WindowContext;

// The dialogs of a session whose peer shows a prompt with higher rights than the connection: the
// block notice, the request for elevation, the wait for the remote user and the error box.

void showOnBlockDialog(WindowContext* context, const QUuid& sessionId, const QString& type, const QString& title,
                       const QString& text, OverlayDialogManager* dialogManager);
void showRequestElevationDialog(WindowContext* context, const QUuid& sessionId, OverlayDialogManager* dialogManager);
void showWaitUacDialog(const QUuid& sessionId, OverlayDialogManager* dialogManager, const QString& type);
void showElevationError(WindowContext* context, const QUuid& sessionId, const QString& type, const QString& title,
                        const QString& text, OverlayDialogManager* dialogManager);
