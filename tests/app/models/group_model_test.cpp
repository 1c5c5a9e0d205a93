#include "models/group_model.h"

#include "common/account_constants.h"
#include "core_window.h"
#include "fake_account_server.h"
#include "models/account_pages.h"
#include "models/model.h"
#include "models/user_model.h"
#include "qv_log.h"

#include <QUrlQuery>

namespace {

using Json = nlohmann::ordered_json;

class GroupModelTest : public CoreWindowTest {
protected:
    void SetUp() override {
        CoreWindowTest::SetUp();
        awaitTask(core().mainSetOption(u"api-server"_qs, QString::fromStdString(server.base())));
        awaitTask(core().mainSetLocalOption(u"access_token"_qs, QString()));
        awaitTask(core().mainClearGroup());
        awaitTask(core().mainSetLocalOption(kOptionRouteHttpThroughCore, QString()));
        server.addUser({.name = "ann", .password = "pw-ann", .displayName = "Ann", .admin = true});
        server.start();
        ffi = std::make_unique<FFI>(context);
    }
    void TearDown() override {
        standin.setFlag("http_deadline_ms", nullptr);
        ffi.reset();
        CoreWindowTest::TearDown();
    }

    // A password login as the dialog does it, then the refresh that pulls the groups.
    void logIn(const std::string& user, const std::string& password) {
        const auto reply = awaitTask(userModel().login(
            {.username = QString::fromStdString(user), .password = QString::fromStdString(password),
             .type = kLoginTypeAccount}));
        ASSERT_TRUE(reply.accessToken);
        awaitTask(core().mainSetLocalOption(u"access_token"_qs, *reply.accessToken));
        awaitTask(userModel().refreshCurrentUser());
    }
    void addDevices(int count) {
        const char* groups[] = {"Office", "Servers", "Support"};
        for (const char* group : groups) server.addDeviceGroup(group);
        for (int i = 0; i < count; ++i)
            server.addDevice({.id = std::to_string(300000000 + i), .userName = i % 2 ? "ann" : "bob",
                              .deviceGroupName = groups[i % 3], .os = "linux / Debian", .username = "u",
                              .hostname = "h" + std::to_string(i)});
    }
    std::vector<std::string> pagesOf(const std::string& path) {
        std::vector<std::string> pages;
        for (const auto& request : server.requests())
            if (request.path == path) pages.push_back(request.query);
        return pages;
    }

    UserModel& userModel() { return ffi->userModel(); }
    GroupModel& groups() { return ffi->groupModel(); }

    FakeAccountServer server;
    std::unique_ptr<FFI> ffi;
};

} // namespace

// Each list is fetched 100 a page until the reported total is covered, with the token of the login.
TEST_F(GroupModelTest, APullFetchesEveryPageOfGroupsUsersAndDevices) {
    for (int i = 0; i < 249; ++i) server.addUser({.name = "user" + std::to_string(1000 + i)});
    addDevices(200);
    logIn("ann", "pw-ann");
    ASSERT_TRUE(userModel().isLogin());

    EXPECT_EQ(pagesOf("/api/users"),
              (std::vector<std::string>{"accessible=&current=1&pageSize=100&status=1",
                                        "accessible=&current=2&pageSize=100&status=1",
                                        "accessible=&current=3&pageSize=100&status=1"}));
    EXPECT_EQ(pagesOf("/api/peers").size(), 2u); // total 200
    EXPECT_EQ(pagesOf("/api/device-group/accessible"), (std::vector<std::string>{"current=1&pageSize=100"}));
    for (const auto& request : server.requests()) {
        if (request.path.starts_with("/api/users") || request.path.starts_with("/api/peers")) {
            EXPECT_TRUE(request.authorization.starts_with("Bearer tok-")) << request.path;
        }
    }

    ASSERT_EQ(groups().users.size(), 250);
    EXPECT_EQ(groups().users.at(0).name, u"ann"_qs); // the logged-in user first
    ASSERT_EQ(groups().peers.size(), 200);
    EXPECT_EQ(groups().peers.at(1)->loginName(), u"ann"_qs);
    EXPECT_EQ(groups().peers.at(1)->platform, u"Linux"_qs);
    EXPECT_EQ(groups().peers.at(1)->deviceGroupName(), u"Servers"_qs);
    ASSERT_EQ(groups().deviceGroups.size(), 3);
    EXPECT_EQ(groups().deviceGroups.at(0).name, u"Office"_qs);
    EXPECT_TRUE(groups().initialized());
    EXPECT_FALSE(groups().groupLoading.value());

    // Pulled: a pull without force sends nothing.
    const auto before = server.requests().size();
    awaitTask(groups().pull(false));
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(GroupModelTest, FailedFetchesKeepOrEmptyTheListsAsTheirErrorSays) {
    addDevices(5);
    logIn("ann", "pw-ann");
    ASSERT_EQ(groups().peers.size(), 5);

    // A failed device-group fetch does not stop the users and devices, keeps the groups shown and
    // says why.
    server.failNext("/api/device-group/accessible", {.status = 500, .body = "<html>down</html>"});
    server.addDevice({.id = "399999999", .userName = "ann"});
    awaitTask(groups().pull());
    EXPECT_EQ(groups().peers.size(), 6);
    EXPECT_EQ(groups().deviceGroups.size(), 3);
    EXPECT_EQ(groups().groupLoadError.value(), u"Failed to refresh the groups: HTTP 500, <html>down</html>"_qs);

    // A failed user fetch keeps every list and says why.
    server.failNext("/api/users", {.status = 200, .body = R"({"error":"Server busy"})"});
    awaitTask(groups().pull());
    EXPECT_EQ(groups().peers.size(), 6);
    EXPECT_EQ(groups().groupLoadError.value(), u"Failed to refresh the groups: Server busy"_qs);

    // "disabled" empties them.
    server.failNext("/api/peers", {.status = 200, .body = R"({"error":"Group is disabled"})"});
    awaitTask(groups().pull());
    EXPECT_TRUE(groups().peers.isEmpty());
    EXPECT_TRUE(groups().users.isEmpty());
}

// The cache is written after a pull under the current token, and shown at the next start before
// any pull; one written under another token is not.
TEST_F(GroupModelTest, TheCacheIsWrittenAfterAPullAndReadBackOnlyUnderItsToken) {
    addDevices(3);
    logIn("ann", "pw-ann");
    ASSERT_TRUE(eventually([this] { return !awaitTask(core().mainLoadGroup()).isEmpty(); }));
    const Json cache = Json::parse(awaitTask(core().mainLoadGroup()).toStdString());
    EXPECT_EQ(cache["access_token"], core().mainGetLocalOption(u"access_token"_qs).toStdString());
    EXPECT_EQ(cache["device_groups"].size(), 3u);
    EXPECT_EQ(cache["users"][0], (Json{{"name", "ann"}, {"display_name", "Ann"}}));
    EXPECT_EQ(cache["peers"].size(), 3u);

    FFI nextStart(context);
    int listenerCalls = 0;
    nextStart.groupModel().addPeerUpdateListener([&listenerCalls] { ++listenerCalls; });
    awaitTask(nextStart.groupModel().loadCache());
    EXPECT_EQ(nextStart.groupModel().deviceGroups.size(), 3);
    ASSERT_EQ(nextStart.groupModel().peers.size(), 3);
    EXPECT_EQ(nextStart.groupModel().peers.at(1)->loginName(), u"ann"_qs);
    EXPECT_EQ(nextStart.groupModel().users.at(0).displayName, u"Ann"_qs);
    EXPECT_EQ(listenerCalls, 1);

    // Another login's cache is not shown, and a window loads the cache only once.
    awaitTask(core().mainSetLocalOption(u"access_token"_qs, u"tok-other"_qs));
    FFI otherLogin(context);
    awaitTask(otherLogin.groupModel().loadCache());
    EXPECT_TRUE(otherLogin.groupModel().peers.isEmpty());
    awaitTask(otherLogin.groupModel().reset());
    EXPECT_TRUE(awaitTask(core().mainLoadGroup()).isEmpty());
    awaitTask(otherLogin.groupModel().loadCache());
    EXPECT_TRUE(otherLogin.groupModel().peers.isEmpty());
}

// A token the server no longer takes ends the login with the groups, and the user is told.
TEST_F(GroupModelTest, A401FromTheGroupsEndsTheLogin) {
    addDevices(3);
    logIn("ann", "pw-ann");
    ASSERT_EQ(groups().peers.size(), 3);
    server.revokeTokens("ann");
    QvLogCapture log;
    awaitTask(groups().pull());
    EXPECT_EQ(groups().lastStatusCode(), 401);
    EXPECT_FALSE(userModel().isLogin());
    EXPECT_EQ(core().mainGetLocalOption(u"access_token"_qs), QString());
    EXPECT_TRUE(groups().peers.isEmpty());
    EXPECT_FALSE(groups().initialized());
    for (const auto& token : server.issuedTokens()) EXPECT_FALSE(log.contains(QString::fromStdString(token)));
}

// The model goes while its pages are on the wire: nothing crashes and the login stays.
TEST_F(GroupModelTest, AModelDestroyedDuringItsPullIsLeftAlone) {
    addDevices(3);
    logIn("ann", "pw-ann");
    server.setDelay("/api/users", std::chrono::milliseconds(300));
    const auto before = server.requestsTo("/api/users");
    auto doomed = std::make_unique<FFI>(context);
    auto refresh = doomed->userModel().refreshCurrentUser(); // pulls its groups when the user is known
    ASSERT_TRUE(eventually([this, before] { return server.requestsTo("/api/users") > before; }));
    doomed.reset();
    awaitTask(std::move(refresh));
    EXPECT_TRUE(userModel().isLogin());
    EXPECT_FALSE(core().mainGetLocalOption(u"access_token"_qs).isEmpty());
}

namespace {

// A users page of `count` users from `first` on, announcing `total`.
std::string usersPage(int first, int count, long long total) {
    Json data = Json::array();
    for (int i = 0; i < count; ++i) data.push_back(Json{{"name", "h" + std::to_string(first + i)}, {"status", 1}});
    return Json{{"total", total}, {"data", data}}.dump();
}

} // namespace

// A hostile server cannot make the group pull endless or huge: a page gives at most the 100 items
// asked for, an empty page ends the list whatever the total says, and a list is read no further
// than the page cap; the loading flag ends every time.
TEST_F(GroupModelTest, HostilePagesAreCutAndEndTheList) {
    logIn("ann", "pw-ann");
    {
        QvLogCapture log;
        server.failNext("/api/users", {.status = 200, .body = usersPage(0, 1000, 1000)});
        awaitTask(groups().pull());
        EXPECT_EQ(groups().users.size(), 100);
        EXPECT_TRUE(log.contains(u"get accessible users: page 1 held 1000 items, the first 100 taken"_qs));
    }
    const auto before = server.requestsTo("/api/users");
    server.failNext("/api/users", {.status = 200, .body = R"({"total":1000000000,"data":[]})"});
    awaitTask(groups().pull());
    EXPECT_EQ(server.requestsTo("/api/users"), before + 1);
    EXPECT_TRUE(groups().users.isEmpty());
    EXPECT_FALSE(groups().groupLoading.value());

    // Pages that never end: the own road keeps this quick.
    awaitTask(core().mainSetLocalOption(kOptionRouteHttpThroughCore, u"N"_qs));
    for (int page = 0; page < account_pages::kMaxPages + 5; ++page)
        server.failNext("/api/users", {.status = 200, .body = usersPage(page * 100, 100, 1000000000)});
    const auto start = server.requestsTo("/api/users");
    awaitTask(groups().pull());
    awaitTask(core().mainSetLocalOption(kOptionRouteHttpThroughCore, QString()));
    EXPECT_EQ(server.requestsTo("/api/users") - start, std::size_t(account_pages::kMaxPages));
    EXPECT_EQ(groups().users.size(), account_pages::kMaxItems);
    EXPECT_FALSE(groups().groupLoading.value());
}

// A pull that fails or reads a damaged reply leaves the lists and the cache as they were, ends its
// loading state, and shows why.
TEST_F(GroupModelTest, AFailedOrMalformedPullKeepsTheListsAndTheCache) {
    addDevices(5);
    logIn("ann", "pw-ann");
    ASSERT_EQ(groups().peers.size(), 5);
    QString cache;
    ASSERT_TRUE(eventually([this, &cache] {
        cache = awaitTask(core().mainLoadGroup());
        return cache.contains(u"300000004"_qs);
    }));
    standin.setFlag("http_deadline_ms", 300);

    struct Case {
        const char* path;
        FakeAccountServer::Failure failure;
        QString error;
    };
    const Case cases[] = {
        {"/api/peers", {.status = 502, .body = "<html>bad gateway</html>", .contentType = "text/html"},
         u"HTTP 502, <html>bad gateway</html>"_qs},
        {"/api/peers", {.status = 200, .body = R"({"total":5,"data":[{"id":"3)"}, uR"({"total":5,"data":[{"id":"3)"_qs},
        {"/api/users", {.status = 200, .body = "<!doctype html><p>Sign in</p>", .contentType = "text/html"},
         u"<!doctype html><p>Sign in</p>"_qs},
        {"/api/users", {.status = 200, .body = "[" + std::string(5 << 20, ' ') + "]"},
         u"The reply is larger than 4194304 bytes"_qs},
        {"/api/users", {.status = 200, .body = usersPage(0, 50000, 50000)}, u"The page is larger than 1048576 bytes"_qs},
        {"/api/peers", {.status = 302, .body = ""}, u"HTTP 302"_qs},
        {"/api/peers", {.status = 200, .body = "{}", .delay = std::chrono::milliseconds(800)},
         u"The request took longer than 0.3 s"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.body.substr(0, 40));
        server.failNext(c.path, c.failure);
        awaitTask(groups().pull());
        EXPECT_EQ(groups().peers.size(), 5);
        EXPECT_EQ(groups().users.size(), 1);
        EXPECT_EQ(groups().deviceGroups.size(), 3);
        EXPECT_TRUE(groups().groupLoadError.value().contains(c.error)) << groups().groupLoadError.value().toStdString();
        EXPECT_FALSE(groups().groupLoading.value());
        EXPECT_EQ(awaitTask(core().mainLoadGroup()), cache);
    }
    standin.setFlag("http_deadline_ms", nullptr);
    awaitTask(groups().pull()); // the next good pull shows the server's lists again
    EXPECT_TRUE(groups().groupLoadError.value().isEmpty());
}
