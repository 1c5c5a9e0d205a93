/*
 * Covers the two parts behind a list of peers: matchPeers, which filters and orders the peers by
 * the fields of a PeerMatch, and OnlinePoller, which decides when the ids on screen are asked for.
 * The first is compared by ids on a fixed list of four peers. The poller gets the time as an
 * argument and hands its ids to a callback, so the fixture advances a counter instead of waiting
 * and collects the queries in a list.
 */
#include "models/peers_view_model.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<Peer> peer(const QString& id, const QString& alias, const QString& host, const QString& user,
                           bool online) {
    auto p = std::make_shared<Peer>();
    p->id = id;
    p->alias = alias;
    p->hostname = host;
    p->username = user;
    p->online = online;
    return p;
}

QStringList ids(const PeerList& peers) {
    QStringList out;
    for (const auto& p : peers)
        out << p->id;
    return out;
}

// Each sort yields a different sequence here, and none equals the input order 300, 100, 200, 150,
// so sorting by the wrong field shows up.
PeerList sample() {
    return {peer(u"300"_qs, {}, u"Zeta"_qs, u"bob"_qs, false), peer(u"100"_qs, u"b-alias"_qs, u"alpha"_qs, u"Carol"_qs, true),
            peer(u"200"_qs, {}, u"beta"_qs, u"alice"_qs, true), peer(u"150"_qs, u"a-alias"_qs, u"Gamma"_qs, {}, false)};
}

TEST(MatchPeersTest, SortsSearchesAndKeepsTheRecentOrder) {
    struct Row {
        const char* name;
        QString sort, search;
        bool keepOrder;
        QStringList expected;
    };
    // For the remote id the keys are 200, 300, a-alias and b-alias, so the plain ids come before
    // the aliases. The missing user name of 150 sorts first. Status keeps the input order inside
    // each group: 100 before 200, then 300 before 150.
    const QList<Row> rows{
        {"remote id: alias else id", u"Remote ID"_qs, {}, false, {u"200"_qs, u"300"_qs, u"150"_qs, u"100"_qs}},
        {"host, case folded", u"Remote Host"_qs, {}, false, {u"100"_qs, u"200"_qs, u"150"_qs, u"300"_qs}},
        {"user, case folded", u"Username"_qs, {}, false, {u"150"_qs, u"200"_qs, u"300"_qs, u"100"_qs}},
        {"status: online first", u"Status"_qs, {}, false, {u"100"_qs, u"200"_qs, u"300"_qs, u"150"_qs}},
        {"unknown sort is remote id", u"bogus"_qs, {}, false, {u"200"_qs, u"300"_qs, u"150"_qs, u"100"_qs}},
        {"recent keeps its order", u"Remote Host"_qs, {}, true, {u"300"_qs, u"100"_qs, u"200"_qs, u"150"_qs}},
        {"blank search shows all", u"Status"_qs, u"   "_qs, true, {u"300"_qs, u"100"_qs, u"200"_qs, u"150"_qs}},
        {"upper-case search finds a host", u"Remote ID"_qs, u" GAM "_qs, false, {u"150"_qs}},
        {"search in aliases and ids", u"Remote ID"_qs, u"alias"_qs, false, {u"150"_qs, u"100"_qs}},
        {"no match", u"Remote ID"_qs, u"nothing"_qs, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PeerMatch match;
        match.sort = row.sort;
        match.searchText = row.search;
        match.keepOrder = row.keepOrder;
        EXPECT_EQ(ids(matchPeers(sample(), match)), row.expected);
    }
}

TEST(MatchPeersTest, TheNoteIsSearchedOnlyWhenAsked) {
    auto list = sample();
    // The sample is built anew on each call, so the note stays within this test. The word searched
    // for occurs in no other field of the four peers.
    list[0]->setNote(u"server room"_qs);
    PeerMatch match;
    match.searchText = u"room"_qs;
    EXPECT_TRUE(matchPeers(list, match).isEmpty());
    match.searchNote = true;
    EXPECT_EQ(ids(matchPeers(list, match)), QStringList{u"300"_qs});
}

// The schedule of the online queries, on a clock the test moves.
class OnlinePollerTest : public ::testing::Test {
protected:
    QList<QStringList> queries;
    qint64 now = 0;
    // The callback writes to queries, so the poller is declared after it and destroyed before it.
    OnlinePoller poller{[this](const QStringList& ids) { queries << ids; }, 0};

    // Runs the 300 ms loop until `until`.
    void runTo(qint64 until) {
        // Time stops at the last tick not beyond the bound: runTo(19000) ends at 18900, and the
        // next call goes on from there without a gap.
        while (now + OnlinePoller::kTickMs <= until) {
            now += OnlinePoller::kTickMs;
            poller.tick(now);
        }
    }
};

TEST_F(OnlinePollerTest, OnThePublicServerThreePeriodicQueriesFollowAChangeThenNone) {
    poller.setVisibleIds({u"1"_qs, u"2"_qs}, now);
    poller.queryNow(true, now);
    ASSERT_EQ(queries.size(), 1);
    runTo(19000);
    EXPECT_EQ(queries.size(), 1); // within the first period
    runTo(61000);
    EXPECT_EQ(queries.size(), 4); // three periodic ones, 20 s apart
    // Nearly 140 s more pass without a query, because the three that a change allows are used up.
    runTo(200000);
    EXPECT_EQ(queries.size(), 4);
    poller.onWindowFocus(); // a focus allows three more
    runTo(270000);
    EXPECT_EQ(queries.size(), 7);
}

TEST_F(OnlinePollerTest, AChangeOfTheVisibleCardsIsAskedForOnceItHasRested) {
    poller.queryNow(true, now);
    EXPECT_TRUE(queries.isEmpty()); // nothing on screen, nothing asked
    poller.setVisibleIds({u"7"_qs, u"8"_qs}, now);
    // The ticks at 300, 600 and 900 ms come too early; the one at 1200 ms sends the query.
    runTo(900);
    EXPECT_TRUE(queries.isEmpty());
    runTo(1200);
    ASSERT_EQ(queries.size(), 1);
    EXPECT_EQ(queries[0], (QStringList{u"7"_qs, u"8"_qs}));
    runTo(1500); // the first periodic query comes on the next round
    EXPECT_EQ(queries.size(), 2);
}

TEST_F(OnlinePollerTest, AnInactiveWindowStopsThePeriodicQueriesAndAnOwnServerAsksEverySixSeconds) {
    poller.setUsingPublicServer(false);
    poller.setVisibleIds({u"7"_qs}, now);
    poller.queryNow(true, now);
    // The bound itself is included, so the tick at 60000 still counts: ten periods and the
    // immediate query make 11.
    runTo(60000);
    EXPECT_EQ(queries.size(), 11); // the first, then every 6 s without a cap
    poller.onWindowBlur(now);
    runTo(120000);
    EXPECT_EQ(queries.size(), 11);
    // A blur right after a restore is ignored.
    poller.onWindowRestore(now);
    poller.onWindowBlur(now + 100);
    // Had the blur 100 ms after the restore counted, the total would have stayed at 11, as in the
    // minute before.
    runTo(126100);
    EXPECT_EQ(queries.size(), 12);
}

} // namespace
