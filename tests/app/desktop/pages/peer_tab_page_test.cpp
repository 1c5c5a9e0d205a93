/*
 * Runs the peer tabs of the home page inside the app process against a controllable core, and
 * checks lists, menus, keyboard, accessibility, selection, suggestions and tab dragging. A test
 * fills the peer store first, starts the page, switches to a tab and waits until its view shows
 * the expected number of peers. It then acts through widgets or menu entries and compares the
 * calls the core recorded. The core answers asynchronously, so expected results are polled, while
 * things that must not happen are checked after a fixed wait. The plain tests among them need no
 * app: they check texts, merging and painting geometry directly.
 */
#include "desktop/pages/peer_tab_page.h"

#include "await_task.h"
#include "common/formatter/id_formatter.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/peer_autocomplete.h"
#include "common/widgets/peer_card.h"
#include "common/widgets/peer_card_menu.h"
#include "common/widgets/peers_view.h"
#include "common/widgets/svg_icon.h"
#include "common/widgets/tag_painter.h"
#include "common/widgets/toast.h"
#include "desktop/app_process_fixture.h"
#include "desktop/pages/connection_page.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/all_peers_loader.h"
#include "models/model.h"
#include "window_ui.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace {

using Json = StandinControl::Json;

// The filled store: 5 recent peers (ids 200000000 + 7 i), the first 4 of them favourites, 3
// discovered (300000000 + 11 i); see PeersStore::fill for their fields.
QString recentId(int i) {
    // The two lists start far apart, so their IDs cannot collide: recentId(2) is 200000014 and
    // lanId(2) is 300000022. Both steps are odd, so an ID is even exactly when its index is.
    return QString::number(200000000 + 7 * i);
}
QString lanId(int i) {
    return QString::number(300000000 + 11 * i);
}

// The helpers fall into three groups: starting a filled page, building and pressing menu entries
// without showing a menu, and polling for dialogs, toasts and recorded calls.
class PeerTabPageTest : public AppProcessTest {
protected:
    PeerTabPage* startFilled(int recent = 5, int fav = 4, int lan = 3) {
        // Filled before the app starts, so that the first loads already find these peers.
        standin.fillPeers(recent, fav, lan);
        return startPage();
    }
    PeerTabPage* startPage() {
        mainWidget.resize(1200, 900);
        start({});
        // Asked for as soon as the home page is there, the tabs are built at once instead of after
        // its first paint, so that their first loads are done before a test starts.
        ConnectionPage* connection = nullptr;
        // Polled because the home page is built while the app starts. The assignment inside the
        // condition leaves the pointer for the next line, or null when the wait runs out.
        EXPECT_TRUE(eventually([this, &connection] { return (connection = this->page<ConnectionPage>()) != nullptr; }));
        auto* page = connection ? qobject_cast<PeerTabPage*>(connection->peerTabs()) : nullptr;
        EXPECT_TRUE(page);
        EXPECT_TRUE(mainWindowStarted());
        mainWidget.show();
        mainWidget.activateWindow();
        // Without an active window, setFocus gives no widget the keyboard focus, and the tests on
        // keys and suggestions would fail for that reason alone.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&mainWidget));
        // Drops what the start itself recorded so far. Calls the core records late, on its own
        // threads, may still come after this, and the tests that forbid a reload allow for that.
        standin.clearRecordedCalls();
        return page;
    }
    FFI& ffi() { return context()->registry().find<FFI>(); }
    PeerViewSettings& settings() { return PeerViewSettings::of(context()); }
    // The current view once its list shows `count` peers.
    PeersView* viewWith(PeerTabPage* page, int count) {
        // The result of the wait is dropped: when the count is not reached the view is returned as
        // it is, and it is null on a tab that has no peer list. Callers therefore assert the
        // pointer and, where it matters, the rows.
        eventually([page, count] { return page->peersView() && page->peersView()->model().rowCount() == count; });
        return page->peersView();
    }
    // Gives the text of each row as a user would read it. Several labels in a row are joined by a
    // space, as in "Connect 200000014", and rows without text, such as dividers, are left out.
    QStringList menuTexts(const QList<std::shared_ptr<MenuEntryBase>>& entries) {
        QWidget holder;
        QStringList texts;
        for (auto* row : buildMenuRows(entries, &holder, MenuConfig{})) {
            // Makes the local holder the owner, so the rows are deleted when this function
            // returns.
            row->setParent(&holder);
            QStringList parts;
            for (auto* label : row->findChildren<QLabel*>())
                if (!label->text().isEmpty()) parts << label->text();
            if (!parts.isEmpty()) texts << parts.join(u' ');
        }
        return texts;
    }
    QList<std::shared_ptr<MenuEntryBase>> menuOf(const std::shared_ptr<Peer>& peer, PeerTabIndex tab) {
        // Building a menu is a coroutine that asks the core for state such as favourites and
        // stored passwords. It is run to its end here, so the entries reflect the core at this
        // moment and have to be built again after a change.
        return awaitTask(buildPeerCardMenu(context(), page<PeerTabPage>(), peer, tab));
    }
    // Presses the entry whose label is `text`.
    void press(const QList<std::shared_ptr<MenuEntryBase>>& entries, const QString& text) {
        // A text's position is used as its entry's position, which holds only because both lists
        // leave out the dividers and keep the order otherwise. An entry that is no divider but has
        // no text would shift the rest.
        const auto texts = menuTexts(entries);
        QList<std::shared_ptr<MenuEntryBase>> labelled;
        for (const auto& entry : entries)
            if (!std::dynamic_pointer_cast<MenuEntryDivider>(entry)) labelled << entry;
        const auto at = texts.indexOf(text);
        ASSERT_GE(at, 0) << text.toStdString() << " in " << texts.join(u", "_qs).toStdString();
        // A button is pressed, a switch is set to the opposite of its present value. That value
        // has to be there already, so a switch that reads it from the core must be given time
        // first.
        if (auto button = std::dynamic_pointer_cast<MenuEntryButton>(labelled[at]))
            button->press(nullptr);
        else if (auto toggle = std::dynamic_pointer_cast<MenuEntrySwitchBase>(labelled[at]))
            toggle->toggle(nullptr, !toggle->currentValue().value());
    }
    // Takes the last dialog among the children, which is the one added most recently, so an older
    // one that is still closing is not picked. Null, or a dialog that is not visible, may come
    // back when the wait runs out.
    CustomAlertDialog* dialog() {
        CustomAlertDialog* found = nullptr;
        eventually([this, &found] {
            const auto all = engine->view()->findChildren<CustomAlertDialog*>();
            found = all.isEmpty() ? nullptr : all.last();
            return found && found->isVisible();
        });
        return found;
    }
    void pressOk(CustomAlertDialog* shown) {
        ASSERT_TRUE(shown);
        // Relies on the confirming button standing last among the dialog's actions.
        qobject_cast<QPushButton*>(shown->actions().last())->click();
    }
    // Looks once, without waiting, so callers poll it. The text may be part of a longer message,
    // and a toast left from an earlier step matches as well, hence the need for distinct texts.
    bool errorToastShown(const QString& text) {
        for (auto* toast : engine->view()->findChildren<Toast*>())
            if (toast->property("error").toBool() && toast->text().contains(text)) return true;
        return false;
    }
    bool called(const std::string& operation, const Json& args) {
        // True as soon as one recorded call has exactly these arguments, in this order. It says
        // nothing about how often the operation was called or in what sequence.
        return eventually([this, &operation, &args] {
            for (const auto& call : standin.callsOf(operation))
                if (call == args) return true;
            return false;
        });
    }
};

// Twelve combinations of tab and sort order are run in each of three card forms. The form must not
// influence the order, so the same table serves for all of them.
TEST_F(PeerTabPageTest, EachTabShowsItsPeersInEveryFormAndSortOrder) {
    auto* page = startFilled();
    ASSERT_TRUE(page);
    struct Row {
        PeerTabIndex tab;
        const char* sort;
        QStringList expected;
    };
    const auto r = [](std::initializer_list<int> order) {
        QStringList ids;
        for (int i : order)
            ids << recentId(i);
        return ids;
    };
    const auto l = [](std::initializer_list<int> order) {
        QStringList ids;
        for (int i : order)
            ids << lanId(i);
        return ids;
    };
    const QList<Row> rows{
        // The recent list keeps the order of its sessions under every choice.
        {PeerTabIndex::recent, "Remote ID", r({0, 1, 2, 3, 4})},
        {PeerTabIndex::recent, "Status", r({0, 1, 2, 3, 4})},
        {PeerTabIndex::recent, "Remote Host", r({0, 1, 2, 3, 4})},
        {PeerTabIndex::recent, "Username", r({0, 1, 2, 3, 4})},
        // Aliases sort as names, after the digits of plain IDs.
        {PeerTabIndex::fav, "Remote ID", r({0, 1, 3, 2})},
        {PeerTabIndex::fav, "Remote Host", r({2, 3, 0, 1})},
        {PeerTabIndex::fav, "Username", r({0, 1, 2, 3})},
        {PeerTabIndex::fav, "Status", r({0, 2, 1, 3})},
        {PeerTabIndex::lan, "Remote ID", l({0, 1, 2})},
        {PeerTabIndex::lan, "Remote Host", l({2, 0, 1})},
        {PeerTabIndex::lan, "Username", l({0, 1, 2})},
        {PeerTabIndex::lan, "Status", l({0, 2, 1})},
    };
    for (const auto type : {PeerUiType::grid, PeerUiType::tile, PeerUiType::list}) {
        // Form and sort order are changed on the live settings while the page stays open, so the
        // run also covers a view that has to follow a change instead of being built with it.
        settings().peerCardUiType.set(type);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::to_string(int(type)) + " " + std::to_string(int(row.tab)) + " " + row.sort);
            settings().peerSort.set(QString::fromLatin1(row.sort));
            page->handleTabSelection(int(row.tab));
            auto* view = viewWith(page, int(row.expected.size()));
            ASSERT_TRUE(view);
            // Online states arrive while the view is shown; the status order follows them.
            eventually([view, &row] { return view->model().shownIds() == row.expected; });
            // The wait before this line ignores its outcome on purpose: comparing again prints
            // both lists when they differ, where a failed wait would only say false.
            EXPECT_EQ(view->model().shownIds(), row.expected);
            // Every card on screen, laid out in reading order.
            auto* list = view->list();
            // The window of 1200 by 900 has room for the largest of these lists in each form, so
            // none of the cards may be missing from the visible rows.
            EXPECT_EQ(list->visibleRows().size(), row.expected.size());
            // Starts left of and above the first possible position, so that a card at (0, 0)
            // passes the comparison too.
            QPoint previous(-1, -1);
            for (int i = 0; i < list->model()->rowCount(); ++i) {
                const QPoint at = list->visualRect(list->model()->index(i, 0)).topLeft();
                // Reading order means a lower line, or the same line further right. Cells that
                // overlap at one point fail, because neither comparison allows equality in both
                // directions.
                EXPECT_TRUE(at.y() > previous.y() || (at.y() == previous.y() && at.x() > previous.x()));
                previous = at;
            }
            // The recent list ignores the sort choice, as the table shows, so its tab does not
            // offer the button.
            EXPECT_EQ(page->sortButton()->isVisible(), row.tab != PeerTabIndex::recent);
        }
    }
}

TEST_F(PeerTabPageTest, AFreshHomeShowsTheEmptyTipAndTheAccountTabsTheirPrompt) {
    // The stand-in's store outlives a test: emptied, not left to the one before.
    auto* page = startFilled(0, 0, 0);
    ASSERT_TRUE(page);
    page->handleTabSelection(int(PeerTabIndex::recent));
    ASSERT_TRUE(page->peersView());
    EXPECT_TRUE(eventually([page] { return page->peersView()->emptyTip()->isVisible(); }));
    // With no peers there is nothing to select, so the multi-selection button stays away.
    EXPECT_FALSE(page->selectButton()->isVisible());
    // Logged out, both account tabs show their own login prompt.
    page->handleTabSelection(int(PeerTabIndex::ab));
    EXPECT_EQ(page->currentView()->objectName(), u"addressBook"_qs);
    EXPECT_TRUE(eventually([page] {
        auto* login = page->currentView()->findChild<QWidget*>(u"abLogin"_qs);
        return login && login->isVisible();
    }));
    // An account tab's view is not a peer list, so this accessor gives null. Code that switches
    // tabs must not assume a list behind it.
    EXPECT_FALSE(page->peersView());
    page->handleTabSelection(int(PeerTabIndex::group));
    EXPECT_TRUE(eventually([page] {
        auto* login = page->currentView()->findChild<QWidget*>(u"groupLogin"_qs);
        return login && login->isVisible();
    }));
}

TEST_F(PeerTabPageTest, SearchFiltersTheCardsAndOnlineDotsFollowTheCoreForCardsOnScreen) {
    // Forty cards are more than the window can show, which is what makes the difference between
    // asking for visible peers and asking for all of them observable.
    auto* page = startFilled(40, 0, 0);
    page->handleTabSelection(int(PeerTabIndex::recent));
    auto* view = viewWith(page, 40);
    ASSERT_TRUE(view);
    // Only the cards on screen are asked for, and the even ones come back online.
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("query_onlines").empty(); }));
    // First recorded query, first argument: the list of IDs.
    const auto asked = standin.callsOf("query_onlines")[0][0];
    EXPECT_EQ(int(asked.size()), view->list()->visibleRows().size());
    EXPECT_LT(asked.size(), 40u);
    EXPECT_TRUE(eventually([view] { return view->model().peerAt(0)->online; }));
    EXPECT_FALSE(view->model().peerAt(1)->online);

    page->setSearchExpanded(true);
    EXPECT_TRUE(page->searchField()->hasFocus());
    // Typed in capitals while the host names are in lower case, so a match also proves that the
    // search ignores case.
    QTest::keyClicks(page->searchField(), u"BUILD-BOX"_qs);
    EXPECT_TRUE(eventually([view] { return view->model().rowCount() > 0 && view->model().rowCount() < 40; }));
    for (const auto& peer : view->model().shown())
        EXPECT_TRUE(peer->hostname.startsWith(u"build-box"_qs));

    // Polling is tied to visibility: hiding the page has to stop it at once, which is why the
    // second check does not wait.
    EXPECT_TRUE(view->isPolling());
    page->hide();
    EXPECT_FALSE(view->isPolling());
}

TEST_F(PeerTabPageTest, MenuEntriesFollowThePlatformAndTheTab) {
    startFilled();
    // Only Windows offers the administrator terminal and RDP, and only Android lacks tunneling. An
    // unknown platform is treated like Linux here.
    struct Row {
        QString platform;
        bool adminTerminal, tcp, rdp;
    };
    for (const auto& row : QList<Row>{{u"Windows"_qs, true, true, true},
                                      {u"Android"_qs, false, false, false},
                                      {u"Linux"_qs, false, true, false},
                                      {QString(), false, true, false}}) {
        SCOPED_TRACE(row.platform.toStdString());
        // The menu needs no record from a loaded list. A bare peer with an ID and a platform is
        // enough, and the rest comes from the core's data for that ID.
        auto peer = std::make_shared<Peer>();
        peer->id = recentId(3);
        peer->platform = row.platform;
        const auto texts = menuTexts(menuOf(peer, PeerTabIndex::recent));
        EXPECT_TRUE(texts.contains(u"Terminal (beta)"_qs));
        EXPECT_EQ(texts.contains(u"Terminal (Run as administrator) (beta)"_qs), row.adminTerminal);
        EXPECT_EQ(texts.contains(u"TCP tunneling"_qs), row.tcp);
        EXPECT_EQ(texts.contains(u"RDP"_qs), row.rdp);
    }
    auto aliased = std::make_shared<Peer>();
    aliased->id = recentId(2);
    aliased->alias = u"office"_qs;
    // Peer 1 has a stored password, peer 2 is a favourite.
    const auto recent = menuTexts(menuOf(aliased, PeerTabIndex::recent));
    // A peer with an alias gets its ID after the word, although the alias is set to "office".
    // Peers without an alias have the bare "Connect", which the test on the core's calls presses.
    EXPECT_EQ(recent.first(), u"Connect "_qs + recentId(2));
    EXPECT_TRUE(recent.contains(u"Remove from Favorites"_qs));
    EXPECT_FALSE(recent.contains(u"Forget Password"_qs));
    EXPECT_FALSE(recent.contains(u"Add to address book"_qs)); // nobody logged in
    EXPECT_EQ(recent.last(), u"Delete"_qs);
    auto withPassword = std::make_shared<Peer>();
    withPassword->id = recentId(1);
    EXPECT_TRUE(menuTexts(menuOf(withPassword, PeerTabIndex::recent)).contains(u"Forget Password"_qs));
    // A discovered peer that was never connected to: it can be woken up and made a favourite, but
    // has no name of its own to change.
    auto found = std::make_shared<Peer>();
    found->id = lanId(1);
    const auto lan = menuTexts(menuOf(found, PeerTabIndex::lan));
    EXPECT_TRUE(lan.contains(u"WOL"_qs));
    EXPECT_TRUE(lan.contains(u"Add to Favorites"_qs));
    EXPECT_FALSE(lan.contains(u"Rename"_qs));
}

// The icons after an entry's text (the RDP pencil, the favourites star, the bin) stand at the
// menu's end, in one column, not glued to texts of different lengths.
TEST_F(PeerTabPageTest, TheMenusTrailingIconsStandInOneColumnAtItsEnd) {
    startFilled();
    auto peer = std::make_shared<Peer>();
    peer->id = recentId(2); // a favourite
    peer->platform = u"Windows"_qs;
    auto menu = new PopupMenu(buildMenuRows(menuOf(peer, PeerTabIndex::recent), engine->view(), MenuConfig{}),
                              engine->view());
    // Taken at its natural width, so the icons have to reach the end by layout and not because of
    // spare room.
    menu->resize(menu->sizeHint());
    menu->show();
    // Lets the pending layout work run, since the positions read below are not final before it.
    QCoreApplication::processEvents();
    // Right edges are mapped into the menu's coordinates, because each icon sits in a row of its
    // own and its local position could not be compared.
    const auto rightOf = [menu](QWidget* widget) { return widget->mapTo(menu, QPoint(widget->width(), 0)).x(); };
    QList<int> ends;
    for (auto* label : menu->findChildren<QLabel*>()) {
        const bool picture = !label->pixmap().isNull();
        if (picture) ends << rightOf(label);
    }
    // The pencil is a button and not a label with a picture, so the loop above misses it and it is
    // added by name.
    ends << rightOf(menu->findChild<QToolButton*>(u"rdpSettingsButton"_qs));
    ASSERT_GE(ends.size(), 3); // the star, the bin and the pencil
    // Six pixels of play allow for the different widths and margins of labels and buttons. The
    // last check then rules out a straight column that stands in the middle of the menu.
    for (const int end : ends)
        EXPECT_NEAR(end, ends.first(), 6);
    EXPECT_GT(ends.first(), menu->width() * 3 / 4);
}

// The steps build on each other: peer 4 is made a favourite, removed again, renamed, connected and
// finally deleted. A fresh menu is built for each step, since its entries depend on what the step
// before changed.
TEST_F(PeerTabPageTest, EachMenuEntryCallsTheCoreWithItsPeer) {
    startFilled();
    const std::string id = recentId(4).toStdString();
    auto peer = std::make_shared<Peer>();
    peer->id = recentId(4);
    peer->platform = u"Windows"_qs;

    press(menuOf(peer, PeerTabIndex::recent), u"Create desktop shortcut"_qs);
    EXPECT_TRUE(called("main_create_shortcut", Json::array({id})));
    press(menuOf(peer, PeerTabIndex::recent), u"Add to Favorites"_qs);
    // Four favourites were stored, so the list sent must have five IDs with the new one at the
    // end. The existing favourites have to be sent along because the call replaces the whole list.
    EXPECT_TRUE(eventually([this, &id] {
        const auto stores = standin.callsOf("main_store_fav");
        return !stores.empty() && stores.back()[0].back() == id && stores.back()[0].size() == 5;
    }));
    {
        auto entries = menuOf(peer, PeerTabIndex::recent);
        // The relay switch reads its value first.
        QTest::qWait(50);
        press(entries, u"Always connect via relay"_qs);
        EXPECT_TRUE(called("main_set_peer_option", Json::array({id, "force-always-relay", "Y"})));
    }
    // Possible only because the step above made this peer a favourite. The reload of the
    // favourites is what shows that the removal went through.
    press(menuOf(peer, PeerTabIndex::fav), u"Remove from Favorites"_qs);
    EXPECT_TRUE(eventually([this] { return !standin.callsOf("main_load_fav_peers").empty(); }));
    press(menuOf(peer, PeerTabIndex::recent), u"Rename"_qs);
    auto* renaming = dialog();
    ASSERT_TRUE(renaming);
    // The blanks around the name are there to be trimmed, while the one inside it must survive.
    renaming->findChild<QLineEdit*>(u"renameField"_qs)->setText(u"  Lab PC "_qs);
    pressOk(renaming);
    EXPECT_TRUE(called("main_set_peer_alias", Json::array({id, "Lab PC"})));

    auto found = std::make_shared<Peer>();
    found->id = lanId(2);
    press(menuOf(found, PeerTabIndex::lan), u"WOL"_qs);
    EXPECT_TRUE(called("main_wol", Json::array({lanId(2).toStdString()})));

    press(menuOf(peer, PeerTabIndex::recent), u"Connect"_qs);
    EXPECT_TRUE(called("main_handle_relay_id", Json::array({id})));

    auto withPassword = std::make_shared<Peer>();
    withPassword->id = recentId(1);
    press(menuOf(withPassword, PeerTabIndex::recent), u"Forget Password"_qs);
    EXPECT_TRUE(called("main_forget_password", Json::array({recentId(1).toStdString()})));

    // Last for this peer, because the steps before need it in the store. The entry itself only
    // opens a confirmation; the core is called once that is accepted.
    press(menuOf(peer, PeerTabIndex::recent), u"Delete"_qs);
    pressOk(dialog());
    EXPECT_TRUE(called("main_remove_peer", Json::array({id})));
}

TEST_F(PeerTabPageTest, AFailedDeleteShowsItsErrorAndLeavesTheList) {
    auto* page = startFilled();
    page->handleTabSelection(int(PeerTabIndex::recent));
    auto* view = viewWith(page, 5);
    ASSERT_TRUE(view);
    // Arms one failure for the next call of this operation, so it has to be set before the entry
    // is pressed.
    standin.failNext("main_remove_peer", "the store is read-only");
    press(menuOf(view->model().peerAt(0), PeerTabIndex::recent), u"Delete"_qs);
    pressOk(dialog());
    EXPECT_TRUE(eventually([this] { return log.contains(u"the store is read-only"_qs); }));
    EXPECT_TRUE(eventually([this] { return errorToastShown(u"the store is read-only"_qs); }));
    // Gives a wrongly triggered reload time to be recorded before the calls are looked through.
    QTest::qWait(100);
    // No list is loaded again after the failed call; the view's own first load, which the core
    // records on its own threads, may still land before it.
    bool failed = false;
    for (const auto& call : standin.recordedCalls()) {
        const auto operation = call.value("operation", std::string());
        // From the failing call on the flag stays set, so loads recorded earlier are accepted and
        // later ones are not.
        failed = failed || operation == "main_remove_peer";
        EXPECT_FALSE(failed && operation == "main_load_recent_peers");
    }
    // Without this the loop would pass silently if the failing call had never been recorded.
    EXPECT_TRUE(failed);
    EXPECT_EQ(view->model().rowCount(), 5);
    EXPECT_EQ(view->model().peerAt(0)->id, recentId(0));
}

// Same rule as for the failed delete, for five more entries: the user sees the core's message, the
// list keeps its content, and no reload follows. Peers are picked so that the entry in question is
// really offered to them.
TEST_F(PeerTabPageTest, EveryOtherMenuEntryWhoseCallFailsShowsTheErrorAndLeavesTheList) {
    auto* page = startFilled();
    struct Row {
        PeerTabIndex tab;
        int shown;
        QString entry;
        const char* operation;
    };
    // Recent peer 4 is no favourite; recent peer 1, a favourite, has a stored password.
    const QList<Row> rows{
        {PeerTabIndex::recent, 5, u"Add to Favorites"_qs, "main_store_fav"},
        {PeerTabIndex::recent, 5, u"Create desktop shortcut"_qs, "main_create_shortcut"},
        {PeerTabIndex::fav, 4, u"Remove from Favorites"_qs, "main_store_fav"},
        {PeerTabIndex::fav, 4, u"Forget Password"_qs, "main_forget_password"},
        {PeerTabIndex::lan, 3, u"WOL"_qs, "main_wol"},
    };
    // Names the call that fills a tab's list, so that the first load of a new view can be
    // recognised.
    const auto loadOf = [](PeerTabIndex tab) {
        return tab == PeerTabIndex::recent ? "main_load_recent_peers"
               : tab == PeerTabIndex::fav  ? "main_load_fav_peers"
                                           : "main_load_lan_peers";
    };
    // Remembers the view of the row before. Two rows in succession may use the same tab, and then
    // no new view is built and no first load comes; waiting for one would run into the time limit.
    PeersView* shownView = page->peersView();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry.toStdString());
        standin.clearRecordedCalls();
        page->handleTabSelection(int(row.tab));
        auto* view = viewWith(page, row.shown);
        ASSERT_TRUE(view);
        // A new view loads its list; the core records calls on its own threads, so that load is
        // waited for here, not taken later for a reload after the failure.
        if (view != shownView) {
            ASSERT_TRUE(eventually([this, &loadOf, &row] { return !standin.callsOf(loadOf(row.tab)).empty(); }));
            // The discovered tab makes a second call when it opens, the discovery itself, and that
            // has to be out of the way as well.
            if (row.tab == PeerTabIndex::lan) {
                ASSERT_TRUE(eventually([this] { return !standin.callsOf("main_discover").empty(); }));
            }
        }
        shownView = view;
        // Taken before the failure is armed, as the order to which the list is compared
        // afterwards.
        const QStringList before = view->model().shownIds();
        const QString id = row.tab == PeerTabIndex::recent ? recentId(4) : row.tab == PeerTabIndex::fav ? recentId(1) : lanId(0);
        auto peer = view->model().peerAt(int(before.indexOf(id)));
        ASSERT_TRUE(peer);
        peer->platform = u"Windows"_qs; // offers the shortcut
        const std::string error = "refused: " + row.entry.toStdString(); // one text per row: toasts linger
        standin.failNext(row.operation, error.c_str());
        // Cleared a second time, now that the first loads are in, so the record starts with the
        // call that is going to fail.
        standin.clearRecordedCalls();
        press(menuOf(peer, row.tab), row.entry);
        EXPECT_TRUE(eventually([this, &error] { return errorToastShown(QString::fromStdString(error)); }));
        QTest::qWait(100);
        EXPECT_EQ(view->model().shownIds(), before);
        // No list is loaded again after the failed call.
        bool failed = false;
        for (const auto& call : standin.recordedCalls()) {
            const auto operation = call.value("operation", std::string());
            failed = failed || operation == row.operation;
            // Covers the load of any peer list, not only that of the tab in use, since a menu
            // entry could just as well refresh another one.
            EXPECT_FALSE(failed && operation.starts_with("main_load_") && operation.ends_with("_peers")) << operation;
        }
        EXPECT_TRUE(failed);
    }
}

// The filter keeps a text whole or gives back an empty one. 65535 is the highest port and stays,
// 65536 is emptied, "05" is refused for its leading zero while a plain "0" stays, and one letter
// empties the whole text.
TEST_F(PeerTabPageTest, TheRdpDialogKeepsOnlyPortNumbersAndStoresWhatWasTyped) {
    for (const auto& [typed, kept] : QList<std::pair<QString, QString>>{
             {u"3389"_qs, u"3389"_qs}, {u"65535"_qs, u"65535"_qs}, {u"65536"_qs, {}}, {u"05"_qs, {}}, {u"0"_qs, u"0"_qs},
             {u"12a"_qs, {}}})
        EXPECT_EQ(filterRdpPort(typed), kept) << typed.toStdString();
    startFilled();
    // Detached, not awaited: the dialog's coroutine ends only when the dialog is closed, which the
    // test itself does further down.
    detach(rdpSettingsDialog(context(), recentId(0)), u"rdp: "_qs);
    auto* shown = dialog();
    ASSERT_TRUE(shown);
    auto* port = shown->findChild<QLineEdit*>(u"rdpPortField"_qs);
    QTest::keyClicks(port, u"6553"_qs);
    // The fifth digit would make 65536, one above the limit. The field is emptied as a whole
    // instead of dropping that digit, so the port typed next starts from nothing.
    QTest::keyClicks(port, u"6"_qs);
    EXPECT_TRUE(port->text().isEmpty());
    QTest::keyClicks(port, u"3390"_qs);
    shown->findChild<QLineEdit*>(u"rdpUsernameField"_qs)->setText(u"admin"_qs);
    pressOk(shown);
    const std::string id = recentId(0).toStdString();
    EXPECT_TRUE(called("main_set_peer_option", Json::array({id, "rdp_port", "3390"})));
    EXPECT_TRUE(called("main_set_peer_option", Json::array({id, "rdp_username", "admin"})));
    // The password goes last (its value is masked in the record).
    EXPECT_TRUE(eventually([this] {
        const auto calls = standin.callsOf("main_set_peer_option");
        return !calls.empty() && calls.back()[1] == "rdp_password";
    }));
}

TEST_F(PeerTabPageTest, KeyboardMovesBetweenCardsConnectsAndOpensTheMenu) {
    auto* page = startFilled();
    page->handleTabSelection(int(PeerTabIndex::recent));
    auto* view = viewWith(page, 5);
    ASSERT_TRUE(view);
    auto* list = view->list();
    // The focus has to be on the list itself, because the keys are sent to it and it keeps the
    // current card.
    list->setFocus();
    EXPECT_EQ(list->currentIndex().row(), 0); // the focus lands on the first card
    // Two steps right and one back lead over rows 1 and 2 to row 1, so both directions are covered
    // and the result differs from the starting card.
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_EQ(list->currentIndex().row(), 1);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(called("main_handle_relay_id", Json::array({recentId(1).toStdString()})));
    // The menu needs answers from the core before it can open, hence the wait for it.
    QTest::keyClick(list, Qt::Key_Menu);
    EXPECT_TRUE(eventually([view] { return openMenuRoute(view) != nullptr; }));
}

// The list is filled anew when it is sorted again or loaded again from the core; the card the
// keyboard is on stays the current one, wherever it now stands.
TEST_F(PeerTabPageTest, TheKeyboardsCardStaysCurrentWhenTheListIsSortedOrLoadedAgain) {
    auto* page = startFilled();
    settings().peerSort.set(u"Remote ID"_qs);
    page->handleTabSelection(int(PeerTabIndex::fav));
    auto* view = viewWith(page, 4);
    ASSERT_TRUE(view);
    auto* list = view->list();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Right);
    ASSERT_EQ(view->model().shownIds(), QStringList({recentId(0), recentId(1), recentId(3), recentId(2)}));
    // Row 1 is peer 1 in this order. The same peer is expected in the last place after the next
    // sort, so a list that kept the row number would be caught.
    ASSERT_EQ(list->currentIndex().row(), 1);

    // Sorting again acts at once, without the core, so the new order is asserted directly and not
    // polled.
    settings().peerSort.set(u"Remote Host"_qs);
    ASSERT_EQ(view->model().shownIds(), QStringList({recentId(2), recentId(3), recentId(0), recentId(1)}));
    EXPECT_EQ(list->currentIndex().row(), 3);

    int resets = 0;
    // A reload with the same peers leaves the content as it was, so only the reset of the model
    // tells that it has happened.
    QObject::connect(&view->model(), &QAbstractItemModel::modelReset, list, [&resets] { ++resets; });
    detach(context()->core().mainLoadFavPeers(), u"main_load_fav_peers: "_qs);
    ASSERT_TRUE(eventually([&resets] { return resets > 0; }));
    // Compared by ID, because the card has to be kept, whatever row it stands in after the load.
    EXPECT_EQ(list->currentIndex().data(PeersViewModel::IdRole).toString(), recentId(1));
}

// A screen reader finds each painted card as a list item named by its peer, and inside it the "more"
// button: a named button with a menu, which its action opens as the menu key does. The card the
// keyboard moved to is the list's focused child; in multi-selection mode the same place reads as
// the card's check box.
TEST_F(PeerTabPageTest, EachCardsMoreButtonIsExposedNamedAndOpensTheMenu) {
    auto* page = startFilled();
    page->handleTabSelection(int(PeerTabIndex::recent));
    auto* view = viewWith(page, 5);
    ASSERT_TRUE(view);
    auto* list = view->list();
    QAccessibleInterface* cards = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->role(), QAccessible::List);
    // One child for each peer: the list exposes no headers or scroll bars among its children, so
    // an index here is also a row of the model.
    ASSERT_EQ(cards->childCount(), view->model().rowCount());

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Right);
    ASSERT_EQ(list->currentIndex().row(), 1);
    // Found through the list and not by index, as a screen reader does when it asks where the
    // focus is.
    QAccessibleInterface* card = cards->focusChild();
    ASSERT_TRUE(card);
    EXPECT_EQ(cards->indexOfChild(card), 1);
    EXPECT_EQ(card->role(), QAccessible::ListItem);
    EXPECT_EQ(card->text(QAccessible::Name), peerCardTitle(*view->model().peerAt(1)));
    EXPECT_TRUE(card->state().focused);
    EXPECT_EQ(card->parent(), cards);
    // These rectangles and the hit test both work in screen coordinates. The card's centre must
    // give the card itself, and the centre of its button, tested on the card, must give the
    // button.
    EXPECT_EQ(cards->childAt(card->rect().center().x(), card->rect().center().y()), card);

    ASSERT_EQ(card->childCount(), 1);
    QAccessibleInterface* more = card->child(0);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(more->text(QAccessible::Name), u"More"_qs);
    EXPECT_TRUE(more->state().hasPopup);
    EXPECT_FALSE(more->state().offscreen);
    EXPECT_EQ(more->parent(), card);
    // The accessible place is the same as the painted one, so a click aimed by a screen reader
    // meets the button.
    EXPECT_EQ(more->rect(), list->trailingRectGlobal(1));
    EXPECT_TRUE(card->rect().contains(more->rect()));
    EXPECT_EQ(card->childAt(more->rect().center().x(), more->rect().center().y()), more);
    ASSERT_TRUE(more->actionInterface());
    EXPECT_TRUE(more->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    // Goes through the accessible action alone, without mouse or key, and has to end in the same
    // menu.
    more->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(eventually([view] { return openMenuRoute(view) != nullptr; }));
    // Closed before the mode changes, so that no open menu takes part in the checks that follow.
    openMenuRoute(view)->hide();
    EXPECT_TRUE(eventually([view] { return openMenuRoute(view) == nullptr; }));

    // Multi-selection: a check box, ticked by its toggle action.
    auto& model = ffi().peerTabModel();
    model.setMultiSelectionMode(true);
    // The interface obtained earlier is used on: its role is worked out when asked and not fixed
    // at creation, so it turns into a check box and back with the mode.
    EXPECT_EQ(more->role(), QAccessible::CheckBox);
    EXPECT_FALSE(more->state().checked);
    ASSERT_TRUE(more->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    // The action has to change the shared selection model, and the checked state is then read back
    // from it. Checking both shows that the two agree.
    more->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(model.isPeerSelected(view->model().peerAt(1)->id));
    EXPECT_TRUE(more->state().checked);
    model.setMultiSelectionMode(false);

    // A row that is gone reads as invalid, not as a card.
    EXPECT_FALSE(cards->child(view->model().rowCount()));
}

// The bar lies on the window's own background: the hover marks of its tabs and buttons (also the mark
// of the shown tags panel) must differ from it in both themes, and the address book's refresh icon
// wears the grey of the buttons beside it.
TEST_F(PeerTabPageTest, TheBarsHoverMarksShowOnThePageInBothThemes) {
    auto* page = startPage();
    // The address book is opened because the button for its tags and the refresh icon exist only
    // there. It also makes peer tab 0 a tab that is not current.
    page->handleTabSelection(int(PeerTabIndex::ab));
    for (const auto mode : {ThemeMode::light, ThemeMode::dark}) {
        context()->themeMode().set(mode);
        const Brightness brightness = context()->ui()->brightness();
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        const QColor background = MyTheme::theme(brightness).windowBackground;
        // Lightness runs from 0 to 255, and a distance of at least 10 counts as visible. It is
        // taken as an absolute value since a mark is darker than a light page and lighter than a
        // dark one.
        const auto shows = [&background](const QColor& mark) {
            return std::abs(mark.lightness() - background.lightness()) >= 10;
        };
        for (const auto& name : {u"peerSortButton"_qs, u"abToggleTags"_qs}) {
            auto* button = page->findChild<ActionIcon*>(name);
            ASSERT_TRUE(button) << name.toStdString();
            EXPECT_TRUE(shows(button->hoverColor())) << name.toStdString();
        }
        auto* tab = page->findChild<QAbstractButton*>(u"peerTab0"_qs); // not the current tab
        ASSERT_TRUE(tab);
        // Marks the tab as hovered without moving a pointer, so that its hover colour is painted
        // into the grabbed picture. It is taken back right after, to leave the next theme a clean
        // start.
        tab->setAttribute(Qt::WA_UnderMouse);
        const QImage face = tab->grab().toImage();
        tab->setAttribute(Qt::WA_UnderMouse, false);
        // Sampled near the left edge at half height, where the tab's background is expected and
        // not its icon.
        EXPECT_TRUE(shows(face.pixelColor(5, face.height() / 2)));

        auto* refresh = page->findChild<QWidget*>(u"abRefreshButton"_qs);
        ASSERT_TRUE(refresh);
        EXPECT_EQ(refresh->findChild<SvgIcon*>()->color(),
                  page->findChild<ActionIcon*>(u"peerSortButton"_qs)->iconColor());
    }
}

// The tabs come in the turn after the home page's first paint, shown, and Tab from the ID panel's
// last button still goes on into them.
TEST_F(PeerTabPageTest, TheTabsJoinAfterTheFirstPaintAndFollowTheIdPanelInTheTabOrder) {
    standin.fillPeers(5, 4, 3);
    mainWidget.resize(1200, 900);
    // Started by hand, not through startPage: that helper asks for the tabs early, which builds
    // them before the first paint and would hide the very order tested here.
    start({});
    ASSERT_TRUE(mainWindowStarted());
    // The window has not been shown, so no paint can have taken place and the tabs must still be
    // absent.
    EXPECT_FALSE(page<PeerTabPage>()); // not painted yet
    mainWidget.show();
    ASSERT_TRUE(eventually([this] { return page<PeerTabPage>() != nullptr; }));
    auto* tabs = page<PeerTabPage>();
    EXPECT_TRUE(tabs->isVisible());
    EXPECT_TRUE(tabs->searchButton()->isVisible());
    auto* connection = page<ConnectionPage>();
    ASSERT_TRUE(connection);
    connection->moreButton()->setFocus(Qt::TabFocusReason);
    // The tabs are created later than the ID panel, and by default Qt's focus order follows
    // creation. This checks that they are linked in behind the panel's last button all the same.
    QTest::keyClick(connection->moreButton(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tabs->searchButton());
}

TEST_F(PeerTabPageTest, TabReachesTheSearchAndTheCardsFromTheIdField) {
    auto* page = startFilled();
    page->handleTabSelection(int(PeerTabIndex::recent));
    auto* view = viewWith(page, 5);
    ASSERT_TRUE(view);
    // The local `page` hides the fixture's member template of that name, so it is reached through
    // `this`.
    auto* connection = this->page<ConnectionPage>();
    ASSERT_TRUE(connection);
    // Tab from `from` until `target` has the focus; false when the chain comes round without it.
    const auto tabTo = [](QWidget* from, QWidget* target) {
        from->setFocus(Qt::TabFocusReason);
        // Each key goes to the widget that has the focus by then, so the walk goes on from where
        // the last Tab led. The limit of 40 ends it when the target is not in the chain.
        for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    };
    ASSERT_TRUE(tabTo(connection->idField(), page->searchButton()));
    QTest::keyClick(page->searchButton(), Qt::Key_Space);
    EXPECT_TRUE(page->searchField()->isVisible());
    EXPECT_TRUE(page->searchField()->hasFocus());
    EXPECT_TRUE(tabTo(page->searchField(), view->list()));
    EXPECT_TRUE(tabTo(connection->idField(), view->list()));
    // Reaching the list by Tab makes its first card current, so one step right gives row 1.
    QTest::keyClick(view->list(), Qt::Key_Right);
    EXPECT_EQ(view->list()->currentIndex().row(), 1);
}

TEST_F(PeerTabPageTest, MultiSelectionDeletesTheChosenPeersFromTheTab) {
    auto* page = startFilled();
    page->handleTabSelection(int(PeerTabIndex::fav));
    auto* view = viewWith(page, 4);
    ASSERT_TRUE(view);
    ASSERT_TRUE(eventually([page] { return page->selectButton()->isVisible(); }));
    page->selectButton()->click();
    EXPECT_TRUE(page->selectionBar()->isVisible());
    auto& model = ffi().peerTabModel();
    // Chosen through the model, which is what the cards' check boxes change too. Rows 1 and 2 are
    // in the middle of the list, so deleting by count from either end would take the wrong ones.
    model.select(view->model().peerAt(1));
    model.select(view->model().peerAt(2));
    // The IDs are copied now, because these rows hold other peers, or none, once the deletion is
    // done.
    const QStringList chosen{view->model().peerAt(1)->id, view->model().peerAt(2)->id};
    auto* remove = page->selectionBar()->findChild<ActionIcon*>(u"selectionDelete"_qs);
    ASSERT_TRUE(remove);
    // The bar is made up for the tab it is opened on: a peer that is a favourite already needs no
    // such button.
    EXPECT_FALSE(page->selectionBar()->findChild<ActionIcon*>(u"selectionAddFav"_qs)); // recent tab only
    remove->click();
    auto* confirm = dialog();
    ASSERT_TRUE(confirm);
    // The confirmation names what goes: the count, and the names when few.
    auto* details = confirm->findChild<QLabel*>(u"deleteConfirmDetails"_qs);
    ASSERT_TRUE(details);
    const QStringList lines = details->text().split(u'\n');
    // One line for the count and one for each of the two peers.
    ASSERT_EQ(lines.size(), 3) << details->text().toStdString();
    EXPECT_EQ(lines[0], u"2 Selected"_qs);
    EXPECT_TRUE(lines[1].contains(peerCardTitle(*view->model().peerAt(1)))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(peerCardTitle(*view->model().peerAt(2)))) << lines[2].toStdString();
    pressOk(confirm);
    EXPECT_TRUE(eventually([this] { return !standin.callsOf("main_store_fav").empty(); }));
    // On this tab a deletion means storing the favourites anew without the chosen ones: four less
    // two leaves two IDs, none of them chosen.
    const auto stored = standin.callsOf("main_store_fav")[0][0];
    EXPECT_EQ(stored.size(), 2u);
    for (const auto& id : stored)
        EXPECT_FALSE(chosen.contains(QString::fromStdString(id.get<std::string>())));
    EXPECT_TRUE(eventually([&model] { return !model.multiSelectionMode(); }));
    EXPECT_TRUE(eventually([view] { return view->model().rowCount() == 2; }));
}

TEST_F(PeerTabPageTest, ManyPeersToDeleteAreCountedNotNamed) {
    // One peer more than the confirmation names, the smallest number at which only the count is
    // shown.
    auto* page = startFilled(PeerTabPage::kNamedDeletions + 1, 0, 0);
    page->handleTabSelection(int(PeerTabIndex::recent));
    ASSERT_TRUE(viewWith(page, PeerTabPage::kNamedDeletions + 1));
    ASSERT_TRUE(eventually([page] { return page->selectButton()->isVisible(); }));
    page->selectButton()->click();
    ffi().peerTabModel().selectAll();
    auto* remove = page->selectionBar()->findChild<ActionIcon*>(u"selectionDelete"_qs);
    ASSERT_TRUE(remove);
    remove->click();
    auto* confirm = dialog();
    ASSERT_TRUE(confirm);
    auto* details = confirm->findChild<QLabel*>(u"deleteConfirmDetails"_qs);
    ASSERT_TRUE(details);
    // Compared as a whole, so a single name after the count would fail it.
    EXPECT_EQ(details->text(), QString::number(PeerTabPage::kNamedDeletions + 1) + u" Selected"_qs);
}

// In multi-selection mode the card's check box selects: its press opens no menu, and the second of
// two quick clicks (a double click to the system) is a click of its own.
TEST_F(PeerTabPageTest, ACheckBoxClickSelectsOnlyAndAQuickSecondClickCountsToo) {
    auto* page = startFilled();
    page->handleTabSelection(int(PeerTabIndex::recent));
    auto* view = viewWith(page, 5);
    ASSERT_TRUE(view);
    ASSERT_TRUE(eventually([page] { return page->selectButton()->isVisible(); }));
    page->selectButton()->click();
    auto& model = ffi().peerTabModel();
    auto* list = view->list();
    const QString id = view->model().peerAt(0)->id;
    // The centre of the box in the coordinates of the viewport, taken from the same delegate that
    // paints it.
    const QPoint box = list->cardDelegate()->trailingRect(list->visualRect(view->model().index(0, 0))).center();
    const auto send = [list, box](QEvent::Type type) {
        // Qt reports the buttons still held after an event: none once the left one is released,
        // the left one while it is down.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, box, list->viewport()->mapToGlobal(box), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    EXPECT_TRUE(model.isPeerSelected(id));
    // On a quick second click the system sends this event in place of a press. Handling presses
    // alone would lose the click and leave the peer selected.
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    EXPECT_FALSE(model.isPeerSelected(id));
    // A menu would open with a delay, so its absence means something only after a moment.
    QTest::qWait(50);
    EXPECT_FALSE(openMenuRoute(view));
    // Out of multi-selection the same place is the "more" button, which opens the menu.
    model.setMultiSelectionMode(false);
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    EXPECT_TRUE(eventually([view] { return openMenuRoute(view) != nullptr; }));
}

TEST_F(PeerTabPageTest, AHugeAliasDoesNotWidenTheWindowAndAMalformedStoreGivesAnEmptyList) {
    {
        // Written straight into the store's file and before the app starts, so that the first read
        // meets it. The text breaks off inside a string, which makes it invalid JSON.
        QFile store(QDir(qEnvironmentVariable("QUORVANE_STANDIN_HOME")).filePath(u"peers.json"_qs));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write("{\"recent\": [\"1234");
    }
    auto* page = startPage();
    page->handleTabSelection(int(PeerTabIndex::recent));
    ASSERT_TRUE(page->peersView());
    EXPECT_TRUE(eventually([page] { return page->peersView()->emptyTip()->isVisible(); }));
    // The next write repairs the store.
    awaitTask(context()->core().mainStoreFav({u"111"_qs}));
    // Reads back exactly the one favourite just stored, so nothing of the broken text has been
    // carried over.
    EXPECT_EQ(awaitTask(context()->core().mainGetFav()), QStringList{u"111"_qs});

    standin.fillPeers(3, 0, 0);
    // Taken before the alias is set, as the width the window has to keep.
    const int width = mainWidget.width();
    // Ten thousand wide letters, a line break and markup: the name has to come through unchanged,
    // and yet must neither stretch the window nor count in the page's size hint.
    const QString alias = QString(10000, u'W') + u"\n<b>x</b>"_qs;
    awaitTask(context()->core().mainSetPeerAlias(recentId(0), alias));
    // Leaving the tab and coming back makes the recent list load again, so the new alias reaches
    // the cards.
    page->handleTabSelection(int(PeerTabIndex::fav));
    page->handleTabSelection(int(PeerTabIndex::recent));
    auto* view = viewWith(page, 3);
    ASSERT_TRUE(view);
    EXPECT_TRUE(eventually([view, &alias] { return view->model().peerAt(0)->alias == alias; }));
    QTest::qWait(50);
    EXPECT_EQ(mainWidget.width(), width);
    EXPECT_LE(page->sizeHint().width(), 1200);
}

// The height grows with the number of options up to 200 and stays there: four options take 193,
// while five and twenty-five both give 200, and the list has to scroll.
TEST(PeerAutocompleteTest, TheListHeightFollowsTheNumberOfOptions) {
    const QList<std::pair<int, int>> rows{{1, 52}, {2, 100}, {3, 146}, {4, 193}, {5, 200}, {25, 200}};
    for (const auto& [count, height] : rows)
        EXPECT_EQ(autocompleteListHeight(count), height) << count;
}

TEST(PeerAutocompleteTest, MergeKeepsTheFirstRecordOfAnIdAndAddsRecentIdsWithoutDetails) {
    auto make = [](const char* id, const char* alias, bool online) {
        auto p = std::make_shared<Peer>();
        p->id = QString::fromLatin1(id);
        p->alias = QString::fromLatin1(alias);
        p->online = online;
        return p;
    };
    // The peer without an ID has to be dropped although it is online. ID 1 is in both lists with
    // different aliases, and the discovered list is given first, so its alias is kept.
    const PeerList lan{make("1", "lan one", false), make("", "nameless", true)};
    const PeerList recent{make("1", "recent one", true), make("2", "", false)};
    const auto merged =
        AllPeersLoader::mergeAutocompletePeers({}, {}, lan, recent, {u"2"_qs, u"3"_qs, QString(), u"1"_qs});
    // IDs 1, 2 and 3 remain. Of the four plain recent IDs only 3 is new; the empty one is skipped,
    // and 1 and 2 are known from the lists already.
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0]->alias, u"lan one"_qs);
    EXPECT_TRUE(merged[0]->online); // online when any copy is
    EXPECT_FALSE(lan[0]->online);   // the sources keep their own flags
    EXPECT_EQ(merged[1], recent[1]); // an ID of one list only is that list's record
    EXPECT_EQ(merged[2]->id, u"3"_qs);
    EXPECT_TRUE(merged[2]->hostname.isEmpty());
    // Twenty-five records with 22 different IDs, still more than one query may hold, so the result
    // is cut to 20.
    PeerList many;
    for (int i = 0; i < 25; ++i)
        many << make(std::to_string(i % 22).c_str(), "", false);
    EXPECT_EQ(AllPeersLoader::autocompleteOnlineQueryIds(many).size(), 20);
}

TEST_F(PeerTabPageTest, TheIdFieldSuggestsKnownPeersKeepsTheFocusAndEnterConnectsTheHighlightedOne) {
    auto* tabs = startFilled(5, 0, 3);
    // The discovered tab loads its peers; the suggestions follow the lists they merge.
    tabs->handleTabSelection(int(PeerTabIndex::lan));
    auto* connection = page<ConnectionPage>();
    ASSERT_TRUE(connection);
    auto* field = connection->idField();
    // The loader starts on focus, so the lists are complete only some time after this line: five
    // recent and three discovered peers make the eight waited for.
    field->setFocus(); // the first focus starts the loader
    const bool loaded = eventually([connection] {
        return connection->peersLoader()->isPeersLoaded() && connection->peersLoader()->peers().size() == 8;
    });
    ASSERT_TRUE(loaded);
    // The list follows the field only while it has the focus: the test says where it went if not.
    const auto focusName = [] {
        // Evaluated only when an assertion fails, and allowed to find no focused widget at all.
        auto* focused = QApplication::focusWidget();
        return focused ? (focused->metaObject()->className() + (u' ' + focused->objectName())).toStdString()
                       : std::string("nothing");
    };
    field->setFocus();
    ASSERT_TRUE(eventually([field] { return field->hasFocus(); })) << focusName();
    // The field may hold the last remote ID by now: typed text takes its place.
    field->selectAll();
    QTest::keyClicks(field, u"2000"_qs);
    auto* list = connection->autocomplete();
    ASSERT_TRUE(eventually([list] { return list->isVisible(); }))
        << focusName() << ", field \"" << field->text().toStdString() << "\", "
        << connection->peersLoader()->peers().size() << " peers, "
        << connection->peersLoader()->options(field->text()).size() << " options";
    EXPECT_TRUE(field->hasFocus());
    // The five recent IDs begin with these digits and no discovered one contains them.
    EXPECT_EQ(list->options().size(), 5);
    EXPECT_EQ(list->height(), 200);
    // Blanks between digits are ignored; the host and alias are searched too.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, u"0 0 0 0 07"_qs);
    EXPECT_EQ(list->options().size(), 1);
    EXPECT_EQ(list->height(), 52);
    field->selectAll();
    QTest::keyClicks(field, u"BUILD"_qs);
    ASSERT_EQ(list->options().size(), 2); // a recent and a discovered peer
    QTest::keyClick(field, Qt::Key_Down);
    // Read before Return is pressed, because connecting closes the list and with it the highlight.
    const QString chosen = list->highlightedPeer()->id;
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(called("main_handle_relay_id", Json::array({chosen.toStdString()})));
    // The field shows the ID in its grouped form, while the call to the core above has the bare
    // digits.
    EXPECT_EQ(connection->idController().text(), formatID(chosen));
    EXPECT_FALSE(list->isVisible());
}

TEST_F(PeerTabPageTest, SuggestionOnlineQueriesAreDebouncedCappedAndNotRepeated) {
    startFilled(30, 0, 0);
    auto* loader = page<ConnectionPage>()->peersLoader();
    QList<QStringList> queries;
    // Replaces the query to the core by a record, so the number of queries and their content can
    // be checked exactly.
    loader->queryOnlinesFunction = [&queries](const QStringList& ids) { queries << ids; };
    loader->getAllPeers();
    ASSERT_TRUE(eventually([loader] { return loader->peers().size() == 30; }));
    loader->options(u"2"_qs);
    loader->options(u"20"_qs); // within the debounce: only this one is asked
    ASSERT_TRUE(eventually([&queries] { return !queries.isEmpty(); }));
    // Longer than the debounce, so a query for the first text, had it not been dropped, would have
    // come by now.
    QTest::qWait(AllPeersLoader::kQueryDebounceMs + 100);
    ASSERT_EQ(queries.size(), 1);
    // All thirty peers match the text, and the query still holds no more than the limit.
    EXPECT_EQ(queries[0].size(), AllPeersLoader::kMaxQueryIds);
    loader->options(u"20"_qs); // the same IDs within 5 s
    QTest::qWait(AllPeersLoader::kQueryDebounceMs + 100);
    EXPECT_EQ(queries.size(), 1);
    // After the page is gone nothing more is asked.
    loader->options(u"2000001"_qs);
    // Called while the debounce of the last text is running, so the pending query has to be
    // cancelled and not merely left without effect.
    loader->clear();
    QTest::qWait(AllPeersLoader::kQueryDebounceMs + 100);
    EXPECT_EQ(queries.size(), 1);
}

TEST_F(PeerTabPageTest, SuggestionsFollowOnlineChangesOfTheirSourcesWithoutCopyingThemAnew) {
    startFilled(4, 0, 3);
    auto* loader = page<ConnectionPage>()->peersLoader();
    // Does nothing, so the suggestions ask for no online states of their own and the flags change
    // only through the replies sent below.
    loader->queryOnlinesFunction = [](const QStringList&) {};
    // The recent view's own query after its load has come back (the stand-in's even peers are online).
    ASSERT_TRUE(eventually([this] {
        // Peer 0 being online shows that the view's own query has been answered. Otherwise that
        // answer could arrive later and change flags in the middle of the test.
        const auto& recent = ffi().recentPeersModel().peers();
        return !recent.isEmpty() && recent[0]->online;
    }));
    awaitTask(context()->core().mainLoadLanPeers());
    loader->getAllPeers();
    ASSERT_TRUE(eventually([loader] { return loader->peers().size() == 7; }));
    // A list of shared pointers, so comparing it later compares the identity of the records and
    // not their content.
    const PeerList before = loader->peers();
    const auto online = [loader](const QString& id) {
        // An unknown ID is reported as a failure of its own, so it cannot pass for a peer that is
        // merely offline.
        for (const auto& peer : loader->peers())
            if (peer->id == id) return peer->online;
        ADD_FAILURE() << id.toStdString();
        return false;
    };
    const auto reply = [this](const QString& onlines, const QString& offlines) {
        // Sends the event the core would send with an answer, which makes both the content and the
        // moment of each reply known.
        standin.injectEvent("main", Json{{"name", "callback_query_onlines"},
                                         {"onlines", onlines.toStdString()},
                                         {"offlines", offlines.toStdString()}});
    };
    // A peer of one list is that list's own record, not a copy of it.
    const auto& recent = ffi().recentPeersModel().peers();
    ASSERT_EQ(recent[1]->id, recentId(1));
    EXPECT_TRUE(before.contains(recent[1]));
    reply(recentId(1), {});
    ASSERT_TRUE(eventually([&] { return online(recentId(1)); }));
    // A later reply that does not name it leaves it online, as its record in the recent list is.
    reply(lanId(2), recentId(3));
    // Waiting for the peer this reply turns online shows that the reply has been handled. Only
    // then do the checks of the peers it leaves alone mean anything.
    ASSERT_TRUE(eventually([&] { return online(lanId(2)); }));
    EXPECT_TRUE(online(recentId(1)));
    EXPECT_FALSE(online(recentId(3)));
    EXPECT_FALSE(online(lanId(0)));
    EXPECT_EQ(loader->peers(), before); // the same records, only their flags changed
    EXPECT_FALSE(ffi().lanPeersModel().peers()[0]->online);
    // A load copies the records anew.
    awaitTask(context()->core().mainLoadRecentPeers());
    // The peers are the same seven, yet the lists differ, because a load creates new records and
    // the pointers are no longer those from before.
    ASSERT_TRUE(eventually([&] { return loader->peers() != before; }));
    EXPECT_EQ(loader->peers().size(), 7);
}

TEST_F(PeerTabPageTest, ViewsAndMenusClosedWhileTheCoreAnswersLeaveNothingBehind) {
    auto* page = startFilled();
    page->handleTabSelection(int(PeerTabIndex::recent));
    auto* view = viewWith(page, 5);
    ASSERT_TRUE(view);
    // The menu waits for the favourites while its view goes away with the tab switches.
    detach(showPeerCardMenu(context(), view, view->model().peerAt(0), PeerTabIndex::recent, QPointF(10, 10)),
           u"menu: "_qs);
    // Each round ends on the recent tab, so the view there at the end is of the same kind as the
    // one the menu was asked for, though the menu must not open on it.
    for (int i = 0; i < 3; ++i)
        for (auto tab : {PeerTabIndex::fav, PeerTabIndex::lan, PeerTabIndex::recent})
            page->handleTabSelection(int(tab));
    // Time enough for the answers still under way to arrive and find their view or menu gone.
    QTest::qWait(300);
    EXPECT_FALSE(openMenuRoute(page));
    EXPECT_TRUE(viewWith(page, 5));
}

TEST(PeerCardTest, TheTextsOfACard) {
    struct Row {
        const char* alias;
        const char* user;
        const char* host;
        bool hideUser;
        const char* title;
        const char* hostLine;
    };
    // An alias takes the place of the ID, which is otherwise shown in groups of three. User and
    // host are joined by "@" only when both are there, and hiding the user leaves the host alone.
    for (const auto& row : QList<Row>{{"", "ann", "pc", false, "123 456 789", "ann@pc"},
                                      {"Lab", "", "pc", false, "Lab", "pc"},
                                      {"", "ann", "", false, "123 456 789", "ann"},
                                      {"", "ann", "pc", true, "123 456 789", "pc"}}) {
        Peer peer;
        peer.id = u"123456789"_qs;
        peer.alias = QString::fromLatin1(row.alias);
        peer.username = QString::fromLatin1(row.user);
        peer.hostname = QString::fromLatin1(row.host);
        EXPECT_EQ(peerCardTitle(peer), QString::fromLatin1(row.title));
        EXPECT_EQ(peerCardHostLine(peer, row.hideUser), QString::fromLatin1(row.hostLine));
    }
    Peer tagged;
    EXPECT_TRUE(peerCardTagTooltip(tagged, u"Tags"_qs).isEmpty());
    // More tags than a card paints dots for, so the tooltip is the place where the remaining names
    // can be read.
    for (int i = 0; i < 30; ++i)
        tagged.tags.push_back("t" + std::to_string(i));
    const QString tooltip = peerCardTagTooltip(tagged, u"Tags"_qs);
    EXPECT_TRUE(tooltip.startsWith(u"Tags: t0, t1"_qs));
    EXPECT_TRUE(tooltip.endsWith(u"t29"_qs)); // every name, though only 25 dots are painted
}

TEST(PeerCardTest, TagDotsStayClearOfTheMoreButton) {
    PeerTabModel tabs{PeerTabModel::Options{}};
    PeerCardDelegate delegate(tabs, false);
    delegate.setListWidth(600);
    const TagPainter two({Qt::red, Qt::blue}, 3);
    for (const auto type : {PeerUiType::list, PeerUiType::tile}) {
        delegate.setUiType(type);
        SCOPED_TRACE(type == PeerUiType::list ? "list" : "tile");
        // Placed 100 below the top, so that a position worked out without the cell's own offset
        // would be noticed.
        const QRect cell(QPoint(0, 100), delegate.cellSize());
        const QRect card = delegate.cardRect(cell);
        const QRectF more = delegate.trailingRect(cell);
        const QPointF origin = delegate.tagDotsOrigin(cell);
        EXPECT_EQ(delegate.tagDotRadius(), 3);
        // QRect::right() is the last pixel inside, one less than the true edge, hence the 1 added
        // before 10 is taken off.
        EXPECT_EQ(origin.x(), card.right() + 1 - 10); // 10 from the right
        // Dot paths are relative to the painter's origin, so the two are united first and then
        // moved to where the card puts them.
        const QRectF dots = two.dotPath(1).boundingRect().united(two.dotPath(2).boundingRect()).translated(origin);
        EXPECT_GE(dots.top(), card.top());
        // The rightmost dot keeps clear of the round button.
        const QPointF centre = origin + QPointF(-4, 3);
        // Two circles do not touch when their centres are further apart than the sum of their
        // radii: 3 for the dot and half the button's width.
        EXPECT_GT(QLineF(centre, more.center()).length(), 3 + more.width() / 2);
    }
    // The grid card keeps its corner: 4 from the top and 12 from the right, radius 4.
    delegate.setUiType(PeerUiType::grid);
    const QRect cell(QPoint(0, 0), delegate.cellSize());
    EXPECT_EQ(delegate.tagDotsOrigin(cell), QPointF(delegate.cardRect(cell).right() + 1 - 12, 4));
    EXPECT_EQ(delegate.tagDotRadius(), 4);
}

TEST(TagPainterTest, TheFirstColourIsAWholeDotOnTheLeftAndTheOthersCrescentsOneApart) {
    // Three dots of radius 4 left of the origin: centres at x = -5, -10, -15.
    const TagPainter dots({Qt::red, Qt::green, Qt::blue}, 4);
    ASSERT_EQ(dots.count(), 3);
    // The leftmost centre is at -15 and its radius is 4, so the dots reach to -19.
    EXPECT_EQ(dots.width(), 19);
    struct Row {
        int k;
        QPointF point;
        bool inside;
    };
    // Dots are numbered from the right, so 3 is the leftmost and shows the first colour. Dot 2
    // spans -14 to -6, yet -13 is outside it, cut away by dot 3. At -5.5 neither dot 1 nor dot 2
    // has colour: dot 2 ends at -6, and dot 1 begins one unit further right.
    for (const auto& row : QList<Row>{{3, {-15, 4}, true},   // the leftmost dot is whole
                                      {3, {-18.5, 4}, true},
                                      {2, {-10, 4}, true},   // a crescent keeps its centre
                                      {2, {-13, 4}, false},  // and is cut by the dot left of it
                                      {1, {-2, 4}, true},
                                      {1, {-6, 4}, false},
                                      {1, {-5.5, 4}, false}, // the gap between dots 1 and 2
                                      {2, {-5.5, 4}, false}}) {
        SCOPED_TRACE(testing::Message() << row.k << " at " << row.point.x());
        EXPECT_EQ(dots.dotPath(row.k).contains(row.point), row.inside);
    }
    // Painted from a top-right origin, left to right in the given order.
    QImage image(40, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // With the origin at x = 40 the centres fall on 25, 30 and 35, which gives the samples
        // below. Blue is read at 37, well inside its crescent, and pixel 34 lies in the gap before
        // it, where at most a soft edge may show.
        dots.paint(painter, QPointF(40, 0));
    }
    EXPECT_EQ(image.pixelColor(25, 4), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(30, 4), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(37, 4), QColor(Qt::blue));
    EXPECT_LT(image.pixelColor(34, 4).alpha(), 128);
    // One colour: one whole disc centred at (-(r + 1), r); none: nothing.
    const TagPainter one({Qt::red}, 3);
    // Centred at (-4, 3) for a radius of 3, so the disc ends one unit left of the origin.
    EXPECT_EQ(one.dotPath(1).boundingRect(), QRectF(-7, 0, 6, 6));
    EXPECT_EQ(TagPainter({}, 3).width(), 0);
}

TEST_F(PeerTabPageTest, DraggingATabReordersTheBarAndAClickSwitches) {
    auto* page = startPage();
    auto& model = ffi().peerTabModel();
    auto* first = page->tabBar()->findChild<QAbstractButton*>(u"peerTab0"_qs);
    auto* third = page->tabBar()->findChild<QAbstractButton*>(u"peerTab2"_qs);
    ASSERT_TRUE(first && third);
    QTest::mouseClick(third, Qt::LeftButton);
    EXPECT_EQ(model.currentTab(), 2);
    // Looked up again, because the bar may have been rebuilt on the switch and the earlier
    // pointers would then refer to deleted buttons.
    first = page->tabBar()->findChild<QAbstractButton*>(u"peerTab0"_qs);
    third = page->tabBar()->findChild<QAbstractButton*>(u"peerTab2"_qs);
    ASSERT_TRUE(first && third);
    // Given in the coordinates of the dragged button, because that button receives the mouse
    // events up to the release. The point is 2 pixels inside the right edge of the third tab, past
    // its middle.
    const QPoint drop = first->mapFromGlobal(third->mapToGlobal(QPoint(third->width() - 2, third->height() / 2)));
    // Searched for on each call and not kept, since the preview comes with a drag and goes with
    // it; null means that no drag is under way.
    const auto preview = [page] { return page->tabBar()->findChild<QWidget*>(u"peerTabDragPreview"_qs); };
    const auto previewLeftGlobal = [&preview] { return preview()->mapToGlobal(QPoint(0, 0)).x(); };
    const QPoint press = first->rect().center();
    const int grabLeft = first->mapToGlobal(QPoint(0, 0)).x();
    QTest::mousePress(first, Qt::LeftButton, {}, press);
    EXPECT_FALSE(preview()); // a press alone drags nothing
    // Five pixels are enough to turn the press into a drag.
    QTest::mouseMove(first, press + QPoint(5, 0));
    ASSERT_TRUE(preview());
    EXPECT_TRUE(preview()->isVisible());
    EXPECT_EQ(preview()->size(), first->size());
    EXPECT_EQ(previewLeftGlobal(), grabLeft + 5); // held where it was taken
    EXPECT_EQ(preview()->y(), first->y());
    QTest::mouseMove(first, drop);
    // The preview moves by exactly the distance from the press to the pointer, so the tab stays
    // under the spot where it was taken.
    EXPECT_EQ(previewLeftGlobal(), grabLeft + drop.x() - press.x());
    // Sideways only, and never past the bar's ends.
    QTest::mouseMove(first, QPoint(-400, press.y() + 40));
    EXPECT_EQ(preview()->x(), 0);
    EXPECT_EQ(preview()->y(), first->y());
    QTest::mouseMove(first, QPoint(page->tabBar()->width() + 400, press.y()));
    EXPECT_EQ(preview()->geometry().right(), page->tabBar()->rect().right());
    QTest::mouseMove(first, drop);
    QTest::mouseRelease(first, Qt::LeftButton, {}, drop);
    EXPECT_FALSE(preview());
    // Tab 0 was let go beyond tab 2, so it moves behind it and the order 0, 1, 2 becomes 1, 2, 0.
    EXPECT_TRUE(eventually([&model] { return model.visibleEnabledOrderedIndexs() == QList<int>{1, 2, 0, 3, 4}; }));
    EXPECT_EQ(model.currentTab(), 2); // a drop is no click
    // Dragged back to the front: the drop left of every tab puts it first.
    auto* moved = page->tabBar()->findChild<QAbstractButton*>(u"peerTab0"_qs);
    ASSERT_TRUE(moved);
    QTest::mousePress(moved, Qt::LeftButton, {}, moved->rect().center());
    QTest::mouseMove(moved, moved->rect().center() - QPoint(5, 0));
    // One pixel from the bar's left end, again expressed in the coordinates of the button being
    // dragged.
    const QPoint front = moved->mapFromGlobal(page->tabBar()->mapToGlobal(QPoint(1, moved->height() / 2)));
    QTest::mouseMove(moved, front);
    EXPECT_EQ(preview()->x(), 0);
    QTest::mouseRelease(moved, Qt::LeftButton, {}, front);
    EXPECT_TRUE(eventually([&model] { return model.visibleEnabledOrderedIndexs() == QList<int>{0, 1, 2, 3, 4}; }));
    EXPECT_FALSE(preview());
    // The bar rebuilt under a drag (a tab hidden meanwhile) takes the preview along.
    auto* held = page->tabBar()->findChild<QAbstractButton*>(u"peerTab1"_qs);
    ASSERT_TRUE(held);
    // This drag is left without a release, so that the bar changes while the button is still held.
    QTest::mousePress(held, Qt::LeftButton, {}, held->rect().center());
    QTest::mouseMove(held, held->rect().center() + QPoint(8, 0));
    ASSERT_TRUE(preview());
    // Hides a tab other than the dragged one, so the preview has to go because of the rebuilding
    // and not because its own tab vanished.
    model.setTabVisible(4, false);
    EXPECT_TRUE(eventually([&preview] { return preview() == nullptr; }));
}

TEST_F(PeerTabPageTest, WithEveryTabHiddenTheBlankAreaOffersTheVisibilityMenu) {
    auto* page = startPage();
    auto& model = ffi().peerTabModel();
    for (int tab = 0; tab < kPeerTabCount; ++tab)
        model.setTabVisible(tab, false);
    // The blank area takes over in the same turn as the last tab is hidden, so nothing is waited
    // for here.
    ASSERT_EQ(page->currentView()->objectName(), u"peersBlankArea"_qs);
    // The old buttons may be gone at once or be deleted later from the event loop; both are
    // accepted.
    EXPECT_TRUE(page->tabBar()->findChildren<QAbstractButton*>().isEmpty() ||
                eventually([page] { return page->tabBar()->findChildren<QAbstractButton*>().isEmpty(); }));
    // The event is sent to the page itself, so the point in the blank area is mapped into the
    // page's coordinates first.
    const QPoint inside = page->currentView()->mapTo(page, page->currentView()->rect().center());
    QContextMenuEvent click(QContextMenuEvent::Mouse, inside, page->mapToGlobal(inside));
    QCoreApplication::sendEvent(page, &click);
    EXPECT_TRUE(eventually([page] { return openMenuRoute(page) != nullptr; }));
    // Showing a tab again from the model makes it current.
    model.setTabVisible(1, true);
    // With no tab left to be current, the one shown again has to become it, or its list would stay
    // hidden behind the blank area.
    EXPECT_EQ(model.currentTab(), 1);
    EXPECT_TRUE(page->peersView());
}

} // namespace
