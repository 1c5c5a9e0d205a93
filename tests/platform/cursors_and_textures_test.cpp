/*
 * Checks cursor registration, textures filled through a registry, and the conversion of pixel rows
 * to opaque 32-bit words. A texture is created and looked up by its ID; frames enter it either
 * through `setPixels` or through a C sink, whose address the registry hands out as a number and
 * whose functions take `sink->context` first. The sink's calls return nothing, so those tests read
 * the frame count, the image and the changed region instead. Widgets, pixmaps and the waits for
 * signals need a running Qt application.
 */
#include "custom_cursors.h"
#include "engine.h"
#include "quorvane_wire.h"
#include "rgb32_pixels.h"
#include "texture_registry.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>
#include <vector>

TEST(CustomCursors, RegistersValidImagesOnly) {
    CustomCursors cursors;
    // 32 bytes: 4 by 2 pixels of 4 bytes each, all transparent until the first pixel is made
    // opaque blue.
    QByteArray pixels(4 * 2 * 4, '\0');
    pixels[0] = char(0xff); // blue
    pixels[3] = char(0xff); // alpha
    struct Case {
        const char* name;
        int width, height;
        QPoint hotSpot;
        qsizetype bytes;
        bool ok;
    };
    // Each refused case has one thing wrong. 31 bytes is one short of 32, and hot spot x 4 is one
    // past the last column, 3. Zero and negative sizes agree with their byte counts (-4 * -2 * 4 =
    // 32), so comparing the product with the buffer would not catch them.
    for (const auto& c :
         {Case{"fits", 4, 2, {1, 1}, 32, true}, Case{"short buffer", 4, 2, {0, 0}, 31, false},
          Case{"zero size", 0, 2, {0, 0}, 0, false}, Case{"hot spot outside", 4, 2, {4, 0}, 32, false},
          Case{"negative", -4, -2, {0, 0}, 32, false}}) {
        const auto name = QString::fromLatin1(c.name);
        EXPECT_EQ(cursors.registerCursor(name, pixels.left(c.bytes), c.width, c.height, c.hotSpot), c.ok)
            << c.name;
        EXPECT_EQ(cursors.contains(name), c.ok) << c.name;
    }
    const auto cursor = cursors.cursor(u"fits"_qs);
    ASSERT_TRUE(cursor.has_value());
    EXPECT_EQ(cursor->hotSpot(), QPoint(1, 1));
    EXPECT_EQ(cursor->pixmap().toImage().pixelColor(0, 0), QColor(0, 0, 255, 255));

    QWidget target;
    EXPECT_TRUE(cursors.setCursor(&target, u"fits"_qs));
    cursors.deleteCursor(u"fits"_qs);
    EXPECT_FALSE(cursors.setCursor(&target, u"fits"_qs));
    CustomCursors::setSystemCursor(&target, Qt::IBeamCursor);
    EXPECT_EQ(target.cursor().shape(), Qt::IBeamCursor);
}

TEST(TextureRegistry, AProducerThreadFillsATextureAndTheGuiHearsOfIt) {
    TextureRegistry registry;
    const auto id = registry.createTexture();
    auto texture = registry.texture(id);
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->image().isNull());
    QList<std::int64_t> frames;
    // With the registry as context object the lambda runs in the registry's thread, even for
    // signals raised by the producer. So `frames` is touched by one thread only and needs no lock.
    QObject::connect(&registry, &TextureRegistry::frameAvailable, &registry, [&frames](std::int64_t frame) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        frames.append(frame);
    });

    std::thread producer([texture, &registry, id] {
        std::vector<uchar> rgba(8 * 2 * 4 + 8, 0); // rows of 36 bytes: 32 of pixels and 4 of padding
        for (int i = 0; i < 100; ++i) {
            rgba[0] = uchar(i);
            texture->setPixels(rgba.data(), qsizetype(rgba.size()), 8, 2, 36);
            registry.markFrameAvailable(id);
        }
    });
    producer.join();
    // After the join all frames are written, but their signals may still be queued; the wait runs
    // the event loop to deliver them. Exactly 100 means that no two announcements were merged.
    EXPECT_TRUE(QTest::qWaitFor([&frames] { return frames.size() == 100; }, 10000));
    EXPECT_EQ(texture->frameCount(), 100u);
    EXPECT_EQ(texture->size(), QSize(8, 2));
    EXPECT_EQ(qRed(texture->image().pixel(0, 0)), 99);

    const uchar tooShort[10] = {};
    // Two rows of 32 bytes need 64, and only 10 are there. In the next call the 8 bytes of the
    // single row would fit, so the stride of 4 alone must cause the refusal.
    EXPECT_FALSE(texture->setPixels(tooShort, sizeof tooShort, 8, 2, 32));
    EXPECT_FALSE(texture->setPixels(tooShort, sizeof tooShort, 2, 1, 4)); // stride below the row
    registry.closeTexture(id);
    EXPECT_EQ(registry.texture(id), nullptr);
    registry.markFrameAvailable(id);
    // Gives a wrongly queued announcement time to arrive before the count is checked.
    QTest::qWait(20);
    EXPECT_EQ(frames.size(), 100); // closed textures are not announced
}

TEST(TextureRegistry, TheCoresSinkRefusesSizesOutOfRange) {
    TextureRegistry registry;
    const auto id = registry.createTexture();
    auto* sink = reinterpret_cast<QvPixelBufferSink*>(registry.nativePointer(id));
    ASSERT_TRUE(sink);
    struct Case {
        const char* name;
        std::int32_t width, height, stride;
    };
    // Several sizes look harmless once 32-bit arithmetic wraps: (1 << 30) * 4 becomes 0 and
    // matches stride 0, and (1 << 29) * 4 turns negative, below stride 4. The width of 20000 has a
    // matching stride, so only a limit on the size itself refuses it.
    const Case cases[] = {
        {"row of 4 GiB, stride 0", 1 << 30, 1, 0},
        {"row overflowing int", 1 << 29, 2, 4},
        {"rows of 4 GiB in all", 1, 1 << 30, 4},
        {"wider than any display", 20000, 1, 80000},
        {"negative stride", 8, 2, -32},
        {"negative width", -8, 2, 32},
        {"stride beyond any row", 1, 2, std::numeric_limits<std::int32_t>::max()},
    };
    const std::vector<uint8_t> rgba(64, 0x7f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sink is told no buffer length, so it must refuse from the three numbers alone,
        // before reading any pixel.
        sink->write(sink->context, rgba.data(), c.width, c.height, c.stride);
        EXPECT_EQ(registry.texture(id)->frameCount(), 0u);
    }
    // The refusals leave the sink usable: a valid frame still gets through.
    sink->write(sink->context, rgba.data(), 2, 2, 8);
    EXPECT_EQ(registry.texture(id)->size(), QSize(2, 2));
}

// Every width, so that the rows' vector body and their tail both count, with and without the swap of
// red and blue, between strides wider than the rows, and in place.
// A frame-sized copy (written past the caches, from an aligned word on) as well.
TEST(Rgb32Pixels, RowsBecomeOpaqueRgb32WordsAtEveryWidth) {
    std::vector<std::pair<int, int>> sizes;
    for (int width = 1; width <= 19; ++width)
        sizes.emplace_back(width, 3);
    sizes.emplace_back(1031, 1100);
    for (const bool swap : {true, false}) {
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(testing::Message() << (swap ? "RGBA bytes" : "BGRA bytes") << ", width " << width);
            // Different strides show up any mix-up of the two: at width 5 the source rows are 32
            // bytes apart and the target rows 24.
            const qsizetype fromStride = width * 4 + 12, toStride = width * 4 + 4;
            std::vector<uchar> from(std::size_t(fromStride) * height);
            // 37 is odd, so any 256 bytes in a row all differ and a misplaced byte is noticed. The
            // alpha bytes vary too, so the opaque result cannot come from the input.
            for (std::size_t i = 0; i < from.size(); ++i)
                from[i] = uchar(i * 37 + 11);
            std::vector<uchar> to(std::size_t(toStride) * height, 0xee);
            toOpaqueRgb32(from.data(), fromStride, to.data(), toStride, width, height, swap);
            auto inPlace = from;
            toOpaqueRgb32(inPlace.data(), fromStride, inPlace.data(), fromStride, width, height, swap);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const uchar* in = from.data() + y * fromStride + x * 4;
                    // The first pixel's bytes are 11, 48, 85, 122: with the swap 0xff0b3055 is
                    // expected, without it 0xff55300b. `qRgb` sets alpha to 0xff.
                    const QRgb expected = swap ? qRgb(in[0], in[1], in[2]) : qRgb(in[2], in[1], in[0]);
                    QRgb word, inPlaceWord;
                    std::memcpy(&word, to.data() + y * toStride + x * 4, 4);
                    std::memcpy(&inPlaceWord, inPlace.data() + y * fromStride + x * 4, 4);
                    ASSERT_EQ(word, expected) << "pixel " << x << "," << y;
                    ASSERT_EQ(inPlaceWord, expected) << "pixel " << x << "," << y << " in place";
                }
                // Past the row's end nothing is written.
                for (qsizetype pad = width * 4; pad < toStride; ++pad)
                    ASSERT_EQ(to[std::size_t(y * toStride + pad)], 0xee);
            }
        }
    }
}

// Told what changed, the core's sink copies only that over the frame the texture holds and reports
// it to the view; a first frame, a new size or a flood of rectangles copy the whole frame.
TEST(TextureRegistry, TheCoresSinkCopiesOnlyWhatChanged) {
    TextureRegistry registry;
    const auto id = registry.createTexture();
    auto* sink = reinterpret_cast<QvPixelBufferSink*>(registry.nativePointer(id));
    ASSERT_TRUE(sink && sink->write_changed);
    auto texture = registry.texture(id);
    // One red value fills the whole frame, so a pixel copied from outside the given rectangles
    // gives itself away.
    const auto frame = [](int width, int height, uchar red) {
        std::vector<uchar> rgba(std::size_t(width) * std::size_t(height) * 4, 0);
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            rgba[i] = red;
        return rgba;
    };
    const QvRect one{2, 1, 3, 2};
    auto rgba = frame(8, 4, 10);
    // The texture holds nothing to patch yet, so the rectangle is ignored; pixel (7, 3) lies
    // outside it and must be filled all the same.
    sink->write_changed(sink->context, rgba.data(), 8, 4, 32, &one, 1); // the first frame: all of it
    EXPECT_EQ(texture->takeChanged(), QRegion(0, 0, 8, 4));
    EXPECT_EQ(qRed(texture->image().pixel(7, 3)), 10);

    rgba = frame(8, 4, 20);
    const QvRect two[] = {one, {6, 3, 2, 1}};
    sink->write_changed(sink->context, rgba.data(), 8, 4, 32, two, 2);
    // No rectangles means nothing changed: the frame is counted but copies nothing, and the region
    // still waiting from the call before is kept.
    sink->write_changed(sink->context, rgba.data(), 8, 4, 32, two, 0);
    const QImage shown = texture->image();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool changed = QRect(2, 1, 3, 2).contains(x, y) || QRect(6, 3, 2, 1).contains(x, y);
            EXPECT_EQ(qRed(shown.pixel(x, y)), changed ? 20 : 10) << x << "," << y;
        }
    EXPECT_EQ(texture->takeChanged(), QRegion(2, 1, 3, 2) + QRegion(6, 3, 2, 1));
    // Taking the region also clears it, so a second call without a new frame finds nothing.
    EXPECT_TRUE(texture->takeChanged().isEmpty());
    EXPECT_EQ(texture->frameCount(), 3u);

    // Rectangles that do not lie inside the frame: the frame is taken whole.
    const QvRect outside[] = {{6, 3, 5, 5}, {-1, 0, 2, 2}, {0, 0, -3, 1}, {std::numeric_limits<std::int32_t>::max(), 0, 2, 1}};
    uchar red = 30;
    // They run past the right and bottom edges, start left of the frame, have a negative width, or
    // overflow when x and width are added. Checking opposite corners tells a whole copy from a
    // clipped one: the first rectangle cut to the frame would miss (0, 0), the second (7, 3).
    for (const QvRect& rect : outside) {
        rgba = frame(8, 4, ++red);
        sink->write_changed(sink->context, rgba.data(), 8, 4, 32, &rect, 1);
        EXPECT_EQ(texture->takeChanged(), QRegion(0, 0, 8, 4));
        EXPECT_EQ(qRed(texture->image().pixel(0, 0)), red);
        EXPECT_EQ(qRed(texture->image().pixel(7, 3)), red);
    }

    rgba = frame(4, 4, 90);
    sink->write_changed(sink->context, rgba.data(), 4, 4, 16, &one, 1); // a new size
    EXPECT_EQ(texture->takeChanged(), QRegion(0, 0, 4, 4));
    EXPECT_EQ(qRed(texture->image().pixel(0, 0)), 90);

    rgba = frame(4, 4, 40);
    // All 100000 rectangles cover only pixel (0, 0), so the new red at (3, 3) proves that the
    // whole frame was copied.
    const std::vector<QvRect> flood(100000, QvRect{0, 0, 1, 1});
    sink->write_changed(sink->context, rgba.data(), 4, 4, 16, flood.data(), std::int32_t(flood.size()));
    EXPECT_EQ(texture->takeChanged(), QRegion(0, 0, 4, 4));
    EXPECT_EQ(qRed(texture->image().pixel(3, 3)), 40);
}
