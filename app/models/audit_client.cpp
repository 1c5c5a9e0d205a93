/*
 * Fetches the GUID of a connection's audit record, decides whether a note may be asked for and
 * sends that note. queryAuditGuid polls the audit server and stores the GUID in the core;
 * allowAskForNoteAtEndOfConnection needs it there, and updateAuditNoteByGuid sends it with the
 * note to the API server. The coroutines hold the window through a guarded pointer and test it
 * after an await before using it again.
 */
#include "models/audit_client.h"

#include "common/option_wrappers.h"
#include "detach.h"
#include "models/model.h"
#include "qv_log.h"
#include "utils/http_service.h"
#include "window_context.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

#include <nlohmann/json.hpp>

namespace {
using Json = nlohmann::ordered_json;
const QString kAllowAskForNote = u"allow-ask-for-note"_qs;
} // namespace

QString auditGuidFromReply(const QString& body) {
    const auto json = Json::parse(body.toStdString());
    // `"abc"` gives abc and `null` an empty text, which makes the caller try again. An object or a
    // number throws here, and text that is no JSON throws in the parser.
    if (!json.is_null() && !json.is_string()) throw std::runtime_error("the reply is no JSON string");
    return json.is_string() ? QString::fromStdString(json.get<std::string>()) : QString();
}

QCoro::Task<> queryAuditGuid(WindowContext* context, QUuid sessionId, QString peerId, int connTypeCode,
                             SessionTimings timings) {
    QPointer<WindowContext> window = context;
    try {
        if (!window) co_return;
        auto& bind = window->platformFFI().bind();
        if (bind.isDisableAccount()) co_return;
        if (bind.sessionGetAuditServerSync(sessionId, u"conn/active"_qs).isEmpty()) co_return;
        if (!mainGetLocalBoolOptionSync(window, kAllowAskForNote)) co_return;
        // A GUID already stored ends the query, so calling this again for the same session costs
        // no request.
        if (!bind.sessionGetAuditGuid(sessionId).isEmpty()) {
            qvLog(u"Get cached audit GUID"_qs);
            co_return;
        }
        const QString server = bind.sessionGetAuditServerSync(sessionId, u"conn/active"_qs);
        if (server.isEmpty()) co_return;
        // Taken once as the mark of this connection; each attempt compares it with the current
        // one, so a GUID is not asked for on behalf of a connection that was replaced during a
        // wait.
        const QString connSessionId = bind.sessionGetConnSessionId(sessionId);
        for (int attempt = 1; attempt <= kAuditGuidAttempts; ++attempt) {
            if (attempt > 1) {
                // The first attempt runs at once. Attempt 2 waits for entry 0 and attempt 3 for
                // entry 1, so the table needs one entry fewer than there are attempts.
                // `timings.second` is the unit, and a shorter one shrinks all waits.
                co_await QCoro::sleepFor(timings.second * kAuditGuidRetrySeconds[attempt - 2]);
                if (!window) co_return;
            }
            if (window->platformFFI().bind().sessionGetConnSessionId(sessionId) != connSessionId) {
                qvLog(u"connSessionId changed, stopping audit GUID query"_qs);
                co_return;
            }
            qvLog(u"Querying audit GUID, attempt %1/%2"_qs.arg(attempt).arg(kAuditGuidAttempts));
            // The inner try makes a network or parse error cost one attempt only; the outer one
            // would end the whole query.
            try {
                // Both IDs are percent-encoded, since a "&" or "=" inside them would otherwise
                // split the query.
                QUrl url(server + u"?id="_qs + QString::fromUtf8(QUrl::toPercentEncoding(peerId)) +
                         u"&session_id="_qs + QString::fromUtf8(QUrl::toPercentEncoding(connSessionId)) +
                         u"&conn_type="_qs + QString::number(connTypeCode));
                QStringList auditServers;
                auditServers << server;
                auto headers = co_await getHttpHeaders(window, url, auditServers);
                if (!window) co_return;
                headers[u"Content-Type"_qs] = u"application/json"_qs;
                const auto response = co_await http::get(window, url, headers);
                if (!window) co_return;
                // Unlike an exception or a null reply, any other status ends the query without
                // further attempts.
                if (response.statusCode != 200) {
                    qvLog(u"Failed to query audit GUID. Status: %1, Body: %2"_qs.arg(response.statusCode)
                              .arg(logText(response.text())));
                    co_return;
                }
                const QString guid = auditGuidFromReply(response.text());
                if (!guid.isEmpty()) {
                    co_await window->platformFFI().bind().sessionSetAuditGuid(sessionId, guid);
                    qvLog(u"Successfully retrieved audit GUID"_qs);
                    co_return;
                }
            } catch (...) {
                qvLog(u"Error querying audit GUID (attempt %1): %2"_qs.arg(attempt).arg(
                    currentExceptionLogText()));
            }
        }
        qvLog(u"Failed to retrieve audit GUID after %1 attempts"_qs.arg(kAuditGuidAttempts));
    } catch (...) {
        qvLog(u"Error in _queryAuditGuid: "_qs + currentExceptionLogText());
    }
}

bool allowAskForNoteAtEndOfConnection(FFI* ffi, bool closeCheck) {
    if (!ffi || !ffi->context()) return false;
    auto* context = ffi->context();
    auto& bind = context->platformFFI().bind();
    const auto sessionId = ffi->sessionId();
    // Evaluated left to right, stopping at the first failure. A note already stored means the user
    // is not asked again, and without `closeCheck` the closing rule is not consulted.
    return mainGetLocalBoolOptionSync(context, kAllowAskForNote) &&
           !bind.sessionGetAuditServerSync(sessionId, u"conn"_qs).isEmpty() &&
           !bind.sessionGetAuditGuid(sessionId).isEmpty() && bind.sessionGetLastAuditNote(sessionId).isEmpty() &&
           (!closeCheck || bind.willSessionCloseCloseSession(sessionId));
}

// GUID and note are taken by value, because the coroutine outlives its first suspension and the
// caller's strings may not.
QCoro::Task<> updateAuditNoteByGuid(WindowContext* context, QString guid, QString note) {
    QPointer<WindowContext> window = context;
    // The note is the user's own text for their audit record; the GUID alone identifies it.
    qvLog(u"Updating audit note for GUID: "_qs + logText(guid) + u", note: "_qs + logText(note));
    try {
        if (!window) co_return;
        const QString server = co_await window->platformFFI().bind().mainGetApiServer();
        if (!window) co_return;
        if (server.isEmpty()) {
            qvLog(u"API server is empty, cannot update audit note"_qs);
            co_return;
        }
        const QUrl url(server + u"/api/audit"_qs);
        auto headers = co_await getHttpHeaders(window, url);
        if (!window) co_return;
        headers[u"Content-Type"_qs] = u"application/json"_qs;
        const Json body{{"guid", guid.toStdString()}, {"note", note.toStdString()}};
        // Nothing after this await touches the window, so it is not tested again; the outcome is
        // logged even if the window has closed.
        const auto response = co_await http::put(window, url, QString::fromStdString(body.dump()), headers);
        if (response.statusCode == 200)
            qvLog(u"Successfully updated audit note for GUID: "_qs + logText(guid));
        else
            qvLog(u"Failed to update audit note. Status: %1, Body: %2"_qs.arg(response.statusCode)
                      .arg(logText(response.text())));
    } catch (...) {
        qvLog(u"Error updating audit note: "_qs + currentExceptionLogText());
    }
}
