// The stand-in's connection manager: simulated incoming clients, the operations' answers and the
// events they announce on the "cm" stream.
#include "cm_service.h"
#include "global_streams.h"
#include "standin_test_support.h"

#include <chrono>
#include <set>
#include <thread>

namespace standin::testing {
namespace {

class CmServiceTest : public ::testing::Test {
protected:
    // `sink` is declared below but is set by its initialiser before this body runs, so the stream
    // gets a live sink.
    CmServiceTest() { globalStreams().add("cm", sink); }

    // The operation answers with JSON text inside a JSON string, hence the second parse. Each call
    // asks the manager again, so a result kept in a variable does not follow later changes.
    Json clients() { return Json::parse(call("cm_get_clients_state").get<std::string>()); }

    // New for each test, as gtest builds a fixture per test, so the event counts below start from
    // zero.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(CmServiceTest, AnAddedClientIsCompletedKeptAndAnnounced) {
    // An array is no client record. The counts of one client and one event further down show that
    // this call left nothing behind.
    ASSERT_EQ(quorvane_standin_add_client("[1]"), -1);
    const int id = quorvane_standin_add_client(R"({"name": "Alice", "extra": 1})");
    ASSERT_EQ(clients().size(), 1u);
    const auto client = clients()[0];
    EXPECT_EQ(client["id"], id);
    EXPECT_EQ(client["name"], "Alice");
    EXPECT_EQ(client["authorized"], false);
    EXPECT_EQ(client["extra"], 1);
    // Pins the order as well as the number of fields: 22 with the caller's own "extra" among them,
    // and position 20, counted from zero, is the 21st.
    EXPECT_EQ(client.size(), 22u);
    EXPECT_EQ(std::next(client.begin(), 20).key(), "incoming_voice_call");
    ASSERT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(sink->events()[0]["name"], "add_connection");
    EXPECT_EQ(Json::parse(sink->events()[0]["client"].get<std::string>()), client);

    EXPECT_EQ(call("cm_get_clients_length"), 1);
    // The caller passes the count it knows. 1 is still right and gives null; 0 is out of date and
    // gives the present count as text.
    EXPECT_TRUE(call("cm_check_clients_length", {1}).is_null());
    EXPECT_EQ(call("cm_check_clients_length", {0}), "1");

    // The same id again replaces the record.
    EXPECT_EQ(
        quorvane_standin_add_client((R"({"authorized": true, "id": )" + std::to_string(id) + "}").c_str()),
        id);
    // Still one record, so the id in the text was used instead of a new one being given out.
    EXPECT_EQ(clients().size(), 1u);
    EXPECT_EQ(clients()[0]["authorized"], true);
}

TEST_F(CmServiceTest, ConnectionsEndAsTheConnectionManagerAsks) {
    const int a = quorvane_standin_add_client("{}");
    const int b = quorvane_standin_add_client("{}");
    const int c = quorvane_standin_add_client("{}");

    call("cm_switch_permission", {a, "keyboard", false});
    EXPECT_EQ(clients()[0]["keyboard"], false);
    // A name that is no permission is refused with an exception.
    EXPECT_THROW(call("cm_switch_permission", {a, "root", true}), CoreFailure);

    call("cm_login_res", {a, true});
    EXPECT_EQ(clients()[0]["authorized"], true);
    call("cm_login_res", {b, false}); // refused: the connection ends
    // With b gone the positions shift: from here index 0 is a and index 1 is c.
    EXPECT_EQ(clients().size(), 2u);

    // The second argument decides what becomes of the record. With 0 it stays in the list, marked
    // disconnected, and the event says close "false".
    EXPECT_EQ(quorvane_standin_remove_client(c, 0), 0);
    EXPECT_EQ(clients()[1]["disconnected"], true);
    call("cm_remove_disconnected_connection", {a}); // still connected: kept
    call("cm_remove_disconnected_connection", {c});
    EXPECT_EQ(clients().size(), 1u);
    call("cm_close_connection", {a});
    EXPECT_TRUE(clients().empty());
    // The client has already been closed, so there is nothing to remove and the answer is -1.
    EXPECT_EQ(quorvane_standin_remove_client(a, 1), -1);

    call("cm_handle_incoming_voice_call", {a, true}); // gone: nothing announced
    // In the order in which the connections ended: b refused, c dropped, a closed. Dropping the
    // disconnected c from the list adds no event, so c appears once, with "false".
    const std::vector<Json> removals{
        {{"name", "on_client_remove"}, {"id", std::to_string(b)}, {"close", "true"}},
        {{"name", "on_client_remove"}, {"id", std::to_string(c)}, {"close", "false"}},
        {{"name", "on_client_remove"}, {"id", std::to_string(a)}, {"close", "true"}},
    };
    auto events = sink->events();
    // An assertion that ends the test, because the lines below read the fourth event and erase the
    // first four.
    ASSERT_GE(events.size(), 4u);
    // The three arrivals, then the accepted client announced again, now authorised.
    EXPECT_EQ(events[3]["name"], "add_connection");
    EXPECT_EQ(Json::parse(events[3]["client"].get<std::string>())["authorized"], true);
    // What is left must equal `removals` exactly, so an unexpected event after the acceptance
    // fails the test too.
    events.erase(events.begin(), events.begin() + 4);
    EXPECT_EQ(events, removals);
}

TEST_F(CmServiceTest, VoiceCallAnswersAreAnnounced) {
    const int id = quorvane_standin_add_client(R"({"incoming_voice_call": true})");
    call("cm_handle_incoming_voice_call", {id, true});
    call("cm_close_voice_call", {id});
    const auto events = sink->events();
    EXPECT_EQ(sink->eventNames(),
              (std::vector<std::string>{"add_connection", "update_voice_call_state", "on_voice_call_started",
                                        "update_voice_call_state", "on_voice_call_closed"}));
    ASSERT_EQ(events.size(), 5u);
    // Event 1 follows the acceptance and event 3 the hang-up. The call no longer counts as
    // incoming in either, since accepting it has already answered it.
    for (const auto& [index, inCall] : std::vector<std::pair<int, bool>>{{1, true}, {3, false}}) {
        EXPECT_EQ(events[index]["name"], "update_voice_call_state");
        const auto client = Json::parse(events[index]["client"].get<std::string>());
        EXPECT_EQ(client["in_voice_call"], inCall);
        EXPECT_EQ(client["incoming_voice_call"], false);
    }
}

// Polls until `done` holds; the scenario's answers come from its own thread.
template <typename Done> bool eventually(Done done) {
    // Up to 1000 waits of 10 ms, so about ten seconds at most. The condition is tested before each
    // wait and once more at the end, so that a change during the last wait still counts.
    for (int i = 0; i < 1000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// The clients the events announced: added by "add_connection", dropped by close "true".
std::set<std::int64_t> announcedClients(const std::vector<Json>& events) {
    // Replays the events in order. A set is needed because an accepted client is announced a
    // second time under the same id. A removal with close "false" leaves the id in, as the manager
    // keeps that record. The id is a number in the client's record but text in the removal event.
    std::set<std::int64_t> ids;
    for (const auto& event : events) {
        if (event["name"] == "add_connection")
            ids.insert(Json::parse(event["client"].get<std::string>())["id"].get<std::int64_t>());
        else if (event["name"] == "on_client_remove" && event["close"] == "true")
            ids.erase(std::stoll(event["id"].get<std::string>()));
    }
    return ids;
}

TEST_F(CmServiceTest, ScenarioClientsAgreeWithTheEventsAtEveryStep) {
    int steps = 0;
    // Each call runs one step and gives 0; when no step is left it gives -1, which ends the loop.
    while (quorvane_standin_cm_scenario("step") == 0) {
        ++steps;
        SCOPED_TRACE(steps);
        const auto ids = announcedClients(sink->events());
        EXPECT_EQ(call("cm_get_clients_length"), ids.size());
        std::set<std::int64_t> listed;
        for (const auto& client : clients())
            listed.insert(client["id"].get<std::int64_t>());
        // Equal counts could hide a swapped client, so the ids themselves are compared as well.
        EXPECT_EQ(listed, ids);
        // Done inside the loop so that the later steps run with an accepted client, whose second
        // announcement must not upset the comparison above.
        if (steps == 1) {
            // The first client waits for the local user; accepting announces it authorised.
            const auto waiting = clients()[0];
            EXPECT_EQ(waiting["authorized"], false);
            call("cm_login_res", {waiting["id"], true});
            const auto again = sink->events().back();
            EXPECT_EQ(again["name"], "add_connection");
            EXPECT_EQ(Json::parse(again["client"].get<std::string>())["authorized"], true);
        }
    }
    EXPECT_EQ(steps, 10);
    // The eleventh call ended the loop; a further one shows that the scenario stays finished and
    // does not start over.
    EXPECT_EQ(quorvane_standin_cm_scenario("step"), -1);

    // A multiset, since the checks below are about how often each event came.
    std::multiset<std::string> names;
    for (const auto& event : sink->events())
        names.insert(event["name"].get<std::string>());
    for (const char* name :
         {"chat_server_mode", "show_elevation", "update_voice_call_state", "on_voice_call_incoming"})
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(names.count("cm_file_transfer_log"), 5u);
    EXPECT_EQ(names.count("on_client_remove"), 3u);

    // The clients that ended with close "false" stay, disconnected, until the user removes them.
    const auto left = clients();
    ASSERT_EQ(left.size(), 2u);
    // `left` is a copy, so removing clients from the manager does not disturb this loop.
    for (const auto& client : left) {
        EXPECT_EQ(client["disconnected"], true);
        call("cm_remove_disconnected_connection", {client["id"]});
    }
    EXPECT_EQ(call("cm_get_clients_length"), 0u);
}

TEST_F(CmServiceTest, ScenarioClientsAnswerChatElevationAndVoiceCalls) {
    // Set before cm_init, so that the scenario is switched on when the manager starts.
    quorvane_standin_set_flag("cm_scenario", "true");
    call("cm_init");
    quorvane_standin_cm_scenario("advance"); // the first step now, not after its wait
    // The step runs on the scenario's thread, so the client may appear a little after the call
    // returns.
    ASSERT_TRUE(eventually([this] { return clients().size() == 1; }));
    quorvane_standin_cm_scenario("stop"); // the rest step by step
    // Four more steps, five with the one already run; by then the first client's voice call is
    // ringing.
    for (int step = 1; step < 5; ++step)
        ASSERT_EQ(quorvane_standin_cm_scenario("step"), 0);
    const auto alice = clients()[0]["id"].get<int>();
    EXPECT_EQ(clients()[0]["incoming_voice_call"], true);

    call("cm_handle_incoming_voice_call", {alice, true});
    EXPECT_EQ(clients()[0]["in_voice_call"], true);
    EXPECT_EQ(sink->eventNames().back(), "on_voice_call_started");
    call("cm_close_voice_call", {alice});
    EXPECT_EQ(sink->eventNames().back(), "on_voice_call_closed");

    EXPECT_TRUE(call("cm_can_elevate").get<bool>());
    call("cm_elevate_portable", {alice});
    // The shell syntax is plain text to the chat and must come back unchanged in the answer.
    call("cm_send_chat", {alice, "hello $(touch /tmp/x)"});
    const auto before = sink->events().size();
    ASSERT_TRUE(eventually([this, before] { return sink->events().size() >= before + 2; }));
    bool answered = false;
    std::string elevationOffered;
    // The two answers are looked up by name, so their order does not matter. A later
    // show_elevation overwrites an earlier one, so the value checked is the latest.
    for (const auto& event : sink->events()) {
        if (event["name"] == "chat_server_mode" && event["text"] == "Thanks, I read: hello $(touch /tmp/x)")
            answered = event["id"] == std::to_string(alice);
        if (event["name"] == "show_elevation") elevationOffered = event["show"];
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(elevationOffered, "false"); // elevated: nothing left to offer
    EXPECT_FALSE(call("cm_can_elevate").get<bool>());

    // A refused client is gone at once.
    ASSERT_EQ(quorvane_standin_cm_scenario("step"), 0); // Bob's transfer log
    const int refused = quorvane_standin_add_client(R"({"name": "Mallory"})");
    call("cm_login_res", {refused, false});
    // No polling here: the removal must already be the last event when cm_login_res returns.
    EXPECT_EQ(sink->events().back(),
              (Json{{"name", "on_client_remove"}, {"id", std::to_string(refused)}, {"close", "true"}}));
}

TEST_F(CmServiceTest, ARemoteClickMovesBothClickTimes) {
    EXPECT_EQ(call("cm_get_click_time"), 0.0);
    EXPECT_EQ(call("main_get_mouse_time"), 0.0);
    // Milliseconds since the epoch as a double, to compare with the answers. Taken before the
    // click, so "not less than" holds even when both fall in the same millisecond.
    const auto before = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
    quorvane_standin_remote_click();
    EXPECT_GE(call("cm_get_click_time").get<double>(), before);
    EXPECT_GE(call("main_get_mouse_time").get<double>(), before);
}

} // namespace
} // namespace standin::testing
