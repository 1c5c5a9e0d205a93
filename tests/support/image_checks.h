#pragma once

// Comparing pictures drawn two ways.
#include <QImage>

#include <algorithm>
#include <cstdlib>

// The largest difference of any channel of any pixel as drawn (premultiplied: the colour of a pixel
// that is all but transparent does not show); -1 if the sizes differ.
inline int largestChannelDifference(const QImage& first, const QImage& second) {
    if (first.size() != second.size()) return -1;
    const QImage a = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}
