/*
 * Gives address-book tests a logged-in account, a scriptable HTTP server and a model that talks to
 * it. The constructor binds a free local port and serves it from a second thread; SetUp points the
 * core at that port, clears options and cached books, and logs in. A test fills the server's
 * books, makes a model and pulls, then compares what the model holds with what the server stored
 * and recorded. On the way out, held replies are released before the server stops and its thread
 * is joined.
 */
#pragma once

// The address-book model on the stand-in core against a stateful fake address-book server on
// 127.0.0.1, with ann ("tok-ann") and bob ("tok-bob") as its accounts.
#include "common/account_constants.h"
#include "common/widgets/toast.h"
#include "core_window.h"
#include "fake_address_books.h"
#include "generated_bridge.h"
#include "models/ab_model.h"

#include <thread>

using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

// Keys of a JSON object in their order.
[[maybe_unused]] std::vector<std::string> keysOf(const Json& object) {
    // The JSON type keeps members in insertion order, so the result shows the order in which a
    // document was written.
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// The id comes first and the further members follow in their given order: peer("p1", {{"alias",
// "one"}}) gives {"id":"p1","alias":"one"}.
[[maybe_unused]] Json peer(const std::string& id, Json more = Json::object()) {
    Json value{{"id", id}};
    for (const auto& [key, item] : more.items())
        value[key] = item;
    return value;
}

class AbModelTest : public CoreWindowTest {
protected:
    AbModelTest() {
        // Turns the bearer token into an account name; a request with another token or none
        // belongs to nobody.
        books.install(server, [](const httplib::Request& request) -> std::optional<std::string> {
            const std::string auth = request.get_header_value("Authorization");
            if (auth == "Bearer tok-ann") return "ann";
            if (auth == "Bearer tok-bob") return "bob";
            return std::nullopt;
        });
        // A connection closes after one request, so stopping the server does not have to wait for
        // idle connections.
        server.set_keep_alive_max_count(1);
        // Binding before the thread starts means that SetUp can already read the port.
        port = server.bind_to_any_port("127.0.0.1");
        serving = std::thread([this] { server.listen_after_bind(); });
    }
    ~AbModelTest() override {
        // A reply still held would keep its handler waiting, and the join below would then not
        // return.
        books.release();
        server.stop();
        serving.join();
    }
    void SetUp() override {
        CoreWindowTest::SetUp();
        awaitTask(core().mainSetOption(u"api-server"_qs, u"http://127.0.0.1:%1"_qs.arg(port)));
        // These options outlive a single model in the core, so values left by an earlier test have
        // to be cleared before a new model reads them.
        for (const QString& key : {ab::kOptionSyncWithRecent, ab::kOptionSortTags, ab::kOptionFilterByIntersection})
            awaitTask(core().mainSetLocalOption(key, QString()));
        awaitTask(core().setLocalFrontendOption(ab::kOptionCurrentAbName, QString()));
        awaitTask(core().mainClearAb());
        awaitTask(core().mainSetLocalOption(kOptionRouteHttpThroughCore, QString()));
        logIn("tok-ann", "ann");
    }

    // The token for requests is stored in the core and the name in the user model; they are
    // changed together so that both describe one login.
    void logIn(const char* token, const char* name) {
        awaitTask(core().mainSetLocalOption(u"access_token"_qs, QString::fromLatin1(token)));
        user.userName.set(QString::fromLatin1(name));
    }
    // Tests of the periodic sync pass a tick of 10 ms, the others keep 0 ms. The model follows the
    // user, which is how the end of a login reaches its books.
    std::unique_ptr<AbModel> makeModel(ab::Timings timings = {.syncTick = 0ms}) {
        auto model = std::make_unique<AbModel>(context, &user, timings);
        user.addFollower(model->follower());
        return model;
    }
    // A fresh pull of the list and the current book.
    void pull(AbModel& model) { awaitTask(model.pullAb(ForcePullAb::listAndCurrent)); }
    std::vector<std::string> ids(const PeerList& peers) const {
        std::vector<std::string> result;
        for (const auto& p : peers)
            result.push_back(p->id.toStdString());
        return result;
    }
    std::vector<std::string> ids(const Json& peers) const {
        std::vector<std::string> result;
        // A peer without an id shows up as an empty string, so it still counts in a comparison.
        for (const auto& p : peers)
            result.push_back(p.value("id", ""));
        return result;
    }
    QStringList errorToasts() const {
        QStringList texts;
        // Finds the toasts that exist in the view at this moment, so a test should ask soon after
        // the action that raised them.
        for (auto* toast : engine.view()->findChildren<Toast*>())
            if (toast->property("error").toBool()) texts << toast->text();
        return texts;
    }
    // The personal book of ann with peers p1, p2 (p1 tagged "a") and the tag "a".
    std::string personalWithPeers() {
        // Returns the guid because the server's edit paths end with it.
        const auto guid = books.personalBook("ann");
        books.addPeer(guid, peer("p1", {{"hostname", "host-1"}, {"alias", "one"}, {"tags", {"a"}}, {"hash", "h1"}}));
        books.addPeer(guid, peer("p2", {{"hostname", "host-2"}}));
        books.addTag(guid, "a", 0xFF00FF00);
        return guid;
    }

    // Declared before the server so that it is destroyed after it: the server's handlers use these
    // books.
    FakeAddressBooks books;
    httplib::Server server;
    int port = 0;
    std::thread serving;
    UserModel user{context};
};

} // namespace
