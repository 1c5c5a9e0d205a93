// Relative mouse mode: the accumulator, the gates of enabling, batching, the exit chord and the
// ways back to normal, through the real binding and the stand-in core.
#include "input_fixture.h"

#include "keyboard/hid_usage.h"
#include "models/relative_mouse_model.h"
#include "utils/relative_mouse_accumulator.h"

namespace {

using Json = StandinControl::Json;

TEST(RelativeMouseAccumulatorTest, KeepsFractionsAndWhatLiesBeyondTheClamp) {
    RelativeMouseAccumulator accumulator;
    EXPECT_FALSE(accumulator.add(0.4, 0));
    // 0.4 + 0.4 is 0.8, still no whole pixel, so nothing is returned and the sum is carried on.
    EXPECT_FALSE(accumulator.add(0.4, 0));
    // The sum reaches 1.2: one pixel is handed out and 0.2 stays for the next call.
    EXPECT_EQ(accumulator.add(0.4, 0), (RelativeMouseDelta{1, 0}));
    EXPECT_EQ(accumulator.add(0.8, -0.5), (RelativeMouseDelta{1, 0})); // 0.2 + 0.8
    // The -0.5 kept from the line before makes this -1.1, which gives -1. The fractions still held
    // after it are dropped by the reset.
    EXPECT_EQ(accumulator.add(0, -0.6), (RelativeMouseDelta{0, -1}));
    accumulator.reset();
    // One delta is limited to 10000 per axis. The other 15000 is not lost: the two empty moves
    // below hand it out as 10000 and 5000, and after that nothing is left.
    EXPECT_EQ(accumulator.add(25000, -3), (RelativeMouseDelta{10000, -3}));
    EXPECT_EQ(accumulator.add(0, 0), (RelativeMouseDelta{10000, 0}));
    EXPECT_EQ(accumulator.add(0, 0), (RelativeMouseDelta{5000, 0}));
    EXPECT_FALSE(accumulator.add(0, 0));
}

TEST(RelativeMouseModelEdgeTest, ThresholdIsATenthOfTheShorterSideWithinTwentyAndAHundred) {
    // A tenth of 1080 is 108, cut to 100; a tenth of 150 is 15, raised to 20; a tenth of 300 is 30
    // and stands as it is.
    EXPECT_EQ(RelativeMouseModel::edgeThreshold(QSizeF(1920, 1080)), 100);
    EXPECT_EQ(RelativeMouseModel::edgeThreshold(QSizeF(150, 400)), 20);
    EXPECT_EQ(RelativeMouseModel::edgeThreshold(QSizeF(500, 300)), 30);
}

// Adds to the input fixture a session window, a way to switch the mode on and a filter for the
// mouse messages that matter here. The tests compare whole message lists, so a message too many
// fails them as surely as a missing one.
class RelativeMouseTest : public InputFixture {
protected:
    void SetUp() override {
        // The base set-up has to come first, because the connection below already uses ffi.
        InputFixture::SetUp();
        QObject::connect(&ffi->ffiModel(), &FfiModel::toastRequested, &engine,
                         [this](const ToastRequest& toast) { toasts << toast.text; });
    }

    // Gives the model what the mode needs to stay on: a window id, a view of the window's geometry
    // and an image size. The main-window test below sets only the image size, and there the mode
    // goes off again.
    void inSessionWindow() {
        context->currentWindowId = 3;
        model->setWindowViewSource([] {
            return std::optional<InputModel::WindowView>{{QRectF(100, 100, 1000, 800), 1.0, QSizeF(1000, 772)}};
        });
        model->updateImageWidgetSize(QSizeF(800, 600));
    }

    void enable() {
        inSessionWindow();
        // A true result only says that the request was accepted. The mode's value follows later,
        // so the helper waits for it before the test goes on.
        ASSERT_TRUE(model->setRelativeMouseMode(true));
        ASSERT_TRUE(QTest::qWaitFor([this] { return model->relativeMouseMode.value(); }));
    }

    std::vector<Json> relative() {
        std::vector<Json> list;
        // The default for "type" matters because the bare off marker, {"relative_mouse_mode":"0"},
        // has no such key. Ordinary absolute moves match none of the three conditions and are left
        // out.
        for (const auto& message : mouse())
            if (message.value("type", "") == "move_relative" || message.contains("relative_mouse_mode") ||
                message.contains("buttons"))
                list.push_back(message);
        return list;
    }

    QStringList toasts;
};

TEST_F(RelativeMouseTest, EnablingChecksPermissionSizeAndPeer) {
    ffi->ffiModel().setPermissions({{u"keyboard"_qs, false}});
    // The refusals are taken one at a time: here the keyboard permission is missing, next the
    // image size is, and at the end the peer's version is too old.
    EXPECT_FALSE(model->setRelativeMouseMode(true));
    ffi->ffiModel().setPermissions({});
    EXPECT_FALSE(model->setRelativeMouseMode(true));
    model->updateImageWidgetSize(QSizeF(800, 600));
    struct Peer {
        const char* platform;
        const char* version;
        bool supported;
    };
    // Platform and version both count: Linux is refused even at 1.5.0, an empty version is
    // refused, and Mac OS at 1.4.5 is accepted.
    for (const auto& peer : {Peer{"Windows", "1.4.4", false}, Peer{"Windows", "", false},
                             Peer{"Linux", "1.5.0", false}, Peer{"Mac OS", "1.4.5", true}}) {
        ffi->ffiModel().peerInfo().platform = QString::fromLatin1(peer.platform);
        ffi->ffiModel().peerInfo().version = QString::fromLatin1(peer.version);
        EXPECT_EQ(model->isRelativeMouseModeSupported(), peer.supported) << peer.platform << peer.version;
    }
    // The platform is still "Mac OS" from the last row of the loop, so the older version is the
    // only reason for this refusal.
    ffi->ffiModel().peerInfo().version = u"1.4.4"_qs;
    EXPECT_FALSE(model->setRelativeMouseMode(true));
    // Three refused calls leave two toasts, so at least one of the refusals is silent.
    EXPECT_EQ(toasts.size(), 2);
    EXPECT_FALSE(model->relativeMouseMode.value());
    EXPECT_TRUE(relative().empty());
}

TEST_F(RelativeMouseTest, EnablingInTheMainWindowTurnsTheModeStraightOffAgain) {
    model->updateImageWidgetSize(QSizeF(800, 600));
    // The call still returns true, since the checks made up front pass; the mode is given up
    // afterwards. The core sees the off marker alone and never an on marker.
    EXPECT_TRUE(model->setRelativeMouseMode(true));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !relative().empty(); }));
    EXPECT_FALSE(model->relativeMouseMode.value());
    EXPECT_EQ(relative(), std::vector<Json>{Json::parse(R"({"relative_mouse_mode":"0"})")});
}

TEST_F(RelativeMouseTest, MovesAreBatchedIntoOneMotionAndTheChordLeavesTheMode) {
    enable();
    // The on marker travels on a relative move of 0, 0, so it does not shift the remote pointer.
    EXPECT_EQ(relative(), std::vector<Json>{Json::parse(
                              R"({"relative_mouse_mode":"1","type":"move_relative","x":"0","y":"0"})")});
    clear();
    model->onPointHoverImage(pointer(400, 300)); // engages: the program's jump is skipped
    ASSERT_TRUE(QTest::qWaitFor([this] { return model->relativeMouse().isCursorClipped(); }));
    model->onPointHoverImage(pointer(400, 300));
    // From 400, 300 the steps are (0.4, 0), (0.6, 2) and (4, -3). Their sum is 5, -1, the single
    // motion expected below.
    model->onPointHoverImage(pointer(400.4, 300));
    model->onPointHoverImage(pointer(401, 302));
    model->onPointHoverImage(pointer(405, 299));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !relative().empty(); }));
    // Leaves time for a second motion, which would make the list comparison fail.
    QTest::qWait(40);
    EXPECT_EQ(relative(), std::vector<Json>{Json::parse(R"({"type":"move_relative","x":"5","y":"-1"})")});

    clear();
    // Alt goes down first and is sent to the peer like any other key. Ctrl then completes the
    // chord and is held back, so the only key message is the Alt one.
    model->handleKeyEvent(key(KeyEventKind::down, hid::kAltLeft, LogicalKey::altLeft));
    model->handleKeyEvent(key(KeyEventKind::down, hid::kControlLeft, LogicalKey::controlLeft));
    EXPECT_FALSE(model->relativeMouseMode.value());
    EXPECT_EQ(keys(), std::vector<Json>{Json::array({"", 0xe2, 0, true})}); // the chord's Ctrl never left
    // Alt is still held when the mode ends, which is why the off marker carries it.
    EXPECT_EQ(relative(), std::vector<Json>{Json::parse(R"({"relative_mouse_mode":"0","alt":"true"})")});
}

TEST_F(RelativeMouseTest, ControlAloneDoesNotLeaveTheMode) {
    enable();
    model->handleKeyEvent(key(KeyEventKind::down, hid::kControlLeft, LogicalKey::controlLeft));
    EXPECT_TRUE(model->relativeMouseMode.value());
    // The chord works in either order and with the right Alt key as well: here Ctrl came first and
    // Alt completes it.
    model->handleKeyEvent(key(KeyEventKind::down, hid::kAltRight, LogicalKey::altRight));
    EXPECT_FALSE(model->relativeMouseMode.value());
}

TEST_F(RelativeMouseTest, ButtonsNeedOneNamedButtonAndPendingMotionLeavesBeforeTheReset) {
    enable();
    clear();
    // The value 3 has two button bits set, 1 and 2, so it names no single button and sends
    // nothing. The value 1 on the next line goes out as "left".
    awaitTask(model->relativeMouse().sendRelativeMouseButton(Json{{"type", "mousedown"}, {"buttons", 3}}));
    awaitTask(model->relativeMouse().sendRelativeMouseButton(Json{{"type", "mousedown"}, {"buttons", 1}}));
    // Leaving the mode follows at once, so this motion is still pending then. Its whole part, 7,
    // is sent behind the off marker; the remaining 0.5 is not.
    model->relativeMouse().sendRelativeMouseMove(7.5, 0);
    model->setRelativeMouseMode(false);
    EXPECT_EQ(relative(), (std::vector<Json>{Json::parse(R"({"type":"down","buttons":"left"})"),
                                             Json::parse(R"({"relative_mouse_mode":"0"})"),
                                             Json::parse(R"({"type":"move_relative","x":"7","y":"0"})")}));
}

TEST_F(RelativeMouseTest, AFailedMotionTurnsTheModeOff) {
    // Starts the record afresh, so that the one session_send_mouse call awaited below can only be
    // the enable marker.
    standin.clearRecordedCalls();
    enable();
    model->onPointHoverImage(pointer(400, 300));
    // The planned failure must not meet the enable marker, which the core may still be answering.
    ASSERT_TRUE(QTest::qWaitFor([this] { return standin.callsOf("session_send_mouse").size() == 1; }));
    standin.failNext("session_send_mouse", "peer gone");
    model->relativeMouse().sendRelativeMouseMove(3, 3);
    // The failure of the send comes back later, not from sendRelativeMouseMove itself, so the mode
    // has to be awaited.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !model->relativeMouseMode.value(); }));
}

TEST_F(RelativeMouseTest, TheCoresExitEventReleasesEveryModifierFirst) {
    enable();
    clear();
    // No key was pressed before, yet all eight modifiers are released: the release does not depend
    // on what the model believes to be held.
    model->exitRelativeMouseModeWithKeyRelease();
    std::vector<std::string> released;
    for (const auto& call : calls())
        if (call["operation"] == "session_input_key") {
            // The third argument is the down flag, false for a release; the second is the key's
            // name.
            EXPECT_EQ(call["args"][2], false);
            released.push_back(call["args"][1]);
        }
    EXPECT_EQ(released, (std::vector<std::string>{"Control_L", "Control_R", "Alt_L", "Alt_R", "Shift_L", "Shift_R",
                                                  "Meta_L", "Meta_R"}));
    EXPECT_FALSE(model->relativeMouseMode.value());
}

TEST_F(RelativeMouseTest, DestroyingTheModelWhileARecentreWaitsIsHarmless) {
    inSessionWindow();
    // Makes each attempt to place the cursor report failure, so that re-centring does not succeed
    // while the model is destroyed.
    standin.answer("main_set_cursor_position", false);
    ASSERT_TRUE(model->setRelativeMouseMode(true));
    ASSERT_TRUE(QTest::qWaitFor([this] { return model->relativeMouseMode.value(); }));
    model->onPointHoverImage(pointer(400, 300)); // engages and starts re-centring, which now fails
    QTest::qWait(30);
    model.reset();
    // Lets whatever was still scheduled run after the model is gone. The test has no expectation
    // here; it passes if nothing touches the destroyed model.
    QTest::qWait(300);
    standin.answer("main_set_cursor_position", true);
}

} // namespace
