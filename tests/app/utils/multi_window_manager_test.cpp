/*
 * Opens, reuses, addresses and closes session windows through the window manager and compares what
 * each window was told. A manager call makes the host create an engine, whose entry function
 * builds a screen and installs a handler that records calls in the fixture's lists. Calls in the
 * other direction reach window 0, where the main window's handler acts on the manager or on the
 * fixture's connect service. Window ids count up from 1 in order of creation, so tests name them
 * directly. A window starts some time after it is created, so a test waits with started() before
 * it relies on the window's peers or replies.
 */
#include "utils/multi_window_manager.h"

#include "await_task.h"
#include "desktop/screen/desktop_file_transfer_screen.h"
#include "desktop/screen/desktop_port_forward_screen.h"
#include "desktop/screen/desktop_remote_screen.h"
#include "desktop/screen/desktop_view_camera_screen.h"
#include "engine.h"
#include "models/platform_model.h"
#include "models/remote_window_coords.h"
#include "multi_window.h"
#include "qv_log.h"
#include "standin_control.h"
#include "standin_window.h"
#include "utils/main_window_call_handler.h"
#include "window_context.h"

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// The restored and saved lists use this type too, with the window type's name in method. Equality
// covers all three fields, so a list comparison checks the order of the calls and the exact
// argument text.
struct ReceivedCall {
    int windowId;
    QString method;
    QString argument;
    bool operator==(const ReceivedCall&) const = default;
};

// GoogleTest prints failed comparisons through this operator. It finds it by argument-dependent
// lookup, so the operator has to stay in the namespace of ReceivedCall.
std::ostream& operator<<(std::ostream& out, const ReceivedCall& call) {
    return out << call.windowId << ":" << call.method.toStdString() << "(" << call.argument.toStdString()
               << ")";
}

// The main window with the real stand-in core and a multi-window host whose session windows run the
// placeholder screens; every call a session window receives is recorded.
class MultiWindowManagerTest : public ::testing::Test {
protected:
    MultiWindowManagerTest() {
        // Titles depend on these entries. 111 has no alias, so its title joins id and host name;
        // the aliases of 222 and 333 contain their host names apart from letter case, so those
        // titles show the alias alone.
        standin.setFlag("recent_peers",
                        Json::array({{{"id", "111"}, {"hostname", "Office-PC"}},
                                     {{"id", "222"}, {"hostname", "laptop"}, {"alias", "My Laptop"}},
                                     {{"id", "333"}, {"hostname", "nas"}, {"alias", "home NAS"}}}));
        host.registerMainWindow(&mainEngine, &mainWindow);
        context = new WindowContext(&mainEngine);
        initStandinCore(context);
        // Both services just write down what they were asked for and move no window, so a test can
        // tell which windows had a frame restored or saved.
        manager().setServices({
            [this](WindowType type, int id, QString peer) -> QCoro::Task<> {
                restored.append({id, windowTypeName(type), peer});
                co_return;
            },
            [this](WindowType type, int id) -> QCoro::Task<> {
                saved.append({id, windowTypeName(type), {}});
                co_return;
            },
            {},
        });
        MainWindowCallServices callServices;
        // Keeps the arguments instead of connecting. They arrive here as JSON whether the caller
        // sent text or a map.
        callServices.connect = [this](Json arguments) -> QCoro::Task<> {
            connected.push_back(arguments);
            co_return;
        };
        installMainWindowCallHandler(context, callServices);
        host.setAppMain([this](Engine* engine) { return startSessionWindow(engine); });
    }

    // Acts as the program of one session window. Entry argument 1 is the window id and argument 2
    // the JSON parameters, whose type number picks the screen. A type that the switch does not
    // list returns 1 before screens is filled, so started() would run into its timeout for that
    // id.
    int startSessionWindow(Engine* engine) {
        auto sub = new WindowContext(engine);
        initStandinCore(sub); // the file-transfer and port-forward pages talk to the core at once
        const auto& args = engine->entryArguments();
        const int id = args.value(1).toInt();
        // An empty text has to be caught here, because the JSON parser throws on it.
        auto params = args.value(2).isEmpty() ? Json::object() : Json::parse(args.value(2).toStdString());
        params["windowId"] = id;
        const auto type = windowTypeFromIndex(params.value("type", -1));
        sub->currentWindowId = id;
        sub->currentWindowType = type;
        sub->stateGlobal().windowId = id;
        SessionPlaceholderScreen* screen = nullptr;
        switch (type) {
        case WindowType::RemoteDesktop:
            screen = new DesktopRemoteScreen(sub, params, engine->view());
            break;
        case WindowType::FileTransfer:
            screen = new DesktopFileTransferScreen(sub, params, engine->view());
            break;
        case WindowType::ViewCamera:
            screen = new DesktopViewCameraScreen(sub, params, engine->view());
            break;
        case WindowType::PortForward:
            screen = new DesktopPortForwardScreen(sub, params, engine->view());
            break;
        case WindowType::Terminal: // the routing only: the real terminal screen would start sessions
            screen = new SessionPlaceholderScreen(sub, WindowType::Terminal, params, engine->view());
            break;
        default:
            return 1;
        }
        auto layout = new QVBoxLayout(engine->view());
        layout->addWidget(screen);
        // The layout gives the screen to the engine's view, so the map does not own it. When the
        // screen is destroyed the QPointer turns null but the key stays: peersOf() then gives an
        // empty list while started() still says true.
        screens[id] = screen;
        // Record, then answer as the screen does.
        MultiWindowController::of(engine)->setMethodHandler(
            [this, id, screen = QPointer<SessionPlaceholderScreen>(screen)](
                QString method, QVariant arguments, int) -> QCoro::Task<QVariant> {
                // This lambda is a plain function that returns a task, so the call is recorded at
                // once, before anyone awaits the answer, and also when the screen is already gone.
                received.append({id, method, callArgumentText(arguments)});
                // An empty answer still has to be a task, hence the small coroutine. It captures
                // nothing, so it does not depend on the temporary lambda that is gone after this
                // statement.
                if (!screen) return []() -> QCoro::Task<QVariant> { co_return QVariant(); }();
                return screen->handleCall(method, arguments);
            });
        return 0;
    }

    QuorvaneMultiWindowManager& manager() { return context->multiWindowManager(); }
    QStringList peersOf(int id) { return screens.value(id) ? screens.value(id)->peers() : QStringList(); }
    // Runs the event loop until the entry function has stored its screen, and gives up with false
    // after ten seconds. Use it under ASSERT, since later steps would look at a screen that is not
    // there.
    bool started(int id) {
        return QTest::qWaitFor([this, id] { return screens.contains(id); }, 10000);
    }
    // Filters by method and keeps the order of arrival, so traffic of other kinds does not disturb
    // a comparison.
    QList<ReceivedCall> callsNamed(const QString& method) const {
        QList<ReceivedCall> calls;
        for (const auto& call : received)
            if (call.method == method) calls.append(call);
        return calls;
    }
    // Readable as soon as the window is created, even before it starts. The ordered JSON type
    // keeps the keys in their sent order, so comparing dump() also fixes that order.
    Json entryArgumentsOf(int id) {
        return Json::parse(host.engine(id)->entryArguments().value(2).toStdString());
    }
    // Tabs on is stored as an empty value and off as "N". Tests that never call this run with tabs
    // on.
    void setOpenInTabs(bool on) {
        awaitTask(context->platformFFI().bind().mainSetLocalOption(u"enable-open-new-connections-in-tabs"_qs,
                                                                   on ? u""_qs : u"N"_qs));
    }

    // Members are built from top to bottom. mainWindow takes mainWidget and fixedScreens, and host
    // takes fixedScreens, so those two have to be declared above them.
    StandinControl standin;
    // A single screen, 1920 x 1080, of which the lowest 40 pixels are not available to windows.
    // The centred frames below are worked out from the remaining 1040.
    std::shared_ptr<FixedScreens> fixedScreens = std::make_shared<FixedScreens>(
        QList<ScreenInfo>{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0}});
    QWidget mainWidget;
    Engine mainEngine{{}};
    TopLevelWindow mainWindow{&mainWidget, fixedScreens};
    MultiWindowHost host{fixedScreens};
    WindowContext* context = nullptr;
    QMap<int, QPointer<SessionPlaceholderScreen>> screens;
    QList<ReceivedCall> received;
    QList<ReceivedCall> restored; // argument: the peer
    QList<ReceivedCall> saved;
    std::vector<Json> connected;
};

TEST_F(MultiWindowManagerTest, ANewSessionWindowIsFramedCentredBlackTitledActiveAndHoldsItsPeer) {
    awaitTask(manager().newRemoteDesktop(u"111"_qs, u"pw"_qs, false));
    ASSERT_EQ(manager().windowsOfType(WindowType::RemoteDesktop), QList<int>{1});
    const auto window = host.window(1);
    // The left edge is (1920 - 1300) / 2 = 310 and the top edge (1040 - 740) / 2 = 150.
    EXPECT_EQ(window->frame(),
              QRect(310, 150, 1300, 740)); // (1280 + 20) x (720 + 20), centred on 1920 x 1040
    EXPECT_EQ(window->backgroundColor(), QColor(Qt::black));
    EXPECT_EQ(window->title(), u"111@Office-PC - Remote Desktop - Kestrune"_qs);
    EXPECT_EQ(manager().activeWindows(), QList<int>{1});
    EXPECT_EQ(entryArgumentsOf(1).dump(), R"({"type":1,"id":"111","password":"pw","forceRelay":false})");
    ASSERT_TRUE(started(1));
    EXPECT_EQ(peersOf(1), QStringList{u"111"_qs});

    const int second = manager().newSessionWindow(WindowType::FileTransfer, u"222"_qs, u""_qs, false);
    // The second window is 20 larger each way than the first: 1320 x 760, so it starts at (1920 -
    // 1320) / 2 = 300 and (1040 - 760) / 2 = 140.
    EXPECT_EQ(host.window(second)->frame(), QRect(300, 140, 1320, 760));
    EXPECT_EQ(host.window(second)->title(), u"My Laptop - File Transfer - Kestrune"_qs)
        << "the alias already names the host";
    // A terminal's name leaves out the part for the kind, where a remote desktop has "Remote
    // Desktop".
    EXPECT_EQ(getWindowNameWithId(context, u"111"_qs, WindowType::Terminal), u"111@Office-PC - Kestrune"_qs);
    const int third = manager().newSessionWindow(WindowType::Terminal, u"333"_qs, u""_qs, true);
    EXPECT_NE(host.window(third)->frame().size(), QSize(1340, 800)); // a screen rectangle: left to the page
    EXPECT_EQ(host.window(third)->title(), u"home NAS - Kestrune"_qs);
    EXPECT_EQ(manager().activeWindows(), (QList<int>{1, second, third}));
}

TEST_F(MultiWindowManagerTest, TabsOnWithOneWindowSendsTheSessionWithoutAskingTwoWindowsAreAskedInOrder) {
    // Even with tabs on, the first peer opens a window, as there is none yet that could take a
    // tab.
    awaitTask(manager().newRemoteDesktop(u"111"_qs, {}, {}));
    ASSERT_TRUE(started(1));
    // With one window there is no choice to make, so the session goes straight to it as
    // new_remote_desktop and active_session is not sent.
    const auto reply =
        awaitTask(manager().newRemoteDesktop(u"222"_qs, u"pw"_qs, true, {.switchUuid = u"sw"_qs}));
    EXPECT_TRUE(reply.reply.has_value()); // the window's (empty) reply is handed back
    EXPECT_TRUE(callsNamed(u"active_session"_qs).isEmpty());
    EXPECT_EQ(callsNamed(u"new_remote_desktop"_qs),
              (QList<ReceivedCall>{
                  {1, u"new_remote_desktop"_qs,
                   uR"({"type":1,"id":"222","password":"pw","forceRelay":true,"switch_uuid":"sw"})"_qs}}));
    EXPECT_EQ(peersOf(1), (QStringList{u"111"_qs, u"222"_qs}));

    // A second window through a display opening, then a third peer: each window is asked first.
    awaitTask(manager().openMonitorSession(1, u"111"_qs, 1, 2, std::nullopt, 1));
    ASSERT_EQ(manager().windowsOfType(WindowType::RemoteDesktop), (QList<int>{1, 2}));
    ASSERT_TRUE(started(2));
    // Forgets the calls so far, so that the next comparison covers the third peer alone.
    received.clear();
    awaitTask(manager().newRemoteDesktop(u"333"_qs, {}, {}));
    // The display's window also takes the peer's data from the first window, whenever its stream starts.
    received.removeIf([](const ReceivedCall& call) { return call.method == u"get_cached_session_data"_qs; });
    EXPECT_EQ(received,
              (QList<ReceivedCall>{{1, u"active_session"_qs, u"333"_qs},
                                   {2, u"active_session"_qs, u"333"_qs},
                                   {1, u"new_remote_desktop"_qs,
                                    uR"({"type":1,"id":"333","password":null,"forceRelay":null})"_qs}}));

    // A peer that the second window holds is only brought forward there.
    received.clear();
    // Asking stops at the first window that says yes. Both hold 111 by now, so window 1 answers,
    // window 2 is not asked and no tab or window is added.
    awaitTask(manager().newRemoteDesktop(u"111"_qs, {}, {}));
    EXPECT_EQ(callsNamed(u"active_session"_qs).size(), 1); // the first window holds it too and answers first
    EXPECT_TRUE(callsNamed(u"new_remote_desktop"_qs).isEmpty());
    EXPECT_EQ(host.subWindowIds(), (QList<int>{1, 2}));
}

TEST_F(MultiWindowManagerTest, TabsOffAsksEveryWindowAndReusesTheFirstInactiveOne) {
    setOpenInTabs(false);
    // With tabs off, the second peer gets a window of its own although window 1 is there and
    // active.
    awaitTask(manager().newRemoteDesktop(u"111"_qs, {}, {}));
    awaitTask(manager().newRemoteDesktop(u"222"_qs, {}, {}));
    ASSERT_EQ(manager().windowsOfType(WindowType::RemoteDesktop), (QList<int>{1, 2}));
    ASSERT_TRUE(started(1) && started(2));
    EXPECT_EQ(peersOf(2), QStringList{u"222"_qs});

    // Window 2 goes first, so the inactive list reads {2, 1} while creation order is {1, 2}. The
    // two orders must differ for the test to show which one decides the reuse.
    awaitTask(manager().unregisterActiveWindow(2));
    awaitTask(manager().unregisterActiveWindow(1));
    EXPECT_EQ(manager().inactiveWindows(), (QList<int>{2, 1}));
    received.clear();
    awaitTask(manager().newRemoteDesktop(u"333"_qs, u"pw"_qs, {}));
    EXPECT_EQ(callsNamed(u"active_session"_qs).size(), 2);
    EXPECT_EQ(restored, (QList<ReceivedCall>{{1, u"RemoteDesktop"_qs, u"333"_qs}})); // creation order wins
    EXPECT_EQ(peersOf(1), (QStringList{u"111"_qs, u"333"_qs}));
    // The reused window may become active again after newRemoteDesktop has returned, so this is
    // waited for rather than checked at once.
    EXPECT_TRUE(QTest::qWaitFor([this] { return manager().inactiveWindows() == QList<int>{2}; }, 5000));
    EXPECT_TRUE(manager().activeWindows().contains(1));
    EXPECT_EQ(host.subWindowIds(), (QList<int>{1, 2}));

    // Nothing inactive left after reusing the second one too: the next peer gets a new window.
    awaitTask(manager().newRemoteDesktop(u"444"_qs, {}, {}));
    awaitTask(manager().newRemoteDesktop(u"555"_qs, {}, {}));
    EXPECT_EQ(peersOf(2), (QStringList{u"222"_qs, u"444"_qs}));
    EXPECT_EQ(manager().windowsOfType(WindowType::RemoteDesktop), (QList<int>{1, 2, 3}));
}

TEST_F(MultiWindowManagerTest, OtherKindsAlwaysUseTabsAndReusedWindowsAreShown) {
    setOpenInTabs(false); // only remote desktops read it
    // The first transfer opens the window, and the second becomes a tab in it despite the setting.
    // No active_session is sent either, with just one window of this kind.
    awaitTask(manager().newFileTransfer(u"111"_qs, {}, {}, {.connToken = u"tok"_qs}));
    ASSERT_TRUE(started(1));
    awaitTask(manager().newFileTransfer(u"222"_qs, {}, {}, {.isSharedPassword = true}));
    EXPECT_EQ(peersOf(1), (QStringList{u"111"_qs, u"222"_qs}));
    EXPECT_TRUE(callsNamed(u"active_session"_qs).isEmpty());
    // An option that was not given is left out here, as isSharedPassword shows, while password and
    // forceRelay stay in as null.
    EXPECT_EQ(entryArgumentsOf(1).dump(),
              R"({"type":2,"id":"111","password":null,"forceRelay":null,"connToken":"tok"})");

    awaitTask(manager().newPortForward(u"333"_qs, {}, {}, true, {.connToken = u"t2"_qs}));
    EXPECT_EQ(entryArgumentsOf(2).dump(),
              R"({"type":4,"id":"333","password":null,"forceRelay":null,"isRDP":true,"connToken":"t2"})");
    // Each kind looks for windows of its own kind, so the file-transfer and port-forward windows
    // are passed over and a third one opens.
    awaitTask(manager().newViewCamera(u"444"_qs, {}, {}));
    EXPECT_EQ(manager().windowsOfType(WindowType::ViewCamera), QList<int>{3});
}

TEST_F(MultiWindowManagerTest, TerminalsAskTheNewestWindowFirstAndNeverAddTabs) {
    awaitTask(manager().newTerminal(u"111"_qs, {}, u"pw"_qs));
    // The relay flag comes before the password here, the other way round from newRemoteDesktop:
    // true ends up as forceRelay and the password is null.
    awaitTask(manager().newTerminal(u"222"_qs, true, {}, {.isSharedPassword = false}));
    EXPECT_EQ(manager().windowsOfType(WindowType::Terminal), (QList<int>{1, 2}));
    ASSERT_TRUE(started(1) && started(2));
    // Unlike a file transfer, a terminal sends connToken as null when it was not given.
    EXPECT_EQ(
        entryArgumentsOf(2).dump(),
        R"({"type":5,"id":"222","password":null,"forceRelay":true,"isSharedPassword":false,"connToken":null})");

    received.clear();
    // Window 2 is asked first and says no, then window 1 says yes, so the peer is found and
    // nothing opens.
    awaitTask(manager().newTerminal(u"111"_qs, {}, {}));
    EXPECT_EQ(received, (QList<ReceivedCall>{{2, u"active_session"_qs, u"111"_qs},
                                             {1, u"active_session"_qs, u"111"_qs}}));
    EXPECT_EQ(host.subWindowIds(), (QList<int>{1, 2}));

    // No window holds 333, so a new one opens even with tabs on, and window 1 keeps its single
    // peer.
    awaitTask(manager().newTerminal(u"333"_qs, {}, {}));
    EXPECT_EQ(manager().windowsOfType(WindowType::Terminal), (QList<int>{1, 2, 3}));
    EXPECT_EQ(peersOf(1), QStringList{u"111"_qs});
}

TEST_F(MultiWindowManagerTest, ActiveSetsAndListeners) {
    QList<QList<int>> seen;
    manager().registerActiveWindowListener([this, &seen]() -> QCoro::Task<> {
        seen.append(manager().activeWindows());
        co_return;
    });
    // No windows with these ids exist. The active and inactive sets are plain bookkeeping of ids,
    // so they can be tested without starting an engine.
    awaitTask(manager().registerActiveWindow(0));
    awaitTask(manager().registerActiveWindow(4));
    awaitTask(manager().registerActiveWindow(0)); // keeps its place
    EXPECT_EQ(manager().activeWindows(), (QList<int>{0, 4}));
    awaitTask(manager().unregisterActiveWindow(4));
    EXPECT_EQ(manager().inactiveWindows(), QList<int>{4});
    awaitTask(manager().unregisterActiveWindow(0));
    EXPECT_EQ(manager().inactiveWindows(), QList<int>{4}); // the main window never becomes inactive
    awaitTask(manager().registerActiveWindow(4));
    EXPECT_TRUE(manager().inactiveWindows().isEmpty());
    // Six calls give six notices, one after each change. The third repeats {0, 4}, which shows
    // that registering an id again still notifies the listeners.
    EXPECT_EQ(seen, (QList<QList<int>>{{0}, {0, 4}, {0, 4}, {0}, {}, {4}}));
}

TEST_F(MultiWindowManagerTest, AnEmptyActiveSetClosesEveryWindowSavingFramesAndThenTheMainWindow) {
    // Closing hangs on this listener: onActiveWindowChanged sees the empty set and starts it. The
    // fixture does not register it, so the other tests can empty the set without losing their
    // windows.
    manager().registerActiveWindowListener([this]() { return manager().onActiveWindowChanged(); });
    // Closing at the end has to lift this block first, or the main window would stay open; the
    // last checks look at both.
    mainWindow.setPreventClose(true);
    mainWindow.show();
    awaitTask(manager().registerActiveWindow(0));
    // Ready-made parameters are passed, so the windows carry just a type. Terminals take ids 1 to
    // 3 and the remote desktops that follow take 4 and 5.
    for (const auto& peer : {u"1"_qs, u"2"_qs, u"3"_qs})
        manager().newSessionWindow(WindowType::Terminal, peer, u"{\"type\":5}"_qs, false);
    manager().newSessionWindow(WindowType::RemoteDesktop, u"4"_qs, u"{\"type\":1}"_qs, false);
    manager().newSessionWindow(WindowType::RemoteDesktop, u"5"_qs, u"{\"type\":1}"_qs, false);
    for (int id = 1; id <= 5; ++id)
        ASSERT_TRUE(started(id));

    QvLogCapture log;
    awaitTask(manager().unregisterActiveWindow(0));
    EXPECT_TRUE(mainWindow.isVisible()); // session windows are still active
    EXPECT_TRUE(log.contains(u"[MultiWindowHandler] active window changed: {1, 2, 3, 4, 5}"_qs));
    // The first four calls leave some window active. The fifth empties the set, and awaiting it
    // also waits for the closing, so the results can be checked right after the loop.
    for (int id = 1; id <= 5; ++id)
        awaitTask(manager().unregisterActiveWindow(id));

    EXPECT_TRUE(log.contains(u"[MultiWindowHandler] active window changed: {}"_qs));
    auto savedIds = QList<int>();
    for (const auto& save : saved)
        savedIds.append(save.windowId);
    // The test does not fix the order in which windows are saved, just which ones, so the ids are
    // sorted before comparing.
    std::sort(savedIds.begin(), savedIds.end());
    EXPECT_EQ(savedIds, (QList<int>{3, 4, 5})); // of the terminals only the last one
    EXPECT_TRUE(log.contains(u"closing multi window, type: WindowType.Terminal id: 3"_qs));
    EXPECT_FALSE(log.contains(u"WindowType.Terminal id: 1"_qs));
    EXPECT_TRUE(host.subWindowIds().isEmpty());
    EXPECT_TRUE(manager().windowsOfType(WindowType::Terminal).isEmpty());
    EXPECT_TRUE(manager().windowsOfType(WindowType::RemoteDesktop).isEmpty());
    EXPECT_TRUE(log.contains(u"Start closing Quorvane..."_qs));
    EXPECT_FALSE(mainWindow.isPreventClose());
    EXPECT_FALSE(mainWindow.isVisible());
}

TEST_F(MultiWindowManagerTest, AFailingFrameSaveDoesNotStopTheClosing) {
    // This is a copy. Changing one entry and setting the whole again leaves the other services as
    // the fixture made them.
    auto services = manager().services();
    // The co_return is never reached, but it makes the lambda a coroutine. The exception is then
    // held in the task and comes out where the task is awaited; without it, the call itself would
    // throw.
    services.saveWindowPosition = [](WindowType, int) -> QCoro::Task<> {
        throw std::runtime_error("disk full");
        co_return;
    };
    manager().setServices(services);
    manager().newSessionWindow(WindowType::FileTransfer, u"1"_qs, u"{\"type\":2}"_qs, false);
    ASSERT_TRUE(started(1));
    QvLogCapture log;
    // The failed save is logged with its reason, and the window is still closed and dropped from
    // the manager's list.
    awaitTask(manager().closeAllSubWindows());
    EXPECT_TRUE(log.contains(u"Failed to save window position of 1, disk full"_qs));
    EXPECT_TRUE(host.subWindowIds().isEmpty());
    EXPECT_TRUE(manager().windowsOfType(WindowType::FileTransfer).isEmpty());
}

TEST_F(MultiWindowManagerTest, OpenMonitorSessionListsTheDisplaysAndAsksOnlyWithSeveralWindows) {
    awaitTask(manager().newRemoteDesktop(u"111"_qs, {}, {}));
    ASSERT_TRUE(started(1));
    // Display -1 means all of them: with a count of 4 the new window is given displays [0, 1, 2,
    // 3]. One window exists, so none is asked and a second opens at once.
    awaitTask(manager().openMonitorSession(1, u"111"_qs, -1, 4, std::nullopt, 1));
    EXPECT_TRUE(callsNamed(u"active_display_session"_qs).isEmpty());
    ASSERT_EQ(manager().windowsOfType(WindowType::RemoteDesktop), (QList<int>{1, 2}));
    EXPECT_EQ(entryArgumentsOf(2).dump(),
              R"({"type":1,"id":"111","tab_window_id":1,"display":-1,"displays":[0,1,2,3]})");
    ASSERT_TRUE(started(2));

    // Window 2 shows display -1 of that peer: asked in order, it answers and nothing opens.
    awaitTask(manager().openMonitorSession(1, u"111"_qs, -1, 4, std::nullopt, 1));
    EXPECT_EQ(callsNamed(u"active_display_session"_qs),
              (QList<ReceivedCall>{{1, u"active_display_session"_qs, uR"({"id":"111","display":-1})"_qs},
                                   {2, u"active_display_session"_qs, uR"({"id":"111","display":-1})"_qs}}));
    EXPECT_EQ(host.subWindowIds(), (QList<int>{1, 2}));

    // A chosen screen: the rectangle travels along and the window is not given the default frame.
    awaitTask(
        manager().openMonitorSession(1, u"111"_qs, 2, 4, QRectF(QPointF(1920, 0), QPointF(3840, 1080)), 1));
    // A single display is listed alone, so display 2 gives [2]. The rectangle travels as its four
    // edges, not as position and size: right is 3840, not the width 1920.
    EXPECT_EQ(entryArgumentsOf(3).dump(),
              R"({"type":1,"id":"111","tab_window_id":1,"display":2,"displays":[2],)"
              R"("screen_rect":{"l":1920.0,"t":0.0,"r":3840.0,"b":1080.0}})");
    // The third window's default frame would measure 1280 + 3 * 20 = 1340 by 720 + 3 * 20 = 780.
    EXPECT_NE(host.window(3)->frame().size(), QSize(1340, 780));
}

TEST_F(MultiWindowManagerTest, MovingATabReusesAnInactiveWindowAndIgnoresOtherKinds) {
    awaitTask(manager().newViewCamera(u"111"_qs, {}, {}));
    ASSERT_TRUE(started(1));
    // The source window shows cameras, so a move that names file transfer does not open anything.
    // The same peer moves once the kind is right.
    awaitTask(manager().moveTabToNewWindow(1, u"111"_qs, u"sid"_qs, WindowType::FileTransfer));
    EXPECT_EQ(host.subWindowIds(), QList<int>{1});

    // No inactive camera window exists yet, so the tab gets a new one. Its parameters name the
    // window it came from and the session to carry over.
    awaitTask(manager().moveTabToNewWindow(1, u"111"_qs, u"sid"_qs, WindowType::ViewCamera));
    ASSERT_EQ(manager().windowsOfType(WindowType::ViewCamera), (QList<int>{1, 2}));
    EXPECT_EQ(entryArgumentsOf(2).dump(), R"({"type":3,"id":"111","tab_window_id":1,"session_id":"sid"})");

    ASSERT_TRUE(started(2));
    awaitTask(manager().unregisterActiveWindow(2));
    // Window 2 is inactive now, so it takes the tab through a new_view_camera call. The call
    // carries the same keys that a new window gets as entry arguments.
    awaitTask(manager().moveTabToNewWindow(1, u"222"_qs, u"s2"_qs, WindowType::ViewCamera));
    EXPECT_EQ(callsNamed(u"new_view_camera"_qs),
              (QList<ReceivedCall>{{2, u"new_view_camera"_qs,
                                    uR"({"type":3,"id":"222","tab_window_id":1,"session_id":"s2"})"_qs}}));
    EXPECT_EQ(peersOf(2), (QStringList{u"111"_qs, u"222"_qs}));
}

TEST_F(MultiWindowManagerTest, CallAddressesTheFirstActiveWindowOfAKindAndMainFromAnyWindow) {
    // No port-forward window is open, so the result has no reply at all; this differs from a
    // window that replies with an empty value.
    EXPECT_FALSE(awaitTask(manager().call(WindowType::PortForward, u"rebuild"_qs, {})).reply.has_value());
    manager().newSessionWindow(WindowType::RemoteDesktop, u"1"_qs, u"{\"type\":1,\"id\":\"1\"}"_qs, false);
    manager().newSessionWindow(WindowType::RemoteDesktop, u"2"_qs, u"{\"type\":1,\"id\":\"2\"}"_qs, false);
    ASSERT_TRUE(started(1) && started(2));
    // With window 1 inactive, window 2 is the first active one and answers with its own peer.
    awaitTask(manager().unregisterActiveWindow(1));
    EXPECT_EQ(
        awaitTask(manager().call(WindowType::RemoteDesktop, u"get_remote_list"_qs, {})).reply->toString(),
        u"2"_qs);
    // Now neither is active. The call is not dropped but falls back to window 1, the first one
    // created.
    awaitTask(manager().unregisterActiveWindow(2));
    EXPECT_EQ(
        awaitTask(manager().call(WindowType::RemoteDesktop, u"get_remote_list"_qs, {})).reply->toString(),
        u"1"_qs);

    // From a session window, Main reaches window 0, which marks the caller active again.
    auto& sessionManager = WindowContext::of(host.engine(2))->multiWindowManager();
    awaitTask(sessionManager.call(WindowType::Main, u"show"_qs, QVariantMap{{u"id"_qs, 2}}));
    EXPECT_EQ(manager().activeWindows(), QList<int>{2});
}

TEST_F(MultiWindowManagerTest, ConnectFromASessionWindowReachesTheMainWindowWithoutSecretsInTheLog) {
    manager().newSessionWindow(WindowType::RemoteDesktop, u"1"_qs, u"{\"type\":1,\"id\":\"1\"}"_qs, false);
    ASSERT_TRUE(started(1));
    auto& sessionManager = WindowContext::of(host.engine(1))->multiWindowManager();
    const Json request{{"id", "222"},
                       {"isFileTransfer", false},
                       {"isViewCamera", false},
                       {"isTerminal", false},
                       {"isTcpTunneling", false},
                       {"isRDP", false},
                       {"password", "s3cr3t-pw"},
                       {"isSharedPassword", false},
                       {"forceRelay", false},
                       {"connToken", "tok-9876"}};
    QvLogCapture log;
    // The same request is sent in two shapes, as JSON text and as a map on the next call. Both
    // have to arrive as equal JSON objects, and both have to be kept out of the log.
    awaitTask(sessionManager.call(WindowType::Main, u"connect"_qs, QString::fromStdString(request.dump())));
    awaitTask(sessionManager.call(WindowType::Main, u"connect"_qs,
                                  QVariantMap{{u"id"_qs, u"333"_qs}, {u"password"_qs, u"map-pw"_qs}}));
    // ASSERT stops the test here, as indexing connected below needs both entries.
    ASSERT_EQ(connected.size(), 2u);
    EXPECT_EQ(connected[0], request);
    EXPECT_EQ(connected[1].value("password", ""), "map-pw");
    EXPECT_TRUE(log.contains(u"call connect from window 1"_qs));
    EXPECT_TRUE(log.contains(u"222"_qs));
    // The peer id may appear in the log, but neither the password in either shape nor the
    // connection token may.
    for (const auto& secret : {u"s3cr3t-pw"_qs, u"tok-9876"_qs, u"map-pw"_qs})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

TEST_F(MultiWindowManagerTest, MainWindowCallsOfTheTable) {
    const auto main = MultiWindowController::of(&mainEngine);
    // The main window calls window 0, that is itself, and so goes through the same handler that
    // session windows reach.
    auto send = [main](const QString& method, const QVariant& argument) {
        return awaitTask(main->invokeMethod(0, method, argument));
    };
    // The "id" in the map is registered as active without a look at whether such a window exists;
    // hide moves it to the inactive set.
    send(u"show"_qs, QVariantMap{{u"id"_qs, 7}});
    EXPECT_EQ(manager().activeWindows(), QList<int>{7});
    send(u"hide"_qs, QVariantMap{{u"id"_qs, 7}});
    EXPECT_EQ(manager().inactiveWindows(), QList<int>{7});
    send(u"main_window_on_top"_qs, u""_qs);
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_EQ(manager().activeWindows(), QList<int>{0});

    // Each rectangle is written as its edges. The frame ends at 1080 and the visible part at 1040,
    // matching the fixture's screen.
    const auto screensText = send(u"get_screen_list"_qs, u""_qs)->toString();
    EXPECT_EQ(screensText,
              uR"([{"frame":{"l":0.0,"t":0.0,"r":1920.0,"b":1080.0},)"
              uR"("visibleFrame":{"l":0.0,"t":0.0,"r":1920.0,"b":1040.0},"scaleFactor":1.0}])"_qs);
    EXPECT_FALSE(
        send(u"bump_mouse"_qs, QVariantMap{{u"dx"_qs, 1}, {u"dy"_qs, 2}})->toBool()); // no runner here
    // Text that is not a window id gives an invalid value, while a good id with no other session
    // windows gives an empty list.
    EXPECT_FALSE(send(u"remote_window_coords"_qs, u"x"_qs)->isValid());
    EXPECT_EQ(send(u"remote_window_coords"_qs, u"1"_qs)->toString(), u"[]"_qs);

    QvLogCapture log;
    // The text holds window id, peer, session id and the name of the window type, separated by
    // commas. A field that cannot be read is logged with the whole text and no window opens;
    // "Remote" fails because the full name is needed.
    send(u"move_tab_to_new_window"_qs, u"one,111,sid,RemoteDesktop"_qs);
    send(u"move_tab_to_new_window"_qs, u"1,111,sid,Remote"_qs);
    EXPECT_TRUE(log.contains(u"Failed to parse window id 'one,111,sid,RemoteDesktop': "_qs));
    EXPECT_TRUE(log.contains(u"Failed to parse window type '1,111,sid,Remote': "_qs));
    EXPECT_TRUE(host.subWindowIds().isEmpty());
    send(u"move_tab_to_new_window"_qs, u"1,111,sid,RemoteDesktop"_qs);
    EXPECT_EQ(manager().windowsOfType(WindowType::RemoteDesktop), QList<int>{1});

    send(u"open_monitor_session"_qs,
         uR"({"window_id":1,"peer_id":"111","display":-1,"display_count":2,"window_type":1})"_qs);
    ASSERT_EQ(manager().windowsOfType(WindowType::RemoteDesktop), (QList<int>{1, 2}));
    // Display -1 with a count of 2 becomes [0, 1], the same expansion as for a direct
    // openMonitorSession call.
    EXPECT_EQ(entryArgumentsOf(2).value("displays", Json()), Json::array({0, 1}));
    EXPECT_FALSE(log.contains(u"call bump_mouse"_qs));
}

TEST_F(MultiWindowManagerTest, OtherRemoteWindowCoordsCollectTheActiveOthersReplies) {
    for (const auto& peer : {u"1"_qs, u"2"_qs, u"3"_qs})
        manager().newSessionWindow(WindowType::RemoteDesktop, peer, u"{\"type\":1}"_qs, false);
    ASSERT_TRUE(started(1) && started(2) && started(3));
    // Replaces the recording handlers of these two windows with fixed replies that carry the
    // window's own id, so each collected answer can be traced to its sender.
    for (int id : {2, 3}) {
        MultiWindowController::of(host.engine(id))
            ->setMethodHandler([id](QString method, QVariant, int) -> QCoro::Task<QVariant> {
                if (method != u"remote_window_coords"_qs) co_return QVariant();
                co_return QString::fromStdString(Json{{"windowRect", id}}.dump());
            });
    }
    // Window 3 is inactive and window 1 is the one asking, so window 2's answer is the single
    // entry.
    awaitTask(manager().unregisterActiveWindow(3));
    EXPECT_EQ(awaitTask(manager().getOtherRemoteWindowCoords(1)), QStringList{uR"({"windowRect":2})"_qs});

    auto& sessionManager = WindowContext::of(host.engine(1))->multiWindowManager();
    awaitTask(manager().registerActiveWindow(3));
    // Asked from window 1, the list is collected by the main window and comes back parsed. Window
    // 3 is active again, so it follows window 2 in second place.
    const auto coords = awaitTask(sessionManager.getOtherRemoteWindowCoordsFromMain());
    ASSERT_EQ(coords.size(), 2u);
    EXPECT_EQ(coords[1], (Json{{"windowRect", 3}}));
}

struct TitleCase {
    std::optional<WindowType> type;
    QString expected;
};

TEST_F(MultiWindowManagerTest, WindowNamesAndTabLabels) {
    const std::vector<TitleCase> names = {
        {WindowType::Main, u"Kestrune"_qs},
        {WindowType::RemoteDesktop, u"Remote Desktop - Kestrune"_qs},
        {WindowType::FileTransfer, u"File Transfer - Kestrune"_qs},
        {WindowType::ViewCamera, u"View Camera - Kestrune"_qs},
        {WindowType::PortForward, u"Port Forward - Kestrune"_qs},
        {WindowType::Terminal, u"Kestrune"_qs},
        {WindowType::Unknown, u"Kestrune"_qs},
        {std::nullopt, u"Kestrune"_qs},
    };
    for (const auto& [type, expected] : names)
        EXPECT_EQ(getWindowName(context, type), expected);
    // The table above ran before this was set. From here on, a call without a type uses the kind
    // of the window itself.
    context->currentWindowType = WindowType::FileTransfer;
    EXPECT_EQ(getWindowName(context), u"File Transfer - Kestrune"_qs);
    EXPECT_EQ(getWindowNameWithId(context, u"111"_qs), u"111@Office-PC - File Transfer - Kestrune"_qs);
    EXPECT_EQ(getWindowNameWithId(context, u"111"_qs, WindowType::Terminal), u"111@Office-PC - Kestrune"_qs);

    EXPECT_EQ(getDesktopTabLabel(context, u"111"_qs, u""_qs), u"111@Office-PC"_qs);
    // The given alias contains the host name apart from letter case, so it is not added a second
    // time. With an empty alias, the label is id and host name joined by "@".
    EXPECT_EQ(getDesktopTabLabel(context, u"111"_qs, u"my office-pc box"_qs), u"my office-pc box"_qs);
    EXPECT_EQ(getDesktopTabLabel(context, u"999"_qs, u""_qs), u"999"_qs); // no host name stored
    // A peer's override character is shown, not obeyed, in the window title.
    awaitTask(context->core().mainSetPeerOption(u"111"_qs, u"alias"_qs, u"abc\u202Edef"_qs));
    // The character that would reverse the text direction is written out as its code. The alias
    // does not contain the host name, so "@Office-PC" is added.
    EXPECT_EQ(getWindowNameWithId(context, u"111"_qs, WindowType::Terminal), u"abc<U+202E>def@Office-PC - Kestrune"_qs);
    awaitTask(context->core().mainSetPeerOption(u"111"_qs, u"alias"_qs, QString()));

    QvLogCapture log;
    // Each failNext is used up by one lookup, so it is set again before the second label. When the
    // lookup fails the label falls back to the alias, or to the id if the alias is empty.
    standin.failNext("main_get_peer_sync", "store locked");
    EXPECT_EQ(getDesktopTabLabel(context, u"111"_qs, u"alias"_qs), u"alias"_qs);
    standin.failNext("main_get_peer_sync", "store locked");
    EXPECT_EQ(getDesktopTabLabel(context, u"111"_qs, u""_qs), u"111"_qs);
    EXPECT_TRUE(log.contains(u"Failed to get hostname:"_qs));
}

TEST_F(MultiWindowManagerTest, DisplaySwitchesAndVideoRefreshReachTheCore) {
    const auto session = QUuid::createUuid();
    QStringList steps;
    // The steps write down their names instead of acting, so the test can check which ones ran and
    // in what order.
    SessionDisplaySteps display{
        [&steps](int index) { steps.append(u"record "_qs + QString::number(index)); },
        [&steps] { steps.append(u"clear image"_qs); },
        [&steps](int index, QUuid, QString peer, bool cursor) {
            steps.append(u"switch "_qs + QString::number(index) + u" "_qs + peer +
                         (cursor ? u" cursor"_qs : u""_qs));
        },
    };
    // Of the two calls with default flags, the one with -1 as fifth argument also clears the
    // image; the later one with 0 does not. The call in between turns both flags off, so it
    // records nothing and switches without the cursor.
    openMonitorInTheSameTab(context, 1, session, u"111"_qs, -1, 3, display);
    openMonitorInTheSameTab(context, -1, session, u"111"_qs, 1, 3, display, false, false);
    openMonitorInTheSameTab(context, 2, session, u"111"_qs, 0, 3, display);
    EXPECT_EQ(steps, (QStringList{u"record 1"_qs, u"clear image"_qs, u"switch 1 111 cursor"_qs,
                                  u"switch -1 111"_qs, u"record 2"_qs, u"switch 2 111 cursor"_qs}));
    const auto sessionText = session.toString(QUuid::WithoutBraces).toStdString();
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return standin.callsOf("session_switch_display").size() == 3; }, 5000));
    // Sent without waiting, so the core may record them in any order.
    const auto switches = standin.callsOf("session_switch_display");
    // Display -1 of 3 reaches the core as the full list [0, 1, 2], and a single display as a list
    // of one.
    for (const auto& displays : {Json::array({1}), Json::array({0, 1, 2}), Json::array({2})})
        EXPECT_NE(std::find(switches.begin(), switches.end(), Json::array({true, sessionText, displays})),
                  switches.end())
            << displays.dump();

    standin.clearRecordedCalls();
    awaitTask(sessionRefreshVideo(context, session, -1, 3));
    awaitTask(sessionRefreshVideo(context, session, 2, 3));
    // Display -1 of 3 becomes three refreshes, for 0, 1 and 2, and the second call adds one more
    // for display 2. Both calls were awaited in turn, so the order is fixed here.
    EXPECT_EQ(standin.callsOf("session_refresh"),
              (Json::array({Json::array({sessionText, 0}), Json::array({sessionText, 1}),
                            Json::array({sessionText, 2}), Json::array({sessionText, 2})})));
}

TEST_F(MultiWindowManagerTest, OpenMonitorInNewTabOrWindowAsksTheMainWindow) {
    manager().newSessionWindow(WindowType::RemoteDesktop, u"111"_qs, u"{\"type\":1,\"id\":\"111\"}"_qs,
                               false);
    ASSERT_TRUE(started(1));
    auto sub = WindowContext::of(host.engine(1));
    // Returns without waiting for the main window, so the second window is waited for below. The
    // asking window's id, 1, turns up as tab_window_id.
    openMonitorInNewTabOrWindow(sub, -1, u"111"_qs, 2);
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return manager().windowsOfType(WindowType::RemoteDesktop).size() == 2; }, 5000));
    EXPECT_EQ(entryArgumentsOf(2).dump(),
              R"({"type":1,"id":"111","tab_window_id":1,"display":-1,"displays":[0,1]})");
}

TEST_F(MultiWindowManagerTest, ReloadAllWindowsRebuildsThisWindowAndAsksEverySubWindow) {
    int rebuilt = 0;
    auto services = manager().services();
    services.rebuildWindow = [&rebuilt] { ++rebuilt; };
    manager().setServices(services);
    manager().newSessionWindow(WindowType::FileTransfer, u"1"_qs, u"{\"type\":2}"_qs, false);
    manager().newSessionWindow(WindowType::Terminal, u"2"_qs, u"{\"type\":5}"_qs, false);
    ASSERT_TRUE(started(1) && started(2));

    QvLogCapture log;
    awaitTask(reloadAllWindows(context));
    // This window rebuilds through its service and is done when the call returns. The session
    // windows get a rebuild call that is not waited for, hence the waiting below.
    EXPECT_EQ(rebuilt, 1);
    EXPECT_TRUE(QTest::qWaitFor([this] { return callsNamed(u"rebuild"_qs).size() == 2; }, 5000));
    // The session windows have no refresh wrapper yet: they say so and go on.
    EXPECT_TRUE(QTest::qWaitFor(
        [&log] { return log.text().count(u"RefreshWrapperState not exists in this context"_qs) == 2; },
        5000));
}

TEST_F(MultiWindowManagerTest, PlaceholderScreensAnswerTheirCalls) {
    manager().newSessionWindow(WindowType::RemoteDesktop, u"111"_qs,
                               u"{\"type\":1,\"id\":\"111\",\"display\":0}"_qs, false);
    manager().newSessionWindow(WindowType::PortForward, u"222"_qs, u"{\"type\":4,\"id\":\"222\"}"_qs, false);
    ASSERT_TRUE(started(1) && started(2));
    const auto main = MultiWindowController::of(&mainEngine);
    // Sent through the main window's controller, so the receiving window sees 0 as the caller.
    auto send = [main](int id, const QString& method, const QVariant& argument) {
        return awaitTask(main->invokeMethod(id, method, argument));
    };
    QvLogCapture log;
    EXPECT_TRUE(send(1, u"active_session"_qs, u"111"_qs)->toBool());
    // Each call a session window receives is logged with its arguments and its caller.
    EXPECT_TRUE(log.text().contains(u"[Remote Page] call active_session with args 111 from window 0"_qs))
        << log.text().toStdString();
    EXPECT_FALSE(send(1, u"active_session"_qs, u"222"_qs)->toBool());
    // Peer and display both have to match what the window shows: display 0 is a yes, display 1 of
    // the same peer a no.
    EXPECT_TRUE(send(1, u"active_display_session"_qs, uR"({"id":"111","display":0})"_qs)->toBool());
    EXPECT_FALSE(send(1, u"active_display_session"_qs, uR"({"id":"111","display":1})"_qs)->toBool());
    // The shown window tells its geometry once its session knows the displays.
    std::optional<QVariant> coords;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (coords = send(1, u"remote_window_coords"_qs, u""_qs))->isValid(); }, 5000));
    if (coords && coords->isValid()) {
        EXPECT_EQ(RemoteWindowCoords::fromJson(nlohmann::ordered_json::parse(coords->toString().toStdString())).remoteRect,
                  QRectF(0, 0, 1920, 1080));
    }
    send(1, u"set_fullscreen"_qs, u"true"_qs);
    EXPECT_TRUE(WindowContext::of(host.engine(1))->stateGlobal().fullscreen().value());
    EXPECT_TRUE(host.window(1)->isFullscreen());
    // Just the text "true" was shown to turn full screen on; a different word such as "yes" turns
    // it off again.
    send(1, u"set_fullscreen"_qs, u"yes"_qs);
    EXPECT_FALSE(host.window(1)->isFullscreen());
    // Drops the peers while the window itself stays and answers, so the list that follows is empty
    // text and not a missing reply.
    send(1, u"onDestroy"_qs, {});
    EXPECT_EQ(send(1, u"get_remote_list"_qs, {})->toString(), u""_qs);

    // A port-forward window holds its peers but is not asked about sessions.
    send(2, u"new_port_forward"_qs, uR"({"type":4,"id":"333","isRDP":true})"_qs);
    EXPECT_EQ(peersOf(2), (QStringList{u"222"_qs, u"333"_qs}));
    // The window holds 222, yet its answer is an invalid value rather than true or false, as it
    // takes no part in that question.
    EXPECT_FALSE(send(2, u"active_session"_qs, u"222"_qs)->isValid());
}

} // namespace
