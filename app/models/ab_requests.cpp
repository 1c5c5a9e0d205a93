/*
 * Turns address book requests into HTTP calls and their replies into JSON or an error text. A
 * caller gets an address from apiUrl, may put a query on it with withQuery, and gives it to send,
 * which asks headers for the header set. Replies to reads go to decodeObjectReply, which raises
 * Failure; replies to edits go to jsonDecodeActionResp, which returns the error instead.
 */
#include "models/ab_requests.h"

#include "common/zelqs/record_json.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/ab_constants.h"
#include "qv_log.h"
#include "window_context.h"

#include <QPointer>
#include <QUrlQuery>

namespace ab_http {

namespace {
constexpr int kMaxErrorText = 500;
}

QCoro::Task<QUrl> apiUrl(WindowContext* context, QString path) {
    if (!context) throw Failure(u"The window was closed"_qs);
    // Trimmed first, so an address of blanks counts as not set; `path` is joined as it stands and
    // has to bring its own leading slash.
    const QString api = (co_await context->core().mainGetApiServer()).trimmed();
    if (api.isEmpty()) throw Failure(u"No account server is set"_qs);
    co_return QUrl(api + path);
}

// Rebuilds the address from its parts, so an old query, a fragment or user details in `url` are
// left behind.
QUrl withQuery(const QUrl& url, const Query& query) {
    QUrl rebuilt;
    rebuilt.setScheme(url.scheme());
    rebuilt.setHost(url.host());
    rebuilt.setPort(url.port());
    rebuilt.setPath(url.path());
    QUrlQuery items;
    items.setQueryItems(query);
    rebuilt.setQuery(items);
    return rebuilt;
}

QCoro::Task<HttpHeaders> headers(WindowContext* context, QUrl url, HttpMethod method, bool hasBody) {
    HttpHeaders result = co_await getHttpHeaders(context, url);
    result.insert(u"Content-Type"_qs, u"application/json"_qs);
    if (method == HttpMethod::get)
        result.insert(u"Accept-Encoding"_qs, u"gzip"_qs);
    else if (!hasBody)
        result.insert(u"Content-Length"_qs, u"0"_qs);
    co_return result;
}

QCoro::Task<HttpResponse> send(WindowContext* context, HttpMethod method, QUrl url, std::optional<Json> body) {
    // A book's pull goes on across its awaits; the window may have closed before this request.
    if (!context) throw Failure(u"The window was closed"_qs);
    QPointer<WindowContext> window = context;
    HttpHeaders sent = co_await headers(context, url, method, body.has_value());
    if (!window) throw Failure(u"The window was closed"_qs);
    // No temporaries inside the awaited expressions: the compiler may destroy those twice.
    std::optional<QString> text;
    // post gets the optional and can tell no body from an empty one; put and delete_ get an empty
    // string for no body.
    if (body) text = QString::fromStdString(body->dump());
    const QString bodyText = text.value_or(QString());
    WindowContext* target = window.data();
    HttpResponse reply;
    switch (method) {
    case HttpMethod::get: reply = co_await http::get(target, url, sent); break;
    case HttpMethod::post: reply = co_await http::post(target, url, sent, text); break;
    case HttpMethod::put: reply = co_await http::put(target, url, bodyText, sent); break;
    case HttpMethod::delete_: reply = co_await http::delete_(target, url, bodyText, sent); break;
    }
    co_return reply;
}

Json decodeObjectReply(const HttpResponse& reply) {
    Json object;
    try {
        object = jsonDecodeResp(reply.text(), reply.statusCode, JsonKind::object);
    } catch (const ReplyDecodeException& error) {
        throw Failure(error.text());
    }
    // Looked at before the status, so the server's own message wins over a bare HTTP code.
    if (const auto found = object.find("error"); found != object.end() && !found->is_null())
        throw Failure(zelqs::textForm(*found));
    if (reply.statusCode != 200) throw Failure(u"HTTP %1"_qs.arg(reply.statusCode));
    return object;
}

QString jsonDecodeActionResp(const HttpResponse& reply) {
    const QString body = reply.text();
    // An edit counts as done with status 200 and an empty body; a 200 with other content comes
    // back as an error text.
    if (reply.statusCode == 200 && body.isEmpty()) return {};
    // Parsing without exceptions gives a non-object for a body that is not JSON, so status 500
    // with body "oops" ends as "HTTP 500, oops".
    const Json decoded = Json::parse(body.toStdString(), nullptr, false);
    if (decoded.is_object()) {
        const auto found = decoded.find("error");
        if (found != decoded.end() && !found->is_null()) {
            const QString error = zelqs::textForm(*found);
            if (!error.isEmpty()) return error.left(kMaxErrorText);
        }
    }
    QString text;
    if (reply.statusCode != 200) text = u"HTTP %1"_qs.arg(reply.statusCode);
    if (!body.isEmpty()) {
        if (!text.isEmpty()) text += u", "_qs;
        text += body.left(kMaxErrorText); // a toast, not a page
    }
    return text.isEmpty() ? u"unknown error"_qs : text;
}

// Call it inside a catch block, while the exception is still being handled.
QString errorText() {
    return currentExceptionText();
}

} // namespace ab_http
