/*
 * Attaches the account token to a request only when its URL lies on a server that the core or the
 * caller names. getHttpHeaders gathers those servers and lets isUrlOnServer compare each with the
 * URL; one match is enough.
 */
#include "http_utils.h"

#include "models/platform_model.h"
#include "window_context.h"

#include <algorithm>

QString decode_http_response(const QByteArray& body) {
    return QString::fromUtf8(body);
}

bool isUrlOnServer(const QUrl& url, const QString& server) {
    const QUrl base(server.trimmed());
    const QString scheme = base.scheme().toLower();
    if (!url.isValid() || !base.isValid() || (scheme != u"http"_qs && scheme != u"https"_qs)) return false;
    if (base.host().isEmpty() || url.scheme().toLower() != scheme ||
        url.host().compare(base.host(), Qt::CaseInsensitive) != 0)
        return false;
    // A missing port counts as the scheme's default, so an https address without a port matches
    // one that spells out 443.
    const int defaultPort = scheme == u"https"_qs ? 443 : 80;
    if (url.port(defaultPort) != base.port(defaultPort)) return false;
    QString basePath = base.path();
    // The closing slash ends the prefix at a whole path segment: a base of /api admits /api and
    // /api/login but not /apiary.
    if (!basePath.endsWith(u'/')) basePath += u'/';
    const QString path = url.path().isEmpty() ? u"/"_qs : url.path();
    return path == base.path() || path.startsWith(basePath);
}

QCoro::Task<HttpHeaders> getHttpHeaders(WindowContext* context, QUrl url, QStringList auditServers) {
    HttpHeaders headers;
    auto& core = context->platformFFI().bind();
    const QString token = core.mainGetLocalOption(u"access_token"_qs);
    QStringList trusted = auditServers;
    trusted.append(co_await core.mainGetApiServer());
    if (std::any_of(trusted.begin(), trusted.end(), [&url](const QString& server) {
            return !server.isEmpty() && isUrlOnServer(url, server);
        }))
        headers.insert(u"Authorization"_qs, u"Bearer "_qs + token);
    co_return headers;
}
