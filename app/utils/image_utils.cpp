/*
 * Turns a raw pixel buffer into an image that owns its memory, once the buffer proves large
 * enough.
 */
#include "image_utils.h"

#include "qv_log.h"

#include <limits>

std::optional<QImage> decodeImageFromPixels(const QByteArray& pixels, int width, int height) {
    const qint64 rowBytes = qint64(width) * 4;
    // Capping rowBytes at the int range keeps the 64-bit product below from overflowing. A 2x2
    // image needs 16 bytes.
    if (width <= 0 || height <= 0 || rowBytes > std::numeric_limits<int>::max() ||
        rowBytes * height > pixels.size()) {
        qvLog(u"ImageDescriptor.raw failed: %1 bytes do not hold a %2x%3 RGBA image"_qs.arg(pixels.size())
                  .arg(width)
                  .arg(height));
        return std::nullopt;
    }
    const QImage view(reinterpret_cast<const uchar*>(pixels.constData()), width, height, int(rowBytes),
                      QImage::Format_RGBA8888);
    // The view only borrows the caller's buffer, so the result must be a deep copy.
    QImage image = view.copy();
    if (image.isNull()) {
        qvLog(u"getNextFrame failed: out of memory for a %1x%2 image"_qs.arg(width).arg(height));
        return std::nullopt;
    }
    return image;
}
