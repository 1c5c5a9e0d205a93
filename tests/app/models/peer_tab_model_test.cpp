/*
 * Exercises PeerTabModel over options held in two in-memory maps. Each test seeds the stored
 * strings first, builds a model whose callbacks read and write those maps, and then compares the
 * shown tabs, the current tab and the text written back. Visibility, tab order and current index
 * come from separate strings, and each falls back on its own when its text is unusable. The last
 * test leaves the options aside and follows multi-selection, where the peer picked last is the
 * anchor of the next shift click.
 */
#include "models/peer_tab_model.h"

#include "qv_log.h"

#include <QMap>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The model over an in-memory option store.
struct Store {
    // The two maps stay apart because the tab strings are read and written as frontend options,
    // while the discovery switch is read from the local ones.
    QMap<QString, QString> frontend;
    QMap<QString, QString> local;
    bool disableAb = false;
    bool disableAccount = false;

    // The lambdas hold this, so a Store must keep its address and outlive the models built from
    // it; the tests declare the store before the model for that reason. A key that was not seeded
    // reads as an empty string, because QMap::value returns a default-constructed value.
    PeerTabModel::Options options() {
        PeerTabModel::Options o;
        o.localFrontendOption = [this](const QString& key) { return frontend.value(key); };
        o.setLocalFrontendOption = [this](const QString& key, const QString& value) { frontend[key] = value; };
        o.localOption = [this](const QString& key) { return local.value(key); };
        o.isDisableAb = [this] { return disableAb; };
        o.isDisableGroupPanel = [] { return false; };
        o.isDisableAccount = [this] { return disableAccount; };
        return o;
    }
};

std::shared_ptr<Peer> peer(const QString& id) {
    auto p = std::make_shared<Peer>();
    p->id = id;
    return p;
}

QStringList ids(const PeerList& peers) {
    QStringList out;
    for (const auto& p : peers)
        out << p->id;
    return out;
}

TEST(PeerTabModelTest, StoredOptionsAreReadWithTheirFallbacks) {
    struct Row {
        const char* name;
        QString visible, order, index, discovery;
        int currentTab;
        QList<int> shown;
    };
    // A bad element spoils only its own place: in [true,1,true,true,false] the 1 leaves tab 1
    // shown, while the closing false still hides tab 4. A list of the wrong length, or an order
    // that is no permutation of 0 to 4, is dropped whole. When the stored index names a tab that
    // is not shown, the first shown one becomes current, as with tab 2 once discovery is disabled.
    const QList<Row> rows{
        {"defaults", {}, {}, {}, {}, 0, {0, 1, 2, 3, 4}},
        {"recent hidden starts on favourites", u"[false,true,true,true,true]"_qs, {}, u"0"_qs, {}, 1, {1, 2, 3, 4}},
        {"wrong length ignored", u"[true,true]"_qs, {}, {}, {}, 0, {0, 1, 2, 3, 4}},
        {"non-boolean keeps its tab", u"[true,1,true,true,false]"_qs, {}, {}, {}, 0, {0, 1, 2, 3}},
        {"bad JSON ignored", u"[tru"_qs, u"{"_qs, {}, {}, 0, {0, 1, 2, 3, 4}},
        {"reversed order taken", {}, u"[4,3,2,1,0]"_qs, u"2"_qs, {}, 2, {4, 3, 2, 1, 0}},
        {"duplicate order ignored", {}, u"[0,0,1,2,3]"_qs, {}, {}, 0, {0, 1, 2, 3, 4}},
        {"short order ignored", {}, u"[0,1,2,3]"_qs, {}, {}, 0, {0, 1, 2, 3, 4}},
        {"out-of-range order ignored", {}, u"[0,1,2,3,5]"_qs, {}, {}, 0, {0, 1, 2, 3, 4}},
        {"index 7 gives 0", {}, {}, u"7"_qs, {}, 0, {0, 1, 2, 3, 4}},
        {"index -1 gives 0", {}, {}, u"-1"_qs, {}, 0, {0, 1, 2, 3, 4}},
        {"index abc gives 0", {}, {}, u"abc"_qs, {}, 0, {0, 1, 2, 3, 4}},
        {"disabled discovery", u"[true,true,true,true,true]"_qs, {}, u"2"_qs, u"Y"_qs, 0, {0, 1, 3, 4}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QvLogCapture log;
        Store store;
        // An empty cell leaves the key out of the store, so the model meets a missing option.
        if (!row.visible.isEmpty()) store.frontend[u"peer-tab-visible"_qs] = row.visible;
        if (!row.order.isEmpty()) store.frontend[u"peer-tab-order"_qs] = row.order;
        if (!row.index.isEmpty()) store.frontend[u"peer-tab-index"_qs] = row.index;
        if (!row.discovery.isEmpty()) store.local[u"disable-discovery-panel"_qs] = row.discovery;
        PeerTabModel model(store.options());
        EXPECT_EQ(model.currentTab(), row.currentTab);
        EXPECT_EQ(model.visibleEnabledOrderedIndexs(), row.shown);
    }
}

TEST(PeerTabModelTest, AccountTabsFollowTheEdition) {
    Store store;
    store.disableAccount = true;
    PeerTabModel model(store.options());
    EXPECT_EQ(model.visibleEnabledOrderedIndexs(), (QList<int>{0, 1, 2}));
}

TEST(PeerTabModelTest, HidingAndShowingTabsMovesTheCurrentOneAndStoresTheFlags) {
    Store store;
    PeerTabModel model(store.options());
    QSignalSpy changed(&model, &ForwardingSubModel::changed);
    model.setTabVisible(0, false);
    // Tab 0 was current, so hiding it passes the role to the next shown tab.
    EXPECT_EQ(model.currentTab(), 1);
    EXPECT_EQ(store.frontend[u"peer-tab-visible"_qs], u"[false,true,true,true,true]"_qs);
    model.setTabVisible(0, false); // no change, no notice
    model.setTabVisible(9, false);
    // Tab 9 lies outside the five tabs and is ignored as well, so only the first hide has been
    // signalled.
    EXPECT_EQ(changed.count(), 1);
    for (int tab : {1, 2, 3, 4})
        model.setTabVisible(tab, false);
    EXPECT_TRUE(model.visibleEnabledOrderedIndexs().isEmpty());
    EXPECT_EQ(model.currentTab(), 4); // nothing shown: kept
    // The current tab 4 is hidden at this point, so the first tab to be shown again takes over.
    model.setTabVisible(2, true);
    EXPECT_EQ(model.currentTab(), 2);
}

// Both numbers are positions among the shown tabs, and the target is counted while the moved tab
// is still in the list. From 0, 2, 3 the move 0 to 3 puts tab 0 behind the last one; 1 to 2 means
// "before the tab that already follows" and changes nothing. Position 5 does not exist, so that
// row changes nothing either.
TEST(PeerTabModelTest, ReorderMovesTabsAmongTheShownOnes) {
    struct Row {
        int from, to;
        QList<int> shown;
    };
    // Three shown tabs: 0, 2, 3 (1 and 4 hidden).
    for (const auto& row : QList<Row>{{0, 3, {2, 3, 0}}, {2, 0, {3, 0, 2}}, {1, 2, {0, 2, 3}}, {5, 0, {0, 2, 3}}}) {
        SCOPED_TRACE(row.from * 10 + row.to);
        Store store;
        store.frontend[u"peer-tab-visible"_qs] = u"[true,false,true,true,false]"_qs;
        PeerTabModel model(store.options());
        model.reorder(row.from, row.to);
        EXPECT_EQ(model.visibleEnabledOrderedIndexs(), row.shown);
    }
    // Hidden tabs keep their places between the shown ones.
    Store store;
    store.frontend[u"peer-tab-visible"_qs] = u"[true,false,true,true,true]"_qs;
    PeerTabModel model(store.options());
    // Shown are 0, 2, 3, 4, so position 2 is tab 3, and tab 0 lands right before it in the full
    // order.
    model.reorder(0, 2);
    // begin and end come from two calls, so tabOrder() has to give access to the same storage each
    // time.
    EXPECT_EQ(QList<int>(model.tabOrder().begin(), model.tabOrder().end()), (QList<int>{1, 2, 0, 3, 4}));
    EXPECT_EQ(store.frontend[u"peer-tab-order"_qs], u"[1,2,0,3,4]"_qs);
}

TEST(PeerTabModelTest, ShiftClicksSelectAndDeselectRanges) {
    Store store;
    PeerTabModel model(store.options());
    const PeerList cached{peer(u"A"_qs), peer(u"B"_qs), peer(u"C"_qs), peer(u"D"_qs), peer(u"E"_qs)};
    model.select(cached[1]); // outside multi-selection: nothing
    EXPECT_TRUE(model.selectedPeers().isEmpty());
    model.setMultiSelectionMode(true);
    model.setCurrentTabCachedPeers(cached);
    // The event loop gets a turn before the cached list is checked. The range selection below
    // needs all five peers, hence the ASSERT.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    ASSERT_EQ(model.currentTabCachedPeers().size(), 5);

    // This pick without shift makes B the anchor; the shift click on D then takes B to D and moves
    // the anchor to D.
    model.select(cached[1]);
    model.setShiftDown(true);
    model.select(cached[3]);
    EXPECT_EQ(ids(model.selectedPeers()), (QStringList{u"B"_qs, u"C"_qs, u"D"_qs}));
    EXPECT_EQ(model.lastId(), u"D"_qs);
    model.select(cached[2]); // C was selected: C..D go
    EXPECT_EQ(ids(model.selectedPeers()), QStringList{u"B"_qs});
    model.select(cached[0]); // anchor C, A unselected: A..C selected
    // B was selected already and keeps its place at the front; only A and C are appended, so no
    // peer appears twice.
    EXPECT_EQ(ids(model.selectedPeers()), (QStringList{u"B"_qs, u"A"_qs, u"C"_qs}));
    model.selectAll();
    EXPECT_EQ(model.selectedPeers().size(), 5);
    model.setMultiSelectionMode(false);
    EXPECT_TRUE(model.selectedPeers().isEmpty());
    EXPECT_TRUE(model.lastId().isEmpty());
}

} // namespace
