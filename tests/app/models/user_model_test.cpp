/*
 * Runs a UserModel against a local HTTP server and checks what a refresh, a login, a logout and a
 * query of login options leave behind. A test first sets the reply the server shall give, then
 * runs the model's coroutine to its end with awaitTask(). It then looks at four places: the
 * model's observable values, the options stored in the core, the requests the server recorded and
 * the captured log. The last tests destroy a model while its requests are under way, or send it
 * replies that cannot be read.
 */
#include "models/user_model.h"

#include "account_server.h"
#include "core_window.h"
#include "qv_log.h"
#include "utils/http_service.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

// Handlers run on the HTTP server's own threads while the test body changes the replies, so the
// status and body fields are read and written under replyMutex. The model's results are read on
// the test's thread after the awaited task has ended.
class UserModelTest : public CoreWindowTest {
protected:
    UserModelTest() : model(context) {
        server.on("/api/currentUser", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(replyMutex);
            response.status = currentUserStatus;
            response.set_content(currentUserBody, "application/json");
        });
        server.on("/api/login", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(replyMutex);
            response.status = loginStatus;
            response.set_content(loginBody, "application/json");
        });
        server.on("/api/login-options", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(replyMutex);
            response.set_content(optionsBody, "application/json");
        });
        // onHeld() keeps the answer back until release() is called. The logout test does not call
        // it, so its request arrives and gets no reply.
        server.onHeld("/api/logout", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{}", "application/json");
        });
        server.start();
        // A follower is a pair of coroutines: the first runs as part of a refresh, the second when
        // the login ends. The two counters let the tests tell a follower that was skipped from one
        // that ran twice.
        model.addFollower({[this]() -> QCoro::Task<> {
                               ++pulls;
                               co_return;
                           },
                           [this]() -> QCoro::Task<> {
                               ++resets;
                               co_return;
                           }});
    }

    // The core has to be set up before options can be written to it. The token is cleared so that
    // a test starts logged out and sends no user request until it calls logIn().
    void SetUp() override {
        CoreWindowTest::SetUp();
        awaitTask(core().mainSetOption(u"api-server"_qs, server.base()));
        awaitTask(core().mainSetLocalOption(u"access_token"_qs, QString()));
    }
    void TearDown() override {
        // One test sets this flag to true; it is cleared while the base class's set-up still
        // stands.
        standin.setFlag("is_disable_account", nullptr);
        CoreWindowTest::TearDown();
    }

    // Stores a token and nothing more. The user's name comes with the next refreshCurrentUser().
    void logIn() { awaitTask(core().mainSetLocalOption(u"access_token"_qs, u"tok-1"_qs)); }
    std::size_t requestsTo(const std::string& path) {
        // Counts over a copy, so a request that arrives meanwhile does not disturb the iterators.
        const auto all = server.requests();
        return std::count_if(all.begin(), all.end(), [&path](const auto& r) { return r.path == path; });
    }
    // Status and body change under one lock, so a handler cannot send the new status with the old
    // body.
    void answerCurrentUser(int status, std::string body) {
        std::lock_guard lock(replyMutex);
        currentUserStatus = status;
        currentUserBody = std::move(body);
    }
    void answerLogin(int status, std::string body) {
        std::lock_guard lock(replyMutex);
        loginStatus = status;
        loginBody = std::move(body);
    }

    AccountServer server;
    std::mutex replyMutex;
    int currentUserStatus = 200;
    std::string currentUserBody =
        R"({"name":"ann","display_name":"Ann","avatar":"a.png","email":"a@x","status":1})";
    int loginStatus = 200;
    std::string loginBody = "{}";
    std::string optionsBody = "[]";
    UserModel model;
    int pulls = 0;
    int resets = 0;
};

} // namespace

TEST_F(UserModelTest, RefreshTakesOverTheUserAndStoresIt) {
    logIn();
    awaitTask(model.refreshCurrentUser());
    EXPECT_EQ(model.userName.value(), u"ann"_qs);
    EXPECT_EQ(model.displayName.value(), u"Ann"_qs);
    EXPECT_EQ(model.avatar.value(), u"a.png"_qs);
    EXPECT_TRUE(model.isLogin());
    EXPECT_EQ(model.accountLabelWithHandle(), u"Ann (@ann)"_qs);
    // The stored user may be written a little after the refresh has returned, so this polls
    // instead of checking once.
    EXPECT_TRUE(eventually([this] { return !core().mainGetLocalOption(u"user_info"_qs).isEmpty(); }));
    // The reply's email is left out of what is stored. ordered_json also compares the order of the
    // keys, so a reordered object would fail here.
    EXPECT_EQ(Json::parse(core().mainGetLocalOption(u"user_info"_qs).toStdString()),
              (Json{{"name", "ann"}, {"display_name", "Ann"}, {"avatar", "a.png"}, {"status", 1}}));
    EXPECT_EQ(pulls, 1);

    const auto request = server.requests().back();
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const auto body = Json::parse(request.body);
    EXPECT_TRUE(body.contains("id") && body.contains("uuid"));
}

TEST_F(UserModelTest, RefreshWithoutTokenOrWithAccountsDisabledSendsNothing) {
    awaitTask(model.refreshCurrentUser());
    EXPECT_EQ(requestsTo("/api/currentUser"), 0u);
    EXPECT_EQ(pulls, 1); // the followers still decide for themselves

    logIn();
    standin.setFlag("is_disable_account", true);
    // An old error is put in place to show that a refresh with accounts disabled leaves the
    // model's state alone, including a message already shown.
    model.networkError.set(u"old"_qs);
    awaitTask(model.refreshCurrentUser());
    EXPECT_EQ(requestsTo("/api/currentUser"), 0u);
    EXPECT_EQ(model.networkError.value(), u"old"_qs);
    // Unlike a missing token, disabled accounts also keep the followers from running, so the count
    // stays where the first refresh left it.
    EXPECT_EQ(pulls, 1);
}

TEST_F(UserModelTest, RefusedRefreshEndsTheLogin) {
    for (const int status : {400, 401}) {
        logIn();
        resets = 0;
        awaitTask(model.refreshCurrentUser());
        answerCurrentUser(status, "{}");
        awaitTask(model.refreshCurrentUser());
        EXPECT_EQ(core().mainGetLocalOption(u"access_token"_qs), QString()) << status;
        EXPECT_EQ(core().mainGetLocalOption(u"user_info"_qs), QString()) << status;
        EXPECT_FALSE(model.isLogin()) << status;
        // Both statuses remove the token and the user, but the followers are reset for 401 alone;
        // after a 400 the counter is still 0.
        EXPECT_EQ(resets, status == 401 ? 1 : 0) << status;
        answerCurrentUser(200, currentUserBody);
    }
}

TEST_F(UserModelTest, FailedRefreshKeepsTheStoredUserAndTellsWhy) {
    logIn();
    awaitTask(model.refreshCurrentUser());
    // A reply of status 200 can still carry a failure: the error field decides, and its text is
    // shown unchanged as a server error.
    answerCurrentUser(200, R"({"error":"account locked"})");
    awaitTask(model.refreshCurrentUser());
    EXPECT_EQ(model.networkError.value(), u"account locked"_qs);
    EXPECT_TRUE(model.isServerError.value());
    EXPECT_EQ(model.userName.value(), u"ann"_qs);

    // No server is expected at this port, so the request itself fails. That is told apart from a
    // server's refusal by isServerError being false and by the prefix of the text.
    awaitTask(core().mainSetOption(u"api-server"_qs, u"http://127.0.0.1:1"_qs));
    awaitTask(model.refreshCurrentUser());
    EXPECT_FALSE(model.isServerError.value());
    EXPECT_TRUE(model.networkError.value().startsWith(u"Exception: "_qs))
        << model.networkError.value().toStdString();
    EXPECT_EQ(model.userName.value(), u"ann"_qs); // shown from "user_info"
    // Three refreshes, three pulls: the followers run after a failed refresh as well.
    EXPECT_EQ(pulls, 3);
}

TEST_F(UserModelTest, TwoRefreshesTogetherSendOneRequest) {
    logIn();
    UserModel second(context); // another session object of the same window
    // Both tasks are started before either is awaited, so the second finds the first still waiting
    // for its reply and sends nothing. The two models share this state through their context;
    // awaiting one before starting the other would give two requests.
    auto first = model.refreshCurrentUser();
    auto other = second.refreshCurrentUser();
    awaitTask(std::move(first));
    awaitTask(std::move(other));
    EXPECT_EQ(requestsTo("/api/currentUser"), 1u);
}

// A server's error text reaches the log as one bounded line of the program's; the user is shown it
// as it came. (A reply may hold up to 4 MB.)
TEST_F(UserModelTest, AServersErrorTextReachesTheLogOnOneBoundedLine) {
    logIn();
    // The line break followed by a time would pass for a log entry of its own, and the escape byte
    // could drive a terminal. The 3 MiB of filler stay below the reply limit, so the whole text
    // gets as far as the model.
    const std::string error = "locked\r\n12:00:00.000 E forged\x1b[2J" + std::string(3 * 1024 * 1024, 'x');
    answerCurrentUser(200, Json{{"error", error}}.dump());
    QvLogCapture log;
    awaitTask(model.refreshCurrentUser());
    EXPECT_EQ(model.networkError.value(), QString::fromStdString(error));
    const auto failed = log.lines().filter(u"Failed to refreshCurrentUser: "_qs);
    ASSERT_EQ(failed.size(), 1) << log.text().left(2000).toStdString();
    // This is a raw string: the log must hold a backslash and a letter where the reply had a
    // control byte.
    EXPECT_TRUE(failed.front().startsWith(
        uR"(Failed to refreshCurrentUser: locked\r\n12:00:00.000 E forged\x1b[2Jxx)"_qs))
        << failed.front().left(200).toStdString();
    // The closing mark tells the reader that the text was cut.
    EXPECT_TRUE(failed.front().endsWith(u"more]"_qs));
    for (const auto& line : log.lines()) {
        EXPECT_FALSE(line.contains(u'\r') || line.contains(u'\n') || line.contains(QChar(0x1b)));
        EXPECT_LT(line.size(), 2000);
    }
}

TEST_F(UserModelTest, LoginReadsTheReplyOrRaises) {
    const LoginRequest request{.username = u"ann"_qs, .password = u"pw-secret"_qs, .type = kLoginTypeAccount};
    QvLogCapture log;
    answerLogin(200, R"({"error":"x"})");
    try {
        awaitTask(model.login(request));
        FAIL() << "no failure";
    } catch (const RequestException& error) {
        // An error inside a 200 reply is raised with status 0, not 200; the 403 below keeps its
        // own number.
        EXPECT_EQ(error.statusCode(), 0);
        EXPECT_EQ(error.error(), u"x"_qs);
    }
    answerLogin(403, R"({"error":"Wrong password"})");
    try {
        awaitTask(model.login(request));
        FAIL() << "no failure";
    } catch (const RequestException& error) {
        EXPECT_EQ(error.text(), u"RequestException, statusCode: 403, error: Wrong password"_qs);
    }
    // A body that is not JSON fails as a DecodeFailure even with status 500, so a caller of
    // login() has to expect both exception types.
    answerLogin(500, "<html>" + std::string(100, 'x'));
    EXPECT_THROW(awaitTask(model.login(request)), DecodeFailure);
    EXPECT_TRUE(log.contains(u"login: jsonDecode resp body failed: "_qs));

    answerLogin(200, R"({"access_token":"tok-9","type":"access_token","user":{"name":"bob"}})");
    const auto response = awaitTask(model.login(request));
    EXPECT_EQ(response.accessToken, u"tok-9"_qs);
    EXPECT_EQ(model.userName.value(), u"bob"_qs);
    const auto sent = Json::parse(server.requests().back().body);
    EXPECT_EQ(sent["username"], "ann");
    EXPECT_TRUE(sent["deviceInfo"].is_object());
    // A login is sent without a bearer token, unlike the refresh request.
    EXPECT_FALSE(server.requests().back().hasHeader("Authorization"));
    EXPECT_FALSE(log.contains(u"pw-secret"_qs));
    EXPECT_FALSE(log.contains(u"tok-9"_qs));
}

TEST_F(UserModelTest, LoginOptionsListTheProviders) {
    // Entries without a known prefix, such as "x", are dropped and the prefix is cut from the
    // names.
    optionsBody = R"(["oidc/A","x","oidc/B"])";
    EXPECT_EQ(awaitTask(model.queryOidcLoginOptions()),
              (QList<QVariantMap>{{{u"name"_qs, u"A"_qs}}, {{u"name"_qs, u"B"_qs}}}));
    // The text after "common-oidc/" is itself a JSON array. When it is present its entries make up
    // the whole result, so "oidc/A" does not appear.
    optionsBody = R"(["oidc/A","common-oidc/[{\"name\":\"C\",\"icon\":\"c\"}]"])";
    EXPECT_EQ(awaitTask(model.queryOidcLoginOptions()),
              (QList<QVariantMap>{{{u"name"_qs, u"C"_qs}, {u"icon"_qs, u"c"_qs}}}));
    awaitTask(core().mainSetOption(u"api-server"_qs, u"  "_qs));
    server.requests();
    // The queries above have already reached the server, so the blank address is checked by an
    // unchanged count instead of zero.
    const auto before = requestsTo("/api/login-options");
    EXPECT_TRUE(awaitTask(model.queryOidcLoginOptions()).isEmpty());
    EXPECT_EQ(requestsTo("/api/login-options"), before);
}

TEST_F(UserModelTest, LogoutEndsTheLoginEvenWhenTheServerNeverAnswers) {
    logIn();
    awaitTask(model.refreshCurrentUser());
    resets = 0;
    // The short limit makes the wait for the held reply end soon. The 5000 ms checked below are
    // far above it, to leave room for a slow machine.
    model.setLogoutTimeout(300ms);
    QElapsedTimer timer;
    timer.start();
    awaitTask(model.logOut());
    EXPECT_LT(timer.elapsed(), 5000); // bounded by the limit, not by the server
    EXPECT_EQ(core().mainGetLocalOption(u"access_token"_qs), QString());
    EXPECT_FALSE(model.isLogin());
    EXPECT_EQ(resets, 1);
    // The request was really sent, though logOut() ended without its answer.
    EXPECT_TRUE(eventually([this] { return requestsTo("/api/logout") == 1; }));
}

// The model goes while its requests are on the wire: the replies change nothing and nothing crashes.
TEST_F(UserModelTest, AModelDestroyedDuringItsRequestsIsLeftAlone) {
    // A second server is used because the fixture's own answers these two paths at once, which
    // would leave no moment to delete the model in between.
    AccountServer held;
    held.onHeld("/api/login", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"access_token":"tok-9","type":"access_token","user":{"name":"bob"}})",
                             "application/json");
    });
    held.onHeld("/api/currentUser", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"name":"ann"})", "application/json");
    });
    held.start();
    awaitTask(core().mainSetOption(u"api-server"_qs, held.base()));
    logIn();

    auto* doomed = new UserModel(context);
    auto login = doomed->login({.username = u"ann"_qs, .password = u"pw"_qs, .type = kLoginTypeAccount});
    auto refresh = doomed->refreshCurrentUser();
    // Both requests must have arrived before the model is deleted; otherwise the test could pass
    // without anything being on the wire.
    ASSERT_TRUE(eventually([&held] { return held.requests().size() == 2; }));
    // The replies are released after the deletion, so both coroutines resume with their model
    // gone. The login reports this to its caller by throwing, while the refresh ends quietly and
    // stores no user.
    delete doomed;
    held.release();
    EXPECT_THROW(awaitTask(std::move(login)), HttpException);
    awaitTask(std::move(refresh));
    EXPECT_EQ(core().mainGetLocalOption(u"user_info"_qs), QString());
}

// A model that goes at any point of its refresh leaves the window able to refresh again: the flag
// that makes refreshes single-flight is never left set.
TEST_F(UserModelTest, AModelGoneDuringItsRefreshLeavesLaterRefreshesFree) {
    logIn();
    QTimer wake; // keeps each waiting turn below from blocking once the refresh is over
    wake.start(20);
    // Each round lets the refresh advance by one more turn of the event loop before the model
    // goes: in round 0 it is deleted right after the start, in round 15 after fifteen turns. This
    // tries many of the points at which the coroutine can be suspended.
    for (int turns = 0; turns < 16; ++turns) {
        auto* doomed = new UserModel(context);
        auto refresh = doomed->refreshCurrentUser();
        for (int turn = 0; turn < turns; ++turn)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        delete doomed;
        awaitTask(std::move(refresh));

        // Counted after the first refresh has ended, because that one may or may not have sent a
        // request of its own, depending on the round.
        const auto before = requestsTo("/api/currentUser");
        awaitTask(model.refreshCurrentUser());
        ASSERT_EQ(requestsTo("/api/currentUser"), before + 1) << "model gone after " << turns << " turns";
    }
}

// A login reply that cannot be read fails the login without quoting the token anywhere: not in
// the log, not in the error the dialog shows.
TEST_F(UserModelTest, AnUnreadableLoginReplyNeverShowsItsToken) {
    const LoginRequest request{.username = u"ann"_qs, .password = u"pw-secret"_qs, .type = kLoginTypeAccount};
    const std::string token = "tok-SECRET-42";
    const struct {
        int status;
        std::string body;
    } cases[] = {
        {200, R"({"access_token":")" + token + R"(","type":"access_token","user":{"name":"bob"})"},
        {200, R"({"access_token":")" + token + R"("x})"},
        {200, R"({"type":"access_token","access_token":)" + token + "}"},
        {500, R"({"access_token":")" + token + R"(" <html>)"},
        {200, "[\"" + token + "\"]"},
    };
    for (const auto& [status, body] : cases) {
        QvLogCapture log;
        answerLogin(status, body);
        QString shown;
        try {
            awaitTask(model.login(request));
            // ADD_FAILURE() lets the remaining cases run, where FAIL() would leave the test.
            ADD_FAILURE() << "no failure for " << body;
        } catch (const std::exception& error) {
            shown = QString::fromUtf8(error.what());
        }
        // An empty message would satisfy the next check without proving anything.
        EXPECT_FALSE(shown.isEmpty()) << body;
        EXPECT_FALSE(shown.contains(QString::fromStdString(token))) << shown.toStdString();
        EXPECT_FALSE(log.contains(QString::fromStdString(token))) << log.text().toStdString();
        EXPECT_FALSE(log.contains(u"pw-secret"_qs));
        EXPECT_FALSE(model.isLogin()) << body;
    }
    EXPECT_EQ(core().mainGetLocalOption(u"access_token"_qs), QString());
}
