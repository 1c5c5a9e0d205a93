// The peer's cursor shapes as local cursors: sizes within limits, one key per shape and size and
// session, and every key deleted when the session closes. The stand-in core stands behind the model.
#include "await_task.h"
#include "engine.h"
#include "desktop/pages/image_paint.h"
#include "generated_bridge.h"
#include "models/cursor_model.h"
#include "models/model.h"
#include "native/custom_cursor.h"
#include "qv_log.h"
#include "standin_window.h"
#include "test_wait.h"
#include "window_context.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The three colour values differ, so a swapped channel shows up in the pixel bytes.
QImage shapeOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(QColor(10, 20, 30, 255));
    return image;
}

// Four bytes per pixel; the width is widened first so that the product is computed as qsizetype
// and not as int.
CursorShape streamShape(int width, int height, int hotx = 0, int hoty = 0) {
    return {hotx, hoty, width, height, QByteArray(qsizetype(width) * height * 4, char(0x40))};
}

TEST(CursorData, ScalesWithinTheRasterLimitsAndNamesEachSize) {
    struct Case {
        const char* name;
        int width;
        int height;
        double scale;
        QSize size;
        QPointF hotSpot; // of a shape whose hot spot is (10, 4) at scale 1
        QString keyBody;
    };
    // The long numbers in the keys are the sides times 10,000,000: 32 * 1.5 = 48 gives 480000000.
    // With a side of 512 this is 5120000000, more than 32 bits can hold. At scale 0.1 a side of
    // 3.2 is raised to 12, an effective scale of 0.375, and the hot spot follows: 10 * 0.375 =
    // 3.75. The wide shape is cut by its longer side, 512 / 600, which takes 300 down to 256.
    const std::vector<Case> cases{
        {"1.5: one and a half times", 32, 32, 1.5, {48, 48}, {15, 6}, u"abc_7_480000000_480000000_48_48"_qs},
        {"0.1 is raised to 12 pixels", 32, 32, 0.1, {12, 12}, {3.75, 1.5}, u"abc_7_120000000_120000000_12_12"_qs},
        {"1: not resized", 32, 32, 1, {32, 32}, {10, 4}, u"abc_7_320000000_320000000_32_32"_qs},
        {"too large at 1: limited to 512", 600, 300, 1, {512, 256}, {10 * 512 / 600.0, 4 * 256 / 300.0},
         u"abc_7_5120000000_2560000000_512_256"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = CursorData::fromRgba(u"abc"_qs, u"7"_qs, shapeOf(c.width, c.height), 10, 4);
        // updateGetKey() resizes the shape as it builds the key, so size, pixels and hot spot are
        // read after it.
        EXPECT_EQ(data.updateGetKey(c.scale), c.keyBody);
        EXPECT_EQ(QSize(data.width, data.height), c.size);
        ASSERT_TRUE(data.hasPixels());
        EXPECT_EQ(data.data->size(), qsizetype(c.size.width()) * c.size.height() * 4);
        EXPECT_DOUBLE_EQ(data.hotx, c.hotSpot.x());
        EXPECT_DOUBLE_EQ(data.hoty, c.hotSpot.y());
        // The pixels are blue, green, red, alpha.
        EXPECT_EQ(QByteArray(data.data->constData(), 4), QByteArray("\x1e\x14\x0a\xff", 4));
    }
}

TEST(CursorData, ARunOfRejectedScalesIsLoggedOnceAndKeepsThePreviousScale) {
    auto data = CursorData::fromRgba(u"abc"_qs, u"7"_qs, shapeOf(32, 32), 0, 0);
    // Gives the rejected scales something to fall back to: 32 * 2 = 64, the size in the keys
    // expected below.
    data.updateGetKey(2);
    {
        QvLogCapture log;
        for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
            SCOPED_TRACE(bad);
            EXPECT_EQ(data.updateGetKey(bad), u"abc_7_640000000_640000000_64_64"_qs);
        }
        // Four scales are rejected in a row, and the one line names the first of them.
        EXPECT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.contains(u"Cursor 7: rejected scale 0 for 32x32; using 2 (maximum raster side 512)."_qs));
    }
    // An accepted scale ends the run: the next rejection is logged again.
    data.updateGetKey(1);
    QvLogCapture log;
    data.updateGetKey(0);
    EXPECT_TRUE(log.contains(u"rejected scale 0"_qs));

    // A scale that is valid in itself but makes the raster too large counts as rejected too, and
    // the log names the reduced scale used instead, 512 / 600. The second call repeats the same
    // case and adds no line.
    auto large = CursorData::fromRgba(u"abc"_qs, u"8"_qs, shapeOf(600, 300), 0, 0);
    QvLogCapture largeLog;
    large.updateGetKey(1);
    large.updateGetKey(1);
    EXPECT_EQ(largeLog.lines().size(), 1);
    EXPECT_TRUE(largeLog.contains(u"Cursor 8: rejected scale 1 for 600x300; using 0.853333 (maximum raster side 512)."_qs));
}

// One session on a window context, opened before each test and closed after it. ffi is the last
// member, so it is destroyed before the engine it depends on.
class NativeCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = new WindowContext(&engine);
        // The core has to stand behind the context before FFI is created, because the session is
        // then added through that context's bridge.
        initStandinCore(context, u"remote"_qs);
        ffi = std::make_unique<FFI>(context);
        bind().sessionAddSync(ffi->sessionId(), u"100000001"_qs, false, false, false, false, false, {}, false,
                              {}, false, {});
    }
    // Closes the session while ffi still exists to give its id.
    void TearDown() override { awaitTask(bind().sessionClose(ffi->sessionId())); }

    QuorvaneImpl& bind() { return context->platformFFI().bind(); }
    CustomCursors& plugin() { return context->customCursors(); }

    Engine engine{{}};
    WindowContext* context;
    std::unique_ptr<FFI> ffi;
};

TEST_F(NativeCursorTest, ShapesAreRegisteredOncePerSizeUnderTheSessionsPrefix) {
    auto& cursor = ffi->cursorModel();
    cursor.setPeerId(u"abc"_qs);
    // The shape is stored first and then chosen by its id. Since it is already known, curData() is
    // set at once, without the wait that a shape fetched from the core needs.
    cursor.updateCursorData(u"7"_qs, streamShape(32, 32, 3, 5));
    cursor.handleCursorId({{"id", "7"}});
    ASSERT_NE(cursor.curData(), nullptr);

    // The model's instance number leads each key, which keeps equal shapes of two sessions apart.
    const QString prefix = QString::number(cursor.instanceId()) + u"_"_qs;
    QvLogCapture log;
    const auto first = buildCursorOfCache(cursor, cursor.curData(), 1.5);
    EXPECT_EQ(first.key, prefix + u"abc_7_480000000_480000000_48_48"_qs);
    ASSERT_TRUE(first.cursor);
    // 3 * 1.5 = 4.5 and 5 * 1.5 = 7.5. A native cursor takes whole pixels and the fractions are
    // cut off, while the log line keeps them.
    EXPECT_EQ(first.cursor->hotSpot(), QPoint(4, 7));
    EXPECT_TRUE(log.contains(u"Register custom cursor with key "_qs + first.key + u" (4.5,7.5)"_qs));
    EXPECT_TRUE(plugin().contains(first.key));

    // The same size again registers nothing; another size gets a key of its own beside it.
    buildCursorOfCache(cursor, cursor.curData(), 1.5);
    EXPECT_EQ(log.lines().filter(u"Register custom cursor"_qs).size(), 1);
    const auto second = buildCursorOfCache(cursor, cursor.curData(), 1);
    EXPECT_NE(second.key, first.key);
    EXPECT_TRUE(plugin().contains(first.key) && plugin().contains(second.key));

    // The built-in cursors: the default one has no peer; the forbidden one is not remembered as shown.
    auto* predefined = PredefinedCursors::of(context);
    const auto fallback = buildCursorOfCache(cursor, &predefined->defaultCursor(), 1);
    // Two underscores meet here because the peer's part of the key is empty.
    EXPECT_TRUE(fallback.key.startsWith(prefix + u"_-1_"_qs)) << fallback.key.toStdString();
    buildCursorOfCache(cursor, &predefined->forbiddenCursor(), 1);
    // The forbidden cursor was registered just now, yet the default one still counts as last
    // shown. It is therefore what the next call returns when it has no data.
    EXPECT_EQ(cursor.lastShownKey(), fallback.key);
    // Without data the last shown cursor stays.
    EXPECT_EQ(buildCursorOfCache(cursor, nullptr, 1).key, fallback.key);
    // The built-in shapes keep their pixels: another size can always be made.
    EXPECT_TRUE(predefined->forbiddenCursor().hasPixels());
    EXPECT_TRUE(buildCursorOfCache(cursor, &predefined->forbiddenCursor(), 2).cursor);

    // Another session of the window never shares a name.
    FFI other(context);
    EXPECT_NE(other.cursorModel().instanceId(), cursor.instanceId());
    // Same shape and same scale as the fallback above, so the session's prefix is what makes the
    // keys differ.
    const auto theirs = buildCursorOfCache(other.cursorModel(), &predefined->defaultCursor(), 1);
    EXPECT_NE(theirs.key, fallback.key);

    // Closing the session deletes every key it registered, and only those.
    const auto keys = cursor.cacheKeys();
    ASSERT_EQ(keys.size(), 5u);
    QvLogCapture clearLog;
    cursor.clear();
    for (const auto& key : keys) {
        EXPECT_FALSE(plugin().contains(key)) << key.toStdString();
        EXPECT_TRUE(clearLog.contains(u"deleting cursor with key "_qs + key));
    }
    EXPECT_TRUE(cursor.cacheKeys().empty());
    EXPECT_FALSE(cursor.lastShownKey());
    // The other session's cursor outlives this one's clear().
    EXPECT_TRUE(plugin().contains(theirs.key));
}

TEST_F(NativeCursorTest, AReleasedShapeShowsTheLastCursorUntilItIsFetchedAgain) {
    auto& cursor = ffi->cursorModel();
    // The stand-in keeps shape "2" (9 x 16).
    cursor.handleCursorId({{"id", "2"}});
    // The shape is not known locally and comes from the core later, so the event loop must run
    // until it is there.
    ASSERT_TRUE(QTest::qWaitFor([&cursor] { return cursor.curData() && cursor.curData()->id == u"2"_qs; },
                                kTestWaitMs));
    // Registers the 9 x 16 size. Once a native cursor holds the shape, the model may let its
    // pixels go.
    const auto shapeTwo = buildCursorOfCache(cursor, cursor.curData(), 1);
    ASSERT_TRUE(shapeTwo.cursor);

    // Switched away while registered, its pixels go: the native cursor holds the shape.
    cursor.updateCursorData(u"1"_qs, streamShape(16, 16));
    cursor.handleCursorId({{"id", "1"}});
    buildCursorOfCache(cursor, cursor.curData(), 1);
    cursor.handleCursorId({{"id", "2"}});
    ASSERT_NE(cursor.curData(), nullptr);
    // The shape is current again but has no pixels; what is left still suffices to build its key.
    EXPECT_FALSE(cursor.curData()->hasPixels());
    // The registered size needs no pixels.
    EXPECT_EQ(buildCursorOfCache(cursor, cursor.curData(), 1).key, shapeTwo.key);

    // A new size needs them: the last cursor shows while the shape comes from the core again.
    const auto waiting = buildCursorOfCache(cursor, cursor.curData(), 2);
    EXPECT_EQ(waiting.key, shapeTwo.key);
    ASSERT_TRUE(QTest::qWaitFor([&cursor] { return cursor.curData() && cursor.curData()->hasPixels(); },
                                kTestWaitMs));
    // Called again now that the pixels are back: 9 * 2 = 18 and 16 * 2 = 32.
    const auto larger = buildCursorOfCache(cursor, cursor.curData(), 2);
    EXPECT_TRUE(larger.key.endsWith(u"_18_32"_qs)) << larger.key.toStdString();
    ASSERT_TRUE(larger.cursor);
    EXPECT_EQ(larger.cursor->pixmap().size(), QSize(18, 32));
}

TEST(DesktopCursorScale, FollowsZoomPlatformAndDisplayScale) {
    struct Case {
        const char* name;
        CursorScaleInputs in;
        double scale;
    };
    // The canvas scale is 0.5 and the pixel ratio 2 in these cases, so zooming on Windows gives
    // 0.5 * 2 = 1. An empty first scale means that no display is shown, and the result is then 1
    // whatever the other inputs say.
    auto in = [](bool zoom, const char* platform, const char* style, int display, std::optional<double> first) {
        CursorScaleInputs inputs;
        inputs.zoomCursor = zoom;
        inputs.platform = QString::fromLatin1(platform);
        inputs.viewStyle = QString::fromLatin1(style);
        inputs.canvasScale = 0.5;
        inputs.devicePixelRatio = 2;
        inputs.currentDisplay = display;
        inputs.firstDisplayScale = first;
        return inputs;
    };
    // Display -1 stands for all displays at once. The scale then comes from the display under the
    // pointer, set on the next line, and 1 / 2 gives the expected 0.5.
    auto linuxAll = in(false, "Linux", "adaptive", -1, 2);
    linuxAll.cursorDisplayScale = 2;
    auto linuxAllZoom = linuxAll;
    linuxAllZoom.zoomCursor = true;
    const std::vector<Case> cases{
        {"Mac OS unzoomed, adaptive: the pixel ratio", in(false, "Mac OS", "adaptive", 0, 2), 2},
        {"Mac OS unzoomed, original: its display scale", in(false, "Mac OS", "original", 0, 2), 2},
        {"Windows unzoomed: 1", in(false, "Windows", "adaptive", 0, 1), 1},
        {"Windows zoomed: canvas scale times ratio", in(true, "Windows", "adaptive", 0, 1), 1},
        {"zoom in the original style does not scale", in(true, "Windows", "original", 0, 1), 1},
        {"Linux display of scale 2: halved", in(false, "Linux", "adaptive", 0, 2), 0.5},
        {"Linux display scales below 1 count as 1", in(false, "Linux", "adaptive", 0, 0.5), 1},
        {"Linux, all displays, pointer over scale 2", linuxAll, 0.5},
        {"Linux, all displays, zoomed", linuxAllZoom, 0.5},
        {"no display shown", in(true, "Mac OS", "custom", 0, std::nullopt), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(desktopCursorScale(c.in), c.scale);
    }
}

} // namespace
