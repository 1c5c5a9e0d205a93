/*
 * Pins down how window frames are keyed, saved, shared with peers, shifted for new windows and
 * restored. The tests pass plain values to free functions, so no window or real screen is needed.
 * Saving picks between the live rectangle and the stored frame, while restoring checks size and
 * offset separately and may drop the offset. Limits are tested with values on both sides of the
 * edge.
 */
#include "common/window_frame_rules.h"

#include "qv_log.h"

#include <gtest/gtest.h>

TEST(WindowFrameRules, FrameKeyCarriesTheEdition) {
    struct Case {
        bool incomingOnly;
        bool outgoingOnly;
        WindowType type;
        QString key;
    };
    // With both flags set, incoming wins: the fourth row gives wm_incoming_Terminal. With neither,
    // the key is wm_ plus the type.
    const Case cases[] = {
        {false, false, WindowType::Main, u"wm_Main"_qs},
        {true, false, WindowType::Main, u"wm_incoming_Main"_qs},
        {false, true, WindowType::RemoteDesktop, u"wm_outgoing_RemoteDesktop"_qs},
        {true, true, WindowType::Terminal, u"wm_incoming_Terminal"_qs},
        {false, false, WindowType::ViewCamera, u"wm_ViewCamera"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowFrameKey(windowFramePrefix(c.incomingOnly, c.outgoingOnly), c.type), c.key);
}

TEST(WindowFrameRules, NormalWindowSavesItsLiveFrame) {
    const LastWindowPosition stored{800.0, 600.0, 5.0, 6.0, false, false};
    const auto frame = frameToSave(stored, QRectF(100, 200, 1024, 768), false, false);
    // Stops the test here if nothing was returned, as the next line dereferences the optional.
    ASSERT_TRUE(frame);
    // The rectangle's x and y land in offsetWidth and offsetHeight, so (100, 200) becomes offsets
    // 100 and 200, and nothing of the stored frame remains.
    EXPECT_TRUE(frame->equals(LastWindowPosition{1024.0, 768.0, 100.0, 200.0, false, false}));
}

TEST(WindowFrameRules, MaximisedOrFullScreenWindowKeepsTheNormalFrameBelow) {
    const LastWindowPosition stored{800.0, 600.0, 5.0, 6.0, false, false};
    // Saving this rectangle would lose the size and place the window returns to when it leaves the
    // maximised state.
    const QRectF screenSized(0, 0, 1920, 1080);
    const auto maximised = frameToSave(stored, screenSized, true, false);
    ASSERT_TRUE(maximised);
    // Comparing text also fixes the key order and the number format, such as 800.0 rather than
    // 800.
    EXPECT_EQ(
        maximised->toString(),
        uR"({"width":800.0,"height":600.0,"offsetWidth":5.0,"offsetHeight":6.0,"isMaximized":true,"isFullscreen":false})"_qs);
    const auto fullscreen = frameToSave(stored, screenSized, false, true);
    ASSERT_TRUE(fullscreen);
    EXPECT_TRUE(fullscreen->equals(LastWindowPosition{800.0, 600.0, 5.0, 6.0, false, true}));

    // Halves of a stored frame are not taken: an offset needs both coordinates, a size both sides.
    const LastWindowPosition partial{800.0, std::nullopt, 5.0, 6.0, false, false};
    // Height is missing, so width 800 is dropped too, while the complete offset (5, 6) stays. The
    // live 1920x1080 doesn't fill the gap.
    const auto fromPartial = frameToSave(partial, screenSized, true, false);
    EXPECT_TRUE(fromPartial->equals(LastWindowPosition{std::nullopt, std::nullopt, 5.0, 6.0, true, false}));
    EXPECT_TRUE(frameToSave(std::nullopt, screenSized, true, false)
                    ->equals(LastWindowPosition{std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
                                                false}));
}

TEST(WindowFrameRules, AbsurdPositionsAreNotSaved) {
    struct Case {
        QPointF offset;
        bool saved;
    };
    // The limit of 10000 is inclusive on either axis: -10000 and 10000 are saved, -10001 and 10001
    // are not.
    const Case cases[] = {
        {{-10001, 0}, false}, {{0, 10001}, false}, {{-10000, 10000}, true}, {{-32000, -32000}, false}};
    for (const auto& c : cases) {
        // A new capture per row keeps one row's message from counting for the next.
        QvLogCapture log;
        const auto frame = frameToSave(std::nullopt, QRectF(c.offset, QSizeF(800, 600)), false, false);
        EXPECT_EQ(frame.has_value(), c.saved) << c.offset.x() << "," << c.offset.y();
        EXPECT_EQ(log.contains(u"Invalid position: "_qs), !c.saved);
    }
}

TEST(WindowFrameRules, PeerFramesKeepTheirOwnNormalFrameUnderAMaximisedWindow) {
    const LastWindowPosition normal{1024.0, 768.0, 100.0, 200.0, false, false};
    // A window in its normal state overwrites the peer's stored frame completely.
    EXPECT_TRUE(peerFrameToSave(LastWindowPosition{1.0, 2.0, 3.0, 4.0, false, false}, normal).equals(normal));

    const LastWindowPosition maximised{1024.0, 768.0, 100.0, 200.0, true, false};
    const LastWindowPosition peerOwn{640.0, std::nullopt, 30.0, std::nullopt, false, false};
    // Here the merge goes field by field, unlike the pairs in frameToSave: width 640 and offset 30
    // come from the peer, height 768 and offset 200 from the window, as does the maximised flag.
    EXPECT_TRUE(peerFrameToSave(peerOwn, maximised)
                    .equals(LastWindowPosition{640.0, 768.0, 30.0, 200.0, true, false}));
    EXPECT_TRUE(peerFrameToSave(std::nullopt, maximised).equals(maximised));
}

TEST(WindowFrameRules, NewWindowsMoveBy56PixelsPerWindowAndDisplay) {
    const LastWindowPosition stored{1280.0, 720.0, 100.0, 50.0, false, false};
    // Two windows shift both axes by 2 * 56 = 112, so 100 becomes 212 and 50 becomes 162.
    const auto second = shiftedForNewWindow(stored, 2, std::nullopt);
    EXPECT_EQ(second.offsetWidth, 212.0);
    EXPECT_EQ(second.offsetHeight, 162.0);
    // Display 1 adds one more step: 3 * 56 = 168, giving 268 and 218. The size is untouched.
    const auto display = shiftedForNewWindow(stored, 2, 1);
    EXPECT_EQ(display.offsetWidth, 268.0);
    EXPECT_EQ(display.offsetHeight, 218.0);
    EXPECT_EQ(display.width, 1280.0);

    // A missing offset stays missing; it isn't treated as 0 and shifted.
    const auto unknown = shiftedForNewWindow(LastWindowPosition{}, 3, 1);
    EXPECT_FALSE(unknown.offsetWidth);
    EXPECT_FALSE(unknown.offsetHeight);
}

TEST(WindowFrameRules, RestoredSizeFallsBackToDefaults) {
    struct Case {
        std::optional<double> width;
        std::optional<double> height;
        QSizeF size;
    };
    // Each side is judged alone, so a bad width of 7000 becomes 1280 while height 600 survives.
    // Both 1 and 6480 are accepted, 0.5 and 6480.5 are not.
    const Case cases[] = {
        {0.0, 600.0, {1280, 600}}, {7000.0, 600.0, {1280, 600}}, {800.0, std::nullopt, {800, 720}},
        {6480.0, 1.0, {6480, 1}},  {0.5, 6480.5, {1280, 720}},   {std::nullopt, std::nullopt, {1280, 720}},
    };
    for (const auto& c : cases) {
        const auto restored = restoredWindowFrame(
            LastWindowPosition{c.width, c.height, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
            {});
        EXPECT_EQ(restored.size, c.size) << c.width.value_or(-1) << "x" << c.height.value_or(-1);
        EXPECT_FALSE(restored.offset);
    }
}

TEST(WindowFrameRules, OffsetIsKeptOnlyOnAVisibleScreen) {
    // The screens sit side by side, the second spanning x from 1920 to 4480, so x = 5000 lies
    // beyond both.
    const QList<QRectF> screens = {QRectF(0, 0, 1920, 1040), QRectF(1920, 0, 2560, 1400)};
    struct Case {
        const char* name;
        QPointF offset;
        QList<QRectF> screens;
        bool kept;
    };
    // The window is 800 wide, so at x = -791 its right edge reaches 9 and the offset is dropped,
    // while -790 leaves 10 visible pixels and is kept. At the bottom, 1040 - 1030 = 10 also
    // passes. An empty screen list falls back to fixed bounds, where 3830 passes, 3831 fails and y
    // = -1 is already too high.
    const Case cases[] = {
        {"on the first screen", {100, 100}, screens, true},
        {"on the second screen", {3000, 500}, screens, true},
        {"off every screen", {-5000, 3000}, screens, false},
        {"on a screen no longer connected", {5000, 0}, screens, false},
        {"9 px inside", {-791, 100}, screens, false},
        {"10 px inside", {-790, 100}, screens, true},
        {"10 px above the bottom", {100, 1030}, {QRectF(0, 0, 1920, 1040)}, true},
        {"no screens, inside", {3830, 3830}, {}, true},
        {"no screens, right of the desktop", {3831, 0}, {}, false},
        {"no screens, above", {0, -1}, {}, false},
        {"no screens, left", {-791, 0}, {}, false},
    };
    for (const auto& c : cases) {
        const auto restored = restoredWindowFrame(
            LastWindowPosition{800.0, 600.0, c.offset.x(), c.offset.y(), true, false}, c.screens);
        EXPECT_EQ(restored.offset.has_value(), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(*restored.offset, c.offset) << c.name;
        }
        // Losing the offset must not lose the window state, so these checks run for dropped rows
        // too.
        EXPECT_TRUE(restored.isMaximized);
        EXPECT_FALSE(restored.isFullscreen);
    }
}
