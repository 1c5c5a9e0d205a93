/*
 * Raw RGBA bytes go to decodeImageFromPixels with a width and height, and the tests check the
 * pixels it gives back or its logged refusal.
 */
#include "utils/image_utils.h"

#include "qv_log.h"

#include <gtest/gtest.h>

TEST(ImageUtils, DecodesPackedRgbaAndCopiesTheBuffer) {
    QByteArray pixels = QByteArray::fromHex("ff000080"
                                            "00ff00ff"
                                            "0000ffff"
                                            "ffffff00");
    // Four bytes make a pixel and rows follow each other, so 2 x 2 takes all 16 bytes and bytes 4
    // to 7 are pixel (1, 0).
    const auto image = decodeImageFromPixels(pixels, 2, 2);
    pixels.fill('\0'); // the core takes its frame back at once
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(2, 2));
    EXPECT_EQ(image->pixelColor(0, 0), QColor(255, 0, 0, 128));
    EXPECT_EQ(image->pixelColor(1, 0), QColor(0, 255, 0));
    EXPECT_EQ(image->pixelColor(0, 1), QColor(0, 0, 255));
    EXPECT_EQ(image->pixelColor(1, 1).alpha(), 0);
}

TEST(ImageUtils, RefusesADescriptionThatDoesNotFitTheBytes) {
    const QByteArray pixels(16, '\x7f');
    struct Case {
        int width, height;
    };
    // 16 bytes hold 4 pixels; 3 x 2 needs 24, and (1 << 30) * 4 is 2^32, which no longer fits 32
    // bits.
    const Case cases[] = {{3, 2}, {0, 2}, {2, -1}, {1 << 30, 1}};
    for (const auto& c : cases) {
        QvLogCapture log;
        EXPECT_FALSE(decodeImageFromPixels(pixels, c.width, c.height)) << c.width << "x" << c.height;
        EXPECT_TRUE(log.contains(u"ImageDescriptor.raw failed: "_qs));
    }
}
