/*
 * Checks how screen rectangles are read from JSON, and two geometry rules: which points a
 * rectangle holds, and when a window has to move before it can be full screen on a chosen screen.
 * The parsers read three layouts: edges under screen_rect, position with size for displays, and a
 * nested frame for screens. Broken input should give an empty result or the entries read before
 * it, so those cases also run under a log capture.
 */
#include "common/screen_rect.h"

#include "qv_log.h"

#include <gtest/gtest.h>

TEST(ScreenRect, PointsOnTheEdgesAreInside) {
    const QRectF rect(QPointF(0, 0), QPointF(100, 50));
    struct Case {
        QPointF point;
        bool inside;
    };
    const Case cases[] = {{{0, 0}, true},       {{100, 50}, true},   {{100, 0}, true},    {{50, 25}, true},
                          {{100.5, 10}, false}, {{-0.1, 10}, false}, {{10, 50.01}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(isPointInRect(c.point, rect), c.inside) << c.point.x() << "," << c.point.y();
}

TEST(ScreenRect, ParamScreenRect) {
    using Json = nlohmann::ordered_json;
    EXPECT_FALSE(parseParamScreenRect(Json::parse(R"({"id":"123"})")));
    // The four values are edges, not a size: l 1920 and r 3840.5 make a rectangle 1920.5 wide.
    EXPECT_EQ(parseParamScreenRect(Json::parse(R"({"screen_rect":{"l":1920.0,"t":0,"r":3840.5,"b":1080}})")),
              QRectF(QPointF(1920, 0), QPointF(3840.5, 1080)));

    QvLogCapture log;
    // A number written as text is refused, not converted.
    EXPECT_FALSE(parseParamScreenRect(Json::parse(R"({"screen_rect":{"l":1,"t":2,"r":"3","b":4}})")));
    EXPECT_FALSE(parseParamScreenRect(Json::parse(R"({"screen_rect":null})")));
    EXPECT_FALSE(parseParamScreenRect(Json::parse(R"({"screen_rect":{"l":1,"t":2}})")));
    EXPECT_TRUE(log.contains(u"Failed to parse screen_rect: "_qs));
}

TEST(ScreenRect, DisplayListKeepsWhatWasReadBeforeABrokenEntry) {
    EXPECT_TRUE(parseDisplayList(QString()).isEmpty());
    EXPECT_TRUE(parseDisplayList(u"[]"_qs).isEmpty());
    EXPECT_EQ(
        parseDisplayList(uR"([{"x":0,"y":0,"w":1920,"h":1080},{"x":1920,"y":-200,"w":2560,"h":1440}])"_qs),
        (QList<QRectF>{QRectF(0, 0, 1920, 1080), QRectF(1920, -200, 2560, 1440)}));

    QvLogCapture log;
    // The second entry lacks y, w and h, so only the display before it is returned.
    EXPECT_EQ(parseDisplayList(uR"([{"x":0,"y":0,"w":1920,"h":1080},{"x":1920}])"_qs),
              (QList<QRectF>{QRectF(0, 0, 1920, 1080)}));
    EXPECT_TRUE(parseDisplayList(u"not json"_qs).isEmpty());
    // One line comes from the broken entry and one from the text that is not JSON; the empty
    // inputs above ran before the capture began.
    EXPECT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines().first().startsWith(u"Failed to parse displays: "_qs));
}

TEST(ScreenRect, ScreenListReadsTheFrames) {
    const auto text =
        uR"([{"frame":{"l":0,"t":0,"r":1920,"b":1080},"visibleFrame":{"l":0,"t":0,"r":1920,"b":1040},"scaleFactor":1.0},
                           {"frame":{"l":1920,"t":0,"r":3840,"b":1080},"visibleFrame":{"l":1920,"t":0,"r":3840,"b":1080},"scaleFactor":1.5},
                           {"visibleFrame":{}}])"_qs;
    QvLogCapture log;
    // The full frame counts, not visibleFrame: the first bottom edge is 1080, not 1040. The third
    // entry has no frame and adds only a log line.
    EXPECT_EQ(parseScreenList(text), (QList<QRectF>{QRectF(QPointF(0, 0), QPointF(1920, 1080)),
                                                    QRectF(QPointF(1920, 0), QPointF(3840, 1080))}));
    EXPECT_TRUE(log.contains(u"Failed to parse screenList: "_qs));
}

TEST(ScreenRect, FullScreenPlacementMovesUnlessAlreadyFullScreenOnTheTarget) {
    const QRectF screen(QPointF(1920, 0), QPointF(3840, 1080));
    const QRectF target = fullscreenTargetFrame(screen);
    // The target starts 30 inside the screen's top left corner: 1920 + 30 = 1950 and 0 + 30 = 30.
    EXPECT_EQ(target, QRectF(1950, 30, 600, 400));

    struct Case {
        const char* name;
        QRectF frame;
        bool fullscreen;
        bool moves;
    };
    // The 599 wide row ends at 2519, short of the target's right edge at 2550, so it has to move.
    // A window that is not full screen moves even when its frame equals the whole screen.
    const Case cases[] = {
        {"full screen on the target screen", screen, true, false},
        {"full screen exactly on the target", target, true, false},
        {"full screen on the screen to the left", QRectF(0, 0, 1920, 1080), true, true},
        {"full screen but smaller than the target", QRectF(1920, 0, 599, 1080), true, true},
        {"normal window on the target screen", screen, false, true},
        {"normal window elsewhere", QRectF(100, 100, 800, 600), false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(needsMoveToFullscreenTarget(c.frame, c.fullscreen, target), c.moves) << c.name;
}
