#include "common/server_config_store.h"

#include "core_window.h"
#include "models/model.h"
#include "models/user_model.h"
#include "qv_log.h"
#include "window_ui.h"

#include <QLineEdit>

namespace {

class ServerConfigStoreTest : public CoreWindowTest {
protected:
    bool set(const ServerConfig& config, ServerConfigFields fields = {}) {
        return awaitTask(setServerConfig(context, fields, &errors, config));
    }
    QString option(const char* key) { return core().mainGetOptionSync(QString::fromLatin1(key)); }
    // Imports `text` and waits for its toast.
    QString import(const std::optional<QString>& text, std::optional<ServerConfig>* result = nullptr) {
        // The callback writes to this local, so the helper waits for the toast before it returns.
        // The configuration comes back earlier and only tells whether the text could be decoded;
        // the toast tells how the whole import ended.
        QString toast;
        auto config =
            importConfig(context, {}, &errors, text, [&toast](const QString& message) { toast = message; });
        if (result) *result = config;
        EXPECT_TRUE(eventually([&toast] { return !toast.isEmpty(); }));
        return toast;
    }

    // Shared by set() and import() for the whole test, so a message stays until it is replaced or
    // reset.
    ServerConfigErrors errors;
};

} // namespace

TEST_F(ServerConfigStoreTest, CleanedServersAreStoredInOrderAndWrittenBackToTheForm) {
    // The fields start empty, so the text compared below can only have been written by the store.
    QLineEdit id, relay, api, key;
    EXPECT_TRUE(set(ServerConfig(u" id.example.net/ "_qs, u"relay.example.net:21117/"_qs,
                                 u"https://api.example.net/"_qs, u" KEY= "_qs),
                    {&id, &relay, &api, &key}));
    EXPECT_EQ(option("custom-rendezvous-server"), u"id.example.net"_qs);
    EXPECT_EQ(option("relay-server"), u"relay.example.net:21117"_qs);
    EXPECT_EQ(option("api-server"), u"https://api.example.net"_qs);
    EXPECT_EQ(option("key"), u"KEY="_qs);
    EXPECT_EQ((QStringList{id.text(), relay.text(), api.text(), key.text()}),
              (QStringList{u"id.example.net"_qs, u"relay.example.net:21117"_qs, u"https://api.example.net"_qs,
                           u"KEY="_qs}));
    // The first argument of each recorded call is the option's name, which gives the order of the
    // writes.
    std::vector<std::string> keys;
    for (const auto& call : standin.callsOf("main_set_option"))
        keys.push_back(call[0]);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"custom-rendezvous-server", "relay-server", "api-server", "key"}));
    // The address is checked after cleaning: the blanks and the slash are already gone.
    EXPECT_EQ(standin.callsOf("main_test_if_valid_server").front(), Json::array({"id.example.net", true}));
}

TEST_F(ServerConfigStoreTest, InvalidServersAreReportedUnderTheirFieldAndNothingIsStored) {
    // The field's name and the complaint, each in the window's language.
    const QString invalidHttp = context->ui()->tr(u"API Server"_qs) + u": "_qs + context->ui()->tr(u"invalid_http"_qs);
    // The member pointer picks the one error that a row expects to be filled.
    struct Case {
        ServerConfig config;
        Observable<QString> ServerConfigErrors::*field;
        QString error;
    };
    // The relay row carries a valid ID server, so that the relay is the part that fails. The last
    // row has no scheme at all, which gets the same complaint as a wrong one.
    const Case cases[] = {
        {ServerConfig(u"bad host!"_qs, {}, {}, {}), &ServerConfigErrors::idServer,
         u"Invalid server address"_qs},
        {ServerConfig(u"id.example.net"_qs, u"bad relay!"_qs, {}, {}), &ServerConfigErrors::relayServer,
         u"Invalid server address"_qs},
        {ServerConfig({}, {}, u"ftp://api.example.net"_qs, {}), &ServerConfigErrors::apiServer, invalidHttp},
        {ServerConfig({}, {}, u"api.example.net"_qs, {}), &ServerConfigErrors::apiServer, invalidHttp},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(set(c.config));
        EXPECT_EQ((errors.*c.field).value(), c.error);
        (errors.*c.field).set({});
    }
    // Looked at before the valid set below, whose own writes could otherwise be counted.
    EXPECT_TRUE(standin.callsOf("main_set_option").empty());
    EXPECT_TRUE(set(ServerConfig())); // all empty is valid
}

TEST_F(ServerConfigStoreTest, ChangingTheApiServerLogsTheUserOut) {
    auto& user = context->registry().put(std::make_unique<FFI>(context), {}, true).userModel();
    // Keeps the logout short, as the test starts no server on these loopback ports.
    user.setLogoutTimeout(std::chrono::milliseconds(300));
    // Stores a first address before the login, so that the next set with the same address is no
    // change.
    EXPECT_TRUE(set(ServerConfig({}, {}, u"http://127.0.0.1:1"_qs, {})));
    // The login is made by hand from a token and a user name, without asking a server.
    awaitTask(core().mainSetLocalOption(u"access_token"_qs, u"tok-1"_qs));
    user.userName.set(u"ann"_qs);
    EXPECT_TRUE(set(ServerConfig({}, {}, u"http://127.0.0.1:1"_qs, {}))); // the same server
    // Logging out may finish after the set itself, so a wrong logout gets time to show.
    QTest::qWait(100);
    EXPECT_TRUE(user.isLogin());
    EXPECT_TRUE(set(ServerConfig({}, {}, u"http://127.0.0.1:2"_qs, {})));
    EXPECT_TRUE(eventually([&user] { return !user.isLogin(); }));
    EXPECT_EQ(core().mainGetLocalOption(u"access_token"_qs), QString());
}

TEST_F(ServerConfigStoreTest, ImportDecodesStoresAndAnswersByToast) {
    const ServerConfig exported(u"id.example.net"_qs, u"relay.example.net"_qs, u"https://api.example.net"_qs,
                                u"clé"_qs);
    std::optional<ServerConfig> imported;
    // Blanks and line breaks around the copied text must not matter.
    EXPECT_EQ(import(u"  "_qs + exported.encode() + u"\n"_qs, &imported),
              u"Import server configuration successfully"_qs);
    EXPECT_EQ(imported, exported);
    EXPECT_EQ(option("key"), u"clé"_qs);

    EXPECT_EQ(import(uR"({"host":"plain.example.net","api":"https://api.example.net"})"_qs, &imported),
              u"Import server configuration successfully"_qs);
    EXPECT_EQ(imported, ServerConfig(u"plain.example.net"_qs, {}, u"https://api.example.net"_qs, {}));
    // The first import stored a relay. The second text names none, and that empties the option
    // instead of keeping the old value.
    EXPECT_EQ(option("relay-server"), QString());
}

TEST_F(ServerConfigStoreTest, BadImportsAnswerWithoutStoring) {
    std::optional<ServerConfig> imported;
    EXPECT_EQ(import(std::nullopt, &imported), u"Clipboard is empty"_qs);
    EXPECT_FALSE(imported);
    EXPECT_EQ(import(u" \n"_qs, &imported), u"Clipboard is empty"_qs);
    EXPECT_EQ(import(u"not a configuration"_qs, &imported), u"Invalid server configuration"_qs);
    EXPECT_FALSE(imported);
    // This text decodes, so a configuration is returned, yet the import is refused: it needs an ID
    // server, while setServerConfig accepts a configuration that is entirely empty.
    EXPECT_EQ(import(uR"({"host":"","relay":"relay.example.net"})"_qs, &imported),
              u"Invalid server configuration"_qs);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->relayServer, u"relay.example.net"_qs);
    EXPECT_EQ(import(uR"({"host":"bad host!"})"_qs, &imported), u"Invalid server configuration"_qs);
    EXPECT_EQ(errors.idServer.value(), u"Invalid server address"_qs);
    EXPECT_TRUE(standin.callsOf("main_set_option").empty());

    // The text is valid this time and the write itself fails; the user sees the same toast, and
    // the log tells the difference.
    standin.failNext("main_set_option", "store is read-only");
    QvLogCapture log;
    EXPECT_EQ(import(uR"({"host":"id.example.net"})"_qs), u"Invalid server configuration"_qs);
    EXPECT_TRUE(log.contains(u"Failed to import the server configuration: "_qs));
}

TEST_F(ServerConfigStoreTest, FormClosedWhileTheCoreAnswersIsNotTouched) {
    auto closing = std::make_unique<ServerConfigErrors>();
    auto task = setServerConfig(context, {}, closing.get(), ServerConfig(u"bad host!"_qs, {}, {}, {}));
    // The errors are destroyed after the task was created and before it is awaited, so the bad
    // host must be refused without writing its message into them.
    closing.reset();
    EXPECT_FALSE(awaitTask(std::move(task)));
}
