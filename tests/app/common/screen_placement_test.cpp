/*
 * Tests how windows are placed: which screens are known, moving a window onto one and making it
 * full screen, restoring a peer's stored frame, and the border line at the top of the content.
 * Screen rectangles come from the core or, under Wayland, from the main window, which session
 * windows reach through a method call. Full screen is entered after the awaited move has ended, so
 * the tests check the frame first and then poll for the state.
 */
#include "common/screen_placement.h"

#include "common/last_window_position.h"
#include "common/widgets/window_border.h"
#include "core_window.h"
#include "qv_log.h"

#include <QLabel>

namespace {

class ScreenPlacementTest : public CoreWindowTest {
protected:
    // A session window whose own context is started on the core.
    WindowContext* startedSessionWindow() {
        const int id = createSessionWindow();
        initCore(subContexts[id], u"remote"_qs);
        return subContexts[id];
    }
    // Dereferences the window id, so the context must already belong to a window, as the one from
    // startedSessionWindow does.
    TopLevelWindow* windowOf(WindowContext* session) { return host.window(*session->currentWindowId); }
};

} // namespace

TEST_F(ScreenPlacementTest, DisplayListComesFromTheCore) {
    EXPECT_EQ(awaitTask(getScreenRectList(context)), (QList<QRectF>{QRectF(0, 0, 1920, 1080)}));
    standin.setFlag("displays", Json::array());
    EXPECT_TRUE(awaitTask(getScreenRectList(context)).isEmpty());
    // The second entry has a text as y and no size: the failure is logged and the screen before it
    // is kept. A negative x is valid, for a screen to the left of the origin.
    standin.setFlag("displays", Json::parse(R"([{"x":-1280,"y":0,"w":1280,"h":1024},{"x":0,"y":"top"}])"));
    QvLogCapture log;
    EXPECT_EQ(awaitTask(getScreenRectList(context)), (QList<QRectF>{QRectF(-1280, 0, 1280, 1024)}));
    EXPECT_TRUE(log.contains(u"Failed to parse displays: "_qs));
}

TEST_F(ScreenPlacementTest, OnWaylandTheMainWindowListsItsScreensAndSessionWindowsAskIt) {
    standin.setFlag("main_current_is_wayland", true);
    const QList<QRectF> frames{QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1280, 1024)};
    EXPECT_EQ(awaitTask(getScreenRectList(context)), frames);

    // Plays the main window's part and has to be installed before the session window asks. The
    // reply gives edges, not sizes: l 1920 and r 3200 make the width 1280.
    MultiWindowController::of(&engine)->setMethodHandler([](QString method, QVariant,
                                                            int) -> QCoro::Task<QVariant> {
        if (method != u"get_screen_list"_qs) co_return QVariant();
        co_return uR"([{"frame":{"l":0,"t":0,"r":1920,"b":1080}},{"frame":{"l":1920,"t":0,"r":3200,"b":1024}}])"_qs;
    });
    const auto session = startedSessionWindow();
    EXPECT_EQ(awaitTask(getScreenRectList(session)), frames);
}

TEST_F(ScreenPlacementTest, WindowMovesOntoTheChosenScreenThenGoesFullScreen) {
    const auto session = startedSessionWindow();
    awaitTask(tryMoveToScreenAndSetFullscreen(session, QRectF(1920, 0, 1280, 1024)));
    // The window is placed 30 in from the screen's left and top edges, 1920 + 30 = 1950, with a
    // size of 600 by 400.
    EXPECT_EQ(windowOf(session)->frame(), QRect(1950, 30, 600, 400));
    // The awaited move ends before full screen is on; the state follows from the event loop.
    EXPECT_FALSE(session->stateGlobal().fullscreen().value());
    EXPECT_TRUE(eventually([session] { return session->stateGlobal().fullscreen().value(); }));
    EXPECT_TRUE(windowOf(session)->isFullscreen());

    // Already full screen there: left alone.
    windowOf(session)->setFrame(QRect(1920, 0, 1280, 1024));
    awaitTask(tryMoveToScreenAndSetFullscreen(session, QRectF(1920, 0, 1280, 1024)));
    EXPECT_EQ(windowOf(session)->frame(), QRect(1920, 0, 1280, 1024));

    // Full screen on another screen: it leaves full screen, moves, and goes full screen again.
    awaitTask(tryMoveToScreenAndSetFullscreen(session, QRectF(0, 0, 1920, 1080)));
    EXPECT_EQ(windowOf(session)->frame(), QRect(30, 30, 600, 400));
    EXPECT_FALSE(session->stateGlobal().fullscreen().value());
    EXPECT_TRUE(eventually([session] { return session->stateGlobal().fullscreen().value(); }));

    awaitTask(tryMoveToScreenAndSetFullscreen(session, std::nullopt));
    EXPECT_EQ(windowOf(session)->frame(), QRect(30, 30, 600, 400));
}

TEST_F(ScreenPlacementTest, NewConnectionRestoresThePeerFrameOnlyInAnEmptyWindow) {
    const auto session = startedSessionWindow();
    const int id = *session->currentWindowId;
    // The stored values are width, height, left and top, hence the rectangle 300, 200, 900, 650
    // expected below.
    core().mainSetPeerFrontendOptionSync(
        u"444444444"_qs, u"wm_RemoteDesktop"_qs,
        LastWindowPosition{900.0, 650.0, 300.0, 200.0, false, false}.toString());
    windowOf(session)->setFrame(QRect(10, 10, 640, 480));
    // With 1 as the count of sessions already in the window the stored frame is ignored; the next
    // call passes 0 and gets it.
    awaitTask(setNewConnectWindowFrame(session, id, u"444444444"_qs, 1, WindowType::RemoteDesktop));
    EXPECT_EQ(windowOf(session)->frame(), QRect(10, 10, 640, 480));
    awaitTask(setNewConnectWindowFrame(session, id, u"444444444"_qs, 0, WindowType::RemoteDesktop));
    EXPECT_EQ(windowOf(session)->frame(), QRect(300, 200, 900, 650));
    // A given screen takes precedence: the window moves there although the count is 3.
    awaitTask(setNewConnectWindowFrame(session, id, u"444444444"_qs, 3, WindowType::RemoteDesktop, 1,
                                       QRectF(1920, 0, 1280, 1024)));
    EXPECT_EQ(windowOf(session)->frame(), QRect(1950, 30, 600, 400));
}

TEST_F(ScreenPlacementTest, ResizableSwitchesTheMainWindow) {
    setResizable(context, false);
    EXPECT_FALSE(manager->isResizable());
    setResizable(context, true);
    EXPECT_TRUE(manager->isResizable());
    const auto session = startedSessionWindow();
    EXPECT_ANY_THROW(setResizable(session, false)); // session windows have no main-window manager
}

TEST_F(ScreenPlacementTest, BorderLineOnWindows10HiddenWhileMaximisedOrFullScreen) {
    // The content is made in its final parent, never moved there afterwards.
    QWidget* madeIn = nullptr;
    const auto makeContent = [&madeIn](QWidget* parent) {
        madeIn = parent;
        return new QLabel(u"content"_qs, parent);
    };
    QWidget plain;
    context->setWindowsBuildNumber(7601);
    // On build 7601 no wrapper is made: the content itself comes back, as a direct child of the
    // given parent.
    const auto content = workaroundWindowBorder(context, &plain, makeContent);
    EXPECT_EQ(madeIn, &plain);
    EXPECT_EQ(content->parentWidget(), &plain);

    context->setWindowsBuildNumber(19045);
    // No parent owns the wrapper here, so the unique_ptr does. The content is built inside the
    // wrapper, which is therefore the parent that makeContent sees.
    std::unique_ptr<QWidget> wrapped(workaroundWindowBorder(context, nullptr, makeContent));
    ASSERT_NE(wrapped->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(madeIn, wrapped.get());
    const auto line = wrapped->findChild<WindowBorderLine*>();
    ASSERT_NE(line, nullptr);
    wrapped->resize(800, 600);
    // A child widget counts as visible only once its parent is shown, so the checks on the line
    // need this.
    wrapped->show();
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->geometry(), QRect(0, 0, 800, 1));

    context->stateGlobal().setMaximized(true);
    EXPECT_FALSE(line->isVisible());
    context->stateGlobal().setMaximized(false);
    EXPECT_TRUE(line->isVisible());
    context->stateGlobal().setFullscreen(true, false);
    EXPECT_FALSE(line->isVisible());
    context->stateGlobal().setFullscreen(false, false);
    EXPECT_TRUE(line->isVisible());

    // The theme is switched while the line exists, so the line has to follow changes and not just
    // read the mode when it is made.
    context->themeMode().set(ThemeMode::dark);
    EXPECT_TRUE(line->isDark());
    context->themeMode().set(ThemeMode::light);
    EXPECT_FALSE(line->isDark());
}
