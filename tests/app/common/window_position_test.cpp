#include "common/window_position.h"

#include "common/last_window_position.h"
#include "common/window_frame_save_debouncer.h"
#include "core_window.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"

namespace {

// Wraps the coroutine calls so that a test reads as plain steps: each helper waits for its task to
// finish before it returns. Tests that count the core's set_local_frontend_option calls do so
// before they use store.
class WindowPositionTest : public CoreWindowTest {
protected:
    QString stored(const QString& key) { return core().getLocalFrontendOption(key); }
    void store(const QString& key, const QString& text) {
        awaitTask(core().setLocalFrontendOption(key, text));
    }
    // Flushes unless told otherwise, so the stored text can be read straight after the call. Only
    // the tests of the delayed write pass false.
    void save(WindowType type, std::optional<int> windowId, bool flush = true) {
        awaitTask(saveWindowPosition(context, type, windowId, flush));
    }
    // The result doesn't tell whether a frame was applied: a session window that takes its stored
    // frame gives false, one with nothing stored gives true, and the main window gives true even
    // for an unreadable text.
    bool restore(WindowType type, std::optional<int> windowId, const QString& peerId = {},
                 std::optional<int> display = {}) {
        return awaitTask(restoreWindowPosition(context, type, windowId, peerId, display));
    }
    static QString frameText(double x, double y, double width, double height, bool maximized = false,
                             bool fullscreen = false) {
        // The record takes its size before its position, while this helper takes x and y first as
        // QRect does; frameText(100, 50, 1000, 700) builds {1000, 700, 100, 50}.
        return LastWindowPosition{width, height, x, y, maximized, fullscreen}.toString();
    }
};

} // namespace

TEST_F(WindowPositionTest, MainWindowFrameRoundTrips) {
    manager->setFrame(QRect(100, 50, 1000, 700));
    save(WindowType::Main, std::nullopt);
    EXPECT_EQ(stored(u"wm_Main"_qs), frameText(100, 50, 1000, 700));

    // Moved and resized away first, so the restore has to bring back both parts.
    manager->setFrame(QRect(600, 300, 400, 300));
    EXPECT_TRUE(restore(WindowType::Main, std::nullopt));
    EXPECT_EQ(manager->frame(), QRect(100, 50, 1000, 700));
    EXPECT_FALSE(manager->isMaximized());
}

TEST_F(WindowPositionTest, MaximisedMainWindowKeepsItsNormalFrameStored) {
    manager->setFrame(QRect(100, 50, 1000, 700));
    save(WindowType::Main, std::nullopt);
    // The save before this line matters: it stores the normal frame, which the save of the
    // maximised window then keeps while it only turns the maximised flag on.
    manager->maximize();
    save(WindowType::Main, std::nullopt);
    EXPECT_EQ(stored(u"wm_Main"_qs), frameText(100, 50, 1000, 700, true));

    manager->unmaximize();
    manager->setFrame(QRect(300, 300, 200, 200));
    EXPECT_TRUE(restore(WindowType::Main, std::nullopt));
    // Only the corner is compared, as the size of a maximised window isn't the stored one.
    EXPECT_EQ(manager->frame().topLeft(), QPoint(100, 50));
    EXPECT_TRUE(manager->isMaximized());
}

TEST_F(WindowPositionTest, SavesAreDebouncedAndFlushedAndUnchangedFramesWriteNothing) {
    // Put in the registry before the first save, so that the saves use this delay of 400 ms. The
    // tag is the window kind, a slash and the window id; the main window has no id, so nothing
    // follows the slash.
    context->registry().put(
        std::make_unique<WindowFrameSaveDebouncer>(nullptr, std::chrono::milliseconds(400)), u"Main/"_qs,
        true);
    // Five saves at x = 10, 20, 30, 40 and 50, made well within one delay. Nothing is written at
    // first, then a single write holds x = 50.
    for (int x = 10; x <= 50; x += 10) {
        manager->setFrame(QRect(x, 20, 800, 600));
        save(WindowType::Main, std::nullopt, false);
    }
    EXPECT_TRUE(standin.callsOf("set_local_frontend_option").empty());
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("set_local_frontend_option").empty(); }));
    QTest::qWait(600); // longer than the delay: a stray save would have run
    EXPECT_EQ(standin.callsOf("set_local_frontend_option"),
              Json::array({Json::array({"wm_Main", frameText(50, 20, 800, 600).toStdString()})}));

    // Neither a delayed save nor a flush writes a frame equal to the stored one, so the count
    // stays at one.
    save(WindowType::Main, std::nullopt, false); // the same frame again
    save(WindowType::Main, std::nullopt, true);
    QTest::qWait(600); // longer than the delay: a stray save would have run
    EXPECT_EQ(standin.callsOf("set_local_frontend_option").size(), 1u);

    // The delayed save and the flush carry the same new frame, and the flush takes the place of
    // the waiting write: the total goes from one to two, not three.
    manager->setFrame(QRect(70, 20, 800, 600));
    save(WindowType::Main, std::nullopt, false);
    save(WindowType::Main, std::nullopt, true); // closing: stored at once, the pending save dropped
    EXPECT_EQ(stored(u"wm_Main"_qs), frameText(70, 20, 800, 600));
    QTest::qWait(600); // longer than the delay: a stray save would have run
    EXPECT_EQ(standin.callsOf("set_local_frontend_option").size(), 2u);
}

TEST_F(WindowPositionTest, AbsurdPositionIsNotSaved) {
    store(u"wm_Main"_qs, frameText(1, 2, 300, 200));
    // The x of -10001 makes the save give up before it writes, so the earlier stored frame
    // survives and only the log tells of it.
    manager->setFrame(QRect(-10001, 0, 800, 600));
    QvLogCapture log;
    save(WindowType::Main, std::nullopt);
    EXPECT_EQ(stored(u"wm_Main"_qs), frameText(1, 2, 300, 200));
    EXPECT_TRUE(log.contains(u"Invalid position: "_qs));
}

TEST_F(WindowPositionTest, UnusableFramesRestoreCentredWithDefaultSizes) {
    struct Case {
        QString text;
        QSize size;
    };
    // In the last case the width of 7000 is refused and the height is missing, so both fall back
    // to the default of 1280 by 720.
    const Case cases[] = {
        {frameText(5000, 5000, 800, 600), {800, 600}}, // on no screen
        {u"not a frame"_qs, {640, 480}},               // unreadable: left at its size
        {LastWindowPosition{7000.0, std::nullopt, 9000.0, 0.0, false, false}.toString(), {1280, 720}},
    };
    for (const auto& c : cases) {
        // Set anew for each case, because the unreadable text keeps the window's current size and
        // would otherwise inherit that of the case before.
        manager->setFrame(QRect(10, 10, 640, 480));
        store(u"wm_Main"_qs, c.text);
        EXPECT_TRUE(restore(WindowType::Main, std::nullopt)) << c.text.toStdString();
        // Centred in the part of the first screen that windows may use, 1040 high rather than the
        // full 1080. For 800 by 600 this gives x = (1920 - 800) / 2 = 560 and y = (1040 - 600) / 2
        // = 220.
        const QPoint centred((1920 - c.size.width()) / 2, (1040 - c.size.height()) / 2);
        EXPECT_EQ(manager->frame(), QRect(centred, c.size)) << c.text.toStdString();
    }
}

TEST_F(WindowPositionTest, IncomingOnlyEditionUsesItsOwnKeyAndNeverMaximises) {
    standin.setFlag("is_incoming_only", true);
    manager->setFrame(QRect(100, 100, 291, 338));
    manager->maximize();
    save(WindowType::Main, std::nullopt);
    // The window is maximised at this point, yet the text has the flag off, and the call list
    // shows that wm_Main wasn't written as well.
    EXPECT_EQ(standin.callsOf("set_local_frontend_option"),
              Json::array({Json::array({"wm_incoming_Main", frameText(100, 100, 291, 338).toStdString()})}));

    manager->unmaximize();
    // A stored maximised flag is ignored on the way back too; only the position and size count.
    store(u"wm_incoming_Main"_qs, frameText(200, 150, 291, 338, true));
    EXPECT_TRUE(restore(WindowType::Main, std::nullopt));
    EXPECT_EQ(manager->frame().topLeft(), QPoint(200, 150));
    EXPECT_FALSE(manager->isMaximized());
}

TEST_F(WindowPositionTest, RestoringCanBeSwitchedOffWhileSavingGoesOn) {
    // Set in the environment of the test process, which later tests share; the fixture's TearDown
    // clears it again.
    core().mainSetEnv(u"DISABLE_QUORVANE_RESTORE_WINDOW_POSITION"_qs, u"1"_qs);
    store(u"wm_Main"_qs, frameText(100, 50, 1000, 700));
    manager->setFrame(QRect(10, 10, 640, 480));
    EXPECT_FALSE(restore(WindowType::Main, std::nullopt));
    EXPECT_EQ(manager->frame(), QRect(10, 10, 640, 480));
    save(WindowType::Main, std::nullopt);
    EXPECT_EQ(stored(u"wm_Main"_qs), frameText(10, 10, 640, 480));
}

TEST_F(WindowPositionTest, SessionWindowsNeedTheirId) {
    QvLogCapture log;
    save(WindowType::RemoteDesktop, std::nullopt);
    EXPECT_FALSE(restore(WindowType::Terminal, std::nullopt));
    // The save and the restore log the same text, although it speaks of saving, hence the count of
    // two. Both return before they touch the core.
    EXPECT_EQ(log.lines().count(u"Error: windowId cannot be null when saving positions for sub window"_qs),
              2);
    EXPECT_TRUE(standin.callsOf("set_local_frontend_option").empty());

    // An id that is given but matches no window takes another path: the frame can't be read, which
    // is logged under its own message.
    save(WindowType::Terminal, 42); // no such window
    EXPECT_TRUE(log.contains(u"Failed to get frame of window 42, it may be hidden"_qs));
}

TEST_F(WindowPositionTest, SessionWindowSavesItsKindAndEachPeerWithItsOwnFullScreenFlag) {
    const int id = createSessionWindow();
    // What the session window answers when the save asks which peers it shows; the ids are
    // separated by commas.
    remoteLists[id] = u"111111111,222222222"_qs;
    host.window(id)->setFrame(QRect(200, 100, 1024, 768));
    save(WindowType::RemoteDesktop, id);
    const QString normal = frameText(200, 100, 1024, 768);
    EXPECT_EQ(stored(u"wm_RemoteDesktop"_qs), normal);
    // The peers' options may be written after the save returns, so the second peer is waited for.
    // The first is then read without a wait, so it has to be written by that time.
    EXPECT_TRUE(eventually([this, &normal] {
        return core().mainGetPeerFrontendOptionSync(u"222222222"_qs, u"wm_RemoteDesktop"_qs) == normal;
    }));
    EXPECT_EQ(core().mainGetPeerFrontendOptionSync(u"111111111"_qs, u"wm_RemoteDesktop"_qs), normal);

    // Full screen in the session window, not in the main window that saves it: the stored frames keep
    // the normal frame below, each peer its own.
    core().mainSetPeerFrontendOptionSync(u"111111111"_qs, u"wm_RemoteDesktop"_qs, frameText(5, 6, 700, 500));
    // The flag is set in the session window's own context. The save runs with the main window's
    // context, whose flag stays false, so a save that read its own context would store the wrong
    // value.
    subContexts[id]->stateGlobal().setFullscreen(true);
    // A frame that covers the screen must not replace the stored one. The kind and the second peer
    // keep 200, 100, 1024, 768 and the first peer keeps 5, 6, 700, 500; only the full-screen flag
    // changes in all three.
    host.window(id)->setFrame(QRect(0, 0, 1920, 1080));
    save(WindowType::RemoteDesktop, id);
    EXPECT_EQ(stored(u"wm_RemoteDesktop"_qs), frameText(200, 100, 1024, 768, false, true));
    EXPECT_EQ(core().mainGetPeerFrontendOptionSync(u"111111111"_qs, u"wm_RemoteDesktop"_qs),
              frameText(5, 6, 700, 500, false, true));
    EXPECT_EQ(core().mainGetPeerFrontendOptionSync(u"222222222"_qs, u"wm_RemoteDesktop"_qs),
              frameText(200, 100, 1024, 768, false, true));
    EXPECT_FALSE(context->stateGlobal().fullscreen().value());
}

TEST_F(WindowPositionTest, NewSessionWindowsOpenShiftedUnlessThePeerHasItsOwnFrame) {
    const int first = createSessionWindow();
    const int second = createSessionWindow();
    // The expected shifts below depend on this id.
    ASSERT_EQ(second, 2);
    store(u"wm_RemoteDesktop"_qs, frameText(100, 80, 800, 600));
    EXPECT_FALSE(restore(WindowType::RemoteDesktop, second, u"333333333"_qs));
    // Both coordinates move by 112, which is 2 times 56, for window 2 without a display.
    EXPECT_EQ(host.window(second)->frame(), QRect(212, 192, 800, 600));
    EXPECT_FALSE(restore(WindowType::RemoteDesktop, second, u"333333333"_qs, 1));
    // With display 1 the shift grows by one more step of 56 to 168, counted from the stored 100,
    // 80 and not from where the window is now.
    EXPECT_EQ(host.window(second)->frame(), QRect(268, 248, 800, 600));

    core().mainSetPeerFrontendOptionSync(u"333333333"_qs, u"wm_RemoteDesktop"_qs,
                                         frameText(300, 200, 900, 650));
    // The peer's own frame is used as stored, without a shift, even though a display is given.
    EXPECT_FALSE(restore(WindowType::RemoteDesktop, first, u"333333333"_qs, 1));
    EXPECT_EQ(host.window(first)->frame(), QRect(300, 200, 900, 650));

    // Other kinds keep one frame, not shifted.
    store(u"wm_FileTransfer"_qs, frameText(100, 80, 800, 600));
    EXPECT_FALSE(restore(WindowType::FileTransfer, second, u"333333333"_qs));
    EXPECT_EQ(host.window(second)->frame(), QRect(100, 80, 800, 600));
}

TEST_F(WindowPositionTest, SessionWindowGoesFullScreenOrMaximisedLater) {
    const int id = createSessionWindow();
    store(u"wm_Terminal"_qs, frameText(100, 80, 800, 600, false, true));
    EXPECT_FALSE(restore(WindowType::Terminal, id));
    EXPECT_EQ(host.window(id)->frame(), QRect(100, 80, 800, 600));
    // The frame is applied at once but full screen follows later, so right after the restore the
    // flag is still off. Code that reads the state directly after a restore sees the normal
    // window.
    EXPECT_FALSE(subContexts[id]->stateGlobal().fullscreen().value());
    EXPECT_TRUE(eventually([this, id] { return subContexts[id]->stateGlobal().fullscreen().value(); }));
    EXPECT_TRUE(host.window(id)->isFullscreen());

    store(u"wm_PortForward"_qs, frameText(100, 80, 800, 600, true, false));
    EXPECT_FALSE(restore(WindowType::PortForward, id));
    EXPECT_FALSE(host.window(id)->isMaximized());
    EXPECT_TRUE(eventually([this, id] { return host.window(id)->isMaximized(); }));
}

TEST_F(WindowPositionTest, SessionWindowOffEveryScreenIsCentredByItsController) {
    const int id = createSessionWindow();
    host.window(id)->setFrame(QRect(0, 0, 300, 200));
    // Touches no screen, so the position is dropped while the saved size of 800 by 600 is kept and
    // centred: (560, 220).
    store(u"wm_FileTransfer"_qs, frameText(-4000, 3000, 800, 600));
    EXPECT_FALSE(restore(WindowType::FileTransfer, id));
    EXPECT_EQ(host.window(id)->frame(), QRect(560, 220, 800, 600));

    // Nothing saved: a session window stays where it is.
    host.window(id)->setFrame(QRect(5, 5, 300, 200));
    EXPECT_TRUE(restore(WindowType::ViewCamera, id));
    EXPECT_EQ(host.window(id)->frame(), QRect(5, 5, 300, 200));
}

TEST_F(WindowPositionTest, MainWindowFullScreenGoesThroughItsManager) {
    // The id of -1 marks the main window's state, which sends full screen to the main window
    // manager instead of a session window.
    ASSERT_EQ(context->stateGlobal().windowId, -1);
    context->stateGlobal().setFullscreen(true);
    EXPECT_TRUE(manager->isFullscreen());
    context->stateGlobal().setFullscreen(false);
    EXPECT_FALSE(manager->isFullscreen());
}

// Closing every session window (as at exit) writes each one's frame at once; the saves of two
// windows never replace each other.
TEST_F(WindowPositionTest, ClosingAllSessionWindowsWritesEveryFrame) {
    auto& windows = context->multiWindowManager();
    const int remote =
        windows.newSessionWindow(WindowType::RemoteDesktop, u"111111111"_qs, u"{\"type\":1}"_qs, false);
    const int files =
        windows.newSessionWindow(WindowType::FileTransfer, u"222222222"_qs, u"{\"type\":2}"_qs, false);
    // Session windows start asynchronously; both must have their context before they are moved and
    // closed.
    ASSERT_TRUE(eventually([this] { return subContexts.size() == 2; }));
    host.window(remote)->setFrame(QRect(200, 100, 1024, 768));
    host.window(files)->setFrame(QRect(300, 150, 800, 600));
    // Waiting for the close is enough: both texts are read right after it. The two frames differ,
    // so a write under the wrong kind would show.
    awaitTask(windows.closeAllSubWindows());
    EXPECT_EQ(stored(u"wm_RemoteDesktop"_qs), frameText(200, 100, 1024, 768));
    EXPECT_EQ(stored(u"wm_FileTransfer"_qs), frameText(300, 150, 800, 600));
}

// A window closed while its delayed write still asks it for its peers: the close waits for that
// write, so the peers' frames are stored before the window lets its tabs go.
TEST_F(WindowPositionTest, ClosingWaitsForTheDelayedWriteOfThePeerFrames) {
    const int id = createSessionWindow();
    // The tag names the window kind and this window's id, so the short delay applies to this
    // window alone.
    context->registry().put(
        std::make_unique<WindowFrameSaveDebouncer>(nullptr, std::chrono::milliseconds(50)),
        u"RemoteDesktop/"_qs + QString::number(id), true);
    remoteLists[id] = u"111111111"_qs;
    host.window(id)->setFrame(QRect(200, 100, 1024, 768));
    QvLogCapture log;
    save(WindowType::RemoteDesktop, id, false);
    ASSERT_TRUE(eventually([&log] { return log.contains(u"Saving frame: "_qs); })); // the write has begun

    // Has nothing to write itself, but must not return until the running write has its peers. If
    // it did, the removal below would leave that write an empty list and the peer's option would
    // stay unset.
    save(WindowType::RemoteDesktop, id, true); // the close: the same frame, nothing new to write
    remoteLists.remove(id);                    // the closed window shows no peers
    EXPECT_EQ(core().mainGetPeerFrontendOptionSync(u"111111111"_qs, u"wm_RemoteDesktop"_qs),
              frameText(200, 100, 1024, 768));
}
