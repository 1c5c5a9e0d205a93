#pragma once

#include "models/lent_frame.h"
#include "quorvane_wire.h"

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QUuid>

#include <cstdint>
#include <optional>

class QuorvaneImpl;

// Borrows the frames the core lends per display: reads a frame in place through the core's frame
// export (the session id travels as text there, not as 16 bytes) and ends the loan with
// session_next_rgba exactly once on every path, also after a failure.
class RgbaFrameReader {
public:
    using FrameExport = decltype(&::session_get_rgba);

    // `frameExport` is null when the start-up could not look it up: there is never a frame then.
    RgbaFrameReader(QuorvaneImpl& facade, FrameExport frameExport);

    std::uint64_t getRgbaSize(const QUuid& sessionId, int display);
    // A view of `size` bytes over the lent frame, or none; valid until nextRgba for the display.
    std::optional<QByteArrayView> getRgba(const QUuid& sessionId, int display, std::uint64_t size) const;
    void nextRgba(const QUuid& sessionId, int display);

    // The lent frame of `display` as an image of `frameSize` (the display's size in the peer
    // information). None when the core lends nothing, or when the lent size is not exactly
    // width x height x 4 bytes: the frame is then not read at all. The loan ends in every case; a
    // failure of the size or decode steps reaches the caller after it ended.
    std::optional<QImage> takeFrame(const QUuid& sessionId, int display, QSize frameSize);

    // The lent frame of `display` wrapped in place (no copy), with the same checks as takeFrame.
    // None when there is nothing to show; the loan has then already ended.
    std::optional<LentFrame> lendFrame(const QUuid& sessionId, int display, QSize frameSize);

private:
    std::optional<QImage> borrow(const QUuid& sessionId, int display, QSize frameSize, bool copy);

    QuorvaneImpl& _facade;
    FrameExport _frameExport;
};
