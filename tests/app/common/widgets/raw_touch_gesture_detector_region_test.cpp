// Touch gestures on the offscreen region over a session's models on the stand-in core: real
// touch events, gesture windows crossed on a manual clock, and the mouse messages that reached the core.
#include "common/widgets/raw_touch_gesture_detector_region.h"

#include "engine.h"
#include "manual_gesture_clock.h"
#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "standin_control.h"
#include "standin_window.h"
#include "test_wait.h"
#include "window_context.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Json = StandinControl::Json;

class TouchRegionTest : public ::testing::Test {
protected:
    TouchRegionTest() : context(new WindowContext(&engine)) {
        initStandinCore(context);
        ffi = std::make_unique<FFI>(context);
        auto& info = ffi->ffiModel().peerInfo();
        info.platform = u"Windows"_qs;
        info.version = u"1.4.5"_qs;
        info.displays = {RemoteDisplay{0, 0, 1920, 1080}};
        // The image at scale 1 from the view's top-left corner; the view is smaller than the display.
        ffi->canvasModel().setViewSize(QSizeF(400, 300), 1.0);
        image = new QLabel(u"remote"_qs);
        image->setFixedSize(400, 300);
        region = std::make_unique<RawTouchGestureDetectorRegion>(ffi.get(), image, false, &clock);
        region->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(region.get()));
        standin.clearInputCallOrder();
    }

    // Waits until `message` reached the core.
    bool arrived(const std::string& message) {
        return eventually([this, &message] {
            const auto list = sent();
            return std::find(list.begin(), list.end(), message) != list.end();
        });
    }
    // One sequence per gesture, so that Qt knows which fingers are down.
    QTest::QTouchEventWidgetSequence touch() { return QTest::touchEvent(region.get(), device, false); }
    void tapAt(QPoint point) {
        auto fingers = touch();
        fingers.press(0, point, region.get()).commit();
        clock.advance(50);
        fingers.release(0, point, region.get()).commit();
    }
    // Held until its right click arrived, then lifted.
    void longPressAt(QPoint point) {
        auto fingers = touch();
        fingers.press(0, point, region.get()).commit();
        clock.advance(500);
        EXPECT_TRUE(arrived(R"({"type":"up","buttons":"right"})"));
        fingers.release(0, point, region.get()).commit();
    }

    // The mouse and pointer messages that reached the core, as texts.
    std::vector<std::string> sent() {
        std::vector<std::string> list;
        for (const auto& call : standin.inputCallOrder()) {
            const std::string operation = call["operation"];
            if (operation == "session_send_mouse" || operation == "session_send_pointer")
                list.push_back(call["args"][1].get<std::string>());
        }
        return list;
    }
    // Waits until `count` messages arrived (the handlers await the core), then gives them.
    std::vector<std::string> sent(std::size_t count) {
        eventually([this, count] { return sent().size() >= count; });
        QTest::qWait(0);
        return sent();
    }

    Engine engine{{}};
    WindowContext* context;
    StandinControl standin;
    std::unique_ptr<FFI> ffi;
    ManualGestureClock clock;
    QPointingDevice* device = QTest::createTouchDevice();
    QLabel* image;
    std::unique_ptr<RawTouchGestureDetectorRegion> region;
};

const std::string kMove100 = R"({"x":"100","y":"100"})";
const std::string kLeftDown = R"({"type":"down","buttons":"left"})";
const std::string kLeftUp = R"({"type":"up","buttons":"left"})";

TEST_F(TouchRegionTest, AQuickTapClicksWhereTheFingerLandsOnceNoDoubleTapCanFollow) {
    tapAt({100, 100});
    EXPECT_TRUE(sent().empty()); // the double tap's window is still open
    clock.advance(300);
    EXPECT_EQ(sent(3), (std::vector<std::string>{kMove100, kLeftDown, kLeftUp}));
}

TEST_F(TouchRegionTest, ATapOutsideTheRemoteImageSendsNothing) {
    ffi->ffiModel().peerInfo().displays = {RemoteDisplay{0, 0, 200, 150}};
    tapAt({300, 250});
    clock.advance(300);
    longPressAt({100, 100}); // something that does reach the core, to wait for
    const auto messages = sent(4);
    EXPECT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages.front(), kMove100);
}

TEST_F(TouchRegionTest, ALongPressRightClicksAndItsReleaseLetsTheLeftButtonGo) {
    longPressAt({100, 100});
    EXPECT_EQ(sent(4), (std::vector<std::string>{kMove100, R"({"type":"down","buttons":"right"})",
                                                 R"({"type":"up","buttons":"right"})", kLeftUp}));
}

TEST_F(TouchRegionTest, AOneFingerDragHoldsTheLeftButtonFromWhereItFirstTouched) {
    auto finger = touch();
    finger.press(0, {100, 100}, region.get()).commit();
    finger.move(0, {140, 100}, region.get()).commit(); // beyond the slop: a pan
    ASSERT_TRUE(arrived(R"({"x":"140","y":"100"})"));
    finger.move(0, {160, 110}, region.get()).commit();
    ASSERT_TRUE(arrived(R"({"x":"160","y":"110"})"));
    finger.release(0, {160, 110}, region.get()).commit();
    ASSERT_TRUE(arrived(kLeftUp));
    // Back to the long-press point, press, to the start, the step, release.
    const auto messages = sent();
    const auto at = [&messages](const std::string& message) {
        return std::find(messages.begin(), messages.end(), message) - messages.begin();
    };
    EXPECT_EQ(messages.front(), kMove100);
    EXPECT_LT(at(kLeftDown), at(R"({"x":"140","y":"100"})"));
    EXPECT_LT(at(R"({"x":"140","y":"100"})"), at(R"({"x":"160","y":"110"})"));
    EXPECT_EQ(messages.back(), kLeftUp);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), kLeftDown), 1);
}

TEST_F(TouchRegionTest, APinchSendsScaleStepsThenAZeroStepAndALeftRelease) {
    auto fingers = touch();
    fingers.press(0, {100, 100}, region.get()).press(1, {200, 100}, region.get()).commit();
    fingers.move(0, {80, 100}, region.get()).move(1, {220, 100}, region.get()).commit(); // apart
    fingers.move(0, {60, 100}, region.get()).move(1, {240, 100}, region.get()).commit();
    fingers.release(0, {60, 100}, region.get()).release(1, {240, 100}, region.get()).commit();
    ASSERT_TRUE(arrived(kLeftUp));
    const auto messages = sent();
    ASSERT_GE(messages.size(), 3u);
    const auto first = Json::parse(messages.front());
    EXPECT_EQ(first["k"], "touch");
    EXPECT_EQ(first["v"]["t"], "scale");
    EXPECT_GT(first["v"]["v"].get<int>(), 0); // fingers apart: zoom in
    EXPECT_EQ(Json::parse(messages[messages.size() - 2]), Json::parse(R"({"k":"touch","v":{"t":"scale","v":0}})"));
    EXPECT_EQ(messages.back(), kLeftUp);
}

TEST_F(TouchRegionTest, MouseInputIsLeftToThePointerRegion) {
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(100, 100));
    clock.advance(600);
    QTest::qWait(50);
    EXPECT_TRUE(sent().empty());
}

TEST_F(TouchRegionTest, ARegionGoneWhileItsClickWaitsForTheCoreSendsNoMore) {
    auto finger = touch();
    finger.press(0, {100, 100}, region.get()).commit();
    clock.advance(500); // the right click starts with the cursor move and waits for the core
    region.reset();
    QTest::qWait(200);
    const auto messages = sent();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), kMove100);
    EXPECT_LE(messages.size(), 1u);
}

} // namespace
