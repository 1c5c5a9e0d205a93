// The home page's address-book and group tabs against the fake account server: login through the
// dialog, the book's peers and the group's devices as cards, an edit that reaches the server, logout.
#include "common/widgets/core_dialog_fixture.h"
#include "common/widgets/dialog_text_field.h"
#include "common/widgets/login.h"
#include "common/widgets/password_widget.h"
#include "common/widgets/peer_card_menu.h"
#include "common/widgets/peers_view.h"
#include "desktop/pages/account_settings.h"
#include "desktop/pages/peer_tab_page.h"
#include "common/widgets/elided_label.h"
#include "common/widgets/error_banner.h"
#include "common/widgets/peer_autocomplete.h"
#include "common/widgets/tag_painter.h"
#include "common/widgets/toast.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/animated_rotation_widget.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "accessibility_checks.h"
#include "fake_account_server.h"
#include "models/ab_model.h"
#include "models/all_peers_loader.h"
#include "models/group_model.h"
#include "models/model.h"
#include "models/user_model.h"
#include "qv_log.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QToolTip>

namespace {

const QString kPassword = u"pw-Book-7"_qs;

class AccountTabsTest : public CoreDialogTest {
protected:
    void SetUp() override {
        CoreDialogTest::SetUp();
        server.addUser({.name = "ann", .password = kPassword.toStdString(), .displayName = "Ann", .admin = true});
        const char* groups[] = {"Office", "Servers", "Support"};
        for (const char* group : groups) server.addDeviceGroup(group);
        for (int i = 0; i < 50; ++i)
            server.addDevice({.id = std::to_string(400000000 + i), .userName = "ann", .deviceGroupName = groups[i % 3],
                              .os = "windows", .hostname = "pc" + std::to_string(i)});
        auto& books = server.addressBooks();
        book = books.personalBook("ann");
        books.addTag(book, "Work", 0xFF1565C0u);
        for (int i = 0; i < 5; ++i)
            books.addPeer(book, {{"id", std::to_string(500000000 + i)}, {"hostname", "desk" + std::to_string(i)},
                                 {"tags", FakeAddressBooks::Json::array({"Work"})}});
        server.start();
        awaitTask(core().mainSetOption(u"api-server"_qs, QString::fromStdString(server.base())));
        awaitTask(core().mainSetLocalOption(u"access_token"_qs, QString()));
        awaitTask(core().mainSetLocalOption(u"user_info"_qs, QString()));
        context->registry().put(std::make_unique<FFI>(context));
        page = new PeerTabPage(context, engine.view());
        page->setGeometry(engine.view()->rect());
        page->show();
    }
    void TearDown() override {
        delete page;
        CoreDialogTest::TearDown();
    }
    FFI& ffi() { return context->registry().find<FFI>(); }
    static void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // The shown login prompt's button of the current tab, when it shows one.
    QPushButton* prompt(const QString& name) {
        auto* button = page->currentView() ? page->currentView()->findChild<QPushButton*>(name) : nullptr;
        return button && button->isVisible() ? button : nullptr;
    }
    // The current tab's cards once they number `count`.
    PeersView* cards(int count) {
        PeersView* view = nullptr;
        (void)eventually([this, count, &view] {
            view = page->currentView() ? page->currentView()->findChild<PeersView*>() : nullptr;
            return view && view->isVisible() && view->model().rowCount() == count;
        });
        return view && view->model().rowCount() == count ? view : nullptr;
    }
    QStringList texts(const QList<std::shared_ptr<MenuEntryBase>>& entries, QList<std::shared_ptr<MenuEntryBase>>* labelled) {
        QWidget holder;
        QStringList found;
        const auto rows = buildMenuRows(entries, &holder, MenuConfig{});
        for (const auto& entry : entries)
            if (!std::dynamic_pointer_cast<MenuEntryDivider>(entry)) labelled->append(entry);
        for (auto* row : rows) {
            row->setParent(&holder);
            QStringList parts;
            for (auto* label : row->findChildren<QLabel*>())
                if (!label->text().isEmpty()) parts << label->text();
            if (!parts.isEmpty()) found << parts.join(u' ');
        }
        return found;
    }

    void logIn() {
        page->handleTabSelection(int(PeerTabIndex::ab));
        ASSERT_TRUE(eventually([this] { return prompt(u"abLogin"_qs) != nullptr; }));
        QTest::mouseClick(prompt(u"abLogin"_qs), Qt::LeftButton);
        auto* dialog = waitFor(u"loginDialog"_qs);
        ASSERT_TRUE(dialog);
        type(part<DialogTextField>(dialog, u"loginUserName"_qs)->lineEdit(), u"ann"_qs);
        auto* password = part<PasswordWidget>(dialog, u"loginPassword"_qs)->field()->lineEdit();
        type(password, kPassword);
        QTest::keyClick(password, Qt::Key_Return);
        ASSERT_TRUE(closed(u"loginDialog"_qs));
    }
    // Presses the entry `text` of the card menu of `peer` in the address-book tab.
    void press(PeersView* view, const std::shared_ptr<Peer>& peer, const QString& text) {
        QList<std::shared_ptr<MenuEntryBase>> labelled;
        const QStringList entries = texts(awaitTask(buildPeerCardMenu(context, view, peer, PeerTabIndex::ab)), &labelled);
        const auto at = entries.indexOf(text);
        ASSERT_GE(at, 0) << text.toStdString() << " in " << entries.join(u", "_qs).toStdString();
        std::dynamic_pointer_cast<MenuEntryButton>(labelled[at])->press(nullptr);
    }

    FakeAccountServer server;
    std::string book;
    PeerTabPage* page = nullptr;
};

} // namespace

TEST_F(AccountTabsTest, LoginShowsTheBookAndTheGroupsAsCardsAnEditReachesTheServerAndLogoutBringsThePromptsBack) {
    logIn();

    // The personal book's peers as cards, with the writable book's entries in their menu.
    auto* view = cards(5);
    ASSERT_TRUE(view);
    const auto peer = view->model().peerAt(0);
    ASSERT_TRUE(eventually([this] { return !ffi().abModel().currentAbTags().isEmpty(); }));
    QList<std::shared_ptr<MenuEntryBase>> labelled;
    const auto menu = awaitTask(buildPeerCardMenu(context, view, peer, PeerTabIndex::ab));
    const QStringList entries = texts(menu, &labelled);
    for (const char* text : {"Rename", "Edit Tag", "Edit note", "Delete"})
        EXPECT_TRUE(entries.contains(QString::fromLatin1(text))) << text << " in " << entries.join(u", "_qs).toStdString();
    EXPECT_FALSE(entries.contains(u"Set shared password"_qs)); // a personal book keeps no shared password
    EXPECT_FALSE(entries.contains(u"Add to address book"_qs)); // no other writable book

    // Rename: the alias goes to the server and comes back on the card.
    const auto rename = std::dynamic_pointer_cast<MenuEntryButton>(labelled[entries.indexOf(u"Rename"_qs)]);
    ASSERT_TRUE(rename);
    rename->press(nullptr);
    CustomAlertDialog* renaming = nullptr;
    ASSERT_TRUE(eventually([this, &renaming] {
        for (auto* shown : engine.view()->findChildren<CustomAlertDialog*>())
            if (shown->isVisible() && shown->findChild<QLineEdit*>(u"renameField"_qs)) renaming = shown;
        return renaming != nullptr;
    }));
    renaming->findChild<QLineEdit*>(u"renameField"_qs)->setText(u"Lab PC"_qs);
    qobject_cast<QPushButton*>(renaming->actions().last())->click();
    const std::string id = peer->id.toStdString();
    ASSERT_TRUE(eventually([this, &id] {
        for (const auto& stored : server.addressBooks().peers(book))
            if (stored.value("id", "") == id) return stored.value("alias", "") == "Lab PC";
        return false;
    }));
    EXPECT_FALSE(server.addressBooks().requestsTo("PUT", "/api/ab/peer/update/").empty());
    EXPECT_TRUE(eventually([this, &id] {
        auto* shown = cards(5);
        if (!shown) return false;
        for (const auto& card : shown->model().shown())
            if (card->id.toStdString() == id) return card->alias == u"Lab PC"_qs;
        return false;
    }));

    // The group tab: the account's devices as cards.
    page->handleTabSelection(int(PeerTabIndex::group));
    EXPECT_TRUE(cards(50));

    page->handleTabSelection(int(PeerTabIndex::ab));

    // Logout: both tabs show their login prompt again.
    logOutConfirmDialog(context);
    auto* confirm = waitFor(u"logOutConfirmDialog"_qs);
    ASSERT_TRUE(confirm);
    QTest::mouseClick(button(confirm, u"OK"_qs), Qt::LeftButton);
    EXPECT_TRUE(eventually([this] { return prompt(u"abLogin"_qs) != nullptr; }));
    page->handleTabSelection(int(PeerTabIndex::group));
    EXPECT_TRUE(eventually([this] { return prompt(u"groupLogin"_qs) != nullptr; }));
}

// A screen reader walking the address-book tab finds a name on every control: logged out (the
// login prompt), and logged in with the book's peers, tags and the panel's buttons.
// Logged in, the Account page's name and handle start where its Logout button starts.
TEST_F(AccountTabsTest, TheAccountPagesNameLinesUpWithItsLogoutButton) {
    logIn();
    AccountSettings settings(context, engine.view());
    settings.resize(700, 400);
    settings.show();
    QPushButton* button = nullptr;
    QLabel* name = nullptr;
    ASSERT_TRUE(eventually([&settings, &button, &name] {
        button = settings.findChild<QPushButton*>(u"accountButton"_qs);
        name = settings.findChild<QLabel*>(u"userDisplayName"_qs);
        return button && name && name->isVisible();
    }));
    EXPECT_EQ(name->mapTo(&settings, QPoint(0, 0)).x(), button->mapTo(&settings, QPoint(0, 0)).x());
}

TEST_F(AccountTabsTest, EveryControlOfTheAddressBookTabHasAnAccessibleName) {
    page->handleTabSelection(int(PeerTabIndex::ab));
    ASSERT_TRUE(eventually([this] { return prompt(u"abLogin"_qs) != nullptr; }));
    EXPECT_EQ(accessibility::unnamedControls(engine.view()).join(u'\n').toStdString(), "") << "logged out";
    logIn();
    ASSERT_TRUE(cards(5));
    ASSERT_TRUE(eventually([this] { return !ffi().abModel().currentAbTags().isEmpty(); }));
    ASSERT_TRUE(eventually([this] {
        for (auto* chip : page->findChildren<QWidget*>(u"abTag"_qs))
            if (chip->isVisible()) return true;
        return false;
    }));
    EXPECT_EQ(accessibility::unnamedControls(engine.view()).join(u'\n').toStdString(), "") << "logged in";
}

// A removal from the book whose request is still out when the tab goes (its view and card with
// it): the peer leaves the server's book, and the book's cards show four on return.
TEST_F(AccountTabsTest, ARemovalOutlivesTheTabThatStartedIt) {
    logIn();
    auto* view = cards(5);
    ASSERT_TRUE(view);
    const auto peer = view->model().peerAt(0);
    const std::string id = peer->id.toStdString();
    server.addressBooks().hold("/api/ab/peer/");
    press(view, peer, u"Delete"_qs);
    CustomAlertDialog* confirm = nullptr;
    ASSERT_TRUE(eventually([this, &confirm] {
        for (auto* shown : engine.view()->findChildren<CustomAlertDialog*>())
            if (shown->isVisible()) confirm = shown;
        return confirm != nullptr;
    }));
    qobject_cast<QPushButton*>(confirm->actions().last())->click();
    ASSERT_TRUE(eventually([this] { return server.addressBooks().holding(); }));
    page->handleTabSelection(int(PeerTabIndex::recent)); // the book's view and its card go
    server.addressBooks().release();
    EXPECT_TRUE(eventually([this, &id] {
        for (const auto& stored : server.addressBooks().peers(book))
            if (stored.value("id", "") == id) return false;
        return true;
    }));
    page->handleTabSelection(int(PeerTabIndex::ab));
    EXPECT_TRUE(cards(4));
}

// A read-only shared book that holds one of the personal book's peers: the card menu names both
// books, and a connection from the shared book carries the book's password for the peer, else the
// book's default one, flagged as shared; one from the personal book carries none.
TEST_F(AccountTabsTest, ASharedBookNamesWhereAPeerIsAndConnectsWithItsPassword) {
    QvLogCapture log;
    auto& books = server.addressBooks();
    const auto team = books.addSharedBook("bob", "Team", {{"password", "secretpw-default"}});
    books.share(team, "ann", 1);
    books.addPeer(team, {{"id", "500000000"}, {"alias", "Desk"}, {"password", "secretpw-own"}});
    books.addPeer(team, {{"id", "600000001"}});
    logIn();
    ASSERT_TRUE(cards(5));
    auto& ab = ffi().abModel();
    ASSERT_TRUE(eventually([&ab] { return ab.addressBookNames().contains(u"Team"_qs); }));
    awaitTask(ab.setCurrentName(u"Team"_qs));
    auto* view = cards(2);
    ASSERT_TRUE(view);
    const auto peerOf = [&ab](const QString& id) { return Peer::copy(*ab.find(id)); };

    // Read-only: no edits, but "Exist in" with both books' names.
    QList<std::shared_ptr<MenuEntryBase>> labelled;
    const QStringList entries = texts(awaitTask(buildPeerCardMenu(context, view, peerOf(u"500000000"_qs),
                                                                  PeerTabIndex::ab)),
                                      &labelled);
    for (const char* text : {"Rename", "Edit note", "Set shared password", "Change Password", "Delete"})
        EXPECT_FALSE(entries.contains(QString::fromLatin1(text))) << text;
    EXPECT_EQ(entries.indexOf(u"Exist in"_qs), entries.size() - 1) << entries.join(u", "_qs).toStdString();
    press(view, peerOf(u"500000000"_qs), u"Exist in"_qs);
    auto* existIn = waitFor(u"existInDialog"_qs);
    ASSERT_TRUE(existIn);
    EXPECT_EQ(existIn->findChild<QLabel*>(u"existInNames"_qs)->text(), u"My address book, Team"_qs);
    QTest::keyClick(existIn, Qt::Key_Escape);
    EXPECT_TRUE(closed(u"existInDialog"_qs));

    const auto windowFor = [this](const std::string& id) {
        Json found;
        (void)eventually([this, &id, &found] {
            for (int window : host.subWindowIds()) {
                const auto map = Json::parse(host.engine(window)->entryArguments().value(2).toStdString(), nullptr, false);
                if (map.is_object() && map.value("id", "") == id) found = map;
            }
            return found.is_object();
        });
        return found;
    };
    context->currentDesktopType = DesktopType::main; // sessions open from here, not through a call
    standin.clearRecordedCalls();
    awaitTask(connectInPeerTab(context, view, *peerOf(u"500000000"_qs), PeerTabIndex::ab, {}));
    auto own = windowFor("500000000");
    EXPECT_EQ(own.value("password", Json()), "secretpw-own");
    EXPECT_EQ(own.value("isSharedPassword", Json()), true);
    // The book's alias becomes the local one, since the peer had none.
    EXPECT_EQ(standin.callsOf("main_set_peer_alias"), Json::array({Json::array({"500000000", "Desk"})}));

    awaitTask(connectInPeerTab(context, view, *peerOf(u"600000001"_qs), PeerTabIndex::ab, {.isFileTransfer = true}));
    auto fallback = windowFor("600000001");
    EXPECT_EQ(fallback.value("password", Json()), "secretpw-default");
    EXPECT_EQ(fallback.value("isSharedPassword", Json()), true);

    // The personal book and the other tabs send no password, whatever the peer record holds.
    awaitTask(ab.setCurrentName(u"My address book"_qs));
    ASSERT_TRUE(cards(5));
    awaitTask(connectInPeerTab(context, view, *peerOf(u"500000001"_qs), PeerTabIndex::ab, {.isViewCamera = true}));
    auto personal = windowFor("500000001");
    EXPECT_EQ(personal.value("password", Json()), "");
    EXPECT_EQ(personal.value("isSharedPassword", Json()), false);
    Peer recent = *peerOf(u"500000000"_qs);
    recent.setPassword(u"secretpw-own"_qs);
    awaitTask(connectInPeerTab(context, view, recent, PeerTabIndex::recent, {.isTcpTunneling = true}));
    ASSERT_TRUE(eventually([this] { return host.subWindowIds().size() == 4; }));
    for (int window : host.subWindowIds()) {
        const auto map = Json::parse(host.engine(window)->entryArguments().value(2).toStdString(), nullptr, false);
        if (map.value("type", 0) == 4) {
            EXPECT_EQ(map.value("password", Json()), "") << map.dump();
        }
    }
    EXPECT_FALSE(log.contains(u"secretpw"_qs)) << log.text().toStdString();

    // The book's refresh and "Toggle Tags" stand in the bar of the address-book tab only.
    EXPECT_FALSE(page->abRefreshButton()->isHidden());
    EXPECT_FALSE(page->toggleTagsButton()->isHidden());
    page->handleTabSelection(int(PeerTabIndex::recent));
    EXPECT_TRUE(page->abRefreshButton()->isHidden());
    EXPECT_TRUE(page->toggleTagsButton()->isHidden());
}

namespace {

// A text as a tooltip renders it: as HTML when it looks like HTML.
QString asTooltip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Every text shown under `root`: labels and buttons as drawn, tooltips (also of combo-box items)
// as a tooltip renders them.
QStringList shownTexts(const QWidget* root) {
    QStringList texts;
    auto widgets = root->findChildren<QWidget*>();
    widgets.prepend(const_cast<QWidget*>(root));
    for (auto* widget : widgets) {
        if (!widget->toolTip().isEmpty()) texts << asTooltip(widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            texts << (rich ? asTooltip(u"<qt>"_qs + label->text()) : label->text());
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << QString(button->text()).replace(u"&&"_qs, u"&"_qs);
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i) << asTooltip(combo->itemData(i, Qt::ToolTipRole).toString());
    }
    return texts;
}

// The server's names all hold "<tag>Mal": shown as text, "Mal" comes right after a ">".
void expectMarkupShownAsText(const QStringList& texts, const char* where) {
    int seen = 0;
    for (const auto& text : texts) {
        if (!text.contains(u"Mal"_qs)) continue;
        ++seen;
        EXPECT_TRUE(text.contains(u">Mal"_qs)) << where << ": " << text.toStdString();
    }
    EXPECT_GT(seen, 0) << where << ": no server name shown";
}

// The tooltip the card list shows over its first card.
QString cardTooltip(PeersView* view) {
    auto* list = view->list();
    const QPoint at = list->visualRect(view->model().index(0, 0)).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::text();
}

} // namespace

TEST_F(AccountTabsTest, ServerNamesHoldingMarkupShowAsTextInEveryLabelAndTooltip) {
    const std::string mal = "<h1>Mal</h1><img src=\"x.png\">";
    server.addUser({.name = "mal", .password = kPassword.toStdString(), .displayName = mal});
    server.addDeviceGroup("<b>Mal</b> group");
    server.addDevice({.id = "400000100", .userName = "mal", .deviceGroupName = "<b>Mal</b> group", .os = "linux",
                      .hostname = "<i>Mal</i>-pc"});
    auto& books = server.addressBooks();
    books.addTag(book, "<b>Mal</b>", 0xFF2E7D32u);
    books.addPeer(book, {{"id", "500000100"}, {"alias", mal}, {"tags", FakeAddressBooks::Json::array({"<b>Mal</b>"})}});
    const auto team = books.addSharedBook("<b>Mal</b>", "<h1>Mal</h1> team");
    books.share(team, "ann", 1);
    books.addPeer(team, {{"id", "600000100"}});
    logIn();

    // The address-book tab: the book list, the tags and the card tooltip in all three forms.
    ASSERT_TRUE(cards(6));
    auto& ab = ffi().abModel();
    ASSERT_TRUE(eventually([&ab] { return ab.addressBookNames().size() == 2 && ab.currentAbTags().size() == 2; }));
    ASSERT_TRUE(eventually([this] { return page->findChildren<QWidget*>(u"abTag"_qs).size() == 3; }));
    auto* view = cards(6);
    ASSERT_TRUE(view);
    int row = -1;
    for (int i = 0; i < view->model().rowCount(); ++i)
        if (view->model().peerAt(i)->id == u"500000100"_qs) row = i;
    ASSERT_GE(row, 0);
    ab.current().selectedTags.set({u"<b>Mal</b>"_qs}); // the tagged peer alone, first
    ASSERT_TRUE(cards(1));
    for (const auto type : {PeerUiType::grid, PeerUiType::tile, PeerUiType::list}) {
        PeerViewSettings::of(context).peerCardUiType.set(type);
        EXPECT_EQ(asTooltip(cardTooltip(view)).toStdString(), "Tags: <b>Mal</b>") << int(type);
    }
    expectMarkupShownAsText(shownTexts(page), "address-book tab");
    awaitTask(ab.setCurrentName(u"<h1>Mal</h1> team"_qs)); // the owner's mark shows for a shared book
    ASSERT_TRUE(cards(1));
    expectMarkupShownAsText(shownTexts(page), "shared book");

    // The group tab: rows, devices and the pull error's banner.
    page->handleTabSelection(int(PeerTabIndex::group));
    ASSERT_TRUE(cards(51));
    server.failNext("/api/users", {.status = 500, .body = R"({"error":"<h1>Mal</h1> failed"})"});
    awaitTask(ffi().groupModel().pull(true));
    ASSERT_TRUE(eventually([this] { return !ffi().groupModel().groupLoadError.value().isEmpty(); }));
    expectMarkupShownAsText(shownTexts(page), "group tab");

    // The account page of a user named in markup.
    auto& user = ffi().userModel();
    const auto reply = awaitTask(user.login({.username = u"mal"_qs, .password = kPassword, .type = kLoginTypeAccount}));
    awaitTask(core().mainSetLocalOption(u"access_token"_qs, reply.accessToken.value_or(QString())));
    awaitTask(user.refreshCurrentUser());
    AccountSettings settings(context, engine.view());
    settings.show();
    ASSERT_TRUE(eventually([&settings] { return settings.findChild<QLabel*>(u"userDisplayName"_qs) != nullptr; }));
    expectMarkupShownAsText(shownTexts(&settings), "account page");
}

TEST_F(AccountTabsTest, TheLoginDialogShowsTheServersMarkupAsText) {
    server.addProvider("<b>Mal</b>");
    server.failNext("/api/login", {.status = 200, .body = R"({"error":"<h1>Mal</h1> refused"})"});
    page->handleTabSelection(int(PeerTabIndex::ab));
    ASSERT_TRUE(eventually([this] { return prompt(u"abLogin"_qs) != nullptr; }));
    QTest::mouseClick(prompt(u"abLogin"_qs), Qt::LeftButton);
    auto* dialog = waitFor(u"loginDialog"_qs);
    ASSERT_TRUE(dialog);
    type(part<DialogTextField>(dialog, u"loginUserName"_qs)->lineEdit(), u"ann"_qs);
    auto* password = part<PasswordWidget>(dialog, u"loginPassword"_qs)->field()->lineEdit();
    type(password, kPassword);
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(eventually([dialog] {
        for (const auto& text : shownTexts(dialog))
            if (text.contains(u"refused"_qs)) return true;
        return false;
    }));
    expectMarkupShownAsText(shownTexts(dialog), "login dialog");
}

// A long name or error from the server is cut where it is shown: the pages it lands on keep a
// width a window can have, and "Logout" stays readable.
TEST_F(AccountTabsTest, LongServerTextsAreCutAndWidenNoPage) {
    const std::string longName(400, 'W');
    server.addUser({.name = "long", .password = kPassword.toStdString(), .displayName = longName, .admin = true});
    logIn();
    ASSERT_TRUE(cards(5));
    page->handleTabSelection(int(PeerTabIndex::group));
    ASSERT_TRUE(cards(50));
    server.failNext("/api/users", {.status = 500, .body = "{\"error\":\"" + std::string(3000, 'E') + "\"}"});
    awaitTask(ffi().groupModel().pull(true));
    ASSERT_TRUE(eventually([this] { return !ffi().groupModel().groupLoadError.value().isEmpty(); }));
    QTest::qWait(0);
    EXPECT_LE(page->minimumSizeHint().width(), 900);
    ErrorBanner* banner = nullptr;
    ASSERT_TRUE(eventually([this, &banner] {
        banner = page->currentView()->findChild<ErrorBanner*>();
        return banner && banner->isVisible();
    }));
    auto* bannerText = banner->findChild<ElidedLabel*>();
    ASSERT_TRUE(bannerText);
    EXPECT_TRUE(bannerText->text().contains(u"EEE"_qs)) << bannerText->text().toStdString();
    EXPECT_TRUE(bannerText->text().endsWith(u"…"_qs));

    auto& user = ffi().userModel();
    const auto reply = awaitTask(user.login({.username = u"long"_qs, .password = kPassword, .type = kLoginTypeAccount}));
    awaitTask(core().mainSetLocalOption(u"access_token"_qs, reply.accessToken.value_or(QString())));
    awaitTask(user.refreshCurrentUser());
    AccountSettings settings(context, engine.view());
    settings.show();
    QPushButton* button = nullptr;
    ASSERT_TRUE(eventually([&settings, &button] {
        button = settings.findChild<QPushButton*>(u"accountButton"_qs);
        return button && button->text().contains(u"WWW"_qs);
    }));
    EXPECT_TRUE(button->text().startsWith(u"Logout ("_qs)) << button->text().toStdString();
    EXPECT_TRUE(button->text().endsWith(u"…)"_qs)) << button->text().toStdString();
    EXPECT_LE(button->sizeHint().width(), 500);
    auto* name = settings.findChild<ElidedLabel*>(u"userDisplayName"_qs);
    ASSERT_TRUE(name);
    EXPECT_TRUE(eventually([name] { return name->text().startsWith(u"WWW"_qs) && name->text().endsWith(u"…"_qs); }))
        << name->text().toStdString();
    EXPECT_LE(settings.minimumSizeHint().width(), 900);
}

// The ID field's suggestions: the books' peers first, then the group's devices, each ID once with
// the book's record; later pulls reach them until the loader is cleared.
TEST_F(AccountTabsTest, SuggestionsHoldTheBookAndGroupPeersFirstAndEachIdOnce) {
    server.addressBooks().addPeer(book, {{"id", "400000001"}, {"alias", "Book alias"}});
    logIn();
    ASSERT_TRUE(cards(6));
    auto& groups = ffi().groupModel();
    ASSERT_TRUE(eventually([&groups] { return groups.peers.size() == 50; }));
    AllPeersLoader loader(context);
    loader.queryOnlinesFunction = [](const QStringList&) {};
    loader.init();
    loader.getAllPeers();
    ASSERT_TRUE(eventually([&loader] { return loader.peers().size() == 55; })) << loader.peers().size();
    QStringList ids;
    for (const auto& peer : loader.peers())
        ids << peer->id;
    const QStringList fromBook = ids.mid(0, 6);
    for (const char* id : {"500000000", "500000004", "400000001"})
        EXPECT_TRUE(fromBook.contains(QString::fromLatin1(id))) << id;
    EXPECT_EQ(ids.count(u"400000001"_qs), 1);
    EXPECT_EQ(loader.peers()[ids.indexOf(u"400000001"_qs)]->alias, u"Book alias"_qs);
    EXPECT_EQ(ids.indexOf(u"400000000"_qs), 6);
    EXPECT_EQ(loader.options(u"pc7"_qs).size(), 1); // group devices are found by host name

    // A tagged suggestion's tile: the dot in the book's colour of its tag, the tags as its tooltip.
    ASSERT_TRUE(eventually([this] { return !ffi().abModel().currentAbTags().isEmpty(); }));
    PeerAutocomplete tiles(engine.view());
    tiles.setTagColor(currentAbTagColors(ffi().abModel()));
    tiles.setOptions(loader.options(u"500000001"_qs));
    ASSERT_EQ(tiles.options().size(), 1);
    tiles.resize(PeerAutocomplete::kMaxWidth, autocompleteListHeight(1));
    tiles.show();
    auto* tileList = tiles.list();
    const QRect cell = tileList->visualRect(tileList->model()->index(0, 0));
    const QPoint dot(cell.right() + 1 - PeerAutocomplete::kTileGap - 10 - 4, cell.top() + 5 + 3);
    EXPECT_EQ(tileList->viewport()->grab().toImage().pixelColor(dot), QColor::fromRgba(0xFF1565C0u));
    QHelpEvent help(QEvent::ToolTip, cell.center(), tileList->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(tileList->viewport(), &help);
    EXPECT_EQ(asTooltip(QToolTip::text()).toStdString(), "Tags: Work");

    // A reply about a book peer reaches its suggestion. (Away from the book's cards, whose own
    // queries would answer for it too.)
    page->handleTabSelection(int(PeerTabIndex::recent));
    QTest::qWait(100);
    EXPECT_GE(standin.injectEvent("main", StandinControl::Json{{"name", "callback_query_onlines"},
                                                               {"onlines", "500000002"}, {"offlines", ""}}),
              1);
    ASSERT_TRUE(eventually([&loader, &ids] { return loader.peers()[ids.indexOf(u"500000002"_qs)]->online; }));

    server.addDevice({.id = "400000099", .userName = "ann", .deviceGroupName = "Office", .hostname = "late"});
    awaitTask(groups.pull(true));
    ASSERT_TRUE(eventually([&loader] { return loader.peers().size() == 56; }));
    loader.clear();
    server.addDevice({.id = "400000098", .userName = "ann", .deviceGroupName = "Office", .hostname = "later"});
    awaitTask(groups.pull(true));
    ASSERT_TRUE(eventually([&groups] { return groups.peers.size() == 52; }));
    EXPECT_EQ(loader.peers().size(), 56);
}

// The group tab's refresh spins while the groups load and forces a pull; a click on the group tab
// pulls again too, also when it is the current tab.
TEST_F(AccountTabsTest, TheGroupTabRefreshesByItsButtonAndByItsTab) {
    logIn();
    ASSERT_TRUE(cards(5));
    EXPECT_TRUE(page->groupRefreshButton()->isHidden());
    page->handleTabSelection(int(PeerTabIndex::group));
    ASSERT_TRUE(cards(50));
    EXPECT_FALSE(page->groupRefreshButton()->isHidden());
    EXPECT_TRUE(page->abRefreshButton()->isHidden());
    auto& groups = ffi().groupModel();
    ASSERT_TRUE(eventually([&groups] { return !groups.groupLoading.value(); }));

    const auto pulls = server.requestsTo("/api/device-group/accessible");
    server.setDelay("/api/users", std::chrono::milliseconds(300));
    QTest::mouseClick(page->groupRefreshButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&groups] { return groups.groupLoading.value(); }));
    auto* spinner = qobject_cast<AnimatedRotationWidget*>(page->groupRefreshButton());
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isTurning());
    ASSERT_TRUE(eventually([&groups] { return !groups.groupLoading.value(); }));
    EXPECT_EQ(server.requestsTo("/api/device-group/accessible"), pulls + 1);
    server.setDelay("/api/users", std::chrono::milliseconds(0));

    // The tab's own click pulls unforced: the groups are loaded already, so nothing is asked.
    page->handleTabSelection(int(PeerTabIndex::group));
    QTest::qWait(100);
    EXPECT_EQ(server.requestsTo("/api/device-group/accessible"), pulls + 1);
}

// "Edit Tag" of the selection bar: offered in a logged-in book with tags, it sets the chosen tags on
// the selected peers only, ends the selection and says so; the change also outlives its page.
TEST_F(AccountTabsTest, TheSelectionBarSetsTheTagsOfTheChosenPeers) {
    server.addressBooks().addTag(book, "Home", 0xFF2E7D32u);
    logIn();
    auto* view = cards(5);
    ASSERT_TRUE(view);
    auto& ab = ffi().abModel();
    auto& tabs = ffi().peerTabModel();
    ASSERT_TRUE(eventually([&ab] { return ab.currentAbTags().size() == 2; }));
    ASSERT_TRUE(eventually([this] { return page->selectButton()->isVisible(); }));
    page->selectButton()->click();
    const auto editTag = [this] { return page->selectionBar()->findChild<ActionIcon*>(u"selectionEditTag"_qs); };
    EXPECT_FALSE(editTag()); // nothing selected yet
    const QString first = view->model().peerAt(0)->id, second = view->model().peerAt(1)->id;
    const QString third = view->model().peerAt(2)->id;
    tabs.select(view->model().peerAt(0));
    tabs.select(view->model().peerAt(1));
    ASSERT_TRUE(editTag());

    const auto chooseHome = [this] {
        auto* dialog = waitFor(u"editAbTagDialog"_qs);
        ASSERT_TRUE(dialog);
        for (auto* chip : dialog->findChildren<QPushButton*>(u"abTagChip"_qs))
            if (chip->accessibleName() == u"Home"_qs) chip->click();
        qobject_cast<QPushButton*>(dialog->actions().last())->click();
    };
    editTag()->click();
    chooseHome();
    ASSERT_TRUE(closed(u"editAbTagDialog"_qs));
    EXPECT_TRUE(eventually([&tabs] { return !tabs.multiSelectionMode(); }));
    const auto tagsOf = [&ab](const QString& id) {
        const auto peer = ab.find(id);
        return peer ? peer->tags.dump() : std::string();
    };
    EXPECT_TRUE(eventually([&] { return tagsOf(first) == R"(["Home"])" && tagsOf(second) == R"(["Home"])"; }))
        << tagsOf(first) << " " << tagsOf(second);
    EXPECT_EQ(tagsOf(third), R"(["Work"])");
    bool toasted = false;
    for (auto* toast : engine.view()->findChildren<Toast*>())
        toasted |= toast->text() == u"Successful"_qs;
    EXPECT_TRUE(toasted);

    // A read-only book would refuse the change: no "Edit Tag" there.
    auto& books = server.addressBooks();
    const auto team = books.addSharedBook("bob", "Team");
    books.share(team, "ann", 1);
    books.addTag(team, "Lab", 0xFF6A1B9Au);
    books.addPeer(team, {{"id", "600000001"}, {"tags", FakeAddressBooks::Json::array({"Lab"})}});
    awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
    awaitTask(ab.setCurrentName(u"Team"_qs));
    ASSERT_TRUE(eventually([&ab] { return ab.currentAbTags() == QStringList{u"Lab"_qs}; }));
    ASSERT_TRUE(cards(1));
    page->selectButton()->click();
    tabs.select(cards(1)->model().peerAt(0));
    ASSERT_EQ(tabs.selectedPeers().size(), 1);
    EXPECT_FALSE(editTag());
    tabs.setMultiSelectionMode(false);
    awaitTask(ab.setCurrentName(ab::kPersonalName));

    // The page goes while the server still holds the change: the change lands, nothing crashes.
    ASSERT_TRUE(cards(5));
    page->selectButton()->click();
    tabs.select(cards(5)->model().peerAt(2));
    ASSERT_TRUE(editTag());
    server.addressBooks().hold("/api/ab/peer/update");
    editTag()->click();
    chooseHome();
    ASSERT_TRUE(eventually([this] { return server.addressBooks().holding(); }));
    delete page;
    page = nullptr;
    server.addressBooks().release();
    EXPECT_TRUE(eventually([&] { return tagsOf(third) == R"(["Home"])"; })) << tagsOf(third);
    EXPECT_TRUE(closed(u"editAbTagDialog"_qs));
}
