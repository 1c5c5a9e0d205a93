/*
 * Two questions are covered: which URLs isUrlOnServer counts as lying on a server, and when
 * getHttpHeaders adds the stored token. The first runs on plain strings without a core. The second
 * must store the token and the api-server option in the core first, since getHttpHeaders is handed
 * just a context, a URL and a list of extra addresses.
 */
#include "utils/http_utils.h"

#include "core_window.h"
#include "qv_log.h"

namespace {
class HttpUtilsTest : public CoreWindowTest {};
} // namespace

TEST(HttpUtils, UrlIsOnServerOnlyForTheSameOriginAndPath) {
    struct Case {
        const char* url;
        const char* server;
        bool on;
    };
    // Host case and the default port 443 make no difference, while a server path matches by whole
    // segments: /sub covers /sub/api/ab but not /subway/api.
    const Case cases[] = {
        {"https://api.example.net/api/login", "https://api.example.net", true},
        {"https://API.example.net:443/api/ab", "https://api.example.net/", true},
        {"https://example.net/sub/api/ab", "https://example.net/sub", true},
        {"https://example.net/sub", "https://example.net/sub", true},
        {"https://example.net/subway/api", "https://example.net/sub", false},
        {"http://api.example.net/api/login", "https://api.example.net", false},
        {"https://api.example.net:8443/api", "https://api.example.net", false},
        {"https://api.example.net.evil.org/api", "https://api.example.net", false},
        {"https://evil.org/api?https://api.example.net", "https://api.example.net", false},
        {"ftp://api.example.net/api", "ftp://api.example.net", false},
        {"https://api.example.net/api", "", false},
        {"https://api.example.net/api", "api.example.net", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUrlOnServer(QUrl(QString::fromLatin1(c.url)), QString::fromLatin1(c.server)), c.on)
            << c.url << " on " << c.server;
}

TEST_F(HttpUtilsTest, BearerTokenGoesOnlyToTheAccountAndAuditServersAndIsNeverLogged) {
    awaitTask(core().mainSetLocalOption(u"access_token"_qs, u"t0k3n-secret"_qs));
    awaitTask(core().mainSetOption(u"api-server"_qs, u"https://api.example.net"_qs));
    QvLogCapture log;
    const HttpHeaders expected{{u"Authorization"_qs, u"Bearer t0k3n-secret"_qs}};
    EXPECT_EQ(awaitTask(getHttpHeaders(context, QUrl(u"https://api.example.net/api/ab"_qs))), expected);
    // This host is not the api-server; the token goes along because the extra list names the
    // address, here without the query.
    EXPECT_EQ(awaitTask(getHttpHeaders(context, QUrl(u"https://audit.example.net/conn/active?guid=1"_qs),
                                       {u"https://audit.example.net/conn/active"_qs})),
              expected);
    EXPECT_TRUE(
        awaitTask(getHttpHeaders(context, QUrl(u"https://elsewhere.example.org/api/ab"_qs))).isEmpty());
    EXPECT_FALSE(log.contains(u"t0k3n-secret"_qs));
}
