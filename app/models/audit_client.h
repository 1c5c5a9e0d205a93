#pragma once

#include "models/session_model_constants.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

class FFI;
class WindowContext;

// The account server's audit of outgoing connections: the GUID of a connection's audit record and
// the note the user may attach to it when the connection ends.

// The GUID in the audit server's reply (a JSON text, or null for none); throws on any other reply.
QString auditGuidFromReply(const QString& body);

// Asks the audit server for the GUID of the session's active connection and hands it to the core.
// Never fails outward; a reconnect (a new connection id) ends an older query.
QCoro::Task<> queryAuditGuid(WindowContext* context, QUuid sessionId, QString peerId, int connTypeCode,
                             SessionTimings timings);

// Whether to ask for a note at the end of the session's connection; `closeCheck` adds the rule that
// closing the session's window ends the connection.
bool allowAskForNoteAtEndOfConnection(FFI* ffi, bool closeCheck);

// Sends the note for the audit record `guid` to the account server. Never fails outward; the
// outcome is only logged.
QCoro::Task<> updateAuditNoteByGuid(WindowContext* context, QString guid, QString note);
