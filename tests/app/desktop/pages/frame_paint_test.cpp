// Frames painted into the view's surface look as Qt's smooth scaling draws them: scaled, 1:1,
// partly outside the surface; and textures reuse their buffers.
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

} // namespace
