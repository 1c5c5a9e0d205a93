#pragma once

#include <QString>
#include <QUuid>

class OverlayDialogManager;
class WindowContext;

// "Incoming Print Job": where to print a job the peer sent (the default or a chosen local printer);
// OK answers the core, Cancel leaves the job unanswered.
void showPrinterJobDialog(WindowContext* context, const QUuid& sessionId, int id, const QString& path,
                          OverlayDialogManager* dialogManager);
