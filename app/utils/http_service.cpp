#include "http_service.h"

#include "common/option_wrappers.h"
#include "completer.h"
#include "models/platform_model.h"
#include "pending_work.h"
#include "qv_log.h"
#include "utils/async_turn.h"
#include "utils/reply_budget.h"
#include "utils/web_library.h"
#include "window_context.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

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

QString tookLonger(std::chrono::milliseconds limit) {
    return u"The request took longer than %1"_qs.arg(secondsText(limit));
}

// At most this much of a body is kept unread; the rest waits in the socket until read.
constexpr qint64 kReadChunk = 64 * 1024;

QCoro::Task<HttpResponse> sendWithOwnClient(OnDemandLibrary& web, QUrl url, HttpMethod method,
                                            HttpHeaders headers, std::optional<QString> body,
                                            HttpTimings timings) {
    // Outlive the reply: it may still signal while it goes.
    ReplyBudget budget({.maxBytes = timings.maxReplyBytes,
                        .lowSpeedBytesPerSecond = timings.lowSpeedLimit,
                        .lowSpeedTime = timings.lowSpeedTime});
    QByteArray received;
    QTimer speedWindow;
    // A redirect must not carry the account token to another server.
    WebRequest request{.url = url,
                       .verb = httpMethodText(method).toUpper().toLatin1(),
                       .body = body.value_or(QString()).toUtf8(),
                       .redirects = WebRedirects::sameOrigin,
                       .readBufferSize = kReadChunk};
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.headers.emplaceBack(it.key().toUtf8(), it.value().toUtf8());
    // Replies come uncompressed: the client's decoder silently cuts a highly compressed body short,
    // and the size limit counts what arrives.
    request.headers.emplaceBack("Accept-Encoding", "identity");
    // A client of its own, closed with this frame whatever happens.
    const std::unique_ptr<WebReply> sent = sendWebRequest(web, request);
    if (!sent) throw HttpException(QStringLiteral("The network library could not be loaded"));
    WebReply* const reply = sent.get();
    // Ended early when the program ends with the request in flight, so that this frame finishes.
    const auto cancelAtExit = PendingWork::onShutdown([reply] { reply->abort(); });

    // The body is taken as it comes and counted, so that no reply is held beyond the limit.
    const auto drain = [reply, &budget, &received] {
        while (reply->bytesAvailable() > 0 && !budget.isBroken()) {
            const QByteArray chunk = reply->read(kReadChunk);
            if (!budget.take(chunk.size())) break;
            received += chunk;
        }
        if (budget.isBroken()) reply->abort();
    };
    reply->onData(drain);
    reply->onHead([reply, &budget, &speedWindow] {
        if (!budget.declare(reply->declaredLength())) {
            reply->abort();
            return;
        }
        if (!speedWindow.isActive()) speedWindow.start();
    });
    speedWindow.setInterval(timings.lowSpeedTime);
    QObject::connect(&speedWindow, &QTimer::timeout, &speedWindow, [reply, &budget, &speedWindow] {
        if (!budget.endWindow(std::chrono::milliseconds(speedWindow.interval()))) reply->abort();
    });

    // Settled by the end of the reply or by the deadline, whichever comes first. The waiter resumes a
    // turn later, so the speed window stops with the reply and cannot fail a finished one meanwhile.
    Completer<bool> finished;
    reply->onFinished([&speedWindow, finished]() mutable {
        speedWindow.stop();
        finished.complete(true);
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &deadline,
                     [finished]() mutable { finished.complete(false); });
    deadline.start(timings.requestTimeout);
    if (!reply->isFinished() && !co_await finished.future()) {
        reply->abort();
        throw HttpTimeoutException(tookLonger(timings.requestTimeout));
    }
    speedWindow.stop();
    if (!budget.isBroken()) drain();
    if (budget.isBroken()) throw HttpLimitException(budget.failure());
    const std::optional<int> status = reply->status();
    if (!status) throw HttpException(reply->errorText());

    HttpResponse response;
    response.statusCode = *status;
    for (const auto& [name, value] : reply->rawHeaders())
        response.headers.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    response.body = std::move(received);
    response.reasonPhrase = reply->reasonPhrase();
    co_return response;
}

// Asks the core for the reply until it is no longer pending. The core keeps the request's limits;
// a core that never answers is given up once `limit` has passed.
QCoro::Task<QString> pollForResponse(QPointer<WindowContext> context, QString url,
                                     std::chrono::milliseconds interval, std::chrono::milliseconds limit) {
    QElapsedTimer waited;
    waited.start();
    QString reply = kPendingReply;
    while (reply == kPendingReply) {
        const std::optional<QString> answer = co_await coreOf(context).mainGetHttpStatus(url);
        if (!answer) throw HttpException(QStringLiteral("The HTTP request failed"));
        reply = *answer;
        if (reply != kPendingReply) break;
        if (std::chrono::milliseconds(waited.elapsed()) >= limit) throw HttpTimeoutException(tookLonger(limit));
        co_await QCoro::sleepFor(interval);
    }
    co_return reply;
}

QCoro::Task<HttpResponse> sendThroughCore(QPointer<WindowContext> context, QUrl url, HttpMethod method,
                                          HttpHeaders headers, std::optional<QString> body, HttpTimings timings) {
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
    const QString reply =
        co_await pollForResponse(context, urlText, timings.pollInterval, timings.requestTimeout + timings.coreGrace);
    HttpResponse response = HttpService::_parseHttpResponse(reply);
    // The core keeps the size limit too; this holds it for any core.
    if (response.body.size() > timings.maxReplyBytes)
        throw HttpLimitException(u"The reply is larger than %1 bytes"_qs.arg(timings.maxReplyBytes));
    co_return response;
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

HttpService::HttpService(WindowContext* context, HttpTimings timings, OnDemandLibrary& web)
    : _context(context), _timings(timings), _web(&web) {}

QCoro::Task<HttpResponse> HttpService::sendRequest(QUrl url, HttpMethod method,
                                                   std::optional<HttpHeaders> headers,
                                                   std::optional<QString> body) {
    const QPointer<WindowContext> context = _context;
    const HttpTimings timings = _timings;
    OnDemandLibrary& web = *_web;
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
        co_return co_await sendThroughCore(context, url, method, sent, body, timings);
    co_return co_await sendWithOwnClient(web, url, method, sent, body, timings);
}

HttpResponse HttpService::_parseHttpResponse(const QString& reply) {
    HttpResponse response;
    const Json json = Json::parse(reply.toStdString(), nullptr, false);
    // The core says why no reply came: a limit, or a server it could not reach.
    if (json.is_object() && json.size() == 1 && json.contains("error") && json["error"].is_string()) {
        throw HttpException(QString::fromStdString(json["error"].get<std::string>()));
    }
    try {
        if (json.is_discarded()) throw std::runtime_error("the reply is not JSON");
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
        qvLog(u"Failed to parse response\n"_qs + logText(shown) + u"\nError:\n"_qs +
              logText(decodeErrorText(error)));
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
