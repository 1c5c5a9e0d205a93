// The canvas and the remote cursor of a session, with the stand-in core behind the session object.
#include "test_wait.h"
#include "await_task.h"
#include "common/widgets/quality_monitor.h"
#include "engine.h"
#include "generated_bridge.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "qv_log.h"
#include "standin_window.h"
#include "utils/scale.h"
#include "window_context.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {


class SessionViewModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = new WindowContext(&engine);
        initStandinCore(context, u"remote"_qs);
        ffi = std::make_unique<FFI>(context);
        bind().sessionAddSync(ffi->sessionId(), u"100000001"_qs, false, false, false, false, false, {}, false,
                              {}, false, {});
        // One display of 1920 x 1080 at the origin: the expected offsets of the view style cases
        // are worked out from this size.
        ffi->ffiModel().peerInfo().displays = {RemoteDisplay{0, 0, 1920, 1080}};
    }
    // The session is closed while ffi still exists: gtest destroys the fixture's members after
    // TearDown.
    void TearDown() override { awaitTask(bind().sessionClose(ffi->sessionId())); }

    QuorvaneImpl& bind() { return context->platformFFI().bind(); }
    // Writes both options to the session and leaves the canvas alone, so a test must await
    // updateViewStyle to see an effect. The percentage is written every time: leaving it out
    // replaces an earlier one with an empty string.
    void style(const QString& style, const QString& percent = {}) {
        awaitTask(bind().sessionSetViewStyle(ffi->sessionId(), style));
        awaitTask(bind().sessionSetFrontendOption(ffi->sessionId(), u"custom_scale_percent"_qs, percent));
    }

    // Members are destroyed from the last to the first, so ffi goes before the engine that the
    // context was built on.
    Engine engine{{}};
    WindowContext* context;
    std::unique_ptr<FFI> ffi;
};

TEST_F(SessionViewModelsTest, ViewStylesGiveScaleAndOffset) {
    struct Case {
        const char* name;
        QString style;
        QString percent;
        QSizeF view;
        // Physical pixels per view pixel. It divides the scale of the original and custom styles:
        // 150 % at ratio 1.5 gives 1.0.
        double ratio;
        double scale;
        // Half of what the view leaves over on each axis, negative where the image is larger.
        // Adaptive: 1080 * 1600 / 1920 = 900 in a view 1000 high leaves 50. At 5 %: 1920 becomes
        // 96, and (1000 - 96) / 2 = 452.
        QPointF offset;
    };
    const std::vector<Case> cases{
        {"original at ratio 1.5: one remote pixel per physical pixel", u"original"_qs, {}, {1000, 600}, 1.5,
         1 / 1.5, {(1000 - 1920 / 1.5) / 2, (600 - 1080 / 1.5) / 2}},
        {"custom 150 % at ratio 1.5", u"custom"_qs, u"150"_qs, {1000, 600}, 1.5, 1.0, {-460, -240}},
        {"adaptive: the width ratio, centred", u"adaptive"_qs, {}, {1600, 1000}, 1.0, 1600 / 1920.0, {0, 50}},
        {"custom 3 % is 5 %", u"custom"_qs, u"3"_qs, {1000, 600}, 1.0, 0.05, {452, 273}},
        {"custom 5000 % is 1000 %", u"custom"_qs, u"5000"_qs, {1000, 600}, 1.0, 10.0, {-9100, -5100}},
        {"custom not a number is 100 %", u"custom"_qs, u"x"_qs, {1000, 600}, 1.0, 1.0, {-460, -240}},
        {"an unknown style is scale 1", u"whatever"_qs, {}, {1000, 600}, 1.0, 1.0, {-460, -240}},
    };
    auto& canvas = ffi->canvasModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        style(c.style, c.percent);
        canvas.setViewSize(c.view, c.ratio);
        awaitTask(canvas.updateViewStyle());
        EXPECT_NEAR(canvas.scale(), c.scale, 1e-9);
        EXPECT_NEAR(canvas.x(), c.offset.x(), 1e-9);
        EXPECT_NEAR(canvas.y(), c.offset.y(), 1e-9);
        // The image is centred, so a negative offset on either axis means it is larger than the
        // view there.
        EXPECT_EQ(canvas.imageOverflow.value(), c.offset.x() < 0 || c.offset.y() < 0);
    }
}

TEST_F(SessionViewModelsTest, AnUnchangedStyleNotifiesOnceButCustomAlwaysRecomputes) {
    auto& canvas = ffi->canvasModel();
    QSignalSpy changes(&canvas, &CanvasModel::changed);
    style(u"adaptive"_qs);
    canvas.setViewSize({1000, 600}, 1);
    awaitTask(canvas.updateViewStyle());
    awaitTask(canvas.updateViewStyle());
    // One notification covers the new size and both updates: the second update finds nothing new.
    EXPECT_EQ(changes.count(), 1);
    style(u"custom"_qs, u"200"_qs);
    awaitTask(canvas.updateViewStyle());
    awaitTask(canvas.updateViewStyle());
    // Custom notifies for both updates although nothing changed between them: 1 + 2 = 3.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(SessionViewModelsTest, FollowingThePointerKeepsItsFractionOfTheImage) {
    // An image of 2000 x 1000 view pixels in a view of 1000 x 1000.
    ffi->ffiModel().peerInfo().displays = {RemoteDisplay{0, 0, 1000, 500}};
    style(u"custom"_qs, u"200"_qs);
    auto& canvas = ffi->canvasModel();
    canvas.setViewSize({1000, 1000}, 1);
    awaitTask(canvas.updateViewStyle());
    ASSERT_EQ(canvas.x(), -500);
    // The image is 1000 wider than the view, and the pointer's fraction of the view gives the part
    // of it to shift by: 250 / 1000 of 1000 is 250. Before the move the image was centred at -500.
    canvas.moveDesktopMouse(250, 500);
    EXPECT_EQ(canvas.x(), -250);
    EXPECT_EQ(canvas.y(), 0); // the image is not taller than the view: no vertical move
    canvas.moveDesktopMouse(1000, 500);
    EXPECT_EQ(canvas.x() + 2000, 1000); // the right edges meet
}

// Two scroll bars as plain numbers, and a desktop that may or may not move the pointer.
struct EdgeScrollBench {
    // Stands in for the page: the canvas reads and writes `position` through the axis callbacks
    // and asks `bumpMouse` to push the pointer back. The callbacks hold `this`, so the axes must
    // be unset before the bench goes out of scope.
    explicit EdgeScrollBench(CanvasModel& canvas, QSizeF view = {1000, 600}, QPointF max = {2000, 1000})
        : canvas(canvas) {
        canvas.setViewSize(view, 1.0);
        canvas.setScrollAxes(ScrollAxis{[this] { return position.x(); }, [max] { return max.x(); },
                                        [this](double x) { position.setX(x); }},
                             ScrollAxis{[this] { return position.y(); }, [max] { return max.y(); },
                                        [this](double y) { position.setY(y); }});
        // Records the requested push and answers whether the desktop carried it out; a false
        // answer is what sends the canvas to its ticker.
        canvas.bumpMouse = [this](int dx, int dy) -> QCoro::Task<bool> {
            bumps << QPoint(dx, dy);
            co_return desktopMovesPointer;
        };
    }
    void move(double x, double y) { awaitTask(canvas.edgeScrollMouse(x, y)); }

    CanvasModel& canvas;
    QPointF position{500, 500};
    QList<QPoint> bumps;
    bool desktopMovesPointer = true;
};

TEST_F(SessionViewModelsTest, EdgeScrollingStartsInsideTheBandAndScrollsByTheDepth) {
    auto& canvas = ffi->canvasModel();
    EdgeScrollBench bench(canvas);
    bench.move(950, 300); // not armed: the pointer is not over the view
    EXPECT_TRUE(bench.bumps.isEmpty());

    canvas.rearmEdgeScroll();
    bench.move(950, 300); // entered through the right band: nothing yet
    EXPECT_TRUE(bench.bumps.isEmpty());
    EXPECT_EQ(canvas.edgeScrollState(), EdgeScrollState::armed);
    bench.move(500, 300);
    EXPECT_EQ(canvas.edgeScrollState(), EdgeScrollState::active);
    EXPECT_TRUE(bench.bumps.isEmpty()); // depth 0 inside
    bench.move(900, 300);                // the band's inner edge: still depth 0
    EXPECT_TRUE(bench.bumps.isEmpty());

    struct Case {
        // The cases build on each other: each starts from the scroll position the one before left,
        // the first from 500, 500. So x goes 500 + 50 = 550, 550 - 70 = 480, 480 - 89.5 = 390.5.
        QPointF pointer;
        // The depth plus half a pixel, rounded away from zero and pointing inwards: 50 gives 51,
        // which puts the pointer at 899, just inside the band's edge at 900.
        QPoint pushBack;
        QPointF scrolled;
    };
    const Case cases[] = {
        {{950, 300}, {-51, 0}, {550, 500}},   // 50 deep on the right
        {{30, 520}, {71, -21}, {480, 520}},   // 70 deep left, 20 deep at the bottom
        {{10.5, 300}, {90, 0}, {390.5, 520}}, // 89.5 deep: pushed back half a pixel further, rounded away
    };
    for (const auto& c : cases) {
        bench.bumps.clear();
        bench.move(c.pointer.x(), c.pointer.y());
        ASSERT_EQ(bench.bumps.size(), 1);
        EXPECT_EQ(bench.bumps[0], c.pushBack);
        EXPECT_EQ(bench.position, c.scrolled);
    }

    // At the end of the range a depth towards it is clamped to nothing.
    bench.position = {2000, 1000};
    bench.bumps.clear();
    // 90 deep on the right and at the bottom, but both axes are at their maximum. With nothing to
    // scroll the pointer is not pushed back either.
    bench.move(990, 590);
    EXPECT_TRUE(bench.bumps.isEmpty());
    EXPECT_EQ(bench.position, QPointF(2000, 1000));

    canvas.disableEdgeScroll();
    bench.move(10, 10);
    EXPECT_TRUE(bench.bumps.isEmpty());
    // The axes call into the bench, which ends with this scope, while the canvas lives on in the
    // fixture.
    canvas.setScrollAxes(std::nullopt, std::nullopt);
}

TEST_F(SessionViewModelsTest, WhenThePointerCannotBeMovedAFrameTickerKeepsScrolling) {
    auto& canvas = ffi->canvasModel();
    QObject page;
    canvas.initializeEdgeScrollFallback(&page);
    auto* fallback = canvas.edgeScrollFallback();
    ASSERT_TRUE(fallback);
    EdgeScrollBench bench(canvas);
    bench.desktopMovesPointer = false;
    canvas.rearmEdgeScroll();
    // Through the inside first: an armed edge scroll turns active there, and the band has no
    // effect before that.
    bench.move(500, 300);
    bench.move(950, 300); // 50 deep
    EXPECT_FALSE(canvas.canBumpMouse());
    EXPECT_TRUE(fallback->isRunning());
    EXPECT_EQ(bench.position, QPointF(500, 500)); // nothing scrolled until the ticks

    fallback->stop(); // the test drives the ticks itself
    fallback->start();
    fallback->emitTick(std::chrono::milliseconds(1000)); // the first tick only sets the clock
    EXPECT_EQ(bench.position, QPointF(500, 500));
    fallback->emitTick(std::chrono::milliseconds(1050)); // 3 frames of 1/60 s: 5 px each
    // Each frame scrolls a tenth of the depth, so 50 ms at 50 deep is 3 * 5 = 15 and the position
    // ends near 515.
    EXPECT_NEAR(bench.position.x(), 500 + 50 * 0.1 * 50 / 16.666666666666668, 1e-3);

    // Never asked again; a move back inside stops the ticker.
    bench.move(940, 300);
    // Still the one request from the first move: after a refusal the canvas goes straight to the
    // ticker.
    EXPECT_EQ(bench.bumps.size(), 1);
    EXPECT_TRUE(fallback->isRunning());
    bench.move(500, 300);
    EXPECT_FALSE(fallback->isRunning());
    canvas.setScrollAxes(std::nullopt, std::nullopt);
}

TEST_F(SessionViewModelsTest, TheEdgeThicknessIsTheSessionsOnceKnown) {
    auto& canvas = ffi->canvasModel();
    EXPECT_EQ(canvas.edgeScrollEdgeThickness, 100);
    awaitTask(bind().sessionSetEdgeScrollEdgeThickness(ffi->sessionId(), 40));
    awaitTask(canvas.initializeEdgeScrollEdgeThickness());
    EXPECT_EQ(canvas.edgeScrollEdgeThickness, 40);
    // Created after the session's value was read, so it counts the update alone.
    QSignalSpy changed(&canvas, &CanvasModel::changed);
    canvas.updateEdgeScrollEdgeThickness(120);
    EXPECT_EQ(canvas.edgeScrollEdgeThickness, 120);
    EXPECT_EQ(changed.size(), 1);
    // Puts back the 100 that the numbers of the edge scrolling tests are built on.
    awaitTask(bind().sessionSetEdgeScrollEdgeThickness(ffi->sessionId(), 100));
}

TEST_F(SessionViewModelsTest, ScrollStylesAreTheirNamesOnly) {
    EXPECT_EQ(scrollStyleFromString(u"scrollbar"_qs), ScrollStyle::scrollbar);
    EXPECT_EQ(scrollStyleFromString(u"scrolledge"_qs), ScrollStyle::scrolledge);
    // Caught by hand because the message is checked too: it must quote the refused name. Matching
    // is case-sensitive.
    try {
        scrollStyleFromString(u"ScrollBar"_qs);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Unknown ScrollStyle string value: 'ScrollBar'");
    }
    EXPECT_EQ(parseCustomScalePercent(u" 120 "_qs), 120);
}

TEST_F(SessionViewModelsTest, CursorShapesThatDoNotFitTheirSizeAreRefused) {
    auto& cursor = ffi->cursorModel();
    // Makes 7 the current cursor, so a shape wrongly kept for it would show in image().
    cursor.setId(u"7"_qs);
    struct Case {
        const char* name;
        CursorShape shape;
    };
    // Four bytes per pixel. `missing` cuts bytes off the end: 16 x 16 less one is 1023 instead of
    // 1024.
    const auto pixels = [](int width, int height, int missing = 0) {
        return QByteArray(qsizetype(width) * height * 4 - missing, char(0x7f));
    };
    // The last three have exactly the bytes their size asks for, so a check of the length alone
    // would let them through: -4 * -4 * 4 is 64, just as for 4 x 4.
    const std::vector<Case> cases{
        {"truncated", {0, 0, 16, 16, pixels(16, 16, 1)}},
        {"longer than its size", {0, 0, 16, 16, pixels(16, 17)}},
        {"larger than a cursor can be", {0, 0, 600, 300, pixels(600, 300)}},
        {"no width", {0, 0, 0, 16, {}}},
        {"a negative size", {0, 0, -4, -4, pixels(4, 4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a refusal logged for an earlier one cannot satisfy this
        // one.
        QvLogCapture log;
        cursor.updateCursorData(u"7"_qs, c.shape);
        EXPECT_TRUE(log.contains(u"Cursor 7 refused: "_qs));
        EXPECT_EQ(cursor.image(), nullptr);
    }
    // The peer names its cursors: a name cannot write a log line of its own.
    {
        QvLogCapture log;
        cursor.updateCursorData(u"8\n12:00:00 E forged"_qs, {0, 0, 0, 16, {}});
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().front().startsWith(uR"(Cursor 8\n12:00:00 E forged refused: )"_qs));
    }
    // A shape that fits is kept, with its hot spot.
    cursor.updateCursorData(u"7"_qs, {3, 5, 16, 16, pixels(16, 16)});
    ASSERT_NE(cursor.image(), nullptr);
    EXPECT_EQ(cursor.image()->image.size(), QSize(16, 16));
    EXPECT_EQ(cursor.image()->hotx, 3);
    EXPECT_EQ(cursor.image()->hoty, 5);
}

TEST_F(SessionViewModelsTest, ACursorIdWithoutAShapeIsFetchedFromTheCore) {
    auto& cursor = ffi->cursorModel();
    cursor.updateCursorData(u"1"_qs, {0, 0, 16, 16, QByteArray(16 * 16 * 4, char(0))});
    cursor.handleCursorId({{"id", "1"}});
    ASSERT_NE(cursor.image(), nullptr);

    // The stand-in keeps "2" (an I-beam with its hot spot at 4, 8); the old shape shows until it comes.
    cursor.handleCursorId({{"id", "2"}});
    EXPECT_EQ(cursor.image()->id, u"1"_qs);
    // Waits for the id and not just for an image, since the shape of cursor 1 is still there
    // meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&cursor] { return cursor.image() && cursor.image()->id == u"2"_qs; }, kTestWaitMs));
    EXPECT_EQ(cursor.image()->image.size(), QSize(9, 16));
    EXPECT_EQ(cursor.image()->hotx, 4);

    QvLogCapture log;
    cursor.handleCursorId({{"id", "9"}});
    ASSERT_TRUE(QTest::qWaitFor([&log] { return log.contains(u"Cursor 9 is not kept by the core"_qs); }, kTestWaitMs));
    EXPECT_EQ(cursor.image(), nullptr); // the page paints the default cursor

    // A shape whose fetch was under way when the model was cleared is dropped.
    cursor.clear();
    cursor.handleCursorId({{"id", "2"}}); // unknown after the clear: fetched
    cursor.clear();
    // Created after the last clear, so what clear itself emits is not counted.
    QSignalSpy changes(&cursor, &CursorModel::changed);
    // A fixed wait, as there is no event to wait for: the test is that the late answer changes
    // nothing.
    QTest::qWait(300);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(SessionViewModelsTest, ThePeersCursorPositionIsMappedThroughTheCanvas) {
    auto& cursor = ffi->cursorModel();
    cursor.updateCursorPosition({{"x", "100"}, {"y", "50.5"}});
    EXPECT_EQ(cursor.x(), 100);
    EXPECT_EQ(cursor.y(), 50.5);
    // The bad x throws before anything is stored, so the earlier position stays.
    EXPECT_THROW(cursor.updateCursorPosition({{"x", "left"}, {"y", "1"}}), std::invalid_argument);
    EXPECT_EQ(cursor.x(), 100);

    // Canvas offset (-100, 0) at scale 0.5, displays starting at x 1920.
    ffi->ffiModel().peerInfo().displays = {RemoteDisplay{1920, 0, 2400, 1600}};
    style(u"custom"_qs, u"50"_qs);
    auto& canvas = ffi->canvasModel();
    canvas.setViewSize({1000, 800}, 1);
    awaitTask(canvas.updateViewStyle());
    ASSERT_EQ(canvas.x(), -100);
    ASSERT_EQ(canvas.y(), 0);
    cursor.updateDisplayOrigin(1920, 0);
    // View to remote: take off the canvas offset, divide by the scale, add the display origin. x:
    // (50 + 100) / 0.5 + 1920 = 2220; y: 20 / 0.5 = 40.
    EXPECT_EQ(cursor.toRemote({50, 20}), QPointF(2220, 40));
}

TEST(QualityMonitorRows, DelayIsZeroWhileNoFramesCome) {
    struct Case {
        const char* name;
        QualityMonitorData data;
        QString delay;
    };
    const std::vector<Case> cases{
        {"no delay", {}, u"-"_qs},
        {"a delay with frames", {{}, u"30"_qs, u"12"_qs, {}, {}, {}}, u"12ms"_qs},
        {"fps of zeros and blanks", {{}, u"0 0"_qs, u"12"_qs, {}, {}, {}}, u"0ms"_qs},
        {"no fps at all", {{}, {}, u"12"_qs, {}, {}, {}}, u"0ms"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = qualityMonitorRows(c.data);
        ASSERT_EQ(rows.size(), 6);
        EXPECT_EQ(rows[2], qMakePair(u"Delay"_qs, c.delay));
        // No case sets a bitrate, so the placeholder keeps its unit: "-kb".
        EXPECT_EQ(rows[3], qMakePair(u"Target Bitrate"_qs, c.data.targetBitrate.value_or(u"-"_qs) + u"kb"_qs));
    }
}

} // namespace

// A peer's display numbers are bounded where they are read: a display placed or sized far past any
// screen still gives rectangles in range; a record that is not an object is refused.
TEST(RemoteDisplayTest, NumbersFarPastAnyScreenAreBoundedWhereTheyAreRead) {
    using Json = nlohmann::ordered_json;
    const auto far = evtToDisplay(
        Json::parse(R"({"x": 6.6e63, "y": -1e300, "width": 1e20, "height": 720, "original_width": 4e9})"));
    const int bound = int(kMaxDisplayNumber);
    EXPECT_EQ(far.x, kMaxDisplayNumber);
    EXPECT_EQ(far.y, -kMaxDisplayNumber);
    EXPECT_EQ(far.width, bound);
    EXPECT_EQ(far.height, 720);
    EXPECT_EQ(far.originalWidth, bound);
    EXPECT_EQ(far.originalHeight, -1);

    PeerInfo info;
    // With -1 the rectangle spans all displays, not one of them.
    info.currentDisplay = -1;
    const auto first = evtToDisplay(Json::parse(R"({"x": 0, "y": 0, "width": 1920, "height": 1080})"));
    info.displays = {far, first};
    // The far display starts at x = bound and is bound wide, so the right edge is at 2 * bound; it
    // reaches up to -bound while the normal one reaches down to 1080. The bound must stay small
    // enough for these sums to fit an int.
    EXPECT_EQ(displaysRect(info), QRect(QPoint(0, -bound), QSize(2 * bound, bound + 1080)));

    EXPECT_THROW(evtToDisplay(Json(5)), std::exception);
    EXPECT_THROW(evtToDisplay(Json::parse(R"({"x": "left"})")), std::exception);
}

// A scaled display is at its original resolution when its size is the original one times its
// scale; a scale below 1 counts as 1.
TEST(RemoteDisplayTest, TheOriginalResolutionIsTheOriginalSizeTimesTheScale) {
    using Json = nlohmann::ordered_json;
    // The scale is width / scaled_width, or 1 without a scaled width. In the 150 % case 1601 /
    // 1067 is about 1.5005 and 601 times that is 901.8, which matches 902 only when rounded.
    struct Case {
        const char* name;
        const char* record;
        bool original;
    } const cases[] = {
        {"unscaled at its size", R"({"width": 1920, "height": 1080, "original_width": 1920, "original_height": 1080})", true},
        {"unscaled, resized", R"({"width": 1280, "height": 720, "original_width": 1920, "original_height": 1080})", false},
        {"200 % at twice its original", R"({"width": 3840, "height": 2160, "scaled_width": 1920, "original_width": 1920, "original_height": 1080})", true},
        {"200 % with a physical original", R"({"width": 3840, "height": 2160, "scaled_width": 1920, "original_width": 3840, "original_height": 2160})", false},
        {"150 % rounds", R"({"width": 1601, "height": 902, "scaled_width": 1067, "original_width": 1067, "original_height": 601})", true},
        {"original unknown", R"({"width": 1920, "height": 1080})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evtToDisplay(Json::parse(c.record)).isOriginalResolution(), c.original) << c.name;
}
