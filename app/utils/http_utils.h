#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

class WindowContext;

// The body of an account-server reply as text; malformed UTF-8 becomes replacement characters.
QString decode_http_response(const QByteArray& body);

using HttpHeaders = QMap<QString, QString>;

// Fresh headers for a request to `url`, which the caller may extend. The account token (local option
// "access_token") goes as "Authorization: Bearer ..." only to the account server the core names and
// to `auditServers` (the audit addresses the core gave for a session): a link or redirect to any
// other host never sees it. Never log the result.
QCoro::Task<HttpHeaders> getHttpHeaders(WindowContext* context, QUrl url, QStringList auditServers = {});

// Whether `url` lies on `server`: an http(s) address with the same scheme, host and port, and under
// the server's path.
bool isUrlOnServer(const QUrl& url, const QString& server);
