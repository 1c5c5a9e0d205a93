// The input model's keyboard, mouse, wheel, trackpad and mapping paths, through the real binding
// and the stand-in core's record of the input calls.
#include "input_fixture.h"

#include "keyboard/hid_usage.h"
#include "models/relative_mouse_model.h"

namespace {

using Json = StandinControl::Json;

class InputModelTest : public InputFixture {};

// ---- keyboard ----

TEST_F(InputModelTest, KeysReachTheCoreAsUsageIdsWithTheLockModesOfTheMoment) {
    // Caps and scroll lock together make the lock modes 10, and no locks make 0. The key goes down
    // under 10 and comes up under 0, which shows that the locks are read for each event and not
    // kept from the press.
    locks.capsLock = true;
    locks.scrollLock = true;
    EXPECT_TRUE(model->handleKeyEvent(key(KeyEventKind::down, hid::usage(0x04), LogicalKey::other, u"a"_qs)));
    // A repeat goes to the core as another press, with the same character and down set to true.
    EXPECT_TRUE(model->handleKeyEvent(key(KeyEventKind::repeat, hid::usage(0x04), LogicalKey::other, u"a"_qs)));
    locks = {};
    model->handleKeyEvent(key(KeyEventKind::up, hid::usage(0x04)));
    model->handleKeyEvent(key(KeyEventKind::down, hid::usage(0x28))); // Enter: no character
    EXPECT_EQ(keys(), (std::vector<Json>{Json::array({"a", 4, 10, true}), Json::array({"a", 4, 10, true}),
                                         Json::array({"", 4, 0, false}), Json::array({"", 0x28, 0, true})}));
}

TEST_F(InputModelTest, WindowsKeysAndRepeatsLeaveTheModifiersAlone) {
    // Neither Windows key is passed on, and neither sets the command modifier.
    model->handleKeyEvent(key(KeyEventKind::down, hid::kGuiLeft, LogicalKey::metaLeft));
    model->handleKeyEvent(key(KeyEventKind::down, hid::kGuiRight, LogicalKey::metaRight));
    EXPECT_FALSE(model->isCommand());
    EXPECT_TRUE(keys().empty());
    // A repeat with no press before it still reaches the core, but the modifier state follows
    // presses, so shift stays off.
    model->handleKeyEvent(key(KeyEventKind::repeat, hid::kShiftLeft, LogicalKey::shiftLeft));
    EXPECT_FALSE(model->isShift());
    EXPECT_EQ(keys().size(), 1u);
}

TEST_F(InputModelTest, GatedKeysAreHandledButNeverReachTheCore) {
    // Each gate can be switched both ways, so the loop can lift one before it tries the next and a
    // failure points to a single gate.
    struct Case {
        const char* name;
        std::function<void(bool on)> gate;
    };
    const std::vector<Case> cases{
        {"view-only", [this](bool on) { ffi->ffiModel().setViewOnly(u"peer1"_qs, on); }},
        {"input source 1",
         [this](bool on) {
             context->stateGlobal().inputSource = on ? u"Input source 1"_qs : u"Input source 2"_qs;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.gate(true);
        // True tells the caller that the key is taken, even though nothing is sent. Returning
        // false here would let the key be handled elsewhere.
        EXPECT_TRUE(model->handleKeyEvent(key(KeyEventKind::down, hid::kShiftLeft, LogicalKey::shiftLeft)));
        EXPECT_TRUE(model->handleKeyEvent(key(KeyEventKind::down, hid::usage(0x04), LogicalKey::other, u"a"_qs)));
        // A modifier pressed behind a gate must not be remembered, or it would colour later
        // messages although the peer never saw it go down.
        EXPECT_FALSE(model->isShift());
        EXPECT_TRUE(keys().empty());
        c.gate(false);
    }
}

TEST_F(InputModelTest, LosingTheFocusReleasesEachHeldModifierOnce) {
    model->enterOrLeave(true);
    model->handleKeyEvent(key(KeyEventKind::down, hid::kShiftLeft, LogicalKey::shiftLeft));
    model->handleKeyEvent(key(KeyEventKind::down, hid::kAltLeft, LogicalKey::altLeft));
    model->handleKeyEvent(key(KeyEventKind::down, hid::kAltRight, LogicalKey::altRight));
    // Removes the three presses from the record, leaving just the releases to compare.
    clear();
    model->enterOrLeave(false);
    // The second leave finds nothing held any more and so adds no releases.
    model->enterOrLeave(false);
    // 0xe1, 0xe2 and 0xe6 are the HID usages of left shift, left alt and right alt. Both alt keys
    // get a release of their own, although the model reports them as one alt state.
    EXPECT_EQ(keys(), (std::vector<Json>{Json::array({"", 0xe1, 0, false}), Json::array({"", 0xe2, 0, false}),
                                         Json::array({"", 0xe6, 0, false})}));
    EXPECT_FALSE(model->isShift());
    EXPECT_FALSE(model->isAlt());
}

TEST_F(InputModelTest, AReleaseHeldBackByAGateIsOwedUntilItGetsThrough) {
    model->handleKeyEvent(key(KeyEventKind::down, hid::kControlRight, LogicalKey::controlRight));
    ffi->ffiModel().setViewOnly(u"peer1"_qs, true);
    clear();
    // The release cannot go out in view-only mode, so the model has to keep it as owed. Forgetting
    // it here would leave control pressed on the peer.
    model->enterOrLeave(false);
    EXPECT_TRUE(keys().empty());
    ffi->ffiModel().setViewOnly(u"peer1"_qs, false);
    // With the gate lifted, the next focus change sends the owed release of right control, 0xe4,
    // even though this one enters rather than leaves.
    model->enterOrLeave(true);
    EXPECT_EQ(keys(), std::vector<Json>{Json::array({"", 0xe4, 0, false})});
}

TEST_F(InputModelTest, ReleasingOneShiftClearsShiftForLaterMouseMessages) {
    model->handleKeyEvent(key(KeyEventKind::down, hid::kShiftLeft, LogicalKey::shiftLeft));
    model->handleKeyEvent(key(KeyEventKind::down, hid::kShiftRight, LogicalKey::shiftRight));
    model->handleKeyEvent(key(KeyEventKind::down, hid::kControlLeft, LogicalKey::controlLeft));
    model->onPointHoverImage(pointer(100, 100));
    // Left shift is still down here. The two shift keys share one state, so releasing either
    // clears it, while control is untouched.
    model->handleKeyEvent(key(KeyEventKind::up, hid::kShiftRight, LogicalKey::shiftRight));
    model->onPointHoverImage(pointer(120, 100));
    const auto messages = mouse();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].value("shift", ""), "true");
    EXPECT_EQ(messages[0].value("ctrl", ""), "true");
    // A modifier that is off is left out of the message instead of being sent as false; one that
    // is on carries the text "true".
    EXPECT_FALSE(messages[1].contains("shift"));
    EXPECT_EQ(messages[1].value("ctrl", ""), "true");
}

TEST_F(InputModelTest, FocusChangesGoToTheCoreOnlyForTheOtherInputSource) {
    model->enterOrLeave(true);
    // Reduces the record to operation names, because the order of the calls is what matters here
    // and not their arguments.
    auto operations = [this] {
        std::vector<std::string> names;
        for (const auto& call : calls()) names.push_back(call["operation"]);
        return names;
    };
    EXPECT_EQ(operations(), std::vector<std::string>{"set_cur_session_id"});
    clear();
    context->stateGlobal().inputSource = u"Input source 1"_qs;
    model->enterOrLeave(true);
    model->enterOrLeave(false);
    // Under source 1, entering reports the focus first and then sets the current session, and
    // leaving just reports the focus. Under source 2, entering did no more than set the session.
    EXPECT_EQ(operations(),
              (std::vector<std::string>{"session_enter_or_leave", "set_cur_session_id", "session_enter_or_leave"}));
}

TEST_F(InputModelTest, NamedKeysNeedTheKeyboardPermission) {
    // This press is recorded as a key event of its own, which is why the loop below picks out
    // session_input_key.
    model->handleKeyEvent(key(KeyEventKind::down, hid::kAltLeft, LogicalKey::altLeft));
    model->inputKey(u"VK_RETURN"_qs);
    ffi->ffiModel().setPermissions({{u"keyboard"_qs, false}});
    model->inputKey(u"VK_BACK"_qs);
    std::vector<Json> named;
    for (const auto& call : calls())
        if (call["operation"] == "session_input_key") named.push_back(call["args"]);
    // VK_BACK came after the permission was withdrawn and left no call, so the permission is
    // looked up at each call.
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0], Json::array({sid(), "VK_RETURN", false, true, true, false, false, false}));
}

TEST_F(InputModelTest, KeyboardModeIsLegacyWhenTheCoreHasNone) {
    awaitTask(model->updateKeyboardMode());
    EXPECT_EQ(model->keyboardMode(), u"legacy"_qs);
}

TEST_F(InputModelTest, DestroyingTheModelWhileItWaitsForTheCoreIsHarmless) {
    // Both tasks are begun before the model goes away and awaited after it. The test has no
    // expectations: it passes if the tasks finish without touching the destroyed model.
    auto pending = model->updateKeyboardMode();
    auto speed = model->updateTrackpadSpeed();
    model.reset();
    awaitTask(std::move(pending));
    awaitTask(std::move(speed));
}

// ---- mouse ----

TEST_F(InputModelTest, TheFirstClickAfterFocusMovesThereFirstAndADragNamesItsButtons) {
    // Entering arms the extra move: the first press then sends the position 100,200 before the
    // button, since the button message itself carries 0,0.
    model->enterOrLeave(true);
    model->onPointDownImage(pointer(100, 200, 1));
    model->onPointMoveImage(pointer(110, 200, 1));
    // The buttons are a bit mask, so going from 1 to 3 adds bit 2, the right button. That change
    // goes out as a press of "right" in place of a move, and 120,200 is not sent.
    model->onPointMoveImage(pointer(120, 200, 3)); // right pressed during the drag
    // Left and right go up in one event. That pair has no single name, so one release with empty
    // buttons covers both.
    model->onPointUpImage(pointer(120, 200, 0));   // everything released at once
    EXPECT_EQ(mouseTexts(), (std::vector<std::string>{
                                R"({"buttons":"","type":"","x":"100","y":"200"})",
                                R"({"buttons":"left","type":"down","x":"0","y":"0"})",
                                R"({"buttons":"left","type":"","x":"110","y":"200"})",
                                R"({"buttons":"right","type":"down","x":"0","y":"0"})",
                                R"({"buttons":"","type":"up","x":"0","y":"0"})",
                            }));
}

TEST_F(InputModelTest, MouseMessagesAreHeldBackByTheGates) {
    ffi->ffiModel().setViewOnly(u"peer1"_qs, true);
    model->onPointHoverImage(pointer(10, 10));
    model->onPointDownImage(pointer(10, 10, 1));
    model->onPointerSignalImage(QPointF(0, 100));
    EXPECT_TRUE(calls().empty());

    // Showing the own cursor lets pointer moves through although view-only is still on.
    ffi->ffiModel().setShowMyCursor(true);
    model->onPointHoverImage(pointer(10, 10));
    model->onPointerSignalImage(QPointF(0, 100)); // wheel stays off in view-only
    EXPECT_EQ(mouseTexts(), std::vector<std::string>{R"({"buttons":"","type":"","x":"10","y":"10"})"});
}

TEST_F(InputModelTest, AfterThePeersOwnMoveOnlyAJumpRegainsControl) {
    // With control on the peer's side, the move to 100 is dropped under protection and the 5 pixel
    // step to 105 is too short to take control back. The 13 pixel step to 118 does so and is sent
    // itself, after which a step of 1 pixel passes too.
    geometry->setLocalControl(false);
    geometry->peerProtected = true;
    model->onPointHoverImage(pointer(100, 100));
    geometry->peerProtected = false; // a second later
    model->onPointHoverImage(pointer(105, 100));
    model->onPointHoverImage(pointer(118, 100));
    model->onPointHoverImage(pointer(119, 100));
    EXPECT_EQ(mouseTexts(), (std::vector<std::string>{R"({"buttons":"","type":"","x":"118","y":"100"})",
                                                      R"({"buttons":"","type":"","x":"119","y":"100"})"}));
}

TEST_F(InputModelTest, APositionAboveTheViewCountsAsTheTopRowAndButtonSetsWithoutANameAreEmpty) {
    // The y of -30 is pulled up to 0 and the move is still sent, not discarded as outside the
    // picture.
    model->onPointHoverImage(pointer(50, -30));
    auto messages = mouse();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["y"], "0");

    // 12 is 4 and 8 together, two buttons at once, which has no name. A value that is not a number
    // ends the same way: the message is still built, with empty buttons.
    auto built = model->processEventToPeer(Json{{"buttons", 12}, {"type", "mousedown"}}, QPointF(50, 50));
    ASSERT_TRUE(built);
    EXPECT_EQ((*built)["buttons"], "");
    built = model->processEventToPeer(Json{{"buttons", "x"}, {"type", "mouseup"}}, QPointF(50, 50));
    ASSERT_TRUE(built);
    EXPECT_EQ((*built)["buttons"], "");
}

TEST_F(InputModelTest, ButtonTapsAndWheelStepsNeedTheKeyboardPermission) {
    // One tap gives two messages, down and then up. After the permission goes, the second tap and
    // the wheel step add nothing.
    awaitTask(model->tap(MouseButtons::back));
    ffi->ffiModel().setPermissions({{u"keyboard"_qs, false}});
    awaitTask(model->tap(MouseButtons::back));
    awaitTask(model->scroll(-1)); // a wheel step neither
    EXPECT_EQ(mouseTexts(), (std::vector<std::string>{R"({"type":"down","buttons":"back"})",
                                                      R"({"type":"up","buttons":"back"})"}));
}

TEST_F(InputModelTest, WheelStepsFollowTheDominantAxisAndTheMacSpeedRule) {
    struct Case {
        const char* platform;
        qint64 elapsedMs; // since the previous notch; 0 for none
        QPointF delta;
        std::string expected;
    };
    // The sign is turned round, so a delta of 100 gives -1, and the smaller axis is set to 0. With
    // 30 and -30 the axes tie and the vertical one wins. A delta of 0.4 still sends a message,
    // with 0 steps. On a Mac peer a notch counts 3 steps after 30 ms, 2 after 45 ms and 1 after 90
    // ms; on a Windows peer it stays 1 even after 30 ms.
    const std::vector<Case> cases{
        {"Windows", 0, {0, 100}, R"({"type": "wheel", "x": "0", "y": "-1"})"},
        {"Windows", 0, {-50, 10}, R"({"type": "wheel", "x": "1", "y": "0"})"},
        {"Windows", 0, {30, -30}, R"({"type": "wheel", "x": "0", "y": "1"})"},
        {"Windows", 0, {0, 0.4}, R"({"type": "wheel", "x": "0", "y": "0"})"},
        {"Mac OS", 30, {0, 100}, R"({"type": "wheel", "x": "0", "y": "-3"})"},
        {"Mac OS", 45, {0, 100}, R"({"type": "wheel", "x": "0", "y": "-2"})"},
        {"Mac OS", 90, {0, 100}, R"({"type": "wheel", "x": "0", "y": "-1"})"},
        {"Windows", 30, {0, 100}, R"({"type": "wheel", "x": "0", "y": "-1"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.expected);
        ffi->ffiModel().peerInfo().platform = QString::fromLatin1(c.platform);
        model->enterOrLeave(true); // forgets the last notch
        if (c.elapsedMs) {
            // Sends an earlier notch to measure from, then moves the clock on, with 30 ms becoming
            // 30000 microseconds. The clear below takes this notch's message out of the
            // comparison.
            model->onPointerSignalImage(QPointF(0, 100));
            clockMicros += c.elapsedMs * 1000;
        }
        clear();
        model->onPointerSignalImage(c.delta);
        EXPECT_EQ(mouseTexts(), std::vector<std::string>{c.expected});
    }
}

TEST_F(InputModelTest, ACameraViewSendsNoPointerInput) {
    startCameraSession();
    model->onPointHoverImage(pointer(10, 10));
    model->onPointDownImage(pointer(10, 10, 1));
    model->onPointerSignalImage(QPointF(0, 100));
    model->onPointerPanZoomUpdate(1.0, QPointF(0, 40));
    model->handleKeyEvent(key(KeyEventKind::down, hid::usage(0x04), LogicalKey::other, u"a"_qs));
    awaitTask(model->tap(MouseButtons::left));
    awaitTask(model->scroll(1));
    awaitTask(model->moveMouse(5, 5));
    // Looks at each call instead of asking for an empty record, so calls of other kinds do not
    // fail the test.
    for (const auto& call : calls()) EXPECT_NE(call["operation"], "session_send_mouse") << call.dump();
    EXPECT_TRUE(keys().empty());
}

// ---- mapping ----

TEST_F(InputModelTest, PointsNearTheRemoteEdgeSnapPerPeerPlatform) {
    const QRectF rect(0, 0, 1920, 1080);
    struct Case {
        std::optional<QString> platform;
        QString kind;
        QString type;
        int buttons;
        double x;
        // Empty when the point must be rejected instead of moved to the edge.
        std::optional<double> expectedX;
    };
    // For a Windows peer the right limit is 1920 itself, otherwise 1919, also with no platform
    // known. A point up to 5 pixels past the limit snaps to it: for Linux 1924 gives 1919 and 1925
    // is rejected, for Windows 1923 gives 1920 and 1926 is rejected. Releasing the left button and
    // starting a touch pan pass unchanged even at 1970, while releasing the right button there is
    // rejected.
    const std::vector<Case> cases{
        {u"Windows"_qs, u"mouse"_qs, u""_qs, 0, 1923, 1920},  {u"Windows"_qs, u"mouse"_qs, u""_qs, 0, 1926, {}},
        {u"Windows"_qs, u"mouse"_qs, u""_qs, 0, -4, 0},       {u"Linux"_qs, u"mouse"_qs, u""_qs, 0, 1920, 1919},
        {u"Linux"_qs, u"mouse"_qs, u""_qs, 0, 1924, 1919},    {u"Linux"_qs, u"mouse"_qs, u""_qs, 0, 1925, {}},
        {u"Windows"_qs, u"mouse"_qs, u"up"_qs, 1, 1970, 1970}, {u"Windows"_qs, u"mouse"_qs, u"up"_qs, 2, 1970, {}},
        {u"Windows"_qs, u"touch"_qs, u"pan_start"_qs, 1, 1970, 1970},
        {std::nullopt, u"mouse"_qs, u""_qs, 0, 1920, 1919},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform.value_or(u"(none)"_qs).toStdString() + " x " + std::to_string(c.x));
        const auto point = InputModel::getPointInRemoteRect(true, c.platform, c.kind, c.type, rect, c.buttons, c.x, 500);
        // Must stop the test on a mismatch, as the expected value is dereferenced below whenever
        // there is a point.
        ASSERT_EQ(point.has_value(), c.expectedX.has_value());
        if (point) {
            EXPECT_EQ(point->x(), *c.expectedX);
        }
    }
    // Clamping mode needs one coordinate in range.
    EXPECT_EQ(InputModel::getPointInRemoteRect(false, u"Windows"_qs, u"touch"_qs, u""_qs, rect, 1, 2500, 500),
              QPointF(1920, 500));
    // With x and y both outside there is no point at all. Above, y 500 was in range, so x 2500 was
    // clamped to 1920.
    EXPECT_FALSE(InputModel::getPointInRemoteRect(false, u"Windows"_qs, u"touch"_qs, u""_qs, rect, 1, 2500, 1500));
}

TEST_F(InputModelTest, LeavingTheViewPutsThePointerOnTheNearestEdge) {
    const QRectF rect(0, 0, 1920, 1080);
    // The far edges lie at 1919 and 1079. From the middle, 960,540, the bottom is 539 away and the
    // top 540, so the bottom wins. At 10,10 the left and top edges are equally near and the point
    // stays where it is.
    const std::vector<std::pair<QPointF, QPointF>> cases{
        {{10, 500}, {0, 500}},       {{10, 10}, {10, 10}}, {{960, 540}, {960, 1079}},
        {{1919.5, 20}, {1919, 20}},
    };
    for (const auto& [from, to] : cases) EXPECT_EQ(InputModel::setNearestEdge(rect, from.x(), from.y()), to);

    // The same rule through the model: the point 10 pixels from the left edge goes to the peer as
    // a move to x 0.
    model->tryMoveEdgeOnExit(QPointF(10, 500));
    EXPECT_EQ(mouseTexts(), std::vector<std::string>{R"({"buttons":"","type":"","x":"0","y":"500"})"});
}

TEST_F(InputModelTest, ViewPositionsMapThroughScaleScrollAndCentring) {
    // An origin other than 0,0 shows that the remote rectangle's offset is added to each mapped
    // point.
    const QRectF rect(100, 50, 1920, 1080);
    CanvasCoords reduced;
    reduced.scrollStyle = ScrollStyle::scrollbar;
    reduced.scale = 0.5;
    reduced.size = QSizeF(960, 540);
    // 2 pixels from the right border reaches one remote pixel further than the plain division.
    EXPECT_EQ(InputModel::toRemotePoint(reduced, rect, 958, 100), QPointF(100 + 1916 + 1, 50 + 200));
    // The view is 1000 wider than the image, which leaves a margin of 500 on either side: 1460 -
    // 500 = 960, plus the origin's 100.
    CanvasCoords centred;
    centred.scrollStyle = ScrollStyle::scrollbar;
    centred.size = QSizeF(2920, 1080); // the image is narrower than the view
    EXPECT_EQ(InputModel::toRemotePoint(centred, rect, 1460, 540), QPointF(100 + 960, 50 + 540));
    // The canvas offset is subtracted: x is 0 + 200 + 100 = 300 and y is 10 - 10 + 50 = 50.
    CanvasCoords scrolled;
    scrolled.scrollStyle = ScrollStyle::scrollauto;
    scrolled.x = -200;
    scrolled.y = 10;
    EXPECT_EQ(InputModel::toRemotePoint(scrolled, rect, 0, 10), QPointF(300, 50));
    EXPECT_FALSE(InputModel::toRemotePoint(scrolled, std::nullopt, 0, 10));
}

TEST_F(InputModelTest, ADragIntoAnotherWindowOfThePeerUsesThatWindowsGeometry) {
    // Two windows side by side, each 1000 wide, showing remote displays that also lie side by
    // side, with the second starting at 1920.
    FixedInputGeometry::WindowLayout layout;
    layout.frame = QRectF(0, 0, 1000, 800);
    RemoteWindowCoords right;
    right.windowRect = QRectF(1000, 0, 1000, 800);
    right.canvas.scrollStyle = ScrollStyle::scrollauto;
    right.canvas.size = QSizeF(1000, 800);
    right.remoteRect = QRectF(1920, 0, 1920, 1080);
    layout.others = {right};
    geometry->layout = layout;

    model->onPointDownImage(pointer(500, 300, 1));
    model->onPointMoveImage(pointer(600, 300, 1)); // schedules the fetch of the other windows
    // The fetch needs a running event loop, which both waits provide. Moving on at once could map
    // the next point without knowing the other window.
    ASSERT_TRUE(QTest::qWaitFor([this] { return mouse().size() >= 3; }));
    QTest::qWait(10);
    // Forgets the positions followed inside the own window, so the check at the end covers the
    // last move alone.
    geometry->followed.clear();
    model->onPointMoveImage(pointer(1200, 300, 1));
    const auto messages = mouse();
    // View x 1200 lies 200 into the window that starts at 1000, and 1920 + 200 = 2120.
    EXPECT_EQ(messages.back()["x"], "2120"); // 200 into the right window's remote rectangle
    // The own canvas must stay put while the pointer is over another window.
    EXPECT_TRUE(geometry->followed.isEmpty());
}

// ---- trackpad, touch and mobile ----

TEST_F(InputModelTest, TrackpadDeltasBecomeStepsPerSpeedAndPlatform) {
    standin.answer("session_get_trackpad_speed", 50);
    awaitTask(model->updateTrackpadSpeed());
    EXPECT_EQ(model->trackpadSpeed(), 50);
    model->onPointerPanZoomStart({});
    // At speed 50 the deltas are halved: 40 becomes 20, while the slight sideways 3 is sent as 0.
    model->onPointerPanZoomUpdate(1.0, QPointF(3, 40));
    EXPECT_EQ(mouseTexts(), std::vector<std::string>{R"({"type": "trackpad", "x": "0", "y": "20"})"});

    // A null answer means no stored speed, which ends the halving for the steps below.
    standin.answer("session_get_trackpad_speed", nullptr);
    awaitTask(model->updateTrackpadSpeed());
    clear();
    // All these deltas are under one pixel and would vanish if cut to whole numbers. Together the
    // two updates still give one message, of a single step sideways.
    model->onPointerPanZoomUpdate(1.0, QPointF(0.15, 0.05));
    model->onPointerPanZoomUpdate(1.0, QPointF(0.05, 0.08));
    EXPECT_EQ(mouseTexts(), std::vector<std::string>{R"({"type": "trackpad", "x": "1", "y": "0"})"});

    ffi->ffiModel().peerInfo().platform = u"Linux"_qs;
    clear();
    // A Linux peer gets far fewer steps: 30 pixels over three updates add up to one. Updates that
    // do not complete a step send nothing.
    for (int i = 0; i < 3; ++i) model->onPointerPanZoomUpdate(1.0, QPointF(10, 0));
    EXPECT_EQ(mouseTexts(), std::vector<std::string>{R"({"type": "trackpad", "x": "1", "y": "0"})"});
}

TEST_F(InputModelTest, StoredTrackpadSpeedsOutOfRangeCountAsOneHundred) {
    // One value below the accepted range and one above it; both are replaced by 100, not moved to
    // the nearest limit.
    for (const int stored : {5, 2000}) {
        standin.answer("session_get_trackpad_speed", stored);
        awaitTask(model->updateTrackpadSpeed());
        EXPECT_EQ(model->trackpadSpeed(), 100) << stored;
    }
    standin.answer("session_get_trackpad_speed", nullptr);
}

TEST_F(InputModelTest, APinchSendsScaleStepsAndItsEndAZeroStep) {
    model->onPointerPanZoomStart({});
    // The scale goes out as thousandths away from 1: 1.0123 gives 12.3, cut to 12. The pan of 50
    // in the same update is ignored.
    model->onPointerPanZoomUpdate(1.0123, QPointF(50, 0));
    model->onPointerPanZoomEnd({});
    const auto pointers = mouse("session_send_pointer");
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(pointers[0], Json::parse(R"({"k":"touch","v":{"t":"scale","v":12}})"));
    EXPECT_EQ(pointers[1], Json::parse(R"({"k":"touch","v":{"t":"scale","v":0}})"));
    EXPECT_TRUE(mouse().empty()); // the scale step moved nothing
}

TEST_F(InputModelTest, AFastPanEndsInADecayingFlingThatAHoverStops) {
    model->onPointerPanZoomStart({});
    // A last delta of 1.9 is too slow to start a fling, while the 30 below does.
    model->onPointerPanZoomUpdate(1.0, QPointF(0, 1.9));
    model->onPointerPanZoomEnd({});
    EXPECT_FALSE(model->isFlingActive());

    model->onPointerPanZoomStart({});
    model->onPointerPanZoomUpdate(1.0, QPointF(0, 30));
    model->onPointerPanZoomEnd({});
    EXPECT_TRUE(model->isFlingActive());
    // Drops the pan's own message, so that what follows comes from the fling alone.
    clear();
    // The fling sends its steps over time, so the event loop has to run. The first step has
    // already decayed from 30 and arrives as 29.
    ASSERT_TRUE(QTest::qWaitFor([this] { return mouseTexts().size() >= 2; }));
    EXPECT_EQ(mouseTexts()[0], R"({"type": "trackpad", "x": "0", "y": "29"})");
    model->onPointHoverImage(pointer(5, 5, 0, PointerDeviceKind::trackpad));
    // Counted after the hover, so a message sent by the hover itself is included and anything
    // later would be the fling going on.
    const auto sent = mouseTexts().size();
    // The fling may end a moment after the hover, hence the wait; the count then shows that
    // nothing more was sent.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model->isFlingActive(); }));
    EXPECT_EQ(mouseTexts().size(), sent);
}

TEST_F(InputModelTest, AndroidPeersGetTouchPanMessagesAndNoScale) {
    ffi->ffiModel().peerInfo().platform = u"Android"_qs;
    model->handleKeyEvent(key(KeyEventKind::down, hid::kControlLeft, LogicalKey::controlLeft));
    // The start carries a position, 100,100, whereas the update carries the distance moved, 0,40.
    // The held control key is added to the messages, and the scale of 1.2 yields none, so three
    // remain.
    model->onPointerPanZoomStart(QPointF(100, 100));
    model->onPointerPanZoomUpdate(1.2, QPointF(0, 40));
    model->onPointerPanZoomEnd(QPointF(100, 140));
    const auto pointers = mouse("session_send_pointer");
    ASSERT_EQ(pointers.size(), 3u);
    EXPECT_EQ(pointers[0], Json::parse(R"({"k":"touch","v":{"t":"pan_start","v":{"x":100,"y":100}},"ctrl":"true"})"));
    EXPECT_EQ(pointers[1], Json::parse(R"({"k":"touch","v":{"t":"pan_update","v":{"x":0,"y":40}},"ctrl":"true"})"));
    EXPECT_EQ(pointers[2]["v"]["t"], "pan_end");
}

TEST_F(InputModelTest, MobileKeysTapWhateverTheGatesAndBackDependsOnThePeerVersion) {
    ffi->ffiModel().setViewOnly(u"peer1"_qs, true);
    // View-only is on, yet both the press and the release of usage 102 arrive: this path passes by
    // the gate that stops ordinary keys.
    awaitTask(model->onMobilePower());
    EXPECT_EQ(keys(), (std::vector<Json>{Json::array({"frontend_key", 102, 0, true}),
                                         Json::array({"frontend_key", 102, 0, false})}));
    // Back is sent as a mouse button, which view-only would hold back.
    ffi->ffiModel().setViewOnly(u"peer1"_qs, false);
    // The two versions sit on either side of the change: up to 1.3.7 back is a right click, from
    // 1.3.8 it is the back button.
    for (const auto& [version, button] : {std::pair{"1.3.7", "right"}, std::pair{"1.3.8", "back"}}) {
        clear();
        ffi->ffiModel().peerInfo().version = QString::fromLatin1(version);
        awaitTask(model->onMobileBack());
        // A tap is two messages, the press and the release, and the button name is read from the
        // press.
        ASSERT_EQ(mouse().size(), 2u) << version;
        EXPECT_EQ(mouse()[0]["buttons"], button) << version;
    }
}

} // namespace
