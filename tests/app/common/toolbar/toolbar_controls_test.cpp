// The custom scale, the trackpad speed editor and the keyboard layout chooser.
#include "toolbar_session_fixture.h"

#include "common/widgets/trackpad_speed_widget.h"
#include "desktop/widgets/kb_layout_type_chooser.h"
#include "desktop/widgets/toolbar/screen_adjustor.h"
#include "generated_bridge.h"
#include "models/custom_scale_controls.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <cmath>

namespace {

using namespace std::chrono_literals;

TEST(CustomScaleMapping, PositionsAndPercentagesMapOnTheTwoPieceScale) {
    struct Row {
        double position;
        int percent;
    };
    // The first third of the slider covers 5 to 100 percent, the rest 100 to 1000. Position 15/95
    // gives 5 + 3 * 15/95 * 95 = 50, and 2/3 is halfway through the upper part: 100 + 0.5 * 900 =
    // 550. Positions outside 0 to 1 are clamped.
    for (const auto& row : {Row{0.0, 5}, Row{1.0 / 3.0, 100}, Row{1.0, 1000}, Row{15.0 / 95.0, 50},
                            Row{2.0 / 3.0, 550}, Row{-0.5, 5}, Row{1.5, 1000}}) {
        EXPECT_EQ(CustomScaleControls::mapPosToPercent(row.position), row.percent) << row.position;
        // A clamped position cannot be won back: -0.5 gives 5 percent, which maps to 0.
        if (row.position >= 0 && row.position <= 1) {
            EXPECT_NEAR(CustomScaleControls::mapPercentToPos(row.percent), row.position, 1e-9) << row.percent;
        }
    }
    // 0.338 lies about 0.005 from the 100 percent mark and snaps to it; unsnapped it would read
    // 106. At 0.345 the distance is about 0.012 and the position is kept.
    EXPECT_DOUBLE_EQ(CustomScaleControls::snapNormalizedPos(0.338), 1.0 / 3.0);
    EXPECT_EQ(CustomScaleControls::mapPosToPercent(CustomScaleControls::snapNormalizedPos(0.338)), 100);
    EXPECT_DOUBLE_EQ(CustomScaleControls::snapNormalizedPos(0.345), 0.345);
}

TEST_F(ToolbarSessionTest, TheCustomScaleWritesOnlyTheLastOfQuickMovesAndSwitchesToCustom) {
    auto& session = start(u"100000001"_qs);
    // Starts from another view style so that the switch to custom can be seen, then clears the
    // records so that this call is not counted.
    awaitTask(context->core().sessionSetViewStyle(session.sessionId(), u"original"_qs));
    standin.clearRecordedCalls();
    CustomScaleControls controls(&session, 20ms);
    QList<int> applied;
    QObject::connect(&controls, &CustomScaleControls::applied, &controls, [&applied](int p) { applied << p; });
    // The moves stand for 33.5, 325 and 550 percent before rounding. Each comes within the 20 ms
    // wait, so only the last is written.
    controls.onSliderChanged(0.1);
    controls.onSliderChanged(0.5);
    controls.onSliderChanged(2.0 / 3.0);
    // The value follows the slider at once; only the write waits.
    EXPECT_EQ(controls.scaleValue(), 550);
    ASSERT_TRUE(eventually([&applied] { return !applied.isEmpty(); }));
    EXPECT_EQ(applied, QList<int>{550});
    EXPECT_EQ(standin.callsOf("session_set_frontend_option"),
              Json::array({Json::array({sid(), "custom_scale_percent", "550"})}));
    EXPECT_EQ(standin.callsOf("session_set_view_style"), Json::array({Json::array({sid(), "custom"})}));
}

TEST_F(ToolbarSessionTest, NudgesStopAtTheEndsButStillReport) {
    auto& session = start(u"100000001"_qs);
    CustomScaleControls controls(&session, 20ms);
    QList<int> reported;
    controls.onChanged = [&reported](int p) { reported << p; };
    for (int i = 0; i < 2; ++i) {
        controls.onSliderChanged(1.0);
        controls.nudgeScale(1);
    }
    EXPECT_EQ(controls.scaleValue(), 1000);
    controls.onSliderChanged(0.0);
    controls.nudgeScale(-1);
    EXPECT_EQ(controls.scaleValue(), 5);
    EXPECT_EQ(reported.last(), 5);
    // Four calls end at 1000 but three are reported: the second slider move changes nothing and
    // stays silent, while both nudges report even at the limit.
    EXPECT_EQ(reported.count(1000), 3);
}

TEST_F(ToolbarSessionTest, TheStoredCustomScaleLoadsClamped) {
    auto& session = start(u"100000001"_qs);
    struct Row {
        const char* stored;
        int percent;
    };
    // Text that is no number loads as 100, and a number beyond the range as the nearest limit.
    for (const auto& row : {Row{"abc", 100}, Row{"2000", 1000}, Row{"250", 250}}) {
        awaitTask(context->core().sessionSetFrontendOption(session.sessionId(), u"custom_scale_percent"_qs,
                                                           QString::fromLatin1(row.stored)));
        // New controls for each row, so no value is left over from the row before.
        CustomScaleControls controls(&session);
        awaitTask(controls.load());
        EXPECT_EQ(controls.scaleValue(), row.percent) << row.stored;
        EXPECT_NEAR(controls.sliderPos(), CustomScaleControls::mapPercentToPos(row.percent), 1e-9);
    }
}

TEST_F(ToolbarSessionTest, ClosingTheScaleControlsDropsAPendingWrite) {
    auto& session = start(u"100000001"_qs);
    {
        CustomScaleControls controls(&session, 20ms);
        // Starts the 20 ms wait; the controls are destroyed at the end of this block, before it is
        // over.
        controls.onSliderChanged(0.9);
    }
    QTest::qWait(60); // longer than the wait that was dropped
    EXPECT_EQ(callCount("session_set_frontend_option"), 0u);
}

TEST_F(ToolbarSessionTest, ScaleControlsClosedWhileWritingLetTheWriteFinishQuietly) {
    auto& session = start(u"100000001"_qs);
    // Kept on the heap so that the test can delete the controls in the middle of a write.
    auto controls = new CustomScaleControls(&session, 1ms);
    int reported = 0;
    controls->onChanged = [&reported](int) { ++reported; };
    controls->onSliderChanged(0.9);
    // The first call of the write has been made, so the deletion below falls between its steps.
    ASSERT_TRUE(eventually([this] { return callCount("session_set_frontend_option") == 1; }));
    // The slider move may already have reported, so the count is compared with this moment and not
    // with zero.
    const int before = reported;
    delete controls;
    // The write goes on without its controls (the session itself may read the style too).
    EXPECT_TRUE(eventually([this] { return callCount("session_get_view_style") >= 1; }));
    QTest::qWait(20);
    EXPECT_EQ(reported, before); // nothing reaches the closed controls
}

class TrackpadSpeedTest : public ::testing::Test {
protected:
    // The widget and the test share this value, so the test can read what the widget has set.
    SharedWrapper<int> speed = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{100});
    // The widget's last wait outlives it (and the test): what it reports goes where it stays valid.
    std::shared_ptr<QList<int>> debounced = std::make_shared<QList<int>>();
    QStringList edits;
    QStringList submitted;
};

TEST_F(TrackpadSpeedTest, WithOnlyTheDebouncedCallbackSettledValuesArriveOnce) {
    TrackpadSpeedWidget widget(speed, {.onDebouncer = [list = debounced](int value) { *list << value; }}, 20ms);
    widget.slider()->setValue(30);
    widget.slider()->setValue(45);
    widget.slider()->setValue(50);
    // The slider counts in tens, so 50 means a speed of 500. The shared value changes at once,
    // while the callback waits for the moves to settle.
    EXPECT_EQ(speed->value, 500);
    EXPECT_EQ(widget.field()->text(), u"500"_qs);
    ASSERT_TRUE(eventually([this] { return !debounced->isEmpty(); }));
    EXPECT_EQ(*debounced, QList<int>{500});

    widget.updateTextValue(u"700"_qs); // the slider follows, nothing is reported until Enter
    EXPECT_EQ(widget.slider()->value(), 70);
    // Three times the widget's wait, enough for a wrong report to arrive.
    QTest::qWait(60);
    EXPECT_EQ(debounced->size(), 1);
    widget.submitTextValue(u"700"_qs);
    ASSERT_TRUE(eventually([this] { return debounced->size() == 2; }));
    EXPECT_EQ(debounced->last(), 700);
}

TEST_F(TrackpadSpeedTest, SubmittedValuesAreClampedAndNonNumbersIgnored) {
    TrackpadSpeedWidget widget(speed, {.onDebouncer = [list = debounced](int value) { *list << value; }}, 20ms);
    struct Row {
        const char* text;
        int speed;
    };
    // The rows share one widget and their order matters: "abc" leaves the speed at 1000, the value
    // of the row before.
    for (const auto& row : {Row{"5", 10}, Row{"5000", 1000}, Row{"abc", 1000}}) {
        widget.submitTextValue(QString::fromLatin1(row.text));
        EXPECT_EQ(speed->value, row.speed) << row.text;
        EXPECT_EQ(widget.field()->text(), QString::number(row.speed)) << row.text;
    }
    // The slider stands at 100, for a speed of 1000. Moving it for a half-typed 5 would disturb
    // the typing.
    widget.updateTextValue(u"5"_qs); // out of range while typing: the slider stays
    EXPECT_EQ(widget.slider()->value(), 100);
}

TEST_F(TrackpadSpeedTest, TheDialogsCallbacksGetEditsAndEnterOnly) {
    // These callbacks receive text, so the slider move to 20 arrives as the edit "200". The
    // submitted "120" goes to onSubmitted only and is no edit.
    TrackpadSpeedWidget widget(speed, {.onTextChanged = [this](const QString& text) { edits << text; },
                                       .onSubmitted = [this](const QString& text) { submitted << text; }});
    widget.updateTextValue(u"12"_qs);
    widget.submitTextValue(u"120"_qs);
    widget.slider()->setValue(20);
    EXPECT_EQ(edits, QStringList({u"12"_qs, u"200"_qs}));
    EXPECT_EQ(submitted, QStringList{u"120"_qs});
}

TEST_F(ToolbarSessionTest, TheKeyboardLayoutChooserIsForMacPeersAndStoresTheChoice) {
    // For these peers the empty text means that there is no layout to choose.
    for (const char* peer : {"Windows", "Linux", "Android"})
        EXPECT_EQ(getLocalPlatformForKBLayoutType(QString::fromLatin1(peer)), QString());
    EXPECT_EQ(getLocalPlatformForKBLayoutType(u"Mac OS"_qs), u"Windows"_qs);
    EXPECT_EQ(kbLayoutPicture(u"ISO"_qs), u"assets/kb_layout_iso.svg"_qs);
    EXPECT_EQ(kbLayoutPicture(u"other"_qs), QString());

    auto& current = kbLayoutType(context);
    // Stores the type and reads it back, so the result tells whether the choice really took hold.
    KBLayoutTypeChooser chooser(current, [this](QString type) -> QCoro::Task<bool> {
        // The pointer is copied into the coroutine's own frame, so after the wait it is read
        // without going through the lambda.
        QPointer<WindowContext> window = context;
        co_await window->core().setLocalKbLayoutType(type);
        co_return window->core().getLocalKbLayoutType() == type;
    });
    awaitTask(chooser.choose(u"Not ISO"_qs));
    EXPECT_EQ(current.value(), u"Not ISO"_qs);
    EXPECT_EQ(context->core().getLocalKbLayoutType(), u"Not ISO"_qs);
    // The radio button is found by its object name, which ends in the layout type.
    auto* radio = chooser.findChild<QRadioButton*>(u"kbLayout Not ISO"_qs);
    ASSERT_TRUE(radio);
    EXPECT_TRUE(radio->isChecked());
}

TEST(ScreenAdjustorFrame, HoldsTheDisplayTheTabBarAndTheChromeInsideTheScreen) {
    const ScreenInfo screen{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0};
    // The frame is larger than the view by 10 x 30. An 800 x 600 display therefore needs 810 x 658
    // with the tab bar, and centring on the old frame puts it at 200, 146.
    ScreenAdjustor::FrameInput input{.frame = QRectF(100, 100, 1010, 750),
                                     .view = QSizeF(1000, 720),
                                     .screen = screen,
                                     .display = QSizeF(800, 600)};
    // 10 x 30 of decoration, 28 of tab bar: kept centred on the old frame.
    EXPECT_EQ(ScreenAdjustor::computeFrame(input), QRectF(100 + (1010 - 810) / 2.0, 100 + (750 - 658) / 2.0, 810, 658));

    struct Row {
        const char* name;
        QSizeF display;
        QRectF frame;
        bool fits;
    };
    // The large display would need 1930 x 1138, more than the usable 1920 x 1040. In the last row
    // the view exceeds its window, so the decoration would come out negative. A very small display
    // is refused as well.
    for (const auto& row : {Row{"too small", QSizeF(200, 200), QRectF(100, 100, 1010, 750), false},
                            Row{"too large", QSizeF(1920, 1080), QRectF(100, 100, 1010, 750), false},
                            Row{"view larger than its window", QSizeF(800, 600), QRectF(100, 100, 900, 700), false}}) {
        // Works on a copy, because the checks after the loop go on from the unchanged input.
        auto rowInput = input;
        rowInput.display = row.display;
        rowInput.frame = row.frame;
        EXPECT_EQ(ScreenAdjustor::computeFrame(rowInput).has_value(), row.fits) << row.name;
    }
    // Near the screen's edge the frame moves inside the usable area.
    input.frame = QRectF(1500, 900, 1010, 750);
    // Centring alone would give a right edge of 1600 + 810 = 2410 and a bottom of 946 + 658 =
    // 1604. The frame is moved back to 1920 and 1040 without losing its size.
    const auto moved = ScreenAdjustor::computeFrame(input);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->right(), 1920);
    EXPECT_EQ(moved->bottom(), 1040);
    // Asked for the menu in full screen: 16 x 9 of decoration and 28 of tab bar are assumed.
    input.fullscreen = true;
    input.forMenu = true;
    input.frame = QRectF(0, 0, 1920, 1080);
    // Frame and view are equal in full screen, so no decoration can be measured. With the assumed
    // sizes the result is 800 + 16 = 816 by 600 + 9 + 28 = 637.
    input.view = QSizeF(1920, 1080);
    EXPECT_EQ(ScreenAdjustor::computeFrame(input)->size(), QSizeF(816, 637));
}

} // namespace
