// Without the icon font the provider draws the asset SVGs, says so once in the log, and draws
// nothing for a name without an SVG. A process of its own: the font is looked up once per process.
#include "common/widgets/icons/icon_provider.h"
#include "common/widgets/images.h"
#include "qv_log.h"

#include <gtest/gtest.h>

TEST(IconProviderFallback, WithoutTheFontTheSvgsAreDrawnAndTheLogSaysSoOnce) {
    qputenv("KESTRUNE_ICON_FONT", "/nonexistent/icons.ttf");
    QvLogCapture log;
    EXPECT_FALSE(IconProvider::hasFont());
    const QPixmap close = IconProvider::pixmap(u"close"_qs, 24, Qt::red, 2.0);
    ASSERT_FALSE(close.isNull());
    EXPECT_EQ(close.devicePixelRatio(), 2.0);
    EXPECT_EQ(close.toImage().pixelColor(0, 0).alpha(), 0); // drawn, not filled
    EXPECT_EQ(close.toImage().convertToFormat(QImage::Format_ARGB32),
              svgPixmap(u":/assets/icons/close.svg"_qs, QSize(24, 24), QColor(Qt::red), 2.0)
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32));
    EXPECT_TRUE(IconProvider::pixmap(u"keyboard"_qs, 24, Qt::red).isNull()); // no SVG for it
    EXPECT_FALSE(IconProvider::pixmap(u":/assets/icons/search.svg"_qs, 16, Qt::black).isNull());
    EXPECT_EQ(log.text().count(u"/nonexistent/icons.ttf is missing"_qs), 1) << log.text().toStdString();
}
