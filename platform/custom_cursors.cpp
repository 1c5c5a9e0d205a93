/*
 * Keeps a table of named cursors built from raw pixel buffers and applies them to widgets.
 * Registration checks the buffer and hot spot before it touches the table, so a rejected image
 * leaves an earlier cursor of that name in place.
 */
#include "custom_cursors.h"

#include "pixel_sizes.h"
#include "qv_log.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <limits>

namespace {
// Larger images are not cursors; they would only cost memory.
constexpr int kMaxCursorSide = 1024;
} // namespace

bool CustomCursors::registerCursor(const QString& name, const QByteArray& bgra, int width, int height,
                                   QPoint hotSpot) {
    // The row size is computed in 64 bits, so a huge width cannot overflow before it is checked.
    const auto bytes = rgbaBufferBytes(width, height, std::int64_t(width) * 4, kMaxCursorSide);
    if (!bytes || bgra.size() != *bytes) {
        qvLogWarning(u"custom cursor: invalid image for "_qs + logText(name) + u": "_qs +
                     QString::number(width) + u"x"_qs + QString::number(height) + u", "_qs +
                     QString::number(bgra.size()) + u" bytes"_qs);
        return false;
    }
    // The hot spot must be a pixel of the image: for a width of 32, x runs from 0 to 31.
    if (hotSpot.x() < 0 || hotSpot.y() < 0 || hotSpot.x() >= width || hotSpot.y() >= height) {
        qvLogWarning(u"custom cursor: hot spot outside the image for "_qs + logText(name));
        return false;
    }
    // Little-endian 32-bit ARGB is B, G, R, A in memory; the image copies the buffer.
    const QImage image(reinterpret_cast<const uchar*>(bgra.constData()), width, height, width * 4,
                       QImage::Format_ARGB32);
    // The QImage above only wraps the memory of `bgra`; copy() gives the pixmap pixels of its own.
    // Inserting under a known name replaces that cursor.
    _cursors.insert(name, QCursor(QPixmap::fromImage(image.copy()), hotSpot.x(), hotSpot.y()));
    return true;
}

// A widget already showing this cursor keeps it, since it holds its own QCursor.
void CustomCursors::deleteCursor(const QString& name) {
    _cursors.remove(name);
}

std::optional<QCursor> CustomCursors::cursor(const QString& name) const {
    const auto it = _cursors.constFind(name);
    if (it == _cursors.constEnd()) return std::nullopt;
    return *it;
}

bool CustomCursors::setCursor(QWidget* target, const QString& name) const {
    const auto found = cursor(name);
    if (!found || !target) return false;
    target->setCursor(*found);
    return true;
}

void CustomCursors::setSystemCursor(QWidget* target, Qt::CursorShape shape) {
    if (target) target->setCursor(QCursor(shape));
}
