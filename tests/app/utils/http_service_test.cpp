/*
 * Checks the HTTP service on its two roads: through the core, which is given a request and then
 * polled by URL for the reply, and through the own client, which sends it directly. A local option
 * and the proxy choose the road, and setRoad must run before the request under test. Local servers
 * record what arrives, so the cases can compare both ends. Both roads share one contract for
 * responses, limits and errors, hence the loops over "" and "N". The parse and decode cases need
 * no server.
 */
#include "utils/http_service.h"

#include "account_server.h"
#include "core_window.h"
#include "hostile_replies.h"
#include "qv_log.h"
#include "utils/on_demand_library.h"

#include <QCoro/QCoroTimer>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

class HttpServiceTest : public CoreWindowTest {
protected:
    // The handlers are in place before the server starts, and it starts before SetUp asks for its
    // address.
    HttpServiceTest() {
        server.on("/api/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("X-Reply", "yes");
            response.set_content(Json{{"method", request.method}, {"body", request.body}}.dump(),
                                 "application/json");
        });
        server.on(R"(/api/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.matches[1].str());
            response.set_content("not found", "text/plain");
        });
        // A held path takes the request but answers only after release(), which keeps a request
        // pending for as long as a case needs.
        server.onHeld("/api/held", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{}", "application/json");
        });
        server.on("/api/slow", [](const httplib::Request&, httplib::Response& response) {
            // The 350 ms leave room for many polls at the 20 ms interval that the polling case
            // uses.
            std::this_thread::sleep_for(350ms);
            response.set_content("late", "text/plain");
        });
        server.start();
    }

    void SetUp() override {
        // The base class has to run first, because the next line already talks to the core. Making
        // this server the api-server is what lets getHttpHeaders give it the token.
        CoreWindowTest::SetUp();
        awaitTask(core().mainSetOption(u"api-server"_qs, server.base()));
    }

    // The local option and the proxy that decide the road.
    void setRoad(const QString& option, bool proxy) {
        awaitTask(core().mainSetLocalOption(kOptionRouteHttpThroughCore, option));
        awaitTask(core().mainSetSocks(proxy ? u"socks5://127.0.0.1:1"_qs : QString(), QString(), QString()));
        // Clearing comes last, so that the calls recorded afterwards belong to the request under
        // test and not to an earlier road.
        standin.clearRecordedCalls();
    }
    bool wentThroughCore() { return !standin.callsOf("main_http_request").empty(); }

    AccountServer server;
};

struct Road {
    const char* option;
    bool proxy;
    bool throughCore;
};
// The own client is used for one combination alone, option N with no proxy set.
const Road kRoads[] = {
    {"", false, true},   // unset: always the core
    {"", true, true},    //
    {"Y", false, true},  //
    {"N", true, true},   // a proxy only the core knows
    {"N", false, false}, // the own client
};

} // namespace

TEST_F(HttpServiceTest, EachMethodTakesTheRoadTheOptionAndTheProxyChoose) {
    for (const auto& road : kRoads) {
        setRoad(QString::fromLatin1(road.option), road.proxy);
        // This local name hides the fixture's window context, hence this->context in the calls
        // below.
        const std::string context =
            std::string("option '") + road.option + "' proxy " + (road.proxy ? "on" : "off");
        const QUrl url(server.url(u"/api/echo"_qs));
        const HttpHeaders headers{{u"Content-Type"_qs, u"application/json"_qs}, {u"X-Test"_qs, u"1"_qs}};
        // The elements of a braced list are evaluated in order and each is awaited before the next
        // starts, so the server sees GET, POST, PUT, DELETE. The index sums below rely on that.
        const HttpResponse responses[] = {
            awaitTask(http::get(this->context, url)),
            awaitTask(http::post(this->context, url, headers, u"{\"a\":1}"_qs)),
            awaitTask(http::put(this->context, url, u"put body"_qs, headers)),
            awaitTask(http::delete_(this->context, url, u"gone"_qs, headers)),
        };
        EXPECT_EQ(wentThroughCore(), road.throughCore) << context;
        // The core is handed each request once, so four requests make four calls; the polling runs
        // under another call name and does not count here.
        EXPECT_EQ(standin.callsOf("main_http_request").size(), road.throughCore ? 4u : 0u) << context;

        const std::pair<const char*, const char*> expected[] = {
            {"GET", ""}, {"POST", "{\"a\":1}"}, {"PUT", "put body"}, {"DELETE", "gone"}};
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            const auto& response = responses[i];
            EXPECT_EQ(response.statusCode, 200) << context;
            EXPECT_EQ(response.headers.value(u"X-Reply"_qs), u"yes"_qs) << context;
            const auto body = Json::parse(response.body.toStdString());
            EXPECT_EQ(body["method"], expected[i].first) << context;
            EXPECT_EQ(body["body"], expected[i].second) << context;
            // The core's reply has body, headers and status code but no reason phrase, so callers
            // can't count on one being there.
            EXPECT_EQ(response.reasonPhrase.has_value(), !road.throughCore) << context;
        }
        const auto requests = server.requests();
        ASSERT_GE(requests.size(), 4u);
        // The server's list grows with every road, so the last four entries are this road's. After
        // the second road there are eight: GET is at 8 - 4 = 4 and POST at 8 - 3 = 5.
        const auto& get = requests[requests.size() - 4];
        // The GET was made without headers, so this content type is the service's own default.
        EXPECT_EQ(get.header("Content-Type"), "application/json") << context;
        EXPECT_FALSE(get.hasHeader("Authorization")) << context;
        const auto& post = requests[requests.size() - 3];
        EXPECT_EQ(post.header("X-Test"), "1") << context;
        EXPECT_EQ(post.header("Content-Type"), "application/json") << context;
    }
}

// An error status is a normal response and raises nothing; callers have to look at statusCode
// themselves. Exceptions are kept for requests that got no usable reply.
TEST_F(HttpServiceTest, EveryStatusIsAResponseOnBothRoads) {
    for (const char* option : {"", "N"}) {
        setRoad(QString::fromLatin1(option), false);
        for (const int status : {404, 500}) {
            const auto response =
                awaitTask(http::get(context, QUrl(server.url(u"/api/status/%1"_qs.arg(status)))));
            EXPECT_EQ(response.statusCode, status) << option;
            EXPECT_EQ(response.text(), u"not found"_qs) << option;
        }
    }
}

TEST_F(HttpServiceTest, OwnClientGivesUpAtItsTimeLimit) {
    setRoad(u"N"_qs, false);
    // The 300 ms limit surely passes, as the held path does not answer before release(). The error
    // gives the limit in seconds, 0.3.
    HttpService service(context, {.requestTimeout = 300ms});
    try {
        awaitTask(
            service.sendRequest(QUrl(server.url(u"/api/held"_qs)), HttpMethod::post, std::nullopt, u"{}"_qs));
        FAIL() << "no time-out";
    } catch (const HttpTimeoutException& error) {
        EXPECT_EQ(error.text(), u"Exception: The request took longer than 0.3 s"_qs);
    }
    // The same request without the limit is answered once the server lets it go.
    auto pending = HttpService(context).sendRequest(QUrl(server.url(u"/api/held"_qs)), HttpMethod::get,
                                                    std::nullopt, std::nullopt);
    // The release has to come from a timer, because awaitTask below does not return before the
    // reply is there.
    QTimer::singleShot(200, context, [this] { server.release(); });
    EXPECT_EQ(awaitTask(std::move(pending)).statusCode, 200);
}

TEST_F(HttpServiceTest, NetworkFailuresReachTheCallerOnBothRoads) {
    // Nothing is expected to listen on port 1, so the connection is refused at once and the
    // failure can't be mistaken for a time limit.
    const QUrl closed(u"http://127.0.0.1:1/api/echo"_qs);
    setRoad(u"N"_qs, false);
    try {
        awaitTask(http::get(context, closed));
        FAIL() << "no failure";
    } catch (const HttpTimeoutException&) {
        FAIL() << "a refused connection is no time-out";
    } catch (const HttpException& error) {
        EXPECT_TRUE(error.text().startsWith(u"Exception: "_qs));
        EXPECT_FALSE(error.message().isEmpty());
    }
    setRoad(u""_qs, false);
    try {
        awaitTask(http::get(context, closed));
        FAIL() << "no failure";
    } catch (const HttpException& error) {
        // On the core road the failure text comes back from the core, and the service puts this
        // prefix before it.
        EXPECT_TRUE(error.text().startsWith(u"Exception: The HTTP request failed: "_qs)) << error.text().toStdString();
    }
}

// The own client's network library is opened on the first request; without it that request fails
// as a transport failure, with a text that says why, and nothing is sent.
TEST_F(HttpServiceTest, OwnClientWithoutItsNetworkLibraryFailsWithAClearError) {
    setRoad(u"N"_qs, false);
    // The count before and after shows that a request which can't be made leaves no trace on the
    // server.
    const auto sentBefore = server.requests().size();
    QvLogCapture log;
    const QTemporaryDir empty;
    // The path lies in a new empty directory, so loading must fail on every machine, whatever is
    // installed there.
    OnDemandLibrary missing(empty.filePath(u"libkestrune_web.so"_qs));
    HttpService service(context, {}, missing);
    // Two attempts separate the error from the log: each request fails with the same text, but the
    // failed load is logged once, so repeated requests do not fill the log.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            awaitTask(service.sendRequest(QUrl(server.url(u"/api/echo"_qs)), HttpMethod::get, std::nullopt,
                                          std::nullopt));
            ADD_FAILURE() << "no failure";
        } catch (const HttpException& error) {
            EXPECT_EQ(error.text(), u"Exception: The network library could not be loaded"_qs);
        }
    }
    EXPECT_EQ(log.lines().filter(u"Failed to load "_qs + empty.path()).size(), 1);
    EXPECT_EQ(server.requests().size(), sentBefore);
}

TEST_F(HttpServiceTest, CoreRoadPollsUntilTheReplyArrives) {
    setRoad(u""_qs, false);
    // With a reply after 350 ms and a poll each 20 ms about 17 questions are possible. The check
    // asks for three, which leaves room for a slow machine.
    HttpService service(context, {.pollInterval = 20ms});
    const auto response = awaitTask(
        service.sendRequest(QUrl(server.url(u"/api/slow"_qs)), HttpMethod::get, std::nullopt, std::nullopt));
    EXPECT_EQ(response.text(), u"late"_qs);
    // Pending answers (" ") were polled again; the delivered reply is asked for once.
    EXPECT_GE(standin.callsOf("main_get_http_status").size(), 3u);
    // The URL is the one argument of the question, which is why two requests to the same URL can't
    // be told apart by the core.
    EXPECT_EQ(standin.callsOf("main_get_http_status").back(),
              Json::array({server.url(u"/api/slow"_qs).toStdString()}));
}

// The core knows a request only by its URL: a second request to the same URL waits for the first's
// reply instead of taking it (or losing its own).
TEST_F(HttpServiceTest, CoreRoadRequestsToTheSameUrlEachGetTheirOwnReply) {
    // A server of its own is held back here, so that the echo path on the fixture's server can
    // still answer.
    AccountServer held;
    held.onHeld("/api/book", [](const httplib::Request& request, httplib::Response& response) {
        // The reply repeats the request body, which shows whose reply each caller received.
        response.set_content(request.body, "text/plain");
    });
    held.start();
    setRoad(u""_qs, false);
    const QUrl url(held.url(u"/api/book"_qs));
    auto first = http::post(context, url, std::nullopt, u"first"_qs);
    // The first request must have reached the server before the second is made; otherwise the
    // order under test would be left to chance.
    ASSERT_TRUE(eventually([&held] { return held.requests().size() == 1; }));
    auto second = http::post(context, url, std::nullopt, u"second"_qs);
    auto other = http::post(context, QUrl(server.url(u"/api/echo"_qs)), std::nullopt, u"other"_qs);
    // This finishes while the two others still wait, which proves that requests queue per URL and
    // not for the core as a whole.
    EXPECT_EQ(Json::parse(awaitTask(std::move(other)).text().toStdString())["body"], "other");
    held.release();
    EXPECT_EQ(awaitTask(std::move(first)).text(), u"first"_qs);
    EXPECT_EQ(awaitTask(std::move(second)).text(), u"second"_qs);
    // Both requests were really sent: the second was neither dropped nor answered with the first
    // one's reply.
    EXPECT_EQ(held.requests().size(), 2u);
}

TEST_F(HttpServiceTest, ClosingTheWindowWhilePollingEndsTheRequest) {
    setRoad(u""_qs, false);
    // The service is a temporary and gone after this statement, while the task runs on. Whatever
    // the request needs after its first wait must therefore live in the coroutine and not in the
    // service object.
    auto pending = HttpService(context).sendRequest(QUrl(server.url(u"/api/held"_qs)), HttpMethod::get,
                                                    std::nullopt, std::nullopt);
    // The timer hangs on mainWidget because the context is what gets deleted. After 300 ms the
    // request is under way and polling, and the task must then end with an error instead of
    // touching the deleted window or waiting forever.
    QTimer::singleShot(300, &mainWidget, [this] { delete context; });
    try {
        awaitTask(std::move(pending));
        FAIL() << "no failure";
    } catch (const HttpException& error) {
        EXPECT_EQ(error.text(), u"Exception: The window was closed"_qs);
    }
    context = new WindowContext(&engine); // TearDown needs one
}

TEST_F(HttpServiceTest, UnsupportedMethodIsRefusedBeforeAnythingIsSent) {
    try {
        // The value 7 is cast into the enum to reach the branch for unknown methods, which must
        // refuse before choosing or using a road.
        awaitTask(HttpService(context).sendRequest(QUrl(server.url(u"/api/echo"_qs)),
                                                   static_cast<HttpMethod>(7), std::nullopt, std::nullopt));
        FAIL() << "no failure";
    } catch (const HttpException& error) {
        EXPECT_EQ(error.text(), u"Exception: Unsupported HTTP method"_qs);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpServiceTest, TheTokenGoesOnlyToTheAccountServerAndNeverToTheLog) {
    AccountServer other;
    other.on("/api/echo", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    other.start();
    server.on("/api/away", [&other](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(other.url(u"/api/echo"_qs).toStdString());
    });
    const QString token = u"tok-123456789"_qs;
    awaitTask(core().mainSetLocalOption(u"access_token"_qs, token));
    QvLogCapture log;
    for (const char* option : {"", "N"}) {
        setRoad(QString::fromLatin1(option), false);
        // The same steps run for both servers; getHttpHeaders alone decides, returning the token
        // for the api-server and nothing for the other.
        for (const QString& target : {server.url(u"/api/echo"_qs), other.url(u"/api/echo"_qs)}) {
            const QUrl url(target);
            const auto headers = awaitTask(getHttpHeaders(context, url));
            awaitTask(http::post(context, url, headers, u"{}"_qs));
        }
        // A redirect away from the account server is not followed with the token.
        const QUrl away(server.url(u"/api/away"_qs));
        // The 302 is handed to the caller as it is. Following it would carry the Authorization
        // header along to the other server.
        const auto response = awaitTask(http::get(context, away, awaitTask(getHttpHeaders(context, away))));
        EXPECT_EQ(response.statusCode, 302) << option;
    }
    for (const auto& request : server.requests())
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-123456789") << request.path;
    // One direct POST for each of the two roads makes two. Followed redirects would have added a
    // third and a fourth.
    ASSERT_EQ(other.requests().size(), 2u);
    for (const auto& request : other.requests())
        EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_FALSE(log.contains(token));
}

TEST(HttpServiceParse, CoreRepliesOfTheWrongShapeAreRefused) {
    const auto good = HttpService::_parseHttpResponse(
        uR"({"body":"hi","headers":{"content-type":"text/plain"},"status_code":201})"_qs);
    EXPECT_EQ(good.statusCode, 201);
    EXPECT_EQ(good.body, QByteArray("hi"));
    EXPECT_EQ(good.headers.value(u"content-type"_qs), u"text/plain"_qs);
    EXPECT_FALSE(good.reasonPhrase);

    // Each reply breaks one rule: a status as text, a header value that is a number, a null body,
    // no headers, a fractional status, a list instead of an object, and no JSON at all. Nothing is
    // converted or filled in; a reply of the wrong shape is refused whole.
    const QString bad[] = {
        uR"({"body":"hi","headers":{},"status_code":"200"})"_qs,
        uR"({"body":"hi","headers":{"x":1},"status_code":200})"_qs,
        uR"({"body":null,"headers":{},"status_code":200})"_qs,
        uR"({"body":"hi","status_code":200})"_qs,
        uR"({"body":"hi","headers":{},"status_code":200.5})"_qs,
        uR"([1,2])"_qs,
        u"<html>"_qs,
    };
    for (const auto& reply : bad) {
        QvLogCapture log;
        try {
            HttpService::_parseHttpResponse(reply);
            ADD_FAILURE() << reply.toStdString();
        } catch (const HttpException& error) {
            // The error repeats the reply after a fixed first line, so callers see what the core
            // really sent.
            EXPECT_EQ(error.text(), u"Exception: Failed to parse response.\n"_qs + reply);
            EXPECT_TRUE(log.contains(u"Failed to parse response\n"_qs + reply + u"\nError:\n"_qs));
        }
    }
    // A reply with line breaks, escapes and 10 MB keeps its place in the log's own lines, escaped
    // and cut; the raised error still carries it whole.
    const QString hostile = u"<html>\r\n12:00:00.000 E forged\x1b[2J"_qs + QString(10 * 1024 * 1024, u'x');
    QvLogCapture log;
    try {
        HttpService::_parseHttpResponse(hostile);
        ADD_FAILURE() << "no failure";
    } catch (const HttpException& error) {
        EXPECT_EQ(error.text(), u"Exception: Failed to parse response.\n"_qs + hostile);
    }
    // The reply has a line break of its own, but one failure must stay one entry in the log.
    ASSERT_EQ(log.lines().size(), 1);
    const auto parts = log.lines().front().split(u'\n');
    // Split at real line breaks the entry has four parts: the title, the reply on one line, the
    // word Error: and the parser's message. A fifth part would mean that a break from the reply
    // got through.
    ASSERT_EQ(parts.size(), 4) << log.text().left(500).toStdString();
    EXPECT_EQ(parts[0], u"Failed to parse response"_qs);
    // In this raw string the backslashes are literal: the carriage return, line feed and escape
    // character are written as visible text, so the forged time stamp can't begin a line of its
    // own.
    EXPECT_TRUE(parts[1].startsWith(uR"(<html>\r\n12:00:00.000 E forged\x1b[2Jxx)"_qs)) << parts[1].left(80).toStdString();
    EXPECT_TRUE(parts[1].endsWith(u"more]"_qs));
    EXPECT_EQ(parts[2], u"Error:"_qs);
    // The reply has over ten million characters and the entry stays below 2000, so the cut happens
    // before the text is logged.
    EXPECT_LT(log.lines().front().size(), 2000);
}

TEST(HttpServiceDecode, RepliesDecodeByTheSharedRule) {
    // The text has 6 + 1994 = 2000 characters. That is too long to be quoted in an error, so the
    // parser's message is expected in its place, while the short "not found" is quoted itself.
    const QString html = u"<html>"_qs + QString(1994, u'x');
    // The expected text is taken from the JSON library at run time, so a change in the library's
    // wording does not break the cases.
    auto decoderError = [](const QString& text) {
        try {
            const Json ignored = Json::parse(text.toStdString());
        } catch (const Json::exception& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    struct Case {
        QString body;
        int status;
        JsonKind kind;
        std::string raised;
    };
    // A status other than 200 goes in front as HTTP and its number. A short body is then quoted, a
    // long or empty one is replaced by the reason. So [1] appears as itself, but a list of 202
    // characters gives "Expected a JSON object, got array".
    const Case cases[] = {
        {u"not found"_qs, 404, JsonKind::object, "HTTP 404, not found"},
        {u"not found"_qs, 200, JsonKind::object, "not found"},
        {html, 502, JsonKind::object, "HTTP 502, " + decoderError(html)},
        {QString(), 200, JsonKind::object, decoderError(QString())},
        {u"[1]"_qs, 200, JsonKind::object, "[1]"},
        {u"{}"_qs, 500, JsonKind::list, "HTTP 500, {}"},
        {u"["_qs + QString(200, u' ') + u"]"_qs, 200, JsonKind::object, "Expected a JSON object, got array"},
    };
    for (const auto& c : cases) {
        try {
            jsonDecodeResp(c.body, c.status, c.kind);
            ADD_FAILURE() << c.body.left(20).toStdString();
        } catch (const ReplyDecodeException& error) {
            EXPECT_EQ(error.what(), c.raised) << c.body.left(20).toStdString();
        }
    }
    // A body of the expected kind is returned even with status 404. The status shapes the error
    // text but raises nothing by itself.
    EXPECT_EQ(jsonDecodeResp(u"{\"a\":1}"_qs, 404), (Json{{"a", 1}}));
    EXPECT_EQ(jsonDecodeResp(u"[1,2]"_qs, 200, JsonKind::list), Json::array({1, 2}));
}

// The core's reply to a login carries the token in its body: an unreadable reply is logged and
// raised without it.
TEST(HttpServiceParse, AnUnreadableCoreReplyKeepsTheTokenOutOfLogAndError) {
    const QString token = u"tok-SECRET-77"_qs;
    // The first reply is valid JSON with the status as text, so it fails on its shape. The second
    // lacks the closing brace and fails to parse. The token must be taken out in both, so that
    // step can't depend on parsed JSON, and it has to cope with the escaped quotes of a body
    // nested in a string.
    const QString replies[] = {
        uR"({"body":"{\"access_token\":\")"_qs + token + uR"(\",\"type\":\"access_token\"}","headers":{},"status_code":"200"})"_qs,
        uR"({"body":"{\"access_token\":\")"_qs + token + uR"(\"","headers":{},"status_code":200)"_qs,
    };
    for (const QString& reply : replies) {
        QvLogCapture log;
        try {
            HttpService::_parseHttpResponse(reply);
            ADD_FAILURE() << "no failure";
        } catch (const HttpException& error) {
            EXPECT_TRUE(error.text().startsWith(u"Exception: Failed to parse response.\n"_qs));
            EXPECT_FALSE(error.text().contains(token)) << error.text().toStdString();
        }
        EXPECT_TRUE(log.contains(u"Failed to parse response\n"_qs));
        EXPECT_FALSE(log.contains(token)) << log.text().toStdString();
    }
}

namespace {

// The limits of both roads shortened alike: the core's through its flags, the own client's through
// the service's timings.
class HttpLimitsTest : public HttpServiceTest {
protected:
    void SetUp() override {
        HttpServiceTest::SetUp();
        // The low-speed window is 300 ms and the deadline 1500 ms, the same numbers that failureOf
        // gives to the own client, so both roads can be held to the same error text.
        standin.setFlag("http_low_speed_ms", 300);
        standin.setFlag("http_deadline_ms", 1500);
    }
    void TearDown() override {
        // The flags are cleared before the base class tears down, so the short limits end with the
        // case.
        for (const char* flag : {"http_low_speed_ms", "http_deadline_ms"}) standin.setFlag(flag, nullptr);
        HttpServiceTest::TearDown();
    }
    // The error text of a GET of `path` on the road of `option`, with the low-speed limit's window
    // `lowSpeed` on both roads.
    QString failureOf(const AccountServer& on, const QString& path, const char* option,
                      std::chrono::milliseconds lowSpeed = 300ms) {
        setRoad(QString::fromLatin1(option), false);
        // This replaces the value from SetUp on each call, as the cases use different windows.
        standin.setFlag("http_low_speed_ms", lowSpeed.count());
        HttpService service(context, {.requestTimeout = 1500ms, .lowSpeedTime = lowSpeed});
        try {
            const auto response = awaitTask(service.sendRequest(QUrl(on.url(path)), HttpMethod::get, std::nullopt, std::nullopt));
            // A reply that should have failed becomes a text too, so the caller's comparison shows
            // status and size instead of a bare mismatch.
            return u"no failure, status %1, %2 bytes"_qs.arg(response.statusCode).arg(response.body.size());
        } catch (const HttpException& error) {
            return error.text();
        }
    }
};

} // namespace

// An endless, a dripping and a 100 MB body each end the request with the limit it broke as its
// error, on both roads, and the client stops reading long before the server would stop sending.
TEST_F(HttpLimitsTest, RepliesOverTheirSizeOrUnderTheirSpeedEndTheRequest) {
    // The size cases get a speed window longer than their deadline: on a loaded machine a fast
    // sender can stall for a fraction of a second, and the limit under test is the size.
    struct Case {
        const char* path;
        std::shared_ptr<hostile::Sent> sent = std::make_shared<hostile::Sent>();
        QString error;
        std::uint64_t mostSent;
        std::chrono::milliseconds lowSpeed = 5000ms;
    };
    // 4194304 is 4 * 1024 * 1024 bytes, the limit that applies when no maxReplyBytes is given, as
    // in failureOf.
    const QString tooLarge = u"Exception: The reply is larger than 4194304 bytes"_qs;
    // The bounds lie above the 4 MiB limit because a server can hand over more than the client has
    // read, the rest waiting in socket buffers. 16 and 64 MiB are still well below the 100 MiB of
    // the huge bodies, so staying under them proves an early stop.
    Case cases[] = {
        {.path = "/api/endless", .error = tooLarge, .mostSent = 64u << 20},
        {.path = "/api/huge", .error = tooLarge, .mostSent = 16u << 20},
        {.path = "/api/huge-chunked", .error = tooLarge, .mostSent = 64u << 20},
        {.path = "/api/drip",
         .error = u"Exception: The reply came slower than 1024 bytes a second for 0.3 s"_qs,
         .mostSent = 100,
         .lowSpeed = 300ms},
    };
    AccountServer hostileServer;
    hostileServer.on(cases[0].path, hostile::endlessBody(cases[0].sent));
    hostileServer.on(cases[1].path, hostile::hugeBody(cases[1].sent, 100u << 20, true));
    hostileServer.on(cases[2].path, hostile::hugeBody(cases[2].sent, 100u << 20, false));
    hostileServer.on(cases[3].path, hostile::drip(cases[3].sent, 100ms));
    hostileServer.start();
    for (const char* option : {"", "N"}) {
        for (auto& c : cases) {
            // Both roads share one counter per case, so it starts again from zero for each
            // request.
            c.sent->bytes = 0;
            EXPECT_EQ(failureOf(hostileServer, QString::fromLatin1(c.path), option, c.lowSpeed).toStdString(),
                      c.error.toStdString())
                << c.path << " road '" << option << "'";
            EXPECT_LT(c.sent->bytes.load(), c.mostSent) << c.path << " road '" << option << "'";
        }
    }
}

// A reply that comes steadily but never ends is cut at the request's deadline on both roads; a
// core that never answers is given up a little after it.
TEST_F(HttpLimitsTest, ARequestEndsAtItsDeadline) {
    AccountServer slowServer;
    // 2048 bytes each 50 ms make about 40960 a second, above the 1024 of the speed limit. In 1.5 s
    // that is about 61440 bytes, far below 4 MiB, so the deadline is the one limit that can end
    // the request.
    slowServer.on("/api/steady", hostile::steadyEndless(std::make_shared<hostile::Sent>(), 2048, 50ms));
    slowServer.onHeld("/api/held", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    slowServer.start();
    for (const char* option : {"", "N"})
        EXPECT_EQ(failureOf(slowServer, u"/api/steady"_qs, option).toStdString(), "Exception: The request took longer than 1.5 s")
            << "road '" << option << "'";

    // The core's own deadline is moved out to 60 s, so that it stays silent and the service has to
    // give up by itself.
    standin.setFlag("http_deadline_ms", 60000);
    setRoad(u""_qs, false);
    // The wait on the core road is the request's limit plus the grace, 300 + 200 = 500 ms, and the
    // error names that sum as 0.5 s.
    HttpService service(context, {.requestTimeout = 300ms, .coreGrace = 200ms});
    try {
        awaitTask(service.sendRequest(QUrl(slowServer.url(u"/api/held"_qs)), HttpMethod::get, std::nullopt, std::nullopt));
        ADD_FAILURE() << "no time-out";
    } catch (const HttpTimeoutException& error) {
        EXPECT_EQ(error.text(), u"Exception: The request took longer than 0.5 s"_qs);
    }
    // The held handler is let go so that it can finish before the server leaves its scope.
    slowServer.release();
}

// The core's limits hold for a reply of a real core too: a body over the size limit is refused
// even when the core delivered it.
TEST_F(HttpLimitsTest, ACoreReplyOverTheSizeLimitIsRefused) {
    server.on("/api/big", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(3000, 'x'), "text/plain");
    });
    setRoad(u""_qs, false);
    // The limit of 2000 is given to this service and not to the core, which therefore delivers all
    // 3000 bytes. The refusal has to come from the service's own check of the finished reply.
    HttpService service(context, {.maxReplyBytes = 2000});
    try {
        awaitTask(service.sendRequest(QUrl(server.url(u"/api/big"_qs)), HttpMethod::get, std::nullopt, std::nullopt));
        ADD_FAILURE() << "no failure";
    } catch (const HttpLimitException& error) {
        EXPECT_EQ(error.text(), u"Exception: The reply is larger than 2000 bytes"_qs);
    }
}
