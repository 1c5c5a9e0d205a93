// The gesture arena and this system's recognisers, driven by a manual clock: every window and
// debounce is crossed by advancing time, never by sleeping.
#include "common/widgets/gestures.h"

#include "manual_gesture_clock.h"

#include <gtest/gtest.h>

namespace {

// A touch screen over the recognisers: every down is offered to each of them, then routed.
class Touches {
public:
    // The pointers are not owned; a recogniser has to live as long as touches are sent. Downs are
    // offered in the order of adding.
    void add(TapTrackingRecognizer* recognizer) { _recognizers.push_back(recognizer); }
    void down(int pointer, QPointF position, int buttons = 1) {
        const GesturePointerEvent event{GesturePointerType::down, pointer, position, position, buttons};
        // The offer comes before the dispatch, so a recogniser that takes the pointer is already
        // in place when the arena routes its down.
        for (auto* recognizer : _recognizers) recognizer->addPointer(event);
        arena.dispatch(event);
    }
    void move(int pointer, QPointF position) {
        arena.dispatch({GesturePointerType::move, pointer, position, position, 1});
    }
    // The up carries an empty position and no buttons. A finger's place therefore has to come from
    // its downs and moves, not from its release.
    void up(int pointer) { arena.dispatch({GesturePointerType::up, pointer, {}, {}, 0}); }

    GestureArena arena;
    ManualGestureClock clock;

private:
    std::vector<TapTrackingRecognizer*> _recognizers;
};

class HoldTapMoveTest : public ::testing::Test {
protected:
    // The callbacks append to one list, so a comparison with `events` checks the order as well as
    // the number of calls.
    HoldTapMoveTest() {
        recognizer.onHoldDragStart = [this](PointerDeviceKind) { events << u"start"_qs; };
        recognizer.onHoldDragUpdate = [this](const GesturePointerEvent&, QPointF) { events << u"update"_qs; };
        recognizer.onHoldDragEnd = [this] { events << u"end"_qs; };
        touches.add(&recognizer);
    }
    // A quick tap at (100, 100), 50 ms long, then 50 ms of nothing.
    void tap(int pointer = 1) {
        // On return the clock stands 100 ms after the down, which is late enough for the next down
        // to count as the second touch.
        touches.down(pointer, {100, 100});
        touches.clock.advance(50);
        touches.up(pointer);
        touches.clock.advance(50);
    }

    // `touches` must be declared before the recogniser, whose initializer binds to its arena and
    // clock.
    Touches touches;
    HoldTapMoveGestureRecognizer recognizer{touches.arena, touches.clock};
    QStringList events;
};

TEST_F(HoldTapMoveTest, ASecondTouchHeldStillStartsTheDragAfterItsWindow) {
    tap();
    // The second touch lands about 11 pixels from the first, near enough to belong to the same
    // gesture.
    touches.down(2, {110, 105});
    // The hold window is 300 ms: nothing may happen at 299, and the next millisecond starts the
    // drag.
    touches.clock.advance(299);
    EXPECT_TRUE(events.isEmpty());
    touches.clock.advance(1);
    EXPECT_EQ(events, QStringList{u"start"_qs});
    touches.move(2, {110, 110}); // within the slop: no update
    touches.up(2);
    EXPECT_EQ(events, (QStringList{u"start"_qs, u"end"_qs}));
}

TEST_F(HoldTapMoveTest, ASecondTouchMovingBeyondTheSlopStartsAtOnce) {
    tap();
    touches.down(2, {100, 100});
    // A move of 19 pixels crosses the slop. This one event yields both the start and the first
    // update, without waiting for the window.
    touches.move(2, {119, 100});
    EXPECT_EQ(events, (QStringList{u"start"_qs, u"update"_qs}));
    // The 300 ms window passes while the drag is already running; it must not report a second
    // start.
    touches.clock.advance(400);
    EXPECT_EQ(events.count(u"start"_qs), 1);
}

TEST_F(HoldTapMoveTest, ASecondTouchTooFarAwayIsNotTracked) {
    tap();
    // This touch is 101 pixels from the first tap. Holding it for 400 ms would have started a drag
    // had it been tracked.
    touches.down(2, {201, 100});
    touches.clock.advance(400);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(HoldTapMoveTest, AnEarlySecondTouchStartsOverAsANewFirstTap) {
    touches.down(1, {100, 100});
    touches.clock.advance(10);
    touches.up(1);
    touches.clock.advance(10); // 20 ms after the first down: a tap needs 40
    // Pointer 2 becomes a new first tap instead of the second touch. It is held for 50 ms, and
    // pointer 3 follows 100 ms after its down, so the hold that starts the drag is pointer 3's.
    touches.down(2, {100, 100});
    touches.clock.advance(50);
    touches.up(2); // now the first tap
    touches.clock.advance(50);
    touches.down(3, {100, 100});
    touches.clock.advance(300);
    EXPECT_EQ(events, QStringList{u"start"_qs});
}

TEST_F(HoldTapMoveTest, AMovingFirstTouchStaysACandidateUntilAnotherRecogniserWinsIt) {
    // The recogniser is alone in this arena, so no competitor can take the pointer away, even
    // after a move of 50 pixels.
    touches.down(1, {100, 100});
    touches.move(1, {150, 100});
    touches.clock.advance(50);
    touches.up(1); // not rejected by its own rule: it becomes the first tap
    touches.down(2, {150, 100});
    touches.clock.advance(300);
    EXPECT_EQ(events, QStringList{u"start"_qs});

    // The second half needs its own arena with a pan recogniser in it. Both recognisers share one
    // clock, so a single advance moves the time of both.
    Touches withPan;
    HoldTapMoveGestureRecognizer holdTap(withPan.arena, withPan.clock);
    CustomTouchGestureRecognizer pan(withPan.arena, withPan.clock);
    int starts = 0;
    holdTap.onHoldDragStart = [&starts](PointerDeviceKind) { ++starts; };
    withPan.add(&holdTap);
    withPan.add(&pan);
    withPan.down(1, {100, 100});
    withPan.move(1, {150, 100}); // the pan accepts the pointer and the arena rejects the others
    EXPECT_EQ(pan.state(), GestureState::oneFingerPan);
    withPan.clock.advance(50);
    withPan.up(1);
    withPan.down(2, {150, 100});
    withPan.clock.advance(300);
    // Having lost pointer 1, the recogniser has no first tap, and holding pointer 2 for the full
    // window starts nothing.
    EXPECT_EQ(starts, 0);
}

class DoubleFinerTapTest : public ::testing::Test {
protected:
    // "down" and "tap" are logged apart, because a down may be reported for fingers that end up
    // making no tap.
    DoubleFinerTapTest() {
        recognizer.onDoubleFinerTapDown = [this](const GesturePointerEvent&) { events << u"down"_qs; };
        recognizer.onDoubleFinerTap = [this](PointerDeviceKind) { events << u"tap"_qs; };
        touches.add(&recognizer);
    }
    Touches touches;
    DoubleFinerTapGestureRecognizer recognizer{touches.arena, touches.clock};
    QStringList events;
};

TEST_F(DoubleFinerTapTest, TwoFingersTappingTogetherMakeOneTapWhenTheWindowCloses) {
    touches.down(1, {100, 100});
    touches.down(2, {200, 100});
    touches.clock.advance(80);
    touches.up(1);
    touches.up(2);
    // Both fingers are up after 80 ms, yet only a single "down" has been reported; the tap is
    // still pending.
    EXPECT_EQ(events, QStringList{u"down"_qs});
    // 80 + 220 = 300 ms after the first down the window closes, and the tap is reported then.
    touches.clock.advance(220);
    EXPECT_EQ(events, (QStringList{u"down"_qs, u"tap"_qs}));
}

TEST_F(DoubleFinerTapTest, ThreeFingersALateReleaseOrAMovingFingerMakeNoTap) {
    struct Case {
        const char* name;
        std::function<void()> fingers;
    };
    const std::vector<Case> cases{
        {"three fingers",
         [this] {
             for (int p = 1; p <= 3; ++p) touches.down(p, {100.0 * p, 100});
             for (int p = 1; p <= 3; ++p) touches.up(p);
         }},
        {"second release after 301 ms",
         [this] {
             touches.down(1, {100, 100});
             touches.down(2, {200, 100});
             touches.up(1);
             // One millisecond beyond the 300 ms window, with the second finger still down.
             touches.clock.advance(301);
             touches.up(2);
         }},
        {"a finger moves 19 pixels",
         [this] {
             touches.down(1, {100, 100});
             touches.down(2, {200, 100});
             // From x = 200 to 219 is 19 pixels, just as in the hold-and-drag test where that
             // distance leaves the slop.
             touches.move(2, {219, 100});
             touches.up(1);
             touches.up(2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one recogniser and reuse its pointer numbers, so the log of the previous
        // case has to go first.
        events.clear();
        c.fingers();
        // 400 ms outlasts the 300 ms window. A tap that was wrongly pending would show up now, and
        // no timer is carried into the next case.
        touches.clock.advance(400);
        EXPECT_FALSE(events.contains(u"tap"_qs));
    }
}

class CustomTouchTest : public ::testing::Test {
protected:
    // Scale and three-finger updates go to lists of their own, so `events` holds just the starts,
    // ends, cancels and pan updates and can be compared exactly.
    CustomTouchTest() {
        recognizer.onOneFingerPanStart = [this](const ScaleUpdate&) { events << u"panStart"_qs; };
        recognizer.onOneFingerPanUpdate = [this](const ScaleUpdate&) { events << u"pan"_qs; };
        recognizer.onOneFingerPanEnd = [this] { events << u"panEnd"_qs; };
        recognizer.onOneFingerPanCancel = [this] { events << u"panCancel"_qs; };
        recognizer.onTwoFingerScaleStart = [this](const ScaleUpdate&) { events << u"scaleStart"_qs; };
        recognizer.onTwoFingerScaleUpdate = [this](const ScaleUpdate& u) { scales << u.scale; };
        recognizer.onTwoFingerScaleEnd = [this] { events << u"scaleEnd"_qs; };
        recognizer.onThreeFingerVerticalDragUpdate = [this](const ScaleUpdate& u) { drags << u.focalPointDelta.y(); };
        touches.add(&recognizer);
    }
    // Leaves the finger down; the caller lifts it. With by = (40, 0) and two steps the moves go to
    // +20 and +40. QPointF arithmetic is in floating point, so i / steps does not round to zero.
    void drag(int pointer, QPointF from, QPointF by, int steps = 2) {
        touches.down(pointer, from);
        for (int i = 1; i <= steps; ++i) touches.move(pointer, from + by * i / steps);
    }

    Touches touches;
    CustomTouchGestureRecognizer recognizer{touches.arena, touches.clock};
    QStringList events;
    QList<double> scales;
    QList<double> drags;
};

TEST_F(CustomTouchTest, AOneFingerDragRestartedWithinTheDebounceGetsNoNewStart) {
    drag(1, {100, 100}, {40, 0});
    touches.up(1);
    // The first step of 20 pixels gives the start and an update, the second step another update.
    EXPECT_EQ(events, (QStringList{u"panStart"_qs, u"pan"_qs, u"pan"_qs, u"panEnd"_qs}));
    // 150 ms is inside the 200 ms debounce, so the next drag continues the same pan and reports
    // updates only.
    touches.clock.advance(150);
    events.clear();
    drag(2, {100, 100}, {40, 0});
    EXPECT_EQ(events, (QStringList{u"pan"_qs, u"pan"_qs}));
    touches.up(2);
    // A quiet period of 200 ms after the last finger brings the recogniser back to its idle state.
    touches.clock.advance(200);
    EXPECT_EQ(recognizer.state(), GestureState::none);
}

TEST_F(CustomTouchTest, ADragBecomingAPinchScalesAtOnceWithoutAPanEnd) {
    drag(1, {100, 100}, {0, 40});
    touches.down(2, {300, 140});
    // Finger 1 rests at (100, 140), so the distance between the fingers grows from 200 to 240
    // pixels and the scale must exceed 1.
    touches.move(2, {340, 140});
    EXPECT_EQ(recognizer.state(), GestureState::twoFingerScale);
    EXPECT_FALSE(events.contains(u"panEnd"_qs));
    ASSERT_FALSE(scales.isEmpty());
    EXPECT_GT(scales.last(), 1.0);
    touches.up(1);
    touches.up(2);
    EXPECT_EQ(events.last(), u"scaleEnd"_qs);
}

TEST_F(CustomTouchTest, ThreeFingersDroppingToTwoStartTheScaleOnlyAfterAQuietDebounce) {
    for (int p = 1; p <= 3; ++p) touches.down(p, {100.0 * p, 100});
    // Moving one of the three fingers by 30 pixels is enough to start the vertical drag.
    touches.move(1, {100, 130});
    EXPECT_EQ(recognizer.state(), GestureState::threeFingerVerticalDrag);
    touches.up(3);
    touches.move(1, {100, 140});
    touches.clock.advance(150);
    touches.move(1, {100, 150}); // restarts the debounce; still the three-finger handler
    EXPECT_EQ(recognizer.state(), GestureState::threeFingerVerticalDrag);
    EXPECT_FALSE(events.contains(u"scaleStart"_qs));
    // The debounce counts from the last move, not from the lifted finger: 150 ms had already
    // passed before that move, and 200 more without one are needed.
    touches.clock.advance(200);
    EXPECT_EQ(recognizer.state(), GestureState::twoFingerScale);
    EXPECT_EQ(events, QStringList{u"scaleStart"_qs});
    // The moves to y = 130, 140 and 150 all reached the three-finger handler, the last two with
    // only two fingers down.
    EXPECT_EQ(drags.size(), 3);
}

TEST_F(CustomTouchTest, AnArenaRejectionDuringAPanCancelsIt) {
    drag(1, {100, 100}, {40, 0});
    // Nothing competes in this arena, so the test delivers the rejection itself. The finger is
    // still down, and the pan has to end with a cancel in place of an end.
    recognizer.rejectGesture(1);
    EXPECT_EQ(events.last(), u"panCancel"_qs);
    EXPECT_EQ(recognizer.state(), GestureState::none);
}

} // namespace
