/*
 * Checks which open event streams a message reaches, and in what form. Each test opens five
 * streams whose sinks record what they are sent, triggers events by direct injection or through
 * call(), and then reads the sinks. Streams are matched by their full name, so "remote,3" and
 * "remote,4" are separate receivers. The sinks are read right after the calls without waiting, so
 * delivery must be finished when a call returns.
 */
#include "global_streams.h"
#include "standin_test_support.h"
#include "test_control.h"

using namespace standin;
using namespace standin::testing;

namespace {

// Constructing one opens all five streams. Two of them are remote windows, so that exact matching
// can be told from sending to every remote window.
struct Windows {
    std::shared_ptr<RecordingSink> main = startGlobalStream("main");
    std::shared_ptr<RecordingSink> cm = startGlobalStream("cm");
    std::shared_ptr<RecordingSink> remote3 = startGlobalStream("remote,3");
    std::shared_ptr<RecordingSink> remote4 = startGlobalStream("remote,4");
    std::shared_ptr<RecordingSink> fileTransfer = startGlobalStream("file transfer");
};

TEST(GlobalStreams, InjectedEventReachesOnlyItsExactApplicationType) {
    Windows windows;
    // The result is the number of streams reached: 1 here, 0 for a name nobody opened, and -1 when
    // the text is null.
    EXPECT_EQ(quorvane_standin_inject_event("remote,3", R"({"name": "toast", "text": "hello"})"), 1);
    ASSERT_EQ(windows.remote3->events().size(), 1u);
    EXPECT_EQ(windows.remote3->events()[0], Json({{"name", "toast"}, {"text", "hello"}}));
    for (const auto& other : {windows.main, windows.cm, windows.remote4, windows.fileTransfer}) {
        EXPECT_TRUE(other->events().empty());
    }
    EXPECT_EQ(quorvane_standin_inject_event("remote", R"({"name": "x"})"), 0); // no prefix matching
    EXPECT_EQ(quorvane_standin_inject_event("main", nullptr), -1);
}

TEST(GlobalStreams, InjectedTextReachesTheWindowAsItIs) {
    Windows windows;
    // The third text has unusual spacing, which would be lost if the text were parsed and written
    // out again on its way.
    for (const auto* text : {"not json", "[1]", R"({ "name" : "x" })"})
        EXPECT_EQ(quorvane_standin_inject_event("main", text), 1);
    // What the window's stream got, before any reading.
    EXPECT_EQ(windows.main->texts(), (std::vector<std::string>{"not json", "[1]", R"({ "name" : "x" })"}));
}

TEST(GlobalStreams, ThemeAndLanguageReachEveryWindowButTheMainOne) {
    Windows windows;
    call("main_change_theme", {"dark"});
    call("main_change_language", {"fr"});
    EXPECT_TRUE(windows.main->events().empty());
    for (const auto& other : {windows.cm, windows.remote3, windows.remote4, windows.fileTransfer}) {
        const auto events = other->events();
        ASSERT_EQ(events.size(), 2u);
        // The "dark" field holds the theme text passed to the call, not a boolean.
        EXPECT_EQ(events[0], Json({{"name", "theme"}, {"dark", "dark"}}));
        EXPECT_EQ(events[1].value("name", ""), "language");
        EXPECT_EQ(events[1].value("lang", ""), "fr");
    }
}

TEST(GlobalStreams, ClosedStreamsAreSkipped) {
    Windows windows;
    windows.cm->close();
    call("main_change_theme", {"light"});
    EXPECT_TRUE(windows.cm->events().empty());
    EXPECT_EQ(windows.remote3->events().size(), 1u);
    // Five streams were opened and one closed, so four count as open. The number is exact only if
    // no stream from another test is still open.
    EXPECT_EQ(globalStreams().openCount(), 4u);
}

TEST(GlobalStreams, PeerLoadsAndQueriesAnswerWithTheirEvents) {
    Windows windows;
    // This flag decides which ids count as online, so the query below splits its two ids into one
    // online and one offline.
    ASSERT_EQ(quorvane_standin_set_flag("online_peers", R"(["111222333"])"), 0);
    call("main_load_recent_peers");
    call("main_load_fav_peers");
    call("main_load_lan_peers");
    call("query_onlines", {Json::array({"111222333", "444555666"})});
    call("main_get_software_update_url");
    EXPECT_EQ(windows.main->eventNames(),
              (std::vector<std::string>{"load_recent_peers", "load_fav_peers", "load_lan_peers",
                                        "callback_query_onlines", "check_software_update_finish"}));
    // Index 3 is the query's answer, because events arrive in the order of the calls that caused
    // them.
    const auto onlines = windows.main->events()[3];
    EXPECT_EQ(onlines.value("onlines", ""), "111222333");
    EXPECT_EQ(onlines.value("offlines", ""), "444555666");
    // The "?" fallback tells a missing field from one that is present but empty.
    EXPECT_EQ(windows.main->events()[0].value("peers", "?"), ""); // no peers yet: the empty text
    EXPECT_TRUE(windows.cm->events().empty());
}

} // namespace
