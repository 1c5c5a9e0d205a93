// Session windows on several screens, against the stand-in: the geometry records that the windows of
// one peer tell each other (a drag or a finger pan that leaves one window continues in the other's
// remote screen), and where a window goes for a new connection, a chosen screen or "use all my
// displays". The screens are faked twice over: the window layer's screen list and the core's
// display list (the stand-in's "displays" setting), side by side.
#include "common/widgets/raw_touch_gesture_detector_region.h"
#include "common/window_controls.h"
#include "desktop/pages/image_paint.h"
#include "desktop/widgets/toolbar/monitor_controls.h"
#include "desktop/widgets/toolbar/remote_toolbar.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "models/cursor_model.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/remote_window_coords.h"
#include "models/state_model.h"
#include "session_window_fixture.h"
#include "top_level_window.h"
#include "utils/multi_window_manager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {
using Json = nlohmann::ordered_json;

TEST(RemoteWindowCoordsJsonTest, RecordsTravelAsFloatingPointJsonInTheirKeyOrder) {
    EXPECT_EQ(rectToJson(QRectF(QPointF(10, 20), QPointF(110, 70))).dump(), R"({"l":10.0,"t":20.0,"w":100.0,"h":50.0})");
    EXPECT_EQ(rectFromJson(Json::parse(R"({"l":10.0,"t":20.0,"w":100.0,"h":50.0})")),
              QRectF(QPointF(10, 20), QPointF(110, 70)));

    RemoteWindowCoords coords;
    coords.windowRect = QRectF(1000, 0, 1000, 700);
    coords.canvas = CanvasCoords{-12.5, 8, 0.5, 0.25, 0, ScrollStyle::scrollbar, QSizeF(960, 540)};
    coords.cursor.offset = QPointF(1920, 3);
    coords.remoteRect = QRectF(1920, 0, 1280, 1024);
    coords.relativeOffset = QPointF(1000, 0); // the asking side's, never sent
    const std::string text = coords.toJson().dump();
    EXPECT_EQ(text, R"({"canvas":{"x":-12.5,"y":8.0,"scale":0.5,"scrollX":0.25,"scrollY":0.0,"scrollStyle":"scrollbar",)"
                    R"("size":{"w":960.0,"h":540.0}},"cursor":{"offset_x":1920.0,"offset_y":3.0},)"
                    R"("windowRect":{"l":1000.0,"t":0.0,"w":1000.0,"h":700.0},)"
                    R"("remoteRect":{"l":1920.0,"t":0.0,"w":1280.0,"h":1024.0}})");
    const auto back = RemoteWindowCoords::fromJson(Json::parse(text));
    EXPECT_EQ(back.toJson().dump(), text);
    EXPECT_EQ(back.relativeOffset, QPointF());

    // Another style's name reads as "scrollauto"; a missing key or a value of another type fails.
    auto canvas = coords.canvas.toJson();
    canvas["scrollStyle"] = "other";
    EXPECT_EQ(CanvasCoords::fromJson(canvas).scrollStyle, ScrollStyle::scrollauto);
    const std::vector<std::pair<const char*, Json>> broken{
        {"no cursor", Json::parse(R"({"canvas":{},"windowRect":{},"remoteRect":{}})")},
        {"text number", [&] { auto j = coords.toJson(); j["windowRect"]["l"] = "1000"; return j; }()},
        {"list rect", [&] { auto j = coords.toJson(); j["remoteRect"] = Json::array({1, 2, 3, 4}); return j; }()},
        {"no size", [&] { auto j = coords.toJson(); j["canvas"].erase("size"); return j; }()},
        {"style number", [&] { auto j = coords.toJson(); j["canvas"]["scrollStyle"] = 1; return j; }()},
        {"not an object", Json::array()},
    };
    for (const auto& [name, json] : broken)
        EXPECT_THROW(RemoteWindowCoords::fromJson(json), std::invalid_argument) << name;
}

class SessionWindowGeometryTest : public SessionWindowFixture {
protected:
    static inline const QRectF kLeftScreen{0, 0, 1920, 1080};
    static inline const QRectF kRightScreen{1920, 0, 1920, 1080};

    void SetUp() override {
        *screens = FixedScreens({{kLeftScreen, QRectF(0, 0, 1920, 1040), 1.0},
                                 {kRightScreen, QRectF(1920, 0, 1920, 1040), 1.0}});
        standin.setFlag("displays", Json::parse(R"([{"x":0,"y":0,"w":1920,"h":1080},{"x":1920,"y":0,"w":1920,"h":1080}])"));
        SessionWindowFixture::SetUp();
        useFrames();
    }
    void TearDown() override {
        standin.setFlag("displays", nullptr);
        core.answer("session_get_use_all_my_displays_for_the_remote_session", nullptr);
        SessionWindowFixture::TearDown();
    }

    WindowContext* main() const { return WindowContext::of(engine.get()); }
    WindowContext* contextOf(int windowId) const { return WindowContext::of(host.engine(windowId)); }
    TopLevelWindow* window(int windowId) const { return host.window(windowId); }
    // The window that appeared after `known`, once its page exists.
    int nextWindow(const QList<int>& known) {
        int found = -1;
        EXPECT_TRUE(eventually([this, &known, &found] {
            for (int id : host.subWindowIds())
                if (!known.contains(id) && page(id)) found = id;
            return found >= 0;
        }));
        return found;
    }
    // The x of the last pointer move session `sessionId` sent to the peer.
    std::optional<int> lastMouseX(const QUuid& sessionId) {
        std::optional<int> x;
        const auto id = sessionId.toString(QUuid::WithoutBraces).toStdString();
        for (const auto& call : core.inputCallOrder()) {
            if (call["operation"] != "session_send_mouse" || call["args"][0] != id) continue;
            const auto mouse = Json::parse(call["args"][1].get<std::string>());
            if (mouse.contains("x") && mouse.value("type", "") == "") x = std::stoi(mouse["x"].get<std::string>());
        }
        return x;
    }

    // Two windows of the two-display peer side by side, the left one showing display 0 and the right
    // one display 1, each with its first image.
    void openSideBySide() {
        left = openWindow(u"100000002"_qs);
        ASSERT_TRUE(firstImage(page(left)));
        const auto known = host.subWindowIds();
        awaitTask(main()->multiWindowManager().openMonitorSession(left, u"100000002"_qs, 1, 2, std::nullopt, 1));
        right = nextWindow(known);
        ASSERT_GE(right, 0);
        ASSERT_TRUE(firstImage(page(right)));
        window(right)->show();
        window(left)->setFrame(QRect(0, 0, 1000, 700));
        window(right)->setFrame(QRect(1000, 0, 1000, 700));
        ASSERT_TRUE(eventually([this] { return page(right)->ffi().ffiModel().displaysRect().has_value(); }));
        ASSERT_EQ(page(right)->ffi().ffiModel().peerInfo().currentDisplay, 1);
    }

    int left = -1;
    int right = -1;
};

TEST_F(SessionWindowGeometryTest, TheWindowsOfOnePeerTellEachOtherTheirGeometryAndADragCrossesIntoTheOther) {
    openSideBySide();
    auto* first = page(left);
    auto* second = page(right);
    const QRectF secondDisplay(*second->ffi().ffiModel().displaysRect());
    const QRectF firstDisplay(*first->ffi().ffiModel().displaysRect());
    ASSERT_GE(secondDisplay.left(), firstDisplay.right());

    const auto layout = awaitTask(first->ffi().inputModel().fillRemoteCoordsAndGetCurFrame());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->frame, QRectF(0, 0, 1000, 700));
    ASSERT_EQ(layout->others.size(), 1);
    const auto& other = layout->others[0];
    EXPECT_EQ(other.windowRect, QRectF(1000, 0, 1000, 700));
    EXPECT_EQ(other.relativeOffset, QPointF(1000, 0));
    EXPECT_EQ(other.remoteRect, secondDisplay);
    const auto& canvas = second->ffi().canvasModel();
    EXPECT_EQ(other.canvas.scale, canvas.scale());
    EXPECT_EQ(other.canvas.size, canvas.size());
    // Its cursor was put under its view's top-left corner before it answered.
    EXPECT_EQ(other.cursor.offset, second->ffi().cursorModel().toRemote(QPointF(0, 0)));
    EXPECT_EQ(other.cursor.offset, QPointF(second->ffi().cursorModel().x(), second->ffi().cursorModel().y()));

    // A drag from the left window's image into the right window goes on in the right one's display,
    // and the left canvas does not follow the pointer out there.
    auto* view = first->imageView();
    const QPoint start = view->rect().center();
    QTest::mouseMove(view, start);
    QTest::mousePress(view, Qt::LeftButton, {}, start);
    const QPointF canvasBefore(first->ffi().canvasModel().x(), first->ffi().canvasModel().y());
    const QPoint overSecond = view->mapFrom(view->window(), QPoint(1000 + 300, 300));
    int step = 0;
    EXPECT_TRUE(eventually([&] {
        QTest::mouseMove(view, overSecond + QPoint(++step % 2, 0)); // the first moves fetch the other windows
        const auto x = lastMouseX(first->ffi().sessionId());
        return x && *x >= secondDisplay.left() + 50; // well inside, not on the edge
    })) << lastMouseX(first->ffi().sessionId()).value_or(-1);
    EXPECT_LT(*lastMouseX(first->ffi().sessionId()), secondDisplay.right());
    EXPECT_EQ(QPointF(first->ffi().canvasModel().x(), first->ffi().canvasModel().y()), canvasBefore);
    QTest::mouseRelease(view, Qt::LeftButton, {}, overSecond);

    // A hidden window answers nothing and says why.
    window(right)->hide();
    EXPECT_FALSE(awaitTask(screen(right)->handleCall(u"remote_window_coords"_qs, u""_qs)).isValid());
    EXPECT_TRUE(log.contains(u"Failed to get frame of window "_qs + QString::number(right) + u", it may be hidden"_qs));
}

TEST_F(SessionWindowGeometryTest, AFingerPanThatLeavesTheWindowMovesThePointerThroughTheOtherWindow) {
    openSideBySide();
    auto* first = page(left);
    auto& cursor = first->ffi().cursorModel();
    cursor.trySetRemoteWindowCoords();
    ASSERT_TRUE(eventually([&cursor] { return cursor.windowRect().has_value(); }));
    ASSERT_EQ(cursor.remoteWindowCoords().size(), 1);
    const auto other = cursor.remoteWindowCoords()[0];
    const QPointF before(cursor.x(), cursor.y());

    core.clearInputCallOrder();
    awaitTask(cursor.updatePan(QPointF(4, 0), QPointF(1000 + 200, 100)));
    const int expected = int((200.0) / other.canvas.scale + other.cursor.offset.x());
    EXPECT_EQ(lastMouseX(first->ffi().sessionId()), expected);
    EXPECT_EQ(QPointF(cursor.x(), cursor.y()), before); // this window's cursor stays

    // After the pan the geometry is forgotten: a finger out there moves within this window only.
    cursor.clearRemoteWindowCoords();
    EXPECT_TRUE(cursor.remoteWindowCoords().isEmpty());
    EXPECT_FALSE(cursor.windowRect());
    core.clearInputCallOrder();
    awaitTask(cursor.updatePan(QPointF(4, 0), QPointF(1000 + 200, 100)));
    const auto x = lastMouseX(first->ffi().sessionId());
    EXPECT_LT(x.value_or(0), other.remoteRect.left());
}

TEST_F(SessionWindowGeometryTest, ANewSessionInAHiddenFullScreenWindowLeavesFullScreenAndRestoresThePeersFrame) {
    // Opened by the main window, which keeps it for reuse once it hides.
    const auto known = host.subWindowIds();
    awaitTask(main()->multiWindowManager().newRemoteDesktop(u"100000001"_qs, {}, {}));
    const int id = nextWindow(known);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(firstImage(page(id)));
    auto& state = contextOf(id)->stateGlobal();
    state.setFullscreen(true);
    ASSERT_TRUE(eventually([this, id] { return window(id)->isFullscreen(); }));
    // The user closes the last tab: the window hides and waits for reuse, still full screen.
    contextOf(id)->registry().findOrNull<DesktopTabController>()->closeBy(u"100000001"_qs);
    ASSERT_TRUE(eventually([this, id] { return !window(id)->isVisible(); }));
    ASSERT_TRUE(state.fullscreen().value());

    const QRect saved(200, 150, 900, 600);
    main()->core().mainSetPeerFrontendOptionSync(
        u"123456789"_qs, u"wm_RemoteDesktop"_qs,
        uR"({"width":900.0,"height":600.0,"offsetWidth":200.0,"offsetHeight":150.0,"isMaximized":false,"isFullscreen":false})"_qs);
    awaitTask(main()->multiWindowManager().newRemoteDesktop(u"123456789"_qs, {}, {}));
    ASSERT_TRUE(eventually([this, id] { return page(id, u"123456789"_qs) != nullptr; }));
    EXPECT_TRUE(eventually([this, id, &state, saved] {
        return !state.fullscreen().value() && !window(id)->isFullscreen() && window(id)->frame() == saved;
    })) << window(id)->frame().x() << "," << window(id)->frame().y() << " " << window(id)->frame().width();
    EXPECT_TRUE(eventually([this, id] { return window(id)->isVisible(); }));
}

TEST_F(SessionWindowGeometryTest, ANewSessionForAChosenScreenGoesFullScreenOnThatScreen) {
    const int id = openWindow(u"100000001"_qs);
    ASSERT_TRUE(firstImage(page(id)));
    const Json call{{"id", "123456789"}, {"screen_rect", {{"l", 1920.0}, {"t", 0.0}, {"r", 3840.0}, {"b", 1080.0}}}};
    awaitTask(screen(id)->handleCall(u"new_remote_desktop"_qs, QString::fromStdString(call.dump()), 0));
    EXPECT_TRUE(eventually([this, id] {
        return window(id)->isFullscreen() && contextOf(id)->stateGlobal().fullscreen().value();
    }));
    // It was put on the right screen before it went full screen.
    EXPECT_EQ(window(id)->widget()->normalGeometry().topLeft(), QPoint(1950, 30));
    EXPECT_EQ(screen(id)->peers(), (QStringList{u"100000001"_qs, u"123456789"_qs}));
}

TEST_F(SessionWindowGeometryTest, UseAllMyDisplaysPutsEachDisplayFullScreenOnItsOwnScreen) {
    core.answer("session_get_use_all_my_displays_for_the_remote_session", "Y");
    const auto known = host.subWindowIds();
    const int first = openWindow(u"100000002"_qs);
    ASSERT_TRUE(firstImage(page(first)));
    const int second = nextWindow(known + QList<int>{first});
    ASSERT_GE(second, 0);
    ASSERT_TRUE(firstImage(page(second)));
    EXPECT_EQ(page(first)->ffi().ffiModel().peerInfo().currentDisplay, 0);
    EXPECT_TRUE(eventually([this, second] { return page(second)->ffi().ffiModel().peerInfo().currentDisplay == 1; }));
    for (int id : {first, second})
        EXPECT_TRUE(eventually([this, id] { return window(id)->isFullscreen(); })) << id;
    EXPECT_TRUE(kLeftScreen.contains(QRectF(window(first)->widget()->normalGeometry())));
    EXPECT_TRUE(kRightScreen.contains(QRectF(window(second)->widget()->normalGeometry())));
    EXPECT_EQ(host.subWindowIds().size(), known.size() + 2); // one window per local screen
}

// The same with a real finger on the left window's touch region, as a touch screen gives it.
TEST_F(SessionWindowGeometryTest, AFingerDraggedOutOfTheWindowGoesOnInTheOtherWindowsDisplay) {
    openSideBySide();
    auto* first = page(left);
    auto* view = first->imageView();
    RawTouchGestureDetectorRegion* region = nullptr;
    for (auto* candidate : first->findChildren<RawTouchGestureDetectorRegion*>())
        if (candidate->isAncestorOf(view) && candidate->isVisible()) region = candidate;
    ASSERT_TRUE(region);
    const QRectF secondDisplay(*page(right)->ffi().ffiModel().displaysRect());
    QPointingDevice* device = QTest::createTouchDevice();
    const QPoint start = view->mapTo(region, view->rect().center());
    auto finger = QTest::touchEvent(region, device, false);
    finger.press(0, start, region).commit();
    finger.move(0, start + QPoint(40, 0), region).commit(); // beyond the slop: a pan
    const QPoint overSecond = region->mapFrom(region->window(), QPoint(1000 + 300, 300));
    int step = 0;
    EXPECT_TRUE(eventually([&] {
        finger.move(0, overSecond + QPoint(++step % 2, 0), region).commit();
        const auto x = lastMouseX(first->ffi().sessionId());
        return x && *x >= secondDisplay.left() + 50; // well inside, not on the edge
    })) << lastMouseX(first->ffi().sessionId()).value_or(-1);
    finger.release(0, overSecond, region).commit();
    // The pan's end forgets the other windows.
    EXPECT_TRUE(eventually([first] { return first->ffi().cursorModel().remoteWindowCoords().isEmpty(); }));
}

// "Show displays as individual windows": the toolbar's second monitor opens in a window of its own,
// which joins the running session and shows that display while the first window keeps its own.
TEST_F(SessionWindowGeometryTest, TheToolbarsSecondMonitorOpensInAWindowOfItsOwn) {
    const int first = openWindow(u"100000002"_qs);
    auto* shown = page(first);
    ASSERT_TRUE(firstImage(shown));
    awaitTask(bind(first).sessionSetDisplaysAsIndividualWindows(shown->ffi().sessionId(), u"Y"_qs));
    MonitorMenu* menu = nullptr;
    ASSERT_TRUE(eventually([&] {
        menu = shown->toolbar()->findChild<MonitorMenu*>();
        return menu && menu->isVisible();
    }));
    menu->openPanel();
    QAbstractButton* monitor = nullptr;
    ASSERT_TRUE(eventually([&monitor] {
        for (auto* widget : QApplication::topLevelWidgets())
            if (auto* found = widget->findChild<QAbstractButton*>(u"monitorButton1"_qs); found && found->isVisible())
                monitor = found;
        return monitor != nullptr;
    }));
    const auto known = host.subWindowIds();
    monitor->click();
    const int second = nextWindow(known);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(firstImage(page(second)));
    EXPECT_TRUE(eventually([this, second] { return page(second)->ffi().ffiModel().peerInfo().currentDisplay == 1; }));
    EXPECT_EQ(shown->ffi().ffiModel().peerInfo().currentDisplay, 0);
    EXPECT_NE(page(second)->ffi().sessionId(), shown->ffi().sessionId());
    EXPECT_TRUE(log.lines().filter(u"failed to add existed session"_qs).isEmpty());
}

// A refresh of the toolbar between the press and the release on a display button (as when the window
// comes to the front) leaves the button in place: the click acts.
TEST_F(SessionWindowGeometryTest, AClickOnADisplayButtonActsThroughARefreshOfTheToolbar) {
    const int id = openWindow(u"100000002"_qs);
    auto* shown = page(id);
    ASSERT_TRUE(firstImage(shown));
    awaitTask(bind(id).mainSetUserDefaultOption(u"show_monitors_toolbar"_qs, u"Y"_qs));
    auto& info = shown->ffi().ffiModel().peerInfo();
    emit info.changed(); // the toolbar reads the row mode again
    QAbstractButton* monitor = nullptr;
    ASSERT_TRUE(eventually([&monitor, shown] {
        monitor = shown->toolbar()->findChild<QAbstractButton*>(u"monitorButton1"_qs);
        return monitor && monitor->isVisible();
    }));
    core.clearRecordedCalls();
    // Through the window, as the pointer's events come: the release goes where the press went.
    auto* window = monitor->window()->windowHandle();
    const QPoint at = monitor->mapTo(monitor->window(), monitor->rect().center());
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    emit info.displaysCount.changed(); // the toolbar refreshes its display controls
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    EXPECT_TRUE(eventually([this] { return !core.callsOf("session_switch_display").empty(); }));
}

// The canvas record is kept for a session that showed a picture only.
TEST_F(SessionWindowGeometryTest, ClosingASessionThatNeverShowedAFrameStoresNoCanvasRecord) {
    const int id = openWindow(u"100000008"_qs); // waits for the peer's password
    ASSERT_TRUE(eventually([this, id] { return page(id) && page(id)->hasSession() && core.sessionState(
        page(id)->ffi().sessionId().toString(QUuid::WithoutBraces).toStdString()).value("phase", "") == "password"; }));
    core.clearRecordedCalls();
    contextOf(id)->registry().findOrNull<DesktopTabController>()->closeBy(u"100000008"_qs);
    ASSERT_TRUE(eventually([this] { return !core.callsOf("session_close").empty(); }));
    for (const auto& call : core.callsOf("session_set_frontend_option")) EXPECT_NE(call[1], "canvas");
}

// The owners go while their work waits: a tab closed while its pan asks the other windows, and a
// window's screen destroyed while a new connection's framing waits to bring it to the front.
TEST_F(SessionWindowGeometryTest, OwnersThatGoDuringTheirWaitsAreLeftAlone) {
    openSideBySide();
    page(left)->ffi().cursorModel().trySetRemoteWindowCoords();
    contextOf(left)->registry().findOrNull<DesktopTabController>()->closeBy(u"100000002"_qs);
    ASSERT_TRUE(eventually([this] { return !page(left); }));

    auto& state = contextOf(right)->stateGlobal();
    state.setFullscreen(true);
    const Json call{{"id", "123456789"}};
    awaitTask(screen(right)->handleCall(u"new_remote_desktop"_qs, QString::fromStdString(call.dump()), 0));
    // The framing left full screen at once and now waits to bring the window to the front.
    ASSERT_TRUE(eventually([&state] { return !state.fullscreen().value(); }));
    const QString broughtUp = u"Bring window '"_qs + QString::number(right) + u"' on top"_qs;
    const auto before = log.lines().filter(broughtUp).size();
    delete screen(right);
    QTest::qWait(300); // longer than the framing's wait
    EXPECT_EQ(log.lines().filter(broughtUp).size(), before);
    EXPECT_TRUE(window(right)); // the window itself is still there
}

} // namespace
