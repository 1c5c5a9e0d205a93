#include "peers_store.h"
#include "standin_test_support.h"

#include <unistd.h>

using namespace standin;
using namespace standin::testing;

namespace {

TEST(Peers, ConfiguredRecentPeersLoadInTheListForm) {
    // The second peer leaves out username, alias and password, so the checks below also cover the
    // defaults.
    writeFile(standinHome() / "standin.json", R"({"recent_peers": [
        {"id": "123456789", "hostname": "lab-pc", "username": "ann", "platform": "Windows", "alias": "Lab", "has_password": true},
        {"id": "987654321", "hostname": "nas", "platform": "Linux"}]})");
    // Opened before the load call, so that the event has a stream to arrive on.
    auto main = startGlobalStream("main");
    call("main_load_recent_peers");
    const Json event = main->events().at(0);
    EXPECT_EQ(event["ids"], "123456789,987654321");
    // The event carries the list as a string of JSON, not as a nested array, so it needs a parse
    // of its own.
    const Json peers = Json::parse(event["peers"].get<std::string>());
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[0]["alias"], "Lab");
    EXPECT_EQ(peers[0]["hostname"], "lab-pc");
    // List entries give this flag as the text "false", not as a JSON boolean; a peer without the
    // option still has the field.
    EXPECT_EQ(peers[0]["forceAlwaysRelay"], "false");
    EXPECT_FALSE(peers[0].contains("password"));
    EXPECT_EQ(call("main_peer_has_password", {"123456789"}), true);
    call("main_forget_password", {"123456789"});
    EXPECT_EQ(call("main_peer_has_password", {"123456789"}), false);
    // Removing one peer must leave the other, which the next checks and the full record below rely
    // on.
    call("main_remove_peer", {"123456789"});
    EXPECT_EQ(call("main_peer_exists", {"123456789"}), false);
    EXPECT_EQ(call("main_peer_exists", {"987654321"}), true);
    // The record comes back as text and is compared as text, so key order and spacing count. The
    // username missing from the configuration appears as an empty string, and the port forwards as
    // an empty list.
    EXPECT_EQ(call("main_get_peer_sync", {"987654321"}),
              Json(Json{{"info", {{"username", ""}, {"hostname", "nas"}, {"platform", "Linux"}}},
                        {"port_forwards", Json::array()}}
                       .dump()));
}

TEST(Peers, FavouritesAndOptionsPersistInAFreshStore) {
    call("main_store_fav", {Json::array({"111", "222"})});
    call("main_set_peer_option", {"111", "alias", "Office"});
    // This option has to be readable through the calls, yet its plain text must not occur in the
    // home folder's files, which the search below checks.
    call("main_set_peer_option", {"111", "rdp_password", "rdp-SECRET-pw"});
    call("main_set_peer_frontend_option_sync", {"111", "wm_RemoteDesktop", "{\"width\":800}"});
    EXPECT_EQ(call("main_get_fav"), Json::array({"111", "222"}));
    EXPECT_EQ(call("main_get_peer_option_sync", {"111", "rdp_password"}), "rdp-SECRET-pw");
    EXPECT_EQ(call("main_get_peer_option", {"222", "alias"}), "");
    EXPECT_EQ(allHomeFiles().find("rdp-SECRET-pw"), std::string::npos);

    // A new store has none of the first one's memory, so these values must come from disk. It is
    // given the same secrets object as the running store.
    PeersStore fresh(standinHome(), stores().secrets);
    EXPECT_EQ(fresh.fav(), (std::vector<std::string>{"111", "222"}));
    EXPECT_EQ(fresh.option("111", "alias"), "Office");
    EXPECT_EQ(fresh.uiOption("111", "wm_RemoteDesktop"), "{\"width\":800}");
    // One element that is not a string makes the whole call fail.
    EXPECT_CORE_FAILURE(call("main_store_fav", {Json::array({"111", 5})}));
}

TEST(Peers, CachesAreKeptVerbatim) {
    // The two spaces before "n" and the number 1280.0 are there on purpose: parsing and writing
    // the text again would lose the spacing, so only a cache that keeps the string itself passes.
    const std::string cache =
        R"({"access_token":"tok-SECRET","ab_entries":[{"guid":"g","name":"My address book"}],  "n": 1280.0})";
    call("main_save_ab", {cache});
    // A second cache, written so that the end of the test can show that clearing "ab" leaves
    // "group" alone.
    call("main_save_group", {"{}"});
    EXPECT_EQ(call("main_load_ab"), cache);
    EXPECT_EQ(PeersStore(standinHome(), stores().secrets).loadCache("ab"), cache);
    EXPECT_EQ(allHomeFiles().find("tok-SECRET"), std::string::npos);
    call("main_clear_ab");
    EXPECT_EQ(call("main_load_ab"), "");
    EXPECT_EQ(call("main_load_group"), "{}");
}

TEST(Peers, DiscoveryAndRemoval) {
    // The third entry has no id, and the first event below lists only 555 and 666: such an entry
    // is dropped without failing the call.
    ASSERT_EQ(quorvane_standin_set_flag(
                  "lan_peers", R"([{"id": "555", "hostname": "printer-pc"}, {"id": "666"}, {"nothing": 1}])"),
              0);
    auto main = startGlobalStream("main");
    call("main_discover");
    call("main_remove_discovered", {"555"});
    call("main_load_lan_peers");
    const auto events = main->events();
    // Three calls give two events, one with the list before the removal and one with the list
    // after it.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["ids"], "555,666");
    EXPECT_EQ(events[1]["ids"], "666");
}

TEST(Peers, AddressBookSyncAndRelayIds) {
    ASSERT_EQ(quorvane_standin_set_flag("recent_peers", R"([{"id": "111"}, {"id": "222"}])"), 0);
    // An empty filter list means no filter, so both peers come back; a filter naming one id gives
    // that peer alone.
    EXPECT_EQ(Json::parse(call("main_load_recent_peers_for_ab", {"[]"}).get<std::string>()).size(), 2u);
    const Json one = Json::parse(call("main_load_recent_peers_for_ab", {R"(["222"])"}).get<std::string>());
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["id"], "222");
    // No match gives an empty string rather than the text of an empty list, so a caller cannot
    // parse the result unchecked.
    EXPECT_EQ(call("main_load_recent_peers_for_ab", {R"(["999"])"}), "");
    EXPECT_CORE_FAILURE(call("main_load_recent_peers_for_ab", {"{oops"}));
    EXPECT_EQ(call("main_handle_relay_id", {"123456789/r"}), "123456789");
    EXPECT_EQ(call("main_handle_relay_id", {"123456789"}), "123456789");
    // No session was opened here: the answer is the first of the configured recent peers.
    EXPECT_EQ(call("main_get_last_remote_id"), "111");
}

TEST(Peers, FilledListsCarryEachPeersOwnRecordAndOptions) {
    // Makes 3 recent, 2 favourite and 2 discovered peers. Recent ids start at 200000000 in steps
    // of 7 and discovered ones at 300000000 in steps of 11; the favourites are the first two
    // recent peers.
    peersStore().fill(3, 2, 2);
    // Both options go to the middle recent peer only, so a list that mixed up its entries would
    // show them at the wrong index.
    call("main_set_peer_option", {"200000007", "force-always-relay", "Y"});
    call("main_set_peer_option", {"200000007", "rdp_port", "3390"});
    auto main = startGlobalStream("main");
    call("main_load_recent_peers");
    call("main_load_fav_peers");
    call("main_load_lan_peers");
    const auto events = main->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["ids"], "200000000,200000007,200000014");
    EXPECT_EQ(events[1]["ids"], "200000000,200000007");
    EXPECT_EQ(events[2]["ids"], "300000000,300000011");
    for (const auto& event : events) {
        // One compact JSON list, as the whole list's own text would be.
        const std::string text = event["peers"];
        // Parsing and dumping again must change nothing, which fails if the text has extra spaces
        // or another key order than the library writes.
        EXPECT_EQ(Json::parse(text).dump(), text);
    }
    const Json recent = Json::parse(events[0]["peers"].get<std::string>());
    // The stored "Y" turns into the text "true" in the list form.
    EXPECT_EQ(recent[1]["forceAlwaysRelay"], "true");
    EXPECT_EQ(recent[1]["rdpPort"], "3390");
    EXPECT_EQ(recent[1]["tags"], Json::array({"work", "recent"}));
    EXPECT_EQ(recent[2]["alias"], "recent peer 2");
    EXPECT_EQ(recent[2]["hostname"], "build-box-2");
    EXPECT_EQ(recent[0]["forceAlwaysRelay"], "false");
    const Json lan = Json::parse(events[2]["peers"].get<std::string>());
    EXPECT_EQ(lan[1]["tags"], Json::array({"work", "lan"}));
    EXPECT_EQ(lan[1]["rdpPort"], "");

    peersStore().fill(0, 0, 0);
    call("main_load_recent_peers");
    // An empty list is sent as an empty string, not as "[]", and the event is still sent.
    EXPECT_EQ(main->events().back()["peers"], "");
    EXPECT_EQ(main->events().back()["ids"], "");
}

// The store keeps its peers' entries as text: the file must still be what the whole tree gives, a
// change made by another process must be read, and a failed write must change nothing.
TEST(Peers, TheFileIsTheTreesTextAndChangesElsewhereOrFailedOnesAreKeptAsOnDisk) {
    const auto file = standinHome() / "peers.json";
    peersStore().fill(3, 2, 2);
    peersStore().setOption("200000007", "rdp_port", "3390");
    peersStore().setUiOption("200000007", "view-style", "adaptive");
    peersStore().updatePortForwards("200000014", [](Json& rules) { rules.push_back(Json::array({22, "nas", 22})); });
    // Setting an option to the empty string removes it. It was this peer's only ordinary option,
    // which leaves the empty object looked for below.
    peersStore().setOption("200000007", "rdp_port", "");
    const std::string written = readFile(file);
    EXPECT_EQ(written, Json::parse(written).dump(2) + "\n");
    EXPECT_NE(written.find("\"200000007\": {}"), std::string::npos) << written; // an emptied entry stays

    Json elsewhere = Json::parse(written);
    // Indexing creates the missing "555" entry, so the edited file holds a peer that the running
    // store has never seen.
    elsewhere["options"]["555"]["alias"] = "Set elsewhere";
    elsewhere["records"].erase("200000000");
    writeFile(file, elsewhere.dump(2) + "\n");
    EXPECT_EQ(peersStore().option("555", "alias"), "Set elsewhere");
    EXPECT_FALSE(peersStore().exists("200000000"));

    // The temporary file cannot be created where a folder of its name stands.
    const auto blocker = std::filesystem::path(file) += ".tmp-" + std::to_string(::getpid());
    std::filesystem::create_directory(blocker);
    EXPECT_CORE_FAILURE(peersStore().setOption("555", "alias", "Lost"));
    EXPECT_EQ(peersStore().option("555", "alias"), "Set elsewhere");
    // The folder has to go first, or the next write would fail in the same way.
    std::filesystem::remove(blocker);
    peersStore().setOption("556", "alias", "Next");
    // The test's own copy gets the same change, so the comparison shows that the write kept the
    // foreign edits and carried nothing over from the failed one.
    elsewhere["options"]["556"]["alias"] = "Next";
    EXPECT_EQ(readFile(file), elsewhere.dump(2) + "\n");
}

TEST(Peers, CorruptPeersFileIsSetAside) {
    writeFile(standinHome() / "peers.json", "{\"recent\": [");
    // The first read meets the cut-off JSON and must answer with an empty list instead of failing.
    EXPECT_EQ(call("main_get_fav"), Json::array());
    bool keptAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(standinHome())) {
        // Only the prefix is compared, as the rest of the name is not fixed here.
        keptAside |= entry.path().filename().string().starts_with("peers.json.corrupt-");
    }
    EXPECT_TRUE(keptAside);
}

} // namespace
