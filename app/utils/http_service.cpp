#include "http_service.h"

#include "common/option_wrappers.h"
#include "models/platform_model.h"
#include "pending_work.h"
#include "qv_log.h"
#include "utils/async_turn.h"
#include "window_context.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <map>
#include <memory>

namespace {

// The core knows a pending request only by its URL text: one request per URL may be on the core
// road of a window at a time, the others wait for their turn in the order they came.
struct CoreUrlQueue {
    std::map<QString, std::shared_ptr<AsyncTurn>> lastTurn;
};

CoreUrlQueue& coreUrlQueueOf(WindowContext& context) {
    auto& registry = context.registry();
    if (auto* queue = registry.findOrNull<CoreUrlQueue>()) return *queue;
    return registry.put(std::make_unique<CoreUrlQueue>());
}

// Ends this request's turn however its frame ends, so the next one of the same URL goes.
struct CoreUrlTurnEnd : AsyncTurnEnd {
    QPointer<WindowContext> context;
    QString url;
    CoreUrlTurnEnd(QPointer<WindowContext> window, QString urlText) : context(window), url(std::move(urlText)) {}
    ~CoreUrlTurnEnd() {
        if (!context) return;
        auto& last = coreUrlQueueOf(*context).lastTurn;
        const auto found = last.find(url);
        if (found != last.end() && found->second == turn) last.erase(found);
    }
};

using Json = nlohmann::ordered_json;

const QString kPendingReply = QStringLiteral(" ");

bool isKnownMethod(HttpMethod method) {
    switch (method) {
    case HttpMethod::get:
    case HttpMethod::post:
    case HttpMethod::put:
    case HttpMethod::delete_:
        return true;
    }
    return false;
}

// The core may go away with its window while a request is out.
QuorvaneImpl& coreOf(const QPointer<WindowContext>& context) {
    if (!context) throw HttpException(QStringLiteral("The window was closed"));
    return context->platformFFI().bind();
}

QCoro::Task<HttpResponse> sendWithOwnClient(QUrl url, HttpMethod method, HttpHeaders headers,
                                            std::optional<QString> body, std::chrono::milliseconds timeout) {
    // A client per request, closed with this frame whatever happens.
    auto client = std::make_unique<QNetworkAccessManager>();
    // A redirect must not carry the account token to another server.
    client->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkRequest request(url);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    const QByteArray payload = body.value_or(QString()).toUtf8();

    QNetworkReply* reply = nullptr;
    switch (method) {
    case HttpMethod::get:
        reply = client->get(request);
        break;
    case HttpMethod::post:
        reply = client->post(request, payload);
        break;
    case HttpMethod::put:
        reply = client->put(request, payload);
        break;
    case HttpMethod::delete_:
        reply = client->sendCustomRequest(request, "DELETE", payload);
        break;
    }
    // Ended early when the program ends with the request in flight, so that this frame finishes.
    const auto cancelAtExit = PendingWork::onShutdown([reply = QPointer<QNetworkReply>(reply)] {
        if (reply) reply->abort();
    });
    if (!co_await qCoro(reply).waitForFinished(timeout)) {
        reply->abort();
        throw HttpTimeoutException(QStringLiteral("Request timed out"));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw HttpException(reply->errorString());

    HttpResponse response;
    response.statusCode = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    response.body = reply->readAll();
    const QVariant reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute);
    if (reason.isValid()) response.reasonPhrase = reason.toString();
    co_return response;
}

// Asks the core for the reply until it is no longer pending; the core road has no time limit.
QCoro::Task<QString> pollForResponse(QPointer<WindowContext> context, QString url,
                                     std::chrono::milliseconds interval) {
    QString reply = kPendingReply;
    while (reply == kPendingReply) {
        const std::optional<QString> answer = co_await coreOf(context).mainGetHttpStatus(url);
        if (!answer) throw HttpException(QStringLiteral("The HTTP request failed"));
        reply = *answer;
        if (reply == kPendingReply) co_await QCoro::sleepFor(interval);
    }
    co_return reply;
}

QCoro::Task<HttpResponse> sendThroughCore(QPointer<WindowContext> context, QUrl url, HttpMethod method,
                                          HttpHeaders headers, std::optional<QString> body,
                                          std::chrono::milliseconds interval) {
    Json headerJson = Json::object();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        headerJson[it.key().toStdString()] = it.value().toStdString();
    const QString urlText = url.toString(QUrl::FullyEncoded);
    const QString header = QString::fromStdString(headerJson.dump());
    const QString methodText = httpMethodText(method);
    coreOf(context);
    auto& last = coreUrlQueueOf(*context).lastTurn[urlText];
    const std::shared_ptr<AsyncTurn> previous = last;
    const CoreUrlTurnEnd mine(context, urlText);
    last = mine.turn;
    co_await AsyncTurn::waitFor(previous);
    co_await coreOf(context).mainHttpRequest(urlText, methodText, body, header);
    const QString reply = co_await pollForResponse(context, urlText, interval);
    co_return HttpService::_parseHttpResponse(reply);
}

} // namespace

QString httpMethodText(HttpMethod method) {
    switch (method) {
    case HttpMethod::get:
        return QStringLiteral("get");
    case HttpMethod::post:
        return QStringLiteral("post");
    case HttpMethod::put:
        return QStringLiteral("put");
    case HttpMethod::delete_:
        return QStringLiteral("delete");
    }
    throw HttpException(QStringLiteral("Unsupported HTTP method"));
}

HttpException::HttpException(const QString& message)
    : std::runtime_error(QStringLiteral("Exception: %1").arg(message).toStdString()), _message(message) {}

RequestException::RequestException(int statusCode, QString error)
    : std::runtime_error(QStringLiteral("RequestException, statusCode: %1, error: %2")
                             .arg(statusCode)
                             .arg(error)
                             .toStdString()),
      _statusCode(statusCode), _error(std::move(error)) {}

ReplyDecodeException::ReplyDecodeException(const QString& text) : std::runtime_error(text.toStdString()) {}

HttpService::HttpService(WindowContext* context, HttpTimings timings)
    : _context(context), _timings(timings) {}

QCoro::Task<HttpResponse> HttpService::sendRequest(QUrl url, HttpMethod method,
                                                   std::optional<HttpHeaders> headers,
                                                   std::optional<QString> body) {
    const QPointer<WindowContext> context = _context;
    const HttpTimings timings = _timings;
    if (!isKnownMethod(method)) throw HttpException(QStringLiteral("Unsupported HTTP method"));
    HttpHeaders sent;
    if (headers)
        sent = *headers;
    else
        sent.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    if (method == HttpMethod::get) body.reset();

    coreOf(context);
    bool throughCore = mainGetLocalBoolOptionSync(context, kOptionRouteHttpThroughCore);
    if (!throughCore) throughCore = co_await coreOf(context).mainGetProxyStatus();
    if (throughCore)
        co_return co_await sendThroughCore(context, url, method, sent, body, timings.pollInterval);
    co_return co_await sendWithOwnClient(url, method, sent, body, timings.requestTimeout);
}

HttpResponse HttpService::_parseHttpResponse(const QString& reply) {
    HttpResponse response;
    try {
        const Json json = Json::parse(reply.toStdString());
        const Json& body = json.at("body");
        const Json& headers = json.at("headers");
        const Json& status = json.at("status_code");
        if (!body.is_string()) throw std::runtime_error("\"body\" is not a text");
        if (!headers.is_object()) throw std::runtime_error("\"headers\" is not an object");
        if (!status.is_number_integer()) throw std::runtime_error("\"status_code\" is not an integer");
        for (const auto& [name, value] : headers.items()) {
            if (!value.is_string()) throw std::runtime_error("header \"" + name + "\" is not a text");
            response.headers.insert(QString::fromStdString(name),
                                    QString::fromStdString(value.get<std::string>()));
        }
        response.body = QByteArray::fromStdString(body.get<std::string>());
        response.statusCode = status.get<int>();
    } catch (const std::exception& error) {
        // The reply may carry a login's token: neither the log nor the shown error gets it.
        const QString shown = redactSecrets(reply);
        qvLog(u"Failed to parse response\n"_qs + shown + u"\nError:\n"_qs + decodeErrorText(error));
        throw HttpException(u"Failed to parse response.\n"_qs + shown);
    }
    return response;
}

namespace http {

QCoro::Task<HttpResponse> get(WindowContext* context, QUrl url, std::optional<HttpHeaders> headers) {
    HttpService service(context);
    co_return co_await service.sendRequest(std::move(url), HttpMethod::get, std::move(headers), std::nullopt);
}

QCoro::Task<HttpResponse> post(WindowContext* context, QUrl url, std::optional<HttpHeaders> headers,
                               std::optional<QString> body) {
    HttpService service(context);
    co_return co_await service.sendRequest(std::move(url), HttpMethod::post, std::move(headers),
                                           std::move(body));
}

QCoro::Task<HttpResponse> put(WindowContext* context, QUrl url, QString body,
                              std::optional<HttpHeaders> headers) {
    HttpService service(context);
    co_return co_await service.sendRequest(std::move(url), HttpMethod::put, std::move(headers),
                                           std::move(body));
}

QCoro::Task<HttpResponse> delete_(WindowContext* context, QUrl url, QString body,
                                  std::optional<HttpHeaders> headers) {
    HttpService service(context);
    co_return co_await service.sendRequest(std::move(url), HttpMethod::delete_, std::move(headers),
                                           std::move(body));
}

} // namespace http

QString decodeErrorText(const std::exception& error) {
    QString text = QString::fromUtf8(error.what());
    // The decoder quotes the text it last read, which may be a secret of the reply.
    const qsizetype quoted = text.indexOf(u"; last read:"_qs);
    if (quoted >= 0) text.truncate(quoted);
    return redactSecrets(text);
}

DecodeFailure::DecodeFailure(const std::exception& error)
    : std::runtime_error(decodeErrorText(error).toStdString()) {}

Json jsonDecodeResp(const QString& body, int statusCode, JsonKind kind) {
    QString error;
    try {
        Json value = Json::parse(body.toStdString());
        const bool fits = kind == JsonKind::object ? value.is_object() : value.is_array();
        if (fits) return value;
        error = QStringLiteral("Expected a JSON %1, got %2")
                    .arg(kind == JsonKind::object ? u"object"_qs : u"list"_qs,
                         QString::fromUtf8(value.type_name()));
    } catch (const Json::exception& decodeError) {
        error = QString::fromUtf8(decodeError.what());
    }
    QString text = body.size() >= 1 && body.size() <= 127 ? body : error;
    if (statusCode != 200) text = QStringLiteral("HTTP %1, %2").arg(statusCode).arg(text);
    throw ReplyDecodeException(text);
}
