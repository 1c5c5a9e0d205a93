#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// What the program asks of its network library, libkestrune_web.so in the bundle's lib folder. The
// library is opened on the first request, so a start that sends none maps no network stack; this
// interface therefore holds Qt Core types only.

// Which redirects a request follows.
enum class WebRedirects {
    sameOrigin, // same scheme, host and port: a token header never reaches another server
    noLessSafe, // anywhere but from https to http
};

struct WebRequest {
    QUrl url;
    QByteArray verb = "GET";                      // GET, POST, PUT, or any other sent as it stands
    QList<QPair<QByteArray, QByteArray>> headers; // in order; a later one of the same name replaces
    QByteArray body;                              // not sent with GET
    WebRedirects redirects = WebRedirects::sameOrigin;
    qint64 readBufferSize = 0; // at most this much of the body is kept unread; 0 keeps all of it
};

// One request in flight and its reply as it comes in. The handlers run on the thread that sent it,
// one of each kind (a new one replaces the last); once the handle is gone, none runs again and the
// request has ended.
class WebReply {
public:
    virtual ~WebReply() = default;

    virtual void onHead(std::function<void()> handler) = 0; // the status and headers are in
    virtual void onData(std::function<void()> handler) = 0; // more of the body can be read
    virtual void onFinished(std::function<void()> handler) = 0; // after the end, a failure or abort()

    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 maxSize) = 0;
    virtual std::optional<qint64> declaredLength() const = 0; // the Content-Length header
    virtual bool isFinished() const = 0;
    virtual std::optional<int> status() const = 0; // none when no HTTP reply came
    virtual QList<QPair<QByteArray, QByteArray>> rawHeaders() const = 0;
    virtual std::optional<QString> reasonPhrase() const = 0;
    virtual bool hasError() const = 0;
    virtual QString errorText() const = 0;
    virtual void abort() = 0;
};

// The library's one export: sends the request; the caller owns the reply and deletes it.
using WebSendFunction = WebReply*(const WebRequest* request);
inline constexpr char kWebSendSymbol[] = "kestrune_web_send";
