#include "desktop/pages/connection_page.h"

#include "await_task.h"
#include "common/formatter/id_formatter.h"
#include "common/formatter/peer_id_check.h"
#include "desktop/app_process_fixture.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/online_status_widget.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "models/platform_model.h"
#include "polish_counter.h"
#include "utils/multi_window_manager.h"
#include "window_ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Json = StandinControl::Json;

class ConnectionPageTest : public AppProcessTest {
protected:
    ConnectionPage* startPage() {
        start({});
        EXPECT_TRUE(mainWindowStarted());
        return page<ConnectionPage>();
    }
    // The argument map of the session window opened for `peerId`, once it exists.
    Json windowFor(const std::string& peerId) {
        // Stays null if no window for the peer turns up in time; callers that go on to use the map
        // check is_object() first.
        Json found;
        eventually([this, &peerId, &found] {
            for (int id : host.subWindowIds()) {
                // The third entry argument holds the window's settings as JSON text. Its "id" is
                // compared exactly, so the caller passes the ID without display blanks:
                // "123456789", not "123 456 789".
                const auto map = Json::parse(host.engine(id)->entryArguments().value(2).toStdString());
                if (map.value("id", "") == peerId) {
                    found = map;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Replaces the field's content through real key events, so the page sees edits as if a user
    // made them. Backspace removes the selected old text; with an empty `text` the method
    // therefore just clears the field.
    static void typeId(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    static void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
};

TEST_F(ConnectionPageTest, TypingAnIdAndPressingEnterOpensASessionWindowForThatPeer) {
    auto page = startPage();
    ASSERT_TRUE(page);
    typeId(page->idField(), u"123456789"_qs);
    // The blanks are for display: nine digits are shown in groups of three, and the controller
    // holds the same grouped text. The session window below still gets the plain "123456789".
    EXPECT_EQ(page->idField()->text(), u"123 456 789"_qs);
    EXPECT_EQ(page->idController().text(), u"123 456 789"_qs);

    QTest::keyClick(page->idField(), Qt::Key_Return);
    const auto map = windowFor("123456789");
    ASSERT_TRUE(map.is_object());
    EXPECT_EQ(map["type"], windowTypeIndex(WindowType::RemoteDesktop));
    // Passes when the password is missing or null. `map` is const, and a const JSON object must
    // not be indexed with a missing key, so contains() has to come first.
    EXPECT_FALSE(map.contains("password") && !map["password"].is_null());
}

TEST_F(ConnectionPageTest, TheConnectButtonPassesANonNumericIdWithoutItsBlanks) {
    auto page = startPage();
    typeId(page->idField(), u"my host-1"_qs);
    // A non-numeric ID is not regrouped and keeps its blank while shown; the blank goes when
    // connecting, so "my host-1" opens a window for "myhost-1".
    EXPECT_EQ(page->idField()->text(), u"my host-1"_qs);
    click(page->connectButton());
    EXPECT_EQ(windowFor("myhost-1")["type"], windowTypeIndex(WindowType::RemoteDesktop));
}

TEST_F(ConnectionPageTest, EachKindOfTheMenuOpensItsSessionWindow) {
    // `entry` is the position in the menu's rows. Each row has its own peer ID, so windowFor()
    // cannot mistake a window opened by an earlier row for this one.
    struct Row {
        int entry;
        const char* peer;
        WindowType type;
        const char* label;
    };
    const Row rows[] = {
        {0, "100000001", WindowType::FileTransfer, "Transfer file"},
        {1, "100000002", WindowType::ViewCamera, "View camera"},
        {2, "100000003", WindowType::Terminal, "Terminal (beta)"},
        {3, "100000004", WindowType::PortForward, "TCP tunneling"},
    };
    auto page = startPage();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        typeId(page->idField(), QString::fromLatin1(row.peer));
        click(page->moreButton());
        PopupMenuRoute* route = nullptr;
        // The menu opens some time after the click, so the lambda stores the route as soon as one
        // is found and the loop goes on with that pointer.
        ASSERT_TRUE(eventually([&route, page] { return (route = openMenuRoute(page)) != nullptr; }));
        EXPECT_TRUE(page->isMoreMenuOpen());
        const auto rowsShown = route->menu()->rows();
        // The exact count is asserted before indexing: entries 0 to 3 must exist, and an extra row
        // would fail here too.
        ASSERT_EQ(rowsShown.size(), 4);
        // An empty name matches a child of any name; the search stops at direct children, so a
        // button nested deeper in the row is not picked up.
        auto entry = rowsShown[row.entry]->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->findChild<QLabel*>()->text(), QString::fromLatin1(row.label));
        click(entry);
        const auto map = windowFor(row.peer);
        ASSERT_TRUE(map.is_object());
        EXPECT_EQ(map["type"], windowTypeIndex(row.type));
        // Waiting for the menu to close ends this round before the next one types into the field
        // and clicks the button again.
        EXPECT_TRUE(eventually([page] { return !page->isMoreMenuOpen(); }));
    }
    // A dismissed menu turns the chevron back too.
    click(page->moreButton());
    ASSERT_TRUE(eventually([page] { return openMenuRoute(page) != nullptr; }));
    openMenuRoute(page)->hide();
    EXPECT_TRUE(eventually([page] { return !page->isMoreMenuOpen(); }));
}

TEST_F(ConnectionPageTest, TheFieldTakesOnlyIdsAndAddressesAndSaysWhyItRefusesTheRest) {
    struct Row {
        QString typed;
        QString reachesCore; // empty: refused, nothing reaches the core
        QString message;     // shown under the field when refused
    };
    const QString forbidden = u"Only letters, digits and . - _ : / @ are allowed"_qs;
    const QString malformed = u"Not a valid ID or address"_qs;
    // Three groups: accepted text with the form the core receives, text refused on insertion, and
    // text refused on connecting. The limits differ between the last two: 5000 digits never enter
    // the field, while 25 digits do and fail as malformed when Return is pressed.
    const Row rows[] = {
        {u"123456789"_qs, u"123456789"_qs, {}},
        {u"123 456 789/r"_qs, u"123456789/r"_qs, {}},
        {u"my host-1"_qs, u"myhost-1"_qs, {}},
        {u"192.168.1.20:21118"_qs, u"192.168.1.20:21118"_qs, {}},
        {u"pc-7.example.org"_qs, u"pc-7.example.org"_qs, {}},
        {u"[fe80::1]:21118"_qs, u"[fe80::1]:21118"_qs, {}},
        {u"fe80::1"_qs, u"fe80::1"_qs, {}},
        {u"123456789@rs.example.org?key=Ab+9/="_qs, u"123456789@rs.example.org?key=Ab+9/="_qs, {}},
        // Refused as they are typed or pasted: the field keeps its text.
        {u"123\t456"_qs, {}, forbidden},
        {u"12\u0007" "34"_qs, {}, forbidden},
        {u"12 34;56 ; rm -rf"_qs, {}, forbidden},
        {u"123$(id)"_qs, {}, forbidden},
        {u"1234\u00e9"_qs, {}, forbidden},
        {QString(5000, u'7'), {}, u"The ID or address is too long"_qs},
        // Refused when connecting.
        {QString(25, u'1'), {}, malformed},
        {u"300.1.1.1"_qs, {}, malformed},
        {u"host:70000"_qs, {}, malformed},
        {u"a..b"_qs, {}, malformed},
        {u"@rs.example.org"_qs, {}, malformed},
        {u"123?password=1"_qs, {}, malformed},
    };
    auto page = startPage();
    auto field = page->idField();
    for (const auto& row : rows) {
        // Cut to 40 characters so that the 5000-digit row does not flood the failure output.
        SCOPED_TRACE(row.typed.left(40).toStdString());
        // Clears what the row before left behind, since text refused on connecting may still be in
        // the field. The recorded calls are cleared next, so the first call found below belongs to
        // this row.
        typeId(field, {});
        standin.clearRecordedCalls();
        // Inserts the text as one piece, as a paste would, so one forbidden character refuses the
        // whole of it rather than just that character.
        field->insert(row.typed);
        QTest::keyClick(field, Qt::Key_Return);
        if (!row.reachesCore.isEmpty()) {
            ASSERT_TRUE(eventually([this] { return !standin.callsOf("main_handle_relay_id").empty(); }));
            // The first argument of the first recorded call: "123 456 789/r" must arrive as
            // "123456789/r", with the blanks gone and the suffix kept.
            EXPECT_EQ(standin.callsOf("main_handle_relay_id")[0][0], row.reachesCore.toStdString());
            EXPECT_FALSE(page->idError()->isVisibleTo(page));
            continue;
        }
        // Return was pressed after the insertion was refused, so the message must also outlive a
        // connect attempt on the empty field. isVisibleTo() asks about visibility relative to the
        // page and does not depend on the window being on screen.
        EXPECT_TRUE(page->idError()->isVisibleTo(page));
        EXPECT_EQ(page->idError()->text(), row.message);
        // Text refused on insertion leaves the field as it was, which is empty here. Malformed
        // text did get in, so nothing is claimed about the field for those rows.
        if (row.message != malformed) {
            EXPECT_TRUE(field->text().isEmpty());
        }
        // The menu's kinds are refused the same way.
        page->onConnect(ConnectOptions{.isFileTransfer = true});
        // Covers both attempts, the Return key and the file transfer, because the calls were last
        // cleared before the text was inserted.
        EXPECT_TRUE(standin.callsOf("main_handle_relay_id").empty());
    }
    // Typing again takes the message away.
    QTest::keyClicks(field, u"1"_qs);
    EXPECT_FALSE(page->idError()->isVisibleTo(page));
}

TEST_F(ConnectionPageTest, TheFieldStartsWithTheLastRemoteIdAndShowsIdsConnectedElsewhere) {
    // Set before the page starts, because the page asks for the last ID during start-up.
    standin.answer("main_get_last_remote_id", "987654321");
    auto page = startPage();
    EXPECT_TRUE(eventually([page] { return page->idField()->text() == u"987 654 321"_qs; }));

    // A connection started through `connect` elsewhere in the main window writes its ID here.
    awaitTask(connect(context(), nullptr, u"555666777"_qs));
    EXPECT_EQ(page->idField()->text(), u"555 666 777"_qs);
    EXPECT_EQ(windowFor("555666777")["type"], windowTypeIndex(WindowType::RemoteDesktop));
}

TEST_F(ConnectionPageTest, WhatTheUserTypedIsKeptWhenTheLastRemoteIdArrivesLate) {
    standin.answer("main_get_last_remote_id", "987654321");
    start({});
    // The page exists before the start-up fill runs: type at once.
    ASSERT_TRUE(eventually([this] { return page<ConnectionPage>() != nullptr; }));
    auto page = this->page<ConnectionPage>();
    typeId(page->idField(), u"111"_qs);
    // That the text stays unchanged cannot be polled for, so the late answer gets a fixed time in
    // which it could overwrite "111".
    QTest::qWait(200);
    EXPECT_EQ(page->idField()->text(), u"111"_qs);
}

TEST_F(ConnectionPageTest, FocusSelectsTheWholeIdAndTheHintShowsOnlyWithoutFocus) {
    auto page = startPage();
    auto field = page->idField();
    // The field has the keyboard from the start, so no hint.
    mainWidget.show();
    // hasFocus() is true just in the active window, so the window is activated before the field is
    // checked.
    mainWidget.activateWindow();
    ASSERT_TRUE(eventually([field] { return field->hasFocus(); }));
    EXPECT_TRUE(field->placeholderText().isEmpty());
    page->connectButton()->setFocus();
    EXPECT_EQ(field->placeholderText(), u"Enter Remote ID"_qs);
    // Set while the field is without focus, so the selection checked below must come from the
    // focus change and not from typing.
    page->idController().setText(u"123 456"_qs);
    EXPECT_EQ(field->text(), u"123 456"_qs);
    field->setFocus();
    EXPECT_TRUE(eventually([field] { return field->selectedText() == u"123 456"_qs; }));
    EXPECT_TRUE(field->placeholderText().isEmpty());
    page->connectButton()->setFocus();
    EXPECT_EQ(field->placeholderText(), u"Enter Remote ID"_qs);
}

TEST_F(ConnectionPageTest, TheKeyboardStartsInTheIdFieldAndGoesToEachNewSessionWindow) {
    auto page = startPage();
    auto field = page->idField();
    // focusWidget() names the child that holds the focus within its window, even when that window
    // is not the active one, so no activation is needed here.
    ASSERT_TRUE(eventually([field] { return field->window()->focusWidget() == field; }));
    // Clicks leave the keyboard in the field; Tab still reaches the buttons.
    EXPECT_EQ(page->connectButton()->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(page->moreButton()->focusPolicy(), Qt::TabFocus);

    typeId(field, u"123123123"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(windowFor("123123123").is_object());
    QWidget* session = host.window(host.subWindowIds().back())->widget();
    // Without a window manager only the program itself can hand the new window the keyboard.
    EXPECT_TRUE(eventually([session] { return QApplication::activeWindow() == session; }));
    EXPECT_TRUE(eventually([session] { return session->focusWidget() != nullptr; }));
}

TEST_F(ConnectionPageTest, MainWindowEventsKeepTheResizeEdgeAndTellTheCoreOnClose) {
    auto page = startPage();
    auto& state = context()->stateGlobal();
    manager->setFullscreen(true);
    EXPECT_TRUE(eventually([&state] { return state.resizeEdgeSize.value() == 0; }));
    manager->setFullscreen(false);
    EXPECT_TRUE(eventually([&state] { return state.resizeEdgeSize.value() == StateGlobal::kResizeEdgeSize; }));

    manager->minimize();
    EXPECT_TRUE(eventually([page] { return page->wasMinimized(); }));
    manager->restore();
    EXPECT_TRUE(eventually([page] { return !page->wasMinimized(); }));

    // Forgets the calls made during start-up and the changes above, so the call awaited below
    // comes from closing.
    standin.clearRecordedCalls();
    manager->close();
    EXPECT_TRUE(eventually([this] { return !standin.callsOf("main_on_main_window_close").empty(); }));
}

TEST_F(ConnectionPageTest, ItsIdControllersAreRegisteredOnlyWhileItLives) {
    auto page = startPage();
    auto& registry = context()->registry();
    // Compares addresses: the registry must hand out the page's own controller, not a copy or
    // another instance.
    EXPECT_EQ(registry.findOrNull<IDTextEditingController>(), &page->idController());
    EXPECT_TRUE(registry.isRegistered<TextEditingController>());
    // `page` dangles from here on; the rest of the test uses the registry and the context.
    delete page;
    EXPECT_FALSE(registry.isRegistered<IDTextEditingController>());
    EXPECT_FALSE(registry.isRegistered<TextEditingController>());
    // `connect` still works without a page to show the ID in.
    awaitTask(connect(context(), nullptr, u"222333444"_qs));
    EXPECT_TRUE(windowFor("222333444").is_object());
}

// Made in a styled window, the page styles each of its widgets once before it first paints (the peer
// tabs come after that paint): none is moved in or given a sheet of its own after it was styled.
TEST_F(ConnectionPageTest, MadeInAStyledWindowThePageStylesEachWidgetOnce) {
    delete startPage(); // the window's own page: one page holds the ID controllers at a time
    CountedStyledWindow window(QSize(800, 600));
    auto layout = new QVBoxLayout(&window.root);
    // The page gets the window's root as parent at once, so addWidget() below finds it already in
    // place and does not move it to another parent.
    auto page = new ConnectionPage(context(), &window.root);
    layout->addWidget(page);
    EXPECT_EQ(window.shownUntilPainted(page), "");
}

TEST(OnlineStatusLook, FollowsTheServiceFlagTheStatusAndThePublicServer) {
    // In `look`, the texts are translation keys, not the words shown. The first flag is true in
    // the stopped rows and the second in the row that is ready on the public server, the same
    // states in which the status line test below sees the start link and the server tip.
    struct Row {
        const char* name;
        bool stopped;
        SvcStatus status;
        bool publicServer;
        OnlineStatusWidget::Look look;
    };
    const QColor orange(0xFFF5853Bu), green(0xFF32BEA6u), red(0xFFE04F5Fu);
    const Row rows[] = {
        {"ready on the public server", false, SvcStatus::ready, true, {u"Ready"_qs, green, false, true}},
        {"ready on an own server", false, SvcStatus::ready, false, {u"Ready"_qs, green, false, false}},
        {"connecting", false, SvcStatus::connecting, true, {u"connecting_status"_qs, orange, false, false}},
        {"not ready", false, SvcStatus::notReady, true, {u"not_ready_status"_qs, red, false, false}},
        {"stopped wins over ready", true, SvcStatus::ready, true,
         {u"Service is not running"_qs, orange, true, false}},
        {"stopped and not ready", true, SvcStatus::notReady, false,
         {u"Service is not running"_qs, orange, true, false}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(OnlineStatusWidget::lookFor(row.stopped, row.status, row.publicServer), row.look) << row.name;
    // 0 and 1 have a meaning of their own; the samples on either side, -1 and 2, both fall to
    // notReady.
    const std::pair<int, SvcStatus> numbers[] = {
        {0, SvcStatus::connecting}, {1, SvcStatus::ready}, {-1, SvcStatus::notReady}, {2, SvcStatus::notReady}};
    for (const auto& [number, status] : numbers)
        EXPECT_EQ(OnlineStatusWidget::statusFromNumber(number), status) << number;
}

TEST_F(ConnectionPageTest, TheStatusLineFollowsTheServiceStateOfTheCore) {
    auto page = startPage();
    auto status = page->statusLine();
    ASSERT_TRUE(status);
    // The labels are found by object name once and reused to the end, so they must survive every
    // change of state and the later rebuild.
    auto text = status->findChild<QLabel*>(u"statusText"_qs);
    auto startService = status->findChild<QLabel*>(u"startService"_qs);
    auto tip = status->findChild<QLabel*>(u"setupServerTip"_qs);
    // The stand-in's service is up and uses the public server.
    ASSERT_TRUE(eventually([text] { return text->text() == u"Ready"_qs; }));
    EXPECT_TRUE(tip->isVisibleTo(status));
    EXPECT_FALSE(startService->isVisibleTo(status));
    EXPECT_EQ(context()->stateGlobal().svcStatus.value(), SvcStatus::ready);

    // Stopping the service: the home page's flag turns the line to "not running" with the link.
    awaitTask(context()->platformFFI().bind().mainSetOption(u"stop-service"_qs, u"Y"_qs));
    ASSERT_TRUE(eventually([text] { return text->text() == u"Service is not running"_qs; }));
    EXPECT_TRUE(startService->isVisibleTo(status));
    EXPECT_FALSE(tip->isVisibleTo(status));
    EXPECT_EQ(status->look().dot, QColor(0xFFF5853Bu));

    // "Start service" clears the option; the line is ready again.
    click(startService);
    ASSERT_TRUE(eventually([text] { return text->text() == u"Ready"_qs; }));
    // Accepts whatever the cleared option reads as, as long as it is no longer "Y".
    EXPECT_NE(context()->platformFFI().bind().mainGetOptionSync(u"stop-service"_qs), u"Y"_qs);

    // Connecting, then a reply without a status number keeps what is shown; the count follows.
    standin.answer("main_get_connect_status", Json(Json{{"status_num", 0}, {"video_conn_count", 2}}.dump()));
    ASSERT_TRUE(eventually([text] { return text->text() == u"Connecting to the network..."_qs; }));
    EXPECT_TRUE(eventually([this] { return context()->stateGlobal().videoConnCount.value() == 2; }));
    standin.answer("main_get_connect_status", Json("not json"));
    // No change is expected, so there is nothing to poll for; the wait gives the unreadable reply
    // time to be fetched before the text is compared.
    QTest::qWait(1500);
    EXPECT_EQ(text->text(), u"Connecting to the network..."_qs);
    // This reply has a status but no connection count, so the count checked below must still be
    // the 2 from the earlier reply.
    standin.answer("main_get_connect_status", Json(Json{{"status_num", 2}}.dump()));
    ASSERT_TRUE(eventually([text] { return text->text() == u"Not ready. Please check your connection"_qs; }));
    EXPECT_EQ(status->look().dot, QColor(0xFFE04F5Fu));
    EXPECT_EQ(context()->stateGlobal().videoConnCount.value(), 2);

    // Another language with the status unchanged: the line speaks it once the window is rebuilt.
    awaitTask(context()->core().mainSetLocalOption(u"lang"_qs, u"fr"_qs));
    // The labels found at the top are read again after this, so the rebuild has to update their
    // texts in place; replacing the widgets would leave those pointers dangling.
    reloadCurrentWindow(context());
    const QString notReady = context()->ui()->tr(u"not_ready_status"_qs);
    // Makes sure the translation really differs from the English text; otherwise the next check
    // would pass on a line that had never changed language.
    EXPECT_NE(notReady, u"Not ready. Please check your connection"_qs);
    EXPECT_EQ(text->text(), notReady);
    EXPECT_EQ(startService->text(), context()->ui()->tr(u"Start service"_qs));
    EXPECT_EQ(tip->text(), context()->ui()->tr(u"setup_server_tip"_qs));
    EXPECT_NE(tip->text(), u"setup_server_tip"_qs);
    // Empties the language option again. A failed ASSERT above returns from the test before this
    // line is reached.
    awaitTask(context()->core().mainSetLocalOption(u"lang"_qs, QString()));
}

} // namespace
