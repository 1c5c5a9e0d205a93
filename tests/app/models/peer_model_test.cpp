// The peer record's JSON forms, and the peer lists fed by the stand-in core's events.
#include "models/peer_model.h"

#include "test_wait.h"

#include "await_task.h"
#include "common/zelqs/peer_payload.h"
#include "engine.h"
#include "models/model.h"
#include "qv_log.h"
#include "standin_control.h"
#include "standin_window.h"
#include "window_context.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// The notice may already have come while a call to the core was awaited.
bool notified(QSignalSpy& spy, int count = 1) {
    // QSignalSpy::wait waits for a further signal and would time out on one that has already come.
    // This looks at the count first.
    return QTest::qWaitFor([&spy, count] { return spy.count() >= count; }, kTestWaitMs);
}

// ---- the record ----

struct ReadCase {
    const char* name;
    Json input;
    std::function<void(const Peer&)> check; // none: the read must fail with a type error
};

TEST(PeerRecordTest, ReadsEachFieldWithItsDefaultsAndRefusesWrongKinds) {
    // The relay flag is a text in the record and only the exact "true" sets it; "True", "1" and
    // even a boolean true read as false without an error. A note of the wrong kind is dropped just
    // as quietly, while an id, a hash, tags or same_server of the wrong kind make the whole read
    // fail.
    const std::vector<ReadCase> cases = {
        {"empty object takes every default", Json::object(),
         [](const Peer& p) {
             EXPECT_EQ(p.id, u""_qs);
             EXPECT_EQ(p.tags, Json::array());
             EXPECT_FALSE(p.forceAlwaysRelay);
             EXPECT_FALSE(p.online);
             EXPECT_EQ(p.note(), u""_qs);
             // Unset is a state of its own and differs from a stored false.
             EXPECT_FALSE(p.sameServer.has_value());
         }},
        {"nulls take defaults", Json{{"id", nullptr}, {"tags", nullptr}, {"same_server", nullptr}},
         [](const Peer& p) {
             EXPECT_EQ(p.id, u""_qs);
             EXPECT_EQ(p.tags, Json::array());
             EXPECT_FALSE(p.sameServer.has_value());
         }},
        {"relay text true", Json{{"forceAlwaysRelay", "true"}},
         [](const Peer& p) { EXPECT_TRUE(p.forceAlwaysRelay); }},
        {"relay text True", Json{{"forceAlwaysRelay", "True"}},
         [](const Peer& p) { EXPECT_FALSE(p.forceAlwaysRelay); }},
        {"relay text 1", Json{{"forceAlwaysRelay", "1"}},
         [](const Peer& p) { EXPECT_FALSE(p.forceAlwaysRelay); }},
        {"relay boolean true", Json{{"forceAlwaysRelay", true}},
         [](const Peer& p) { EXPECT_FALSE(p.forceAlwaysRelay); }},
        {"numeric note", Json{{"note", 42}}, [](const Peer& p) { EXPECT_EQ(p.note(), u""_qs); }},
        {"text note", Json{{"note", "rack 3"}}, [](const Peer& p) { EXPECT_EQ(p.note(), u"rack 3"_qs); }},
        {"same server false", Json{{"same_server", false}},
         [](const Peer& p) { EXPECT_EQ(p.sameServer, std::optional<bool>(false)); }},
        {"untyped tag elements kept", Json{{"tags", Json{"a", 1}}},
         [](const Peer& p) {
             // The extra parentheses keep the macro from taking the comma inside the braces as one
             // between its arguments.
             EXPECT_EQ(p.tags, (Json{"a", 1}));
         }},
        {"online is never read", Json{{"online", true}}, [](const Peer& p) { EXPECT_FALSE(p.online); }},
        {"numeric id", Json{{"id", 123}}, {}},
        {"numeric hash", Json{{"hash", 1}}, {}},
        {"tags not a list", Json{{"tags", "a,b"}}, {}},
        {"same server as text", Json{{"same_server", "true"}}, {}},
        {"not an object", Json::array(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty std::function tests as false, which marks the cases that must throw.
        if (c.check) {
            c.check(Peer::fromJson(c.input));
        } else {
            EXPECT_THROW(Peer::fromJson(c.input), zelqs::RecordTypeError);
        }
    }
}

// Each field gets a value that differs from its default, so a field lost on the way through JSON
// shows up in a comparison.
Peer fullPeer() {
    Peer peer;
    peer.id = u"123456789"_qs;
    peer.setHash(u"h4sh"_qs);
    peer.setPassword(u"pw"_qs);
    peer.username = u"ann"_qs;
    peer.hostname = u"desk"_qs;
    peer.platform = u"Linux"_qs;
    peer.alias = u"Office"_qs;
    peer.tags = Json{"work", "home"};
    peer.forceAlwaysRelay = true;
    peer.setRdpPort(u"3389"_qs);
    peer.setRdpUsername(u"admin"_qs);
    peer.setLoginName(u"ann@corp"_qs);
    peer.setDeviceGroupName(u"Lab"_qs);
    peer.setNote(u"note"_qs);
    peer.sameServer = true;
    peer.online = true;
    return peer;
}

TEST(PeerRecordTest, JsonFormsRoundTripWithTheirKeysInOrder) {
    const Peer peer = fullPeer();
    const Json json = peer.toJson();
    // ordered_json keeps the order in which keys were written, so the sequence itself can be
    // compared. The default nlohmann type would sort them.
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    const std::vector<std::string> expected = {"id",
                                               "hash",
                                               "password",
                                               "username",
                                               "hostname",
                                               "platform",
                                               "alias",
                                               "tags",
                                               "forceAlwaysRelay",
                                               "rdpPort",
                                               "rdpUsername",
                                               "loginName",
                                               "device_group_name",
                                               "note",
                                               "same_server"};
    EXPECT_EQ(keys, expected);
    // The relay flag is written as text, matching what the reader accepts, but same_server as a
    // real boolean.
    EXPECT_EQ(json["forceAlwaysRelay"], "true");
    EXPECT_EQ(json["same_server"], true);

    // Everything but the online flag survives the round trip.
    const Peer read = Peer::fromJson(json);
    EXPECT_FALSE(read.online);
    // Comparing the two JSON forms covers all written fields at once.
    EXPECT_EQ(read.toJson(), json);

    // A peer left at its defaults writes "false" for the relay flag and null for the unset
    // same_server, and both read back to the same form.
    Peer plain;
    EXPECT_EQ(plain.toJson()["forceAlwaysRelay"], "false");
    EXPECT_TRUE(plain.toJson()["same_server"].is_null());
    EXPECT_EQ(Peer::fromJson(plain.toJson()).toJson(), plain.toJson());

    // The hash goes into this form only when asked for, and then as the last key after the others.
    EXPECT_FALSE(peer.toCustomJson(false).contains("hash"));
    const Json custom = peer.toCustomJson(true);
    EXPECT_EQ(custom.items().begin().key(), "id");
    EXPECT_EQ((--custom.end()).key(), "hash");
    EXPECT_EQ(Peer::fromJson(custom).alias, u"Office"_qs);

    // The group cache form keeps the login name and the device group but leaves the hash out, so
    // it reads back empty.
    const Peer cached = Peer::fromJson(peer.toGroupCacheJson());
    EXPECT_EQ(cached.loginName(), u"ann@corp"_qs);
    EXPECT_EQ(cached.deviceGroupName(), u"Lab"_qs);
    EXPECT_EQ(cached.hash(), u""_qs);
}

// The fields most peers leave empty are kept apart from the others; they must read and write as
// the others do, alone or together, and a copy must not share them.
TEST(PeerRecordTest, RarelySetFieldsReadWriteAndCopyAsTheOtherFieldsDo) {
    // Getter and setter are held as member pointers, so one loop can put each field through the
    // same steps.
    struct Field {
        const char* key;
        const QString& (Peer::*get)() const;
        void (Peer::*set)(QString);
    };
    const Field fields[] = {{"hash", &Peer::hash, &Peer::setHash},
                            {"password", &Peer::password, &Peer::setPassword},
                            {"rdpPort", &Peer::rdpPort, &Peer::setRdpPort},
                            {"rdpUsername", &Peer::rdpUsername, &Peer::setRdpUsername},
                            {"loginName", &Peer::loginName, &Peer::setLoginName},
                            {"device_group_name", &Peer::deviceGroupName, &Peer::setDeviceGroupName},
                            {"note", &Peer::note, &Peer::setNote}};
    const Peer plain;
    // Each field is set alone on a fresh peer, which shows whether one of them disturbs another or
    // gets lost when the rest are empty.
    for (const auto& field : fields) {
        SCOPED_TRACE(field.key);
        Peer peer;
        peer.id = u"42"_qs;
        (peer.*field.set)(u"v"_qs);
        const Json json = peer.toJson();
        // All seven keys must be written even when six of them are empty. Comparing the key
        // pointers is enough here, since both come from the same table.
        for (const auto& other : fields)
            EXPECT_EQ(json[other.key], other.key == field.key ? "v" : "") << other.key;
        const Peer read = Peer::fromJson(json);
        EXPECT_EQ((read.*field.get)(), u"v"_qs);
        EXPECT_EQ(read.toJson(), json);
        // Comparing with a std::string compares the characters and not the addresses.
        const bool isHash = field.key == std::string("hash");
        // The custom form has its hash key in any case when asked for it, empty unless the hash is
        // the field being set.
        EXPECT_EQ(peer.toCustomJson(true)["hash"], isHash ? "v" : "");
        EXPECT_EQ(Peer::fromJson(peer.toCustomJson(true)).hash(), isHash ? u"v"_qs : QString());

        // Changing the copy must leave the original at "v". If the two shared the separately kept
        // fields, the original would read "w" as well.
        auto copy = Peer::copy(peer);
        ((*copy).*field.set)(u"w"_qs);
        EXPECT_EQ((peer.*field.get)(), u"v"_qs);
        // Assignment is checked as well as copying, because the fields kept apart have to come
        // along in both.
        Peer assigned;
        assigned = *copy;
        EXPECT_EQ((assigned.*field.get)(), u"w"_qs);
        (peer.*field.set)(QString());
        // After clearing, the peer has to write the same JSON as one that never had the field,
        // with just the id differing.
        Json cleared = plain.toJson();
        cleared["id"] = "42";
        EXPECT_EQ(peer.toJson(), cleared);
    }
    // All of them at once, and a peer with none of them, through every form.
    const Peer full = fullPeer();
    const Peer readFull = Peer::fromJson(full.toJson());
    for (const auto& field : fields)
        EXPECT_EQ((readFull.*field.get)(), (full.*field.get)()) << field.key;
    EXPECT_EQ(Peer::fromJson(full.toCustomJson(true)).hash(), u"h4sh"_qs);
    // This form does not hold all fields, so it is compared with itself after a round trip and not
    // with the full peer.
    EXPECT_EQ(Peer::fromJson(full.toGroupCacheJson()).toGroupCacheJson(), full.toGroupCacheJson());
    // Reading a field that was never set gives an empty text.
    for (const auto& field : fields)
        EXPECT_EQ((plain.*field.get)(), QString()) << field.key;
    EXPECT_EQ(Peer::fromJson(plain.toCustomJson(true)).toCustomJson(true), plain.toCustomJson(true));
}

TEST(PeerRecordTest, CopyKeepsOnlineAndOwnsItsTagsAndGetIdPrefersAlias) {
    Peer peer = fullPeer();
    auto copy = Peer::copy(peer);
    EXPECT_TRUE(copy->online);
    // Tags are a JSON array inside the record. The original must keep its two when the copy gets a
    // third.
    copy->tags.push_back("extra");
    EXPECT_EQ(peer.tags.size(), 2u);
    // The alias is what the user sees when there is one. Once it is cleared, the plain id takes
    // its place.
    EXPECT_EQ(peer.getId(), u"Office"_qs);
    peer.alias.clear();
    EXPECT_EQ(peer.getId(), u"123456789"_qs);
}

TEST(PeerSearchTest, TextInAnyNameAndTheNoteOnlyWhereNotesAreSearched) {
    const PeerSearchFields peer{u"123456789"_qs, u"Office-PC"_qs, u"Alice"_qs, u"Front Desk"_qs,
                                u"Printer room"_qs};
    struct Case {
        const char* text;
        bool searchNote;
        bool matches;
    };
    // Empty text matches everybody. Matching ignores case and takes any part of a field, so "3456"
    // is found inside the id. "printer" occurs in the note alone and so matches only when notes
    // are searched.
    const Case cases[] = {
        {"", false, true},        {"3456", false, true},     {"office", false, true}, {"alice", false, true},
        {"front d", false, true}, {"printer", false, false}, {"printer", true, true}, {"bob", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchPeer(QString::fromLatin1(c.text), peer, c.searchNote), c.matches) << c.text;
}

TEST(PeerRecordTest, ReadsTheAccountDeviceForm) {
    // Two user names meet here: user_name at the top becomes the login name, the username within
    // info the peer's own. Of "Windows / 11" only the part before the slash is kept as the
    // platform.
    const auto payload = PeerPayload::fromJson(
        Json{{"id", "42"},
             {"user_name", "bob"},
             {"device_group_name", "Ops"},
             {"note", "n"},
             {"info", {{"username", "u"}, {"os", "Windows / 11"}, {"device_name", "pc"}}}});
    const Peer peer = Peer::fromJson(payload.toPeerJson());
    EXPECT_EQ(peer.id, u"42"_qs);
    EXPECT_EQ(peer.username, u"u"_qs);
    EXPECT_EQ(peer.hostname, u"pc"_qs);
    EXPECT_EQ(peer.platform, u"Windows"_qs);
    EXPECT_EQ(peer.deviceGroupName(), u"Ops"_qs);
    EXPECT_EQ(peer.note(), u"n"_qs);
    EXPECT_EQ(peer.loginName(), u"bob"_qs);
}

// ---- the lists, through the stand-in ----

class PeersTest : public ::testing::Test {
protected:
    // The core has to be set up for the context before the session object is built on it.
    PeersTest() : context(new WindowContext(&engine)) {
        initStandinCore(context);
        ffi = std::make_unique<FFI>(context);
    }

    static Json peerJson(const char* id) { return Json{{"id", id}, {"username", "u"}}; }
    static std::string peersText(std::initializer_list<const char*> ids) {
        Json list = Json::array();
        for (const char* id : ids)
            list.push_back(peerJson(id));
        return list.dump();
    }

    // Sends a global event through the core and waits until `list` notifies.
    void load(Peers& list, const Json& event) {
        // The spy is made before the event is sent, so the notice cannot slip by between the two.
        QSignalSpy spy(&list, &Peers::changed);
        standin.injectEvent("main", event);
        ASSERT_TRUE(spy.wait(kTestWaitMs)) << event.dump();
    }
    // Leaving "ids" out and sending it empty are different events, which is why it is optional
    // here.
    void loadRecent(const std::string& text, std::optional<std::string> ids = {}) {
        Json event{{"name", "load_recent_peers"}, {"peers", text}};
        if (ids) event["ids"] = *ids;
        load(ffi->recentPeersModel(), event);
    }
    // Waits until every event sent before has been handled: a later one has arrived.
    void settle() { load(ffi->lanPeersModel(), Json{{"name", "load_lan_peers"}, {"peers", ""}}); }

    // A plus sign marks a peer that is online, so one comparison checks order and flags together:
    // "111+" is online, "222" is not.
    static QStringList idsOf(const Peers& list) {
        QStringList ids;
        for (const auto& peer : list.peers())
            ids << peer->id + (peer->online ? u"+"_qs : u""_qs);
        return ids;
    }

    Engine engine{{}};
    WindowContext* context;
    StandinControl standin;
    std::unique_ptr<FFI> ffi;
};

TEST_F(PeersTest, ListsFillFromTheCoresLoads) {
    EXPECT_TRUE(ffi->recentPeersModel().peers().isEmpty());
    EXPECT_EQ(ffi->recentPeersModel().event(), UpdateEvent::load);

    loadRecent(peersText({"111", "222"}), "111,222");
    EXPECT_EQ(idsOf(ffi->recentPeersModel()), (QStringList{u"111"_qs, u"222"_qs}));
    EXPECT_EQ(ffi->recentPeersModel().ids(), (QStringList{u"111"_qs, u"222"_qs}));
    EXPECT_EQ(ffi->recentPeersModel().peers()[0]->username, u"u"_qs);

    // Without "ids" the list of ids is empty; "" is one empty id.
    loadRecent(peersText({"333"}));
    EXPECT_TRUE(ffi->recentPeersModel().ids().isEmpty());
    loadRecent(peersText({"333"}), "");
    EXPECT_EQ(ffi->recentPeersModel().ids(), QStringList{QString()});

    // The core's own discovery fills the discovered list.
    standin.setFlag("lan_peers", Json::array({Json{{"id", "777"}, {"hostname", "lan-box"}}}));
    // The answer may come while mainDiscover is still being awaited, so the spy has to exist
    // before the call.
    QSignalSpy lan(&ffi->lanPeersModel(), &Peers::changed);
    awaitTask(context->platformFFI().bind().mainDiscover());
    ASSERT_TRUE(notified(lan));
    ASSERT_EQ(ffi->lanPeersModel().peers().size(), 1);
    EXPECT_EQ(ffi->lanPeersModel().peers()[0]->hostname, u"lan-box"_qs);
}

TEST_F(PeersTest, OnlineStatesFollowTheCoresAnswerAndSurviveReloads) {
    // The id 111 is listed twice on purpose: an online answer has to reach both records and not
    // just the first one found.
    loadRecent(peersText({"111", "222", "111"}));
    load(ffi->favoritePeersModel(), Json{{"name", "load_fav_peers"}, {"peers", peersText({"222"})}});
    load(ffi->lanPeersModel(), Json{{"name", "load_lan_peers"}, {"peers", peersText({"999"})}});

    // Made after the loads, so the counts start at zero and cover online notices only.
    QSignalSpy recent(&ffi->recentPeersModel(), &Peers::changed);
    QSignalSpy fav(&ffi->favoritePeersModel(), &Peers::changed);
    QSignalSpy lan(&ffi->lanPeersModel(), &Peers::changed);
    standin.setFlag("online_peers", Json{"111", "222"});
    awaitTask(context->platformFFI().bind().queryOnlines({u"111"_qs, u"222"_qs, u"999"_qs}));
    ASSERT_TRUE(notified(recent));
    EXPECT_EQ(idsOf(ffi->recentPeersModel()), (QStringList{u"111+"_qs, u"222+"_qs, u"111+"_qs}));
    EXPECT_EQ(ffi->recentPeersModel().event(), UpdateEvent::online);
    EXPECT_EQ(idsOf(ffi->favoritePeersModel()), QStringList{u"222+"_qs});
    EXPECT_EQ(fav.count(), 1);

    // Nothing changed: nobody is told, also not the list whose peer stayed offline.
    standin.injectEvent("main",
                        Json{{"name", "callback_query_onlines"}, {"onlines", "111,222"}, {"offlines", ""}});
    settle();
    EXPECT_EQ(recent.count(), 1);
    EXPECT_EQ(fav.count(), 1);
    // The query did not touch this list, since its only peer stayed offline. The one notice comes
    // from settle(), which loads an empty list here.
    EXPECT_EQ(lan.count(), 1); // only the settling load

    // A reload keeps a known peer's flag; a new peer starts offline.
    loadRecent(peersText({"222", "444"}));
    // Peer 222 keeps its flag through the reload and 111 is gone, while 444 is new and has no
    // earlier flag to take over.
    EXPECT_EQ(idsOf(ffi->recentPeersModel()), (QStringList{u"222+"_qs, u"444"_qs}));
    EXPECT_EQ(ffi->recentPeersModel().event(), UpdateEvent::load);

    // An offline answer clears the flag in each list that holds the peer, the favourites included,
    // although only the recent list is waited for.
    load(ffi->recentPeersModel(),
         Json{{"name", "callback_query_onlines"}, {"onlines", ""}, {"offlines", "222"}});
    EXPECT_EQ(idsOf(ffi->recentPeersModel()), (QStringList{u"222"_qs, u"444"_qs}));
    EXPECT_EQ(idsOf(ffi->favoritePeersModel()), QStringList{u"222"_qs});

    // Repeated ids whose records disagree: after a reload the later record's flag wins.
    for (const bool laterOnline : {true, false}) {
        loadRecent(peersText({"555", "555"}));
        // Set directly, because an event would give both records of the id the same flag. With
        // laterOnline true the two hold false and true, and the single reloaded record must be
        // online.
        ffi->recentPeersModel().peers()[0]->online = !laterOnline;
        ffi->recentPeersModel().peers()[1]->online = laterOnline;
        loadRecent(peersText({"555"}));
        EXPECT_EQ(ffi->recentPeersModel().peers()[0]->online, laterOnline);
    }
}

TEST_F(PeersTest, EmptyAndBadPeersTextsEmptyTheListWithALogLine) {
    // A null log means that the text is a legitimate empty list and no particular message is
    // expected.
    struct BadCase {
        const char* name;
        std::string text;
        const char* log;
    };
    // One bad element empties the whole list: in the last case the peer "1" is valid but is
    // dropped together with the numeric id 2.
    const std::vector<BadCase> cases = {
        {"empty text", "", nullptr},
        {"empty array", "[]", nullptr},
        {"broken JSON", "[{\"id\":\"1\", \"password\":\"hunter2", "peers(): invalid JSON"},
        {"not a list", "{\"id\":\"1\"}", "peers(): not a list"},
        {"element not an object", "[\"1\"]", "peers(): a peer must be an object"},
        {"field of the wrong kind", "[{\"id\":\"1\"},{\"id\":2}]", "peers(): \"id\" must be a text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from one online peer, so there is both a record and a flag to lose.
        loadRecent(peersText({"111"}));
        load(ffi->recentPeersModel(),
             Json{{"name", "callback_query_onlines"}, {"onlines", "111"}, {"offlines", ""}});
        QvLogCapture log;
        loadRecent(c.text);
        EXPECT_TRUE(ffi->recentPeersModel().peers().isEmpty());
        EXPECT_EQ(ffi->recentPeersModel().event(), UpdateEvent::load);
        if (c.log) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.log))) << log.text().toStdString();
        }
        // The broken text contains a password. The log line must name the problem without quoting
        // the text.
        EXPECT_FALSE(log.contains(u"hunter2"_qs));
        // The dropped peer's flag is gone with it.
        loadRecent(peersText({"111"}));
        // Without the plus sign: the peer comes back offline, since its flag was not carried
        // across the empty list.
        EXPECT_EQ(idsOf(ffi->recentPeersModel()), QStringList{u"111"_qs});
    }
}

TEST_F(PeersTest, ALoadWithoutPeersTextLeavesTheListAsItWas) {
    loadRecent(peersText({"111"}), "111");
    QSignalSpy recent(&ffi->recentPeersModel(), &Peers::changed);
    QvLogCapture log;
    // The first event has no peers text and the second has a number in its place. Neither may
    // clear the list, and the new ids "9" must not be taken either, or ids and peers would no
    // longer belong together.
    standin.injectEvent("main", Json{{"name", "load_recent_peers"}, {"ids", "9"}});
    standin.injectEvent("main", Json{{"name", "load_recent_peers"}, {"peers", 5}});
    // There is no notice to wait for, so a later load of another list proves that both events have
    // been handled.
    settle();
    EXPECT_EQ(recent.count(), 0);
    EXPECT_EQ(idsOf(ffi->recentPeersModel()), QStringList{u"111"_qs});
    EXPECT_EQ(ffi->recentPeersModel().ids(), QStringList{u"111"_qs});
    EXPECT_TRUE(log.contains(u"json.decode fail(): "_qs)) << log.text().toStdString();
}

TEST_F(PeersTest, OnlyTheFirstSessionObjectsListsReceiveEvents) {
    // Built on the same context while ffi exists, so its lists come second for the same event
    // names.
    FFI later(context);
    loadRecent(peersText({"111"}));
    // Gives an event that went astray to the later object time to show up before its list is
    // checked.
    settle();
    EXPECT_EQ(ffi->recentPeersModel().peers().size(), 1);
    EXPECT_TRUE(later.recentPeersModel().peers().isEmpty());
}

TEST_F(PeersTest, AnOwnedListIsTheOwnersListObject) {
    // The getter captures this variable by reference. Pointing it at another list later is
    // therefore seen by the Peers object without telling it.
    auto owned = std::make_shared<PeerList>();
    Peers group(u"load_group_peers"_qs, u"group peer"_qs, context, [&owned] { return owned; });
    EXPECT_EQ(&group.peers(), owned.get());

    // The owner refills its list in place and raises the event itself; the list may be empty.
    QSignalSpy spy(&group, &Peers::changed);
    // The event goes straight to the handlers and not through the core. It carries no peers text,
    // which is fine for an owned list: the load only announces what the owner has already put
    // there.
    EXPECT_TRUE(awaitTask(context->platformFFI().tryHandle(Json{{"name", "load_group_peers"}})));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(&group.peers(), owned.get());
    EXPECT_TRUE(group.peers().isEmpty());

    // Added without a load event. The online answer still finds the peer, because the model looks
    // at the owner's list itself and keeps no copy.
    owned->append(std::make_shared<Peer>(Peer::fromJson(Json{{"id", "g1"}})));
    awaitTask(context->platformFFI().tryHandle(
        Json{{"name", "callback_query_onlines"}, {"onlines", "g1"}, {"offlines", ""}}));
    EXPECT_TRUE(owned->at(0)->online); // the owner sees the flag
    EXPECT_EQ(group.event(), UpdateEvent::online);

    // The owner switches to another list object: flags carry over by id.
    auto other =
        std::make_shared<PeerList>(PeerList{std::make_shared<Peer>(Peer::fromJson(Json{{"id", "g1"}}))});
    // The new list holds a fresh, offline record of g1. On the next load it takes over the flag
    // remembered from the old list, so switching lists does not make a peer look offline.
    owned = other;
    awaitTask(context->platformFFI().tryHandle(Json{{"name", "load_group_peers"}}));
    EXPECT_EQ(&group.peers(), other.get());
    EXPECT_TRUE(other->at(0)->online);
}

} // namespace
