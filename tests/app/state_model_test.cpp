/*
 * Checks StateGlobal, the per-window record of full screen, maximised state, tab bar, edge and
 * border sizes, input source and resolution choices. Several cases use it alone, with default or
 * hand-made services. The case that switches a real window goes through MultiWindowHost, where the
 * engine's main function creates the context and windowId links the state to its window. Setters
 * keep the derived sizes in step, so the cases check what one call does to the other values too.
 */
#include "engine.h"
#include "models/state_model.h"
#include "multi_window.h"
#include "qv_log.h"
#include "window_context.h"

#include "await_task.h"

#include <QTest>

#include <gtest/gtest.h>

TEST(StateGlobal, StartsWithTheWindowDefaults) {
    StateGlobal state;
    EXPECT_EQ(state.windowId, -1);
    EXPECT_FALSE(state.fullscreen().value());
    EXPECT_FALSE(state.maximized().value());
    EXPECT_TRUE(state.showTabBar.value());
    // The edge of 5.0 is the value for a normal window. Full screen and maximised both bring it to
    // 0.0, and leaving either brings it back.
    EXPECT_EQ(state.resizeEdgeSize.value(), 5.0);
    EXPECT_EQ(state.windowBorderWidth.value(), 0.0);
    EXPECT_EQ(state.svcStatus.value(), SvcStatus::notReady);
    EXPECT_EQ(state.tabBarHeight(), 28.0);
}

TEST(StateGlobal, MaximisingWhileFullScreenChangesNothing) {
    StateGlobal state;
    state.setFullscreen(true, false);
    // The 3.0 is a marker that no setter in this file produces, so finding it unchanged proves
    // that setMaximized returned before touching the border.
    state.windowBorderWidth.set(3.0); // would be reset by any border update
    state.setMaximized(true);
    EXPECT_FALSE(state.maximized().value());
    EXPECT_EQ(state.windowBorderWidth.value(), 3.0);
    EXPECT_EQ(state.resizeEdgeSize.value(), 0.0);

    state.setFullscreen(false, false);
    // Outside full screen the same call takes effect: the edge is 0.0 and the border no longer
    // holds the marker 3.0.
    state.setMaximized(true);
    EXPECT_TRUE(state.maximized().value());
    EXPECT_EQ(state.resizeEdgeSize.value(), 0.0);
    EXPECT_EQ(state.windowBorderWidth.value(), 0.0);
    state.setMaximized(false);
    EXPECT_EQ(state.resizeEdgeSize.value(), 5.0);
}

TEST(StateGlobal, FullScreenDrivesTabBarEdgeAndBorderAndLogs) {
    StateGlobal state;
    // The capture has to exist before the call whose log line is checked.
    QvLogCapture log;
    state.setFullscreen(true, false);
    EXPECT_EQ(state.tabBarHeight(), 0.0);
    EXPECT_FALSE(state.showTabBar.value());
    EXPECT_EQ(state.resizeEdgeSize.value(), 0.0);
    // The size is logged with its decimal, 0.0 and not 0.
    EXPECT_TRUE(log.contains(u"fullscreen: true, resizeEdgeSize: 0.0"_qs));
    state.setFullscreen(false, false);
    EXPECT_EQ(state.tabBarHeight(), 28.0);
    EXPECT_TRUE(state.showTabBar.value());
    EXPECT_EQ(state.resizeEdgeSize.value(), 5.0);
}

// A session window's StateGlobal switches its own window through the multi-window layer.
TEST(StateGlobal, SetFullscreenSwitchesTheSessionWindowOnceUnlessTheCallerDidIt) {
    MultiWindowHost host(std::make_shared<FixedScreens>(QList<ScreenInfo>{}));
    WindowContext* context = nullptr;
    host.setAppMain([&context](Engine* engine) {
        context = new WindowContext(engine);
        return 0;
    });
    const int id = host.createWindow(u""_qs);
    // The engine runs its main function some time after createWindow returns, so the context is
    // null until then and must be waited for with the event loop running.
    ASSERT_TRUE(QTest::qWaitFor([&context] { return context != nullptr; }, 10000));
    auto& state = context->stateGlobal();
    // Without this the state keeps its default of -1, which stands for the main window, and
    // setFullscreen would find no session window to switch.
    state.windowId = id;
    int entered = 0;
    QObject::connect(host.window(id), &TopLevelWindow::windowEvent, context, [&entered](WindowEvent event) {
        if (event == WindowEvent::enteredFullscreen) ++entered;
    });

    state.setFullscreen(true);
    // The state is already full screen, so this second call must not reach the window again; the
    // event count of 1 shows it.
    state.setFullscreen(true);
    EXPECT_TRUE(host.window(id)->isFullscreen());
    EXPECT_EQ(entered, 1);

    // With false as the second argument the caller has dealt with the window itself, so the record
    // and the real window may differ afterwards.
    state.setFullscreen(false, false);
    EXPECT_FALSE(state.fullscreen().value());
    EXPECT_TRUE(host.window(id)->isFullscreen()); // left alone

    // The main window (-1) has no session window to switch.
    StateGlobal mainState(context->stateGlobal().services());
    mainState.setFullscreen(true);
    EXPECT_TRUE(mainState.fullscreen().value());
}

TEST(StateGlobal, InputSourceIsCachedAndAskedAgainAfterAnEmptyAnswer) {
    // The getter walks through this list by index. Call one gets the empty text, which is not
    // cached; call two gets source 2 and caches it; call three asks nothing, leaving asked at 2.
    // The forced call then reads index 2, source 1.
    QStringList answers{u""_qs, u"Input source 2"_qs, u"Input source 1"_qs};
    int asked = 0;
    QStringList written;
    StateGlobal::Services services;
    services.getInputSource = [&answers, &asked] { return answers.value(asked++); };
    services.setInputSource = [&written, &answers](QString session, QString value) -> QCoro::Task<> {
        written.append(session + u":"_qs + value);
        // The written value becomes the next answer, at index 3, so a getter call after the write
        // finds what was written.
        answers.append(value);
        co_return;
    };
    StateGlobal state(services);
    EXPECT_EQ(state.getInputSource(), u""_qs);
    EXPECT_EQ(state.getInputSource(), u"Input source 2"_qs);
    EXPECT_EQ(state.getInputSource(), u"Input source 2"_qs);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(state.getInputSource(true), u"Input source 1"_qs);
    EXPECT_FALSE(state.isInputSourceFrontend());

    awaitTask(state.setInputSource(u"sid"_qs, u"Input source 2"_qs));
    EXPECT_EQ(written, QStringList{u"sid:Input source 2"_qs});
    EXPECT_EQ(state.inputSource, u"Input source 2"_qs);
    EXPECT_TRUE(state.isInputSourceFrontend()); // the second source works through the UI

    services.getInputSource = []() -> QString { throw std::runtime_error("core down"); };
    StateGlobal failing(services);
    failing.inputSource = u"Input source 1"_qs;
    // A forced question that fails passes the error on and leaves the cached source in place, so a
    // core that is down does not blank a known choice.
    EXPECT_THROW(failing.getInputSource(true), std::runtime_error);
    EXPECT_EQ(failing.inputSource, u"Input source 1"_qs);
}

TEST(StateGlobal, LastResolutionGroupValuesPerPeerAndDisplay) {
    StateGlobal state;
    EXPECT_FALSE(state.getLastResolutionGroupValue(u"p"_qs, 0).has_value());
    state.setLastResolutionGroupValue(u"p"_qs, 0, u"1920x1080"_qs);
    // A stored nullopt reads back like a display that was never set, so callers can't tell the two
    // apart through the getter.
    state.setLastResolutionGroupValue(u"p"_qs, 1, std::nullopt);
    EXPECT_EQ(state.getLastResolutionGroupValue(u"p"_qs, 0), u"1920x1080"_qs);
    EXPECT_FALSE(state.getLastResolutionGroupValue(u"p"_qs, 1).has_value());
    EXPECT_FALSE(state.getLastResolutionGroupValue(u"q"_qs, 0).has_value());
    state.resetLastResolutionGroupValues(u"p"_qs);
    EXPECT_FALSE(state.getLastResolutionGroupValue(u"p"_qs, 0).has_value());
    // Every connection resets its peer's choices: a window that saw many peers keeps none for them.
    state.resetLastResolutionGroupValues(u"q"_qs);
    // Zero shows that the reset of p removes the peer's entry instead of emptying it, and that the
    // reset of q, which had none, does not create one.
    EXPECT_EQ(state.resolutionChoicePeerCount(), 0u);
}
