#pragma once

#include "common/account_constants.h"
#include "utils/http_utils.h"
#include "utils/web_library.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>

class OnDemandLibrary;
class WindowContext;

// The methods in their wire order; `httpMethodText` gives the text handed to the core.
enum class HttpMethod { get, post, put, delete_ };
QString httpMethodText(HttpMethod method);

// A reply of the account server, whichever road it took. Every status is a response: what a status
// means is for the flow to decide.
struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray body;
    std::optional<QString> reasonPhrase; // never present on the core road

    // The body as text (UTF-8, malformed sequences replaced).
    QString text() const { return decode_http_response(body); }
};

// A failure of the transport itself. Its text form is "Exception: " followed by the message.
class HttpException : public std::runtime_error {
public:
    explicit HttpException(const QString& message);
    QString message() const { return _message; }
    QString text() const { return QString::fromStdString(what()); }

private:
    QString _message;
};

// The request gave up after its time limit.
class HttpTimeoutException : public HttpException {
public:
    using HttpException::HttpException;
};

// The reply broke a limit of its size or speed.
class HttpLimitException : public HttpException {
public:
    using HttpException::HttpException;
};

// A request that the account server refused: its status (0 for a 200 that still carries an error)
// and the server's error text.
class RequestException : public std::runtime_error {
public:
    RequestException(int statusCode, QString error);
    int statusCode() const { return _statusCode; }
    QString error() const { return _error; }
    QString text() const { return QString::fromStdString(what()); }

private:
    int _statusCode;
    QString _error;
};

// A reply body that is not the JSON the flow expects; the text is shown as it stands.
class ReplyDecodeException : public std::runtime_error {
public:
    explicit ReplyDecodeException(const QString& text);
    QString text() const { return QString::fromStdString(what()); }
};

// A reply that is not JSON at all. Its text is the decoder's message without the text it read, which
// may hold a secret of the reply (a login's token).
class DecodeFailure : public std::runtime_error {
public:
    explicit DecodeFailure(const std::exception& error);
    QString text() const { return QString::fromStdString(what()); }
};
// The decoder's message of `error` as DecodeFailure keeps it: safe to log and to show.
QString decodeErrorText(const std::exception& error);

// The limits of one request; tests shorten them. The core road's own limits are the core's: this
// side gives up only `coreGrace` after the request's time limit.
struct HttpTimings {
    std::chrono::milliseconds requestTimeout = kHttpRequestTimeout;
    std::chrono::milliseconds pollInterval = kHttpPollInterval;
    qint64 maxReplyBytes = kHttpMaxReplyBytes;
    qint64 lowSpeedLimit = kHttpLowSpeedLimit;
    std::chrono::milliseconds lowSpeedTime = kHttpLowSpeedTime;
    std::chrono::milliseconds coreGrace = kHttpCoreGrace;
};

// Sends one request to the account server: through the core's HTTP transport unless the local
// option kOptionRouteHttpThroughCore is "N" and the core has no proxy; then with an own client.
// Headers go exactly as given (the caller builds the token header with getHttpHeaders, which keeps
// it to the account server); no header is ever logged. One service per request.
class HttpService {
public:
    // `web` is the network library the own client sends through.
    explicit HttpService(WindowContext* context, HttpTimings timings = {},
                         OnDemandLibrary& web = bundledWebLibrary());

    // Without headers the request carries only "Content-Type: application/json".
    QCoro::Task<HttpResponse> sendRequest(QUrl url, HttpMethod method, std::optional<HttpHeaders> headers,
                                          std::optional<QString> body);

    // The core road's reply text as a response; throws HttpException "Failed to parse response.\n" + reply.
    static HttpResponse _parseHttpResponse(const QString& reply);

private:
    WindowContext* _context;
    HttpTimings _timings;
    OnDemandLibrary* _web;
};

// The four request functions, each with a new HttpService; they raise instead of returning failures.
namespace http {
QCoro::Task<HttpResponse> get(WindowContext* context, QUrl url,
                              std::optional<HttpHeaders> headers = std::nullopt);
QCoro::Task<HttpResponse> post(WindowContext* context, QUrl url,
                               std::optional<HttpHeaders> headers = std::nullopt,
                               std::optional<QString> body = std::nullopt);
QCoro::Task<HttpResponse> put(WindowContext* context, QUrl url, QString body,
                              std::optional<HttpHeaders> headers = std::nullopt);
QCoro::Task<HttpResponse> delete_(WindowContext* context, QUrl url, QString body,
                                  std::optional<HttpHeaders> headers = std::nullopt);
} // namespace http

// The reply decoding rule shared by the account flows: the body as a JSON object (or list). When
// that fails, the error text is the body itself if it has 1 to 127 characters, else the decoder's
// error; a status other than 200 prefixes "HTTP <status>, ". Throws ReplyDecodeException.
enum class JsonKind { object, list };
nlohmann::ordered_json jsonDecodeResp(const QString& body, int statusCode, JsonKind kind = JsonKind::object);
