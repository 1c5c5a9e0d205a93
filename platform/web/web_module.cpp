/*
 * Sends one HTTP request per reply object through Qt's network stack and hands the result out
 * through an interface of Qt Core types. The exported function builds the object, its constructor
 * sends at once, and Qt's signals then call whichever handlers are set at that moment. Status,
 * headers and body are read straight from the Qt reply when asked for.
 */
#include "web_reply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

class NetworkReply final : public WebReply {
public:
    explicit NetworkReply(const WebRequest& request);
    ~NetworkReply() override;

    void onHead(std::function<void()> handler) override { _head = std::move(handler); }
    void onData(std::function<void()> handler) override { _data = std::move(handler); }
    void onFinished(std::function<void()> handler) override { _finished = std::move(handler); }

    qint64 bytesAvailable() const override { return _reply->bytesAvailable(); }
    QByteArray read(qint64 maxSize) override { return _reply->read(maxSize); }
    std::optional<qint64> declaredLength() const override;
    bool isFinished() const override { return _reply->isFinished(); }
    std::optional<int> status() const override;
    QList<QPair<QByteArray, QByteArray>> rawHeaders() const override { return _reply->rawHeaderPairs(); }
    std::optional<QString> reasonPhrase() const override;
    bool hasError() const override { return _reply->error() != QNetworkReply::NoError; }
    QString errorText() const override { return _reply->errorString(); }
    void abort() override { _reply->abort(); }

private:
    // Declared before `_client`, so destroyed after it: a signal raised while the client goes
    // still finds these members alive.
    std::function<void()> _head;
    std::function<void()> _data;
    std::function<void()> _finished;
    // A client per request: it goes, with its reply, when the handle goes.
    QNetworkAccessManager _client;
    QNetworkReply* _reply = nullptr; // a child of _client
};

QNetworkRequest::RedirectPolicy policyOf(WebRedirects redirects) {
    switch (redirects) {
    case WebRedirects::sameOrigin:
        return QNetworkRequest::SameOriginRedirectPolicy;
    case WebRedirects::noLessSafe:
        return QNetworkRequest::NoLessSafeRedirectPolicy;
    }
    // Reached only by a value outside the enum, which gets the stricter policy.
    return QNetworkRequest::SameOriginRedirectPolicy;
}

NetworkReply::NetworkReply(const WebRequest& request) {
    QNetworkRequest sent(request.url);
    sent.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policyOf(request.redirects));
    for (const auto& [name, value] : request.headers)
        sent.setRawHeader(name, value);
    // The comparison is case-sensitive, and only GET drops the body; HEAD or DELETE takes the last
    // branch with whatever body the request holds.
    if (request.verb == "GET")
        _reply = _client.get(sent);
    else if (request.verb == "POST")
        _reply = _client.post(sent, request.body);
    else if (request.verb == "PUT")
        _reply = _client.put(sent, request.body);
    else
        _reply = _client.sendCustomRequest(sent, request.verb, request.body);
    _reply->setReadBufferSize(request.readBufferSize);
    // With the reply as context, the connections end with it. The check lets a caller leave a
    // handler out.
    QObject::connect(_reply, &QNetworkReply::metaDataChanged, _reply, [this] {
        if (_head) _head();
    });
    QObject::connect(_reply, &QNetworkReply::readyRead, _reply, [this] {
        if (_data) _data();
    });
    QObject::connect(_reply, &QNetworkReply::finished, _reply, [this] {
        if (_finished) _finished();
    });
}

NetworkReply::~NetworkReply() {
    // Whatever the reply still signals while the client takes it down reaches no caller.
    _head = nullptr;
    _data = nullptr;
    _finished = nullptr;
}

// Tells a missing header from an empty body: no Content-Length gives no value, a Content-Length of
// 0 gives 0.
std::optional<qint64> NetworkReply::declaredLength() const {
    const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? std::optional(length.toLongLong()) : std::nullopt;
}

// A 404 answer gives 404 here while `hasError()` is true as well; a refused connection gives no
// value.
std::optional<int> NetworkReply::status() const {
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? std::optional(status.toInt()) : std::nullopt;
}

std::optional<QString> NetworkReply::reasonPhrase() const {
    const QVariant reason = _reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute);
    return reason.isValid() ? std::optional(reason.toString()) : std::nullopt;
}

} // namespace

// C linkage keeps the name as `kWebSendSymbol` spells it, and default visibility lets a lookup by
// name find it. The reply holds no pointer to `request` after the call.
extern "C" __attribute__((visibility("default"))) WebReply* kestrune_web_send(const WebRequest* request) {
    return new NetworkReply(*request);
}
