#include "rgba_frame_reader.h"

#include "detach.h"
#include "generated_bridge.h"
#include "qv_log.h"
#include "utils/image_utils.h"

#include <limits>

RgbaFrameReader::RgbaFrameReader(QuorvaneImpl& facade, FrameExport frameExport)
    : _facade(facade), _frameExport(frameExport) {}

std::uint64_t RgbaFrameReader::getRgbaSize(const QUuid& sessionId, int display) {
    return _facade.sessionGetRgbaSize(sessionId, std::uint64_t(display));
}

std::optional<QByteArrayView> RgbaFrameReader::getRgba(const QUuid& sessionId, int display,
                                                       std::uint64_t size) const {
    if (!_frameExport || size > std::uint64_t(std::numeric_limits<qsizetype>::max())) return std::nullopt;
    const QByteArray id = sessionId.toString(QUuid::WithoutBraces).toUtf8(); // NUL-terminated
    const std::uint8_t* frame = _frameExport(id.constData(), display);
    if (!frame) return std::nullopt;
    return QByteArrayView(frame, qsizetype(size));
}

void RgbaFrameReader::nextRgba(const QUuid& sessionId, int display) {
    _facade.sessionNextRgba(sessionId, std::uint64_t(display));
}

std::optional<QImage> RgbaFrameReader::takeFrame(const QUuid& sessionId, int display, QSize frameSize) {
    std::optional<QImage> image;
    try {
        image = borrow(sessionId, display, frameSize, true);
    } catch (...) {
        try {
            nextRgba(sessionId, display);
        } catch (const std::exception&) {
            qvLog(u"nextRgba failed: "_qs + currentExceptionLogText());
        }
        throw;
    }
    nextRgba(sessionId, display);
    return image;
}

std::optional<LentFrame> RgbaFrameReader::lendFrame(const QUuid& sessionId, int display, QSize frameSize) {
    // The loan is owned from the start, so that it ends on every way out, also when borrow throws.
    LentFrame loan(display, {}, [this, sessionId, display] { nextRgba(sessionId, display); });
    auto image = borrow(sessionId, display, frameSize, false);
    if (!image) return std::nullopt;
    return LentFrame(std::move(loan), std::move(*image));
}

std::optional<QImage> RgbaFrameReader::borrow(const QUuid& sessionId, int display, QSize frameSize,
                                              bool copy) {
    const auto size = getRgbaSize(sessionId, display);
    if (size == 0) return std::nullopt;
    // The core's size decides how much we read: it must be exactly the display's pixels, or the
    // read would run past the lent buffer (or decode a frame of another geometry).
    const auto expected =
        std::uint64_t(std::max(frameSize.width(), 0)) * std::uint64_t(std::max(frameSize.height(), 0)) * 4;
    if (frameSize.isEmpty() || size != expected) {
        qvLog(u"onRgba error: a frame of %1 bytes does not fit display %2 of %3x%4"_qs.arg(size)
                  .arg(display)
                  .arg(frameSize.width())
                  .arg(frameSize.height()));
        return std::nullopt;
    }
    const auto view = getRgba(sessionId, display, size);
    if (!view) return std::nullopt;
    if (copy)
        return decodeImageFromPixels(QByteArray::fromRawData(view->data(), view->size()), frameSize.width(),
                                     frameSize.height());
    // Remote screens are opaque: read as RGBX, the frame paints onto an RGBX surface as a plain copy.
    return QImage(reinterpret_cast<const uchar*>(view->data()), frameSize.width(), frameSize.height(),
                  qsizetype(frameSize.width()) * 4, QImage::Format_RGBX8888);
}
