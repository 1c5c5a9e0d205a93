// Frames painted into the view's surface look as Qt's smooth scaling draws them: scaled, 1:1,
// partly outside the surface; drawn by a paint event, they land in place within the repainted region;
// and textures reuse their buffers.
#include "desktop/pages/image_paint.h"
#include "texture_registry.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A picture with gradients and hard edges, as a desktop shows. (Lines one pixel wide come out as
// each filter chooses and are left out.)
QImage desktopLike(QSize size, QImage::Format format) {
    QImage frame(size, format);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int bar = x * 8 / size.width();
            const int red = (x * 255) / size.width();
            const int green = (bar % 2) ? 230 : 20;
            const int blue = (y * 255) / size.height();
            frame.setPixel(x, y, qRgb(red, green, blue));
        }
    return frame;
}

// Qt's own drawing of the same frame into the same surface.
QImage reference(QSize surfaceSize, const QRectF& target, const QImage& frame) {
    QImage surface(surfaceSize, QImage::Format_RGB32);
    surface.fill(Qt::black);
    QPainter painter(&surface);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (std::abs(target.width() - frame.width()) < 0.5)
        painter.drawImage(QPoint(int(std::trunc(target.x())), int(std::trunc(target.y()))), frame);
    else
        painter.drawImage(target, frame);
    return surface;
}

// The share of pixels whose channels differ by more than `tolerance`.
double differing(const QImage& a, const QImage& b, int tolerance) {
    qint64 off = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance)
                ++off;
        }
    return double(off) / double(a.width() * a.height());
}

TEST(FramePaint, LooksAsQtsSmoothScalingDrawsIt) {
    struct Case {
        const char* name;
        QSize frame;
        QSize surface;
        QRectF target;
    };
    const std::vector<Case> cases{
        {"1080p fitted into the default window", {1920, 1080}, {1280, 720}, {0, 0, 1280, 720}},
        {"4K fitted, letterboxed", {3840, 2160}, {1280, 800}, {0, 40, 1280, 720}},
        {"a fractional place and scale", {1600, 900}, {1000, 700}, {12.5, 68.25, 975.3, 548.6}},
        {"enlarged", {800, 600}, {1000, 750}, {0, 0, 1000, 750}},
        {"scaled, partly left of and below the surface", {1920, 1080}, {1000, 600}, {-200, 100, 1440, 810}},
        {"1:1 centred", {800, 600}, {1000, 700}, {100, 50, 800, 600}},
        {"1:1 scrolled, larger than the surface", {1920, 1080}, {1000, 700}, {-300, -120, 1920, 1080}},
    };
    for (const auto& format : {QImage::Format_RGBA8888, QImage::Format_RGBX8888}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const QImage frame = desktopLike(c.frame, format);
            QImage surface(c.surface, QImage::Format_RGB32);
            surface.fill(Qt::black);
            paintFrameInto(surface, c.target, frame);
            const QImage expected = reference(c.surface, c.target, frame);
            // Filters differ by a few levels, and by more only along hard edges and along a border of
            // the picture that falls between two pixels (blended by Qt, rounded here).
            EXPECT_LT(differing(surface, expected, 12), 0.01);
            EXPECT_LT(differing(surface, expected, 64), 0.005);
            // Opaque whatever the frame's alpha bytes say.
            EXPECT_EQ(qAlpha(surface.pixel(surface.width() / 2, surface.height() / 2)), 255);
        }
    }
}

// Four by two blocks of plain colours.
QImage blocks(QSize size, int shift = 0) {
    static constexpr QRgb kColours[8]{0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffff00,
                                      0xff00ffff, 0xffff00ff, 0xffffffff, 0xff404040};
    QImage frame(size, QImage::Format_RGB32);
    QPainter painter(&frame);
    for (int block = 0; block < 8; ++block)
        painter.fillRect(QRectF(size.width() * (block % 4) / 4.0, size.height() * (block / 4) / 2.0,
                                size.width() / 4.0, size.height() / 2.0),
                         QColor::fromRgb(kColours[(block + shift) % 8]));
    return frame;
}

bool near(QRgb shown, QRgb expected) {
    return std::abs(qRed(shown) - qRed(expected)) <= 3 && std::abs(qGreen(shown) - qGreen(expected)) <= 3 &&
           std::abs(qBlue(shown) - qBlue(expected)) <= 3;
}

// A frame drawn by a paint event: into the image the painter paints (a backing store, at a widget's
// offset and the screen's pixel ratio), only within the region being repainted.
TEST(FramePaint, DrawnIntoThePaintedImageEachBlockLandsInPlaceAndNothingOutsideTheRegionChanges) {
    struct Case {
        const char* name;
        QSize frame;
        QImage::Format store;
        QPointF offset;  // the widget in the window
        double ratio;    // device pixels per logical pixel
        QRectF target;   // logical, in the widget
        QRect region;    // logical, in the widget
    };
    const std::vector<Case> cases{
        {"1080p fitted, RGB32 store (offscreen)", {1920, 1080}, QImage::Format_RGB32, {0, 40}, 1,
         {0, 0, 1280, 720}, {0, 0, 1280, 720}},
        {"1080p, premultiplied store (xcb), part of the view repainted", {1920, 1080},
         QImage::Format_ARGB32_Premultiplied, {10, 30}, 1, {0, 0, 1280, 720}, {200, 100, 700, 400}},
        {"4K halved first, a thin band repainted", {3840, 2160}, QImage::Format_RGB32, {0, 0}, 1,
         {0, 40, 1280, 720}, {0, 206, 1280, 24}},
        {"pixel ratio 2", {1920, 1080}, QImage::Format_RGB32, {4, 8}, 2, {0, 0, 640, 360}, {0, 0, 500, 360}},
        {"1:1", {800, 600}, QImage::Format_ARGB32_Premultiplied, {0, 0}, 1, {100, 50, 800, 600},
         {0, 0, 1000, 400}},
        {"another store format: through the painter", {1920, 1080}, QImage::Format_RGB888, {0, 40}, 1,
         {0, 0, 1280, 720}, {0, 0, 640, 720}},
    };
    constexpr QRgb kUntouched = 0xff123456;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QSize storeSize(int((c.offset.x() + 1300) * c.ratio), int((c.offset.y() + 800) * c.ratio));
        const auto paint = [&c, &storeSize](const QImage& frame, const QRegion& region) {
            QImage store(storeSize, c.store);
            store.fill(kUntouched);
            QPainter painter(&store);
            painter.scale(c.ratio, c.ratio);
            painter.translate(c.offset);
            drawFrame(painter, region, c.target, frame);
            painter.end();
            return store.convertToFormat(QImage::Format_RGB32);
        };
        // Another picture first, so that buffers kept from it would show if they were read.
        paint(blocks(c.frame, 3), QRegion(c.target.toAlignedRect()));
        const QImage frame = blocks(c.frame);
        const QImage shown = paint(frame, QRegion(c.region));
        const QImage whole = paint(frame, QRegion(c.target.toAlignedRect()));
        const QTransform toStore = QTransform().scale(c.ratio, c.ratio).translate(c.offset.x(), c.offset.y());
        const QRect painted = toStore.mapRect(c.region);
        int sampled = 0;
        for (int block = 0; block < 8; ++block) {
            const QPointF inFrame(c.frame.width() * ((block % 4) + 0.5) / 4, c.frame.height() * ((block / 4) + 0.5) / 2);
            const QPointF logical(c.target.x() + inFrame.x() * c.target.width() / c.frame.width(),
                                  c.target.y() + inFrame.y() * c.target.height() / c.frame.height());
            for (const double dy : {-0.15, 0.0, 0.15}) {
                const QPoint at = toStore.map(logical + QPointF(0, dy * c.target.height() / 2)).toPoint();
                if (!painted.contains(at)) continue;
                ++sampled;
                EXPECT_TRUE(near(shown.pixel(at), frame.pixel(inFrame.toPoint())))
                    << "block " << block << " at " << at.x() << "," << at.y();
            }
        }
        EXPECT_GE(sampled, 1);
        // Within the region exactly what drawing the whole picture gives; outside it nothing.
        int wrong = 0, touched = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                if (painted.contains(x, y)) wrong += shown.pixel(x, y) != whole.pixel(x, y);
                else touched += shown.pixel(x, y) != kUntouched;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(touched, 0);
    }
}

TEST(FramePaint, ATextureReusesItsBuffersUntilTheSizeChanges) {
    PixelBufferTexture texture;
    std::vector<uchar> pixels(std::size_t(640) * 480 * 4, 0x7f);
    const auto write = [&texture, &pixels](int width, int height) {
        return texture.setPixels(pixels.data(), qsizetype(pixels.size()), width, height, width * 4);
    };
    for (int frame = 0; frame < 10; ++frame)
        ASSERT_TRUE(write(640, 480));
    EXPECT_EQ(texture.frameCount(), 10u);
    EXPECT_EQ(texture.bufferAllocations(), 2u); // front and back
    // A copy handed out keeps its buffer: the producer leaves that one alone.
    const QImage kept = texture.image();
    texture.paint([](const QImage& frame) { EXPECT_EQ(frame.size(), QSize(640, 480)); });
    for (int frame = 0; frame < 10; ++frame)
        ASSERT_TRUE(write(320, 240));
    EXPECT_EQ(texture.bufferAllocations(), 4u);
    EXPECT_EQ(texture.size(), QSize(320, 240));
    EXPECT_EQ(kept.size(), QSize(640, 480));
    EXPECT_FALSE(texture.setPixels(pixels.data(), 16, 640, 480, 640 * 4)); // too short
}

// A frame that changed in a few places, painted only where viewRegionOf says, comes out as the whole
// frame painted anew: the region holds every pixel the filter blends a changed one into.
TEST(FramePaint, PaintingWhereAFrameChangedGivesTheWholeNewPicture) {
    const QSize frameSize(300, 200);
    struct Case {
        const char* name;
        QSize surface;
        QRectF target;
    };
    const Case cases[] = {
        {"shrunk into the default window", {220, 150}, {7, 8.5, 198.3, 132.2}},
        {"shrunk by more than two", {120, 90}, {3, 4, 99, 66}},
        {"1:1", {320, 220}, {10, 10, 300, 200}},
        {"grown", {480, 330}, {5, 7, 450, 300}},
    };
    const QImage before = desktopLike(frameSize, QImage::Format_RGB32);
    QImage after = before;
    const QRegion changed = QRegion(40, 0, 24, 200) + QRegion(0, 120, 300, 1) + QRegion(290, 190, 10, 10);
    for (const QRect& rect : changed)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                after.setPixel(x, y, qRgb(255 - qRed(before.pixel(x, y)), 255, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage whole(c.surface, QImage::Format_RGB32);
        whole.fill(Qt::black);
        paintFrameInto(whole, c.target, after);
        QImage parts(c.surface, QImage::Format_RGB32);
        parts.fill(Qt::black);
        paintFrameInto(parts, c.target, before);
        const QRegion region = viewRegionOf(changed, frameSize, c.target);
        qint64 area = 0;
        for (const QRect& rect : region)
            area += qint64(rect.width()) * rect.height();
        EXPECT_LT(area, qint64(c.surface.width()) * c.surface.height() / 2); // not the whole view
        for (const QRect& rect : region)
            paintFrameInto(parts, c.target, after, rect);
        EXPECT_EQ(differing(parts, whole, 0), 0.0);
        EXPECT_TRUE(viewRegionOf(changed, {}, c.target).isEmpty());
    }
}

} // namespace
