// The stand-in's connection manager: simulated incoming clients, the operations' answers and the
// events they announce on the "cm" stream.
#include "cm_service.h"
#include "global_streams.h"
#include "standin_test_support.h"

namespace standin::testing {
namespace {

class CmServiceTest : public ::testing::Test {
protected:
    CmServiceTest() { globalStreams().add("cm", sink); }

    Json clients() { return Json::parse(call("cm_get_clients_state").get<std::string>()); }

    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(CmServiceTest, AnAddedClientIsCompletedKeptAndAnnounced) {
    ASSERT_EQ(quorvane_standin_add_client("[1]"), -1);
    const int id = quorvane_standin_add_client(R"({"name": "Alice", "extra": 1})");
    ASSERT_EQ(clients().size(), 1u);
    const auto client = clients()[0];
    EXPECT_EQ(client["id"], id);
    EXPECT_EQ(client["name"], "Alice");
    EXPECT_EQ(client["authorized"], false);
    EXPECT_EQ(client["extra"], 1);
    EXPECT_EQ(client.size(), 22u);
    EXPECT_EQ(std::next(client.begin(), 20).key(), "incoming_voice_call");
    ASSERT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(sink->events()[0]["name"], "add_connection");
    EXPECT_EQ(Json::parse(sink->events()[0]["client"].get<std::string>()), client);

    EXPECT_EQ(call("cm_get_clients_length"), 1);
    EXPECT_TRUE(call("cm_check_clients_length", {1}).is_null());
    EXPECT_EQ(call("cm_check_clients_length", {0}), "1");

    // The same id again replaces the record.
    EXPECT_EQ(
        quorvane_standin_add_client((R"({"authorized": true, "id": )" + std::to_string(id) + "}").c_str()),
        id);
    EXPECT_EQ(clients().size(), 1u);
    EXPECT_EQ(clients()[0]["authorized"], true);
}

TEST_F(CmServiceTest, ConnectionsEndAsTheConnectionManagerAsks) {
    const int a = quorvane_standin_add_client("{}");
    const int b = quorvane_standin_add_client("{}");
    const int c = quorvane_standin_add_client("{}");

    call("cm_switch_permission", {a, "keyboard", false});
    EXPECT_EQ(clients()[0]["keyboard"], false);
    EXPECT_THROW(call("cm_switch_permission", {a, "root", true}), CoreFailure);

    call("cm_login_res", {a, true});
    EXPECT_EQ(clients()[0]["authorized"], true);
    call("cm_login_res", {b, false}); // refused: the connection ends
    EXPECT_EQ(clients().size(), 2u);

    EXPECT_EQ(quorvane_standin_remove_client(c, 0), 0);
    EXPECT_EQ(clients()[1]["disconnected"], true);
    call("cm_remove_disconnected_connection", {a}); // still connected: kept
    call("cm_remove_disconnected_connection", {c});
    EXPECT_EQ(clients().size(), 1u);
    call("cm_close_connection", {a});
    EXPECT_TRUE(clients().empty());
    EXPECT_EQ(quorvane_standin_remove_client(a, 1), -1);

    call("cm_handle_incoming_voice_call", {a, true}); // gone: nothing announced
    const std::vector<Json> removals{
        {{"name", "on_client_remove"}, {"id", std::to_string(b)}, {"close", "true"}},
        {{"name", "on_client_remove"}, {"id", std::to_string(c)}, {"close", "false"}},
        {{"name", "on_client_remove"}, {"id", std::to_string(a)}, {"close", "true"}},
    };
    auto events = sink->events();
    events.erase(events.begin(), events.begin() + 3); // the three arrivals
    EXPECT_EQ(events, removals);
}

TEST_F(CmServiceTest, VoiceCallAnswersAreAnnounced) {
    const int id = quorvane_standin_add_client(R"({"incoming_voice_call": true})");
    call("cm_handle_incoming_voice_call", {id, true});
    call("cm_close_voice_call", {id});
    const auto events = sink->events();
    ASSERT_EQ(events.size(), 3u);
    for (const auto& [index, inCall] : std::vector<std::pair<int, bool>>{{1, true}, {2, false}}) {
        EXPECT_EQ(events[index]["name"], "update_voice_call_state");
        const auto client = Json::parse(events[index]["client"].get<std::string>());
        EXPECT_EQ(client["in_voice_call"], inCall);
        EXPECT_EQ(client["incoming_voice_call"], false);
    }
}

} // namespace
} // namespace standin::testing
