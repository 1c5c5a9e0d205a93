// The icon provider: every name draws from the packaged icon font, its SVG stand-in exists, and
// pixmaps come in the asked colour, size and ratio.
#include "common/widgets/icons/icon_provider.h"

#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QRawFont>
#include <gtest/gtest.h>

namespace {

// The share of pixels painted in `color` (near enough, for anti-aliased edges) among painted ones.
double shareIn(const QImage& image, const QColor& color) {
    int painted = 0, matching = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 200) continue;
            ++painted;
            if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
                    std::abs(pixel.blue() - color.blue()) < 30)
                ++matching;
        }
    return painted ? double(matching) / painted : 0;
}

TEST(IconProvider, EveryNameHasAGlyphInTheFontAndItsStandInExists) {
    ASSERT_TRUE(IconProvider::hasFont()) << "the icon font package is not installed";
    const QRawFont raw = IconProvider::font(24);
    ASSERT_TRUE(raw.isValid());
    for (const QString& name : IconProvider::names()) {
        const auto glyph = IconProvider::glyph(name);
        ASSERT_TRUE(glyph) << name.toStdString();
        EXPECT_TRUE(raw.supportsCharacter(QChar(*glyph))) << name.toStdString();
        const QString svg = IconProvider::fallbackSvg(name);
        if (!svg.isEmpty()) {
            EXPECT_TRUE(QFile::exists(svg)) << svg.toStdString();
            EXPECT_EQ(IconProvider::glyph(svg), glyph) << svg.toStdString();
        }
    }
    EXPECT_FALSE(IconProvider::isKnown(u"no_such_icon"_qs));
    EXPECT_TRUE(IconProvider::pixmap(u"no_such_icon"_qs, 24, Qt::black).isNull());
}

TEST(IconProvider, APixmapHasTheAskedSizeRatioAndColourAndIsCached) {
    for (const QColor& color : {QColor(Qt::white), QColor(0x21, 0x21, 0x21), QColor(0x00, 0x71, 0xff)})
        for (const qreal dpr : {1.0, 1.5, 2.0}) {
            const QPixmap pixmap = IconProvider::pixmap(u"keyboard"_qs, 20, color, dpr);
            ASSERT_FALSE(pixmap.isNull());
            EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(20, 20));
            EXPECT_EQ(pixmap.devicePixelRatio(), dpr);
            EXPECT_GT(shareIn(pixmap.toImage(), color), 0.95) << color.name().toStdString() << " " << dpr;
            EXPECT_EQ(IconProvider::pixmap(u"keyboard"_qs, 20, color, dpr).cacheKey(), pixmap.cacheKey());
        }
    // A QIcon draws the same glyph at any size it is asked for.
    const QIcon icon = IconProvider::icon(u"close"_qs, Qt::red);
    const QPixmap big = icon.pixmap(QSize(48, 48));
    EXPECT_EQ(big.size(), QSize(48, 48));
    EXPECT_GT(shareIn(big.toImage(), Qt::red), 0.95);
}

// A change to the application's fonts empties every font cache of the process: each text of a
// window would then be looked up and laid out again.
TEST(IconProvider, DrawingIconsLeavesTheApplicationsFontsAlone) {
    QSignalSpy changes(qGuiApp, &QGuiApplication::fontDatabaseChanged);
    for (const int size : {12, 16, 18})
        EXPECT_FALSE(IconProvider::pixmap(u"settings"_qs, size, Qt::black).isNull());
    EXPECT_TRUE(IconProvider::icon(u"close"_qs, Qt::red).pixmap(QSize(20, 20)).toImage().pixelColor(10, 10).alpha() > 0);
    EXPECT_EQ(changes.count(), 0);
}

} // namespace
