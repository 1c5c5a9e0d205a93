/*
 * Starts the whole application in the test process with different arguments and links and checks
 * which window opens, what it shows and what the core is asked. A call to start builds the engine
 * and runs the application's entry function; the tests then wait for the main window, the
 * connection manager or a session window, since start-up goes on in the event loop. Session
 * windows get their settings as a JSON map in their entry arguments, which is where most checks of
 * a link or command line look. The passwords used here are the word that the fixture's tear-down
 * searches the log for, so these tests also check that it is never logged.
 */
#include "desktop/app_start.h"

#include "app_process_fixture.h"
#include "await_task.h"
#include "common/connect_action.h"
#include "common/draggable_positions.h"
#include "common/my_theme.h"
#include "deep_links.h"
#include "desktop/cm_window.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/desktop_server_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/install_page.h"
#include "desktop/screen/session_placeholder_screen.h"
#include "engine.h"
#include "main_window_manager.h"
#include "models/model.h"
#include "models/peer_tab_model.h"
#include "models/platform_model.h"
#include "multi_window.h"
#include "qv_log.h"
#include "standin_control.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>

#include <optional>

#include <gtest/gtest.h>


namespace {

using Json = StandinControl::Json;

using EntryPointTest = AppProcessTest;

TEST_F(EntryPointTest, NoArgumentsStartTheMainWindowShownAndActive) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    EXPECT_EQ(context()->currentDesktopType, DesktopType::main);
    // The main window has no window id in its context, yet it is listed as window 0 among the
    // active ones.
    EXPECT_FALSE(context()->currentWindowId);
    EXPECT_TRUE(manager->isPreventClose());
    EXPECT_TRUE(manager->isVisible());
    EXPECT_TRUE(
        eventually([this] { return context()->multiWindowManager().activeWindows() == QList<int>{0}; }));
    EXPECT_TRUE(context()->registry().isRegistered<FFI>());
    EXPECT_TRUE(log.contains(u"launch args: []"_qs));
    EXPECT_TRUE(log.contains(u"_globalFFI init end"_qs));
    EXPECT_TRUE(log.contains(u"handled by uni links: false"_qs));
    EXPECT_EQ(standin.callsOf("main_check_connect_status").size(), 1u);
    // A "theme" event is for the other windows only.
    EXPECT_TRUE(context()->platformFFI().registerEventHandler(u"theme"_qs, u"theme"_qs, {}));
}

TEST_F(EntryPointTest, UpdateCheckAsksTheCoreAndKeepsTheUrl) {
    // Set before start, because the check runs as part of the start-up.
    standin.setFlag("update_url", "https://example.com/update");
    start({});
    ASSERT_TRUE(mainWindowStarted());
    EXPECT_TRUE(eventually(
        [this] { return context()->stateGlobal().updateUrl.value() == u"https://example.com/update"_qs; }));
    EXPECT_EQ(standin.callsOf("main_get_software_update_url").size(), 1u);
}

TEST_F(EntryPointTest, ACustomClientNeverAsksForUpdates) {
    standin.setFlag("is_custom_client", true);
    standin.setFlag("update_url", "https://example.com/update");
    start({});
    ASSERT_TRUE(mainWindowStarted());
    // That nothing happens can't be polled for, so the test waits half a second past the point
    // where the check would have run. The URL is set so that there would be an update to find.
    QTest::qWait(static_cast<int>(kCheckUpdateDelay.count()) + 500);
    EXPECT_TRUE(standin.callsOf("main_get_software_update_url").empty());
    // The handler for the result is missing too: its name is still free to register.
    EXPECT_TRUE(context()->platformFFI().registerEventHandler(u"check_software_update_finish"_qs,
                                                              u"check_software_update_finish"_qs, {}));
}

TEST_F(EntryPointTest, AHandledStartUpLinkKeepsTheMainWindowHiddenAndOpensTheSession) {
    start({}, u"kestrune://connection/new/123456789?password=secretpw&relay"_qs);
    // Works for a hidden window as well, since the start-up brings the opacity to 1 in both cases.
    ASSERT_TRUE(mainWindowStarted());
    EXPECT_FALSE(manager->isVisible());
    EXPECT_TRUE(log.contains(u"handled by uni links: true"_qs));
    ASSERT_TRUE(eventually([this] { return !host.subWindowIds().isEmpty(); }));
    const auto sub = host.engine(host.subWindowIds().first());
    const auto arguments = sub->entryArguments();
    ASSERT_EQ(arguments.size(), 3);
    // The third entry argument holds the map. Type 1 is a remote desktop, and the bare "relay" in
    // the link, without a value, turns into forceRelay = true.
    const auto map = Json::parse(arguments[2].toStdString());
    EXPECT_EQ(map["type"], 1);
    EXPECT_EQ(map["id"], "123456789");
    EXPECT_EQ(map["password"], "secretpw");
    EXPECT_EQ(map["forceRelay"], true);
}

TEST_F(EntryPointTest, CommandLineConnectOpensTheSessionAndTerminalAdminIsOnlyForThatTerminal) {
    start({u"--terminal-admin"_qs, u"555"_qs, u"--password"_qs, u"secretpw"_qs});
    ASSERT_TRUE(mainWindowStarted());
    EXPECT_FALSE(manager->isVisible());
    // The option's name is logged but its value is cut from the list.
    EXPECT_TRUE(log.contains(u"launch args: [--terminal-admin, 555, --password]"_qs));
    // Compares the complete list of calls, so it has to come before the second link, which adds a
    // call.
    EXPECT_EQ(standin.callsOf("main_set_env"), Json::array({Json::array({"IS_TERMINAL_ADMIN", "Y"})}));
    ASSERT_TRUE(eventually([this] { return !host.subWindowIds().isEmpty(); }));

    // A later terminal link may not inherit the elevation.
    links->receive(u"kestrune://terminal/666"_qs);
    EXPECT_EQ(standin.callsOf("main_set_env").back(), Json::array({"IS_TERMINAL_ADMIN", ""}));
    EXPECT_TRUE(log.contains(u"A uri was received: kestrune://terminal/666. handleByFrontend true"_qs));
}

// A start that opens a session leaves the hidden main window's home page for later, so that the
// session does not wait on it; links are followed meanwhile, and a main window shown before the page
// was built builds it before anything of it is painted.
TEST_F(EntryPointTest, AStartThatOpensASessionBuildsTheHomePageOnceTheMainWindowShows) {
    // Empty until the first session window is created, so that a callback that never ran can't
    // pass for "not built yet". Later windows don't overwrite the value.
    std::optional<bool> builtBeforeTheSession;
    host.setCreatedWindowCallback([this, &builtBeforeTheSession](Engine*, int) {
        if (!builtBeforeTheSession) builtBeforeTheSession = page<DesktopTabPage>() != nullptr;
    });
    start({u"--connect"_qs, u"123456789"_qs});
    ASSERT_TRUE(eventually([this] { return !host.subWindowIds().isEmpty(); }));
    EXPECT_EQ(builtBeforeTheSession, false);
    EXPECT_FALSE(manager->isVisible());

    // Showing the window builds the page within this call, which is why the next line can look it
    // up without waiting.
    manager->show();
    const auto* home = page<DesktopTabPage>();
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->isVisible());
    EXPECT_TRUE(home->findChild<DesktopHomePage*>());
    links->receiveCommandLine({u"--connect"_qs, u"987654321"_qs});
    EXPECT_TRUE(log.contains(u"A command line was received: --connect 987654321"_qs));
    // The delayed build falls due within this wait. It must notice the page built by the show
    // above, or there would be two.
    QTest::qWait(static_cast<int>(kHomePageAfterSessionDelay.count()) + 100);
    EXPECT_EQ(engine->view()->findChildren<DesktopTabPage*>().size(), 1); // built once
}

TEST_F(EntryPointTest, UnhandledCommandLineShowsTheMainWindow) {
    start({u"--password"_qs, u"secretpw"_qs});
    ASSERT_TRUE(mainWindowStarted());
    EXPECT_TRUE(manager->isVisible());
    // Gives a session that was opened by mistake time to appear.
    QTest::qWait(50);
    EXPECT_TRUE(host.subWindowIds().isEmpty());
}

TEST_F(EntryPointTest, ConnectionManagerStartsShownAtTheTopRight) {
    // With --cm in first place, the --install after it doesn't lead to the install page.
    start({u"--cm"_qs, u"--install"_qs});
    ASSERT_TRUE(eventually([this] { return cmWindowReady(context()); }));
    EXPECT_TRUE(page<DesktopServerPage>());
    EXPECT_EQ(context()->currentDesktopType, DesktopType::cm);
    EXPECT_TRUE(log.contains(u"--cm started"_qs));
    // Against the right edge of the first screen: 1920 - 300 = 1620.
    EXPECT_EQ(manager->frame(), QRect(1620, 0, 300, 490));
    EXPECT_TRUE(manager->isAlwaysOnTop());
    EXPECT_TRUE(manager->isVisible());
    EXPECT_EQ(manager->opacity(), 1.0);
    EXPECT_TRUE(eventually([this] { return !manager->isResizable(); }));
    EXPECT_EQ(standin.callsOf("main_hide_dock").size(), 1u);
    // Shown already: a later show changes nothing.
    awaitTask(showCmWindow(context()));
    EXPECT_EQ(standin.callsOf("main_hide_dock").size(), 1u);

    // Links that reach the connection manager go to the core.
    links->receive(u"kestrune://connect/123?password=secretpw"_qs);
    // The connection manager opens no session for the link; it hands the link on, and the call
    // arrives a little later.
    EXPECT_TRUE(eventually([this] { return standin.callsOf("send_url_scheme").size() == 1; }));
}

TEST_F(EntryPointTest, ConnectionManagerWithHideCmStartsHiddenAndLaterShows) {
    standin.setFlag("hide_cm", true);
    start({u"--cm"_qs});
    // Before the start-up hide has finished a show request is ignored.
    awaitTask(showCmWindow(context()));
    EXPECT_FALSE(cmWindowReady(context()));
    EXPECT_TRUE(standin.callsOf("main_hide_dock").empty());
    ASSERT_TRUE(eventually([this] { return cmWindowReady(context()); }));
    // Hidden in three ways at once, by opacity, minimised state and visibility; the show below has
    // to undo the opacity and the visibility.
    EXPECT_EQ(manager->opacity(), 0.0);
    EXPECT_TRUE(manager->isMinimized());
    EXPECT_FALSE(manager->isVisible());

    awaitTask(showCmWindow(context()));
    EXPECT_EQ(manager->opacity(), 1.0);
    // The opacity is set when the call returns, but the window may become visible only afterwards.
    EXPECT_TRUE(eventually([this] { return manager->isVisible(); }));
    awaitTask(hideCmWindow(context()));
    EXPECT_EQ(manager->opacity(), 0.0);
    EXPECT_FALSE(manager->isVisible());
}

TEST_F(EntryPointTest, NonMainWindowsFollowThemeEvents) {
    start({u"--cm"_qs});
    ASSERT_TRUE(eventually([this] { return cmWindowReady(context()); }));
    // A name that is neither dark nor light selects the system theme.
    const std::vector<std::pair<const char*, ThemeMode>> cases = {
        {"dark", ThemeMode::dark}, {"light", ThemeMode::light}, {"other", ThemeMode::system}};
    for (const auto& [name, mode] : cases) {
        standin.injectEvent("cm", Json{{"name", "theme"}, {"dark", name}});
        EXPECT_TRUE(eventually([this, wanted = mode] { return context()->themeMode().value() == wanted; })) << name;
    }
    // The loop ended on the system theme. Going back to dark first makes a difference visible: an
    // event without the key that was treated like "other" would switch to system.
    standin.injectEvent("cm", Json{{"name", "theme"}, {"dark", "dark"}});
    ASSERT_TRUE(eventually([this] { return context()->themeMode().value() == ThemeMode::dark; }));
    standin.injectEvent("cm", Json{{"name", "theme"}}); // no "dark": nothing changes
    QTest::qWait(200);
    EXPECT_EQ(context()->themeMode().value(), ThemeMode::dark);
}

TEST_F(EntryPointTest, InstallPageIsCentredAt800By600) {
    start({u"x"_qs, u"--install"_qs});
    // The install page opens although --install is the second argument here.
    ASSERT_TRUE(eventually([this] { return manager->isVisible(); }));
    EXPECT_TRUE(page<InstallPage>());
    EXPECT_FALSE(context()->currentDesktopType);
    // Centred in the usable area of 1920 by 1040: (1920 - 800) / 2 = 560 and (1040 - 600) / 2 =
    // 220.
    EXPECT_EQ(manager->frame(), QRect(560, 220, 800, 600));
    EXPECT_EQ(manager->opacity(), 1.0);
    // The install page listens under the name "main" even though its context has no desktop type.
    EXPECT_EQ(standin.callsOf("start_global_event_stream").back(), Json::array({"main"}));
}

TEST_F(EntryPointTest, SessionWindowOfUnknownTypeStartsNothing) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    const int id = host.createWindow(uR"({"type":6,"password":"secretpw"})"_qs);
    Engine* sub = host.engine(id);
    // The context is made when the window's own start-up runs, which is after createWindow has
    // returned.
    ASSERT_TRUE(eventually([sub] { return WindowContext::of(sub) != nullptr; }));
    const auto subContext = WindowContext::of(sub);
    EXPECT_EQ(subContext->currentWindowId, id);
    EXPECT_EQ(subContext->stateGlobal().windowId, id);
    EXPECT_EQ(subContext->currentWindowType, WindowType::Unknown);
    EXPECT_FALSE(subContext->currentDesktopType);
    EXPECT_FALSE(host.window(id)->isTitleBarVisible());
    // Leaves time for a screen to be built or the window to be shown, neither of which may happen
    // for type 6.
    QTest::qWait(200);
    EXPECT_TRUE(sub->view()->findChildren<QWidget*>().isEmpty());
    EXPECT_FALSE(host.window(id)->isVisible());
}

TEST_F(EntryPointTest, SessionWindowGetsItsIdAndItsArgumentMapReachesTheScreen) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    const int id = host.createWindow(uR"({"type":2,"id":"4567","password":"secretpw"})"_qs);
    Engine* sub = host.engine(id);
    // Once the window is visible its screen has been built, so the lookups below need no further
    // wait.
    ASSERT_TRUE(eventually([this, id] { return host.window(id) && host.window(id)->isVisible(); }));
    const auto subContext = WindowContext::of(sub);
    EXPECT_EQ(subContext->currentWindowId, id);
    EXPECT_EQ(subContext->currentWindowType, WindowType::FileTransfer);
    EXPECT_EQ(subContext->currentDesktopType, DesktopType::fileTransfer);
    EXPECT_TRUE(host.window(id)->isPreventClose());
    const auto screen = sub->view()->findChild<SessionPlaceholderScreen*>();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->windowId(), id);
    EXPECT_EQ(screen->type(), WindowType::FileTransfer);
    // The single id from the map arrives as a list with one peer.
    EXPECT_EQ(screen->peers(), QStringList{u"4567"_qs});
}

TEST_F(EntryPointTest, ConnectFromASessionWindowIsOpenedByTheMainWindow) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    const int id = host.createWindow(uR"({"type":1,"id":"4567"})"_qs);
    ASSERT_TRUE(eventually([this, id] { return host.window(id) && host.window(id)->isVisible(); }));
    ConnectOptions options;
    options.isFileTransfer = true;
    options.password = u"secretpw"_qs;
    // Called with the session window's context, so the request has to travel to the main window.
    // The spaces are taken out of the ID, and the /r at its end asks for a relay: " 98 76/r"
    // becomes "9876" with forceRelay set.
    awaitTask(connect(WindowContext::of(host.engine(id)), nullptr, u" 98 76/r"_qs, options));
    // The core dropped the relay suffix, so the relay is forced; the main window opened the transfer.
    ASSERT_TRUE(eventually([this] { return host.subWindowIds().size() == 2; }));
    // The new window is the last one in the list; type 2 is a file transfer, from the option set
    // above.
    const auto map = Json::parse(host.engine(host.subWindowIds().back())->entryArguments()[2].toStdString());
    EXPECT_EQ(map["type"], 2);
    EXPECT_EQ(map["id"], "9876");
    EXPECT_EQ(map["password"], "secretpw");
    EXPECT_EQ(map["forceRelay"], true);
}

} // namespace

// What the ID field refuses is refused from a link and a command line too, with the field's message,
// before anything reaches the core; the log shows the ID on one line, escaped and cut.
TEST_F(EntryPointTest, APeerIdTheIdFieldRefusesOpensNothingFromALinkOrACommandLine) {
    start({u"--connect"_qs, u"../../etc/hosts"_qs});
    ASSERT_TRUE(mainWindowStarted());
    EXPECT_TRUE(manager->isVisible()); // nothing was handled: the window is there for the message
    links->receive(u"kestrune://connect/1%0A2"_qs);
    links->receiveCommandLine({u"--rdp"_qs, u"12\r\n34\x1b[2J"_qs});
    // Ten million digits: the refusal has to come with a short log line, whatever the length of
    // the input.
    links->receiveCommandLine({u"--connect"_qs, QString(10'000'000, u'7')});
    QTest::qWait(100);
    EXPECT_TRUE(host.subWindowIds().isEmpty());
    EXPECT_TRUE(standin.callsOf("session_add_sync").empty());
    const auto refused = log.lines().filter(u"handleUriLink: refused the peer ID"_qs);
    // One refusal from the start itself and three from the calls above, in the order they were
    // made.
    ASSERT_EQ(refused.size(), 4) << log.text().toStdString();
    EXPECT_TRUE(refused[0].contains(u"../../etc/hosts: Not a valid ID or address"_qs)) << refused.join(u"\n"_qs).toStdString();
    // The encoded line break is logged as it stood in the link.
    EXPECT_TRUE(refused[1].contains(u"peer ID 1%0A2: "_qs));
    // The carriage return, line feed and escape character are each written out as visible text.
    EXPECT_TRUE(refused[2].contains(u"12\\r\\n34\\x1b[2J: Only letters"_qs));
    EXPECT_TRUE(refused[3].contains(u"The ID or address is too long"_qs));
    // Goes over the whole log and not just the refusals, since other lines, such as the launch
    // arguments, may repeat the input.
    for (const auto& line : log.lines()) {
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r') || line.contains(QChar(0x1b)));
        EXPECT_LT(line.size(), 2000);
    }
}

// A second start's "--connect ID" handed over to the running instance opens that session, as
// starting with it would.
TEST_F(EntryPointTest, AHandedOverConnectCommandLineOpensTheSession) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    links->receiveCommandLine({u"--connect"_qs, u"987654321"_qs});
    // A wait is needed here, as the handed-over command line opens its window asynchronously.
    ASSERT_TRUE(eventually([this] { return !host.subWindowIds().isEmpty(); }));
    const auto arguments = host.engine(host.subWindowIds().first())->entryArguments();
    ASSERT_EQ(arguments.size(), 3);
    const auto map = Json::parse(arguments[2].toStdString());
    EXPECT_EQ(map["type"], 1);
    EXPECT_EQ(map["id"], "987654321");
}

TEST_F(EntryPointTest, OnlyTheLeftShiftKeyOfTheMainWindowReachesThePeerTabs) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    auto& peerTabs = context()->registry().find<FFI>().peerTabModel();
    auto* target = page<DesktopTabPage>();
    auto send = [target](QEvent::Type type, quint32 keysym) {
        // Qt reports the same key for both shift keys; only the native key code, the fifth
        // argument, tells left from right.
        QKeyEvent event(type, Qt::Key_Shift, Qt::NoModifier, 0, keysym, 0);
        QCoreApplication::sendEvent(target, &event);
    };
    constexpr quint32 kLeftShift = 0xFFE1;
    constexpr quint32 kRightShift = 0xFFE2;
    send(QEvent::KeyPress, kRightShift);
    EXPECT_FALSE(peerTabs.isShiftDown());
    send(QEvent::KeyPress, kLeftShift);
    EXPECT_TRUE(peerTabs.isShiftDown());
    // Letting go of the right key while the left is held must not end the shift state.
    send(QEvent::KeyRelease, kRightShift);
    EXPECT_TRUE(peerTabs.isShiftDown());
    send(QEvent::KeyRelease, kLeftShift);
    EXPECT_FALSE(peerTabs.isShiftDown());

    // A key of another window (here a widget outside the main window) is not this window's.
    QWidget elsewhere;
    // The same left-shift press that counted above, so the receiving widget is the only
    // difference.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, 0, kLeftShift, 0);
    QCoreApplication::sendEvent(&elsewhere, &press);
    EXPECT_FALSE(peerTabs.isShiftDown());
}

TEST_F(EntryPointTest, TextSizesIgnoreTheSystemTextScaling) {
    const QFont systemFont = QApplication::font();
    QFont scaled = systemFont;
    scaled.setPointSize(40);
    // Set before start, so that the application comes up with the large font as its default.
    QApplication::setFont(scaled);
    start({});
    const bool started = mainWindowStarted();
    // Read while the large font is still in force; -1 stands in when there is no page to ask.
    const int pixelSize = started ? page<DesktopTabPage>()->font().pixelSize() : -1;
    // Put back before the assertion, which leaves the test when it fails and would pass the large
    // font on to later tests.
    QApplication::setFont(systemFont);
    ASSERT_TRUE(started);
    EXPECT_EQ(pixelSize, MyTheme::lightTheme().textTheme.bodyMedium.pixelSize);
}

TEST_F(EntryPointTest, ARemoteWindowLoadsItsOverlayPositions) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    // Stored before the window is created, because the window loads its positions while it starts.
    awaitTask(context()->core().setLocalFrontendOption(u"draggablePositionChat"_qs, u"30.0,40.0"_qs));
    const int id = host.createWindow(uR"({"type":1,"id":"4567"})"_qs);
    ASSERT_TRUE(eventually([this, id] { return host.window(id) && host.window(id)->isVisible(); }));
    // Looked up in the session window's own registry, not in that of the main window.
    auto* positions = WindowContext::of(host.engine(id))->registry().findOrNull<DraggablePositions>();
    ASSERT_TRUE(positions);
    EXPECT_EQ(positions->chat.pos(), QPointF(30, 40));
    // Nothing was stored for this one, so it stays invalid instead of taking a position such as 0,
    // 0.
    EXPECT_TRUE(positions->mobileActions.isInvalid());
}
