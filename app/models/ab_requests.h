#pragma once

#include "utils/http_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <stdexcept>

class WindowContext;

// The requests every kind of address book sends to the account server.
namespace ab_http {

using Json = nlohmann::ordered_json;
using Query = QList<QPair<QString, QString>>;

// A failure of a book request; the text is what the user is shown after the failure tip.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The account server's address followed by `path`; throws Failure when no server is set.
QCoro::Task<QUrl> apiUrl(WindowContext* context, QString path);
// Only the given query, in its order, on the scheme, host, port and path of `url`.
QUrl withQuery(const QUrl& url, const Query& query);

// The token header (kept to the account server) and "Content-Type" JSON; for the body-less list
// POSTs "Content-Length" 0, for the one GET (the legacy book's pull) "Accept-Encoding" gzip.
QCoro::Task<HttpHeaders> headers(WindowContext* context, QUrl url, HttpMethod method, bool hasBody);

// Sends one request and gives the reply; transport failures raise.
QCoro::Task<HttpResponse> send(WindowContext* context, HttpMethod method, QUrl url, std::optional<Json> body);

// The reply as a JSON object: decoding failures, a member "error" and a status other than 200
// raise Failure.
Json decodeObjectReply(const HttpResponse& reply);

// The error text of an edit reply, "" for success.
QString jsonDecodeActionResp(const HttpResponse& reply);

// Any exception as its text form.
QString errorText();

} // namespace ab_http
