/*
 * Decides which frame is stored for a window and which is applied when it returns, without
 * touching a window or an option store. On saving, one function picks the normal frame and another
 * merges it with what a peer had stored. On restoring, a frame may first be shifted, then has its
 * size and offset checked against the screens, and can finally be fitted into a work area. Unset
 * fields are passed on as unset until the restore step replaces or drops them.
 */
#include "window_frame_rules.h"

#include "qv_log.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDefaultWidth = 1280.0;
constexpr double kDefaultHeight = 720.0;
constexpr double kMaxWindowSide = 6480.0;
// Offsets beyond this are left over from broken multi-screen set-ups, never a real place.
constexpr double kMaxCoordinate = 10000.0;
constexpr double kMinVisibleOverlap = 10.0;
// Used only when no screen is listed at all.
constexpr double kFallbackDesktopExtent = 3840.0;

// Each side is judged alone and the limits are inclusive: a saved 7000 x 900 is restored as 1280 x
// 900.
double sideOrDefault(const std::optional<double>& side, double fallback) {
    return side && *side >= 1.0 && *side <= kMaxWindowSide ? *side : fallback;
}

// For frames that lie apart the differences turn negative and fail the test. A frame starting at x
// = 1915 on a screen ending at 1920 shares only 5 px and fails too.
bool overlapsEnough(const QRectF& frame, const QRectF& screen) {
    const double width = std::min(frame.right(), screen.right()) - std::max(frame.left(), screen.left());
    const double height = std::min(frame.bottom(), screen.bottom()) - std::max(frame.top(), screen.top());
    return width >= kMinVisibleOverlap && height >= kMinVisibleOverlap;
}

// The box spans 0 to 3840 both ways. A frame may hang out on the left but not at the top, where
// its title bar would be lost: 1280 px wide, it passes at x = -1270 and fails at -1271.
bool insideFallbackDesktop(const QRectF& frame) {
    return !(frame.left() + kMinVisibleOverlap > kFallbackDesktopExtent ||
             frame.top() + kMinVisibleOverlap > kFallbackDesktopExtent ||
             frame.left() + frame.width() - kMinVisibleOverlap < 0 || frame.top() < 0);
}

} // namespace

QString windowFramePrefix(bool isIncomingOnly, bool isOutgoingOnly) {
    if (isIncomingOnly) return u"wm_incoming_"_qs;
    if (isOutgoingOnly) return u"wm_outgoing_"_qs;
    return u"wm_"_qs;
}

QString windowFrameKey(const QString& prefix, WindowType type) {
    return prefix + windowTypeName(type);
}

std::optional<LastWindowPosition> frameToSave(const std::optional<LastWindowPosition>& stored,
                                              const QRectF& liveFrame, bool isMaximized, bool isFullscreen) {
    LastWindowPosition frame;
    frame.isMaximized = isMaximized;
    frame.isFullscreen = isFullscreen;
    if (isMaximized || isFullscreen) {
        // Offset and size are each taken as a complete pair or left unset, so a half-stored pair
        // is never mixed with live values.
        if (stored && stored->offsetWidth && stored->offsetHeight) {
            frame.offsetWidth = stored->offsetWidth;
            frame.offsetHeight = stored->offsetHeight;
        }
        if (stored && stored->width && stored->height) {
            frame.width = stored->width;
            frame.height = stored->height;
        }
    } else {
        frame.offsetWidth = liveFrame.x();
        frame.offsetHeight = liveFrame.y();
        frame.width = liveFrame.width();
        frame.height = liveFrame.height();
    }
    // One coordinate over the limit rejects the whole frame, while exactly 10000 passes. Stored
    // offsets go through the same test as live ones; an unset pair skips it.
    if (frame.offsetWidth && frame.offsetHeight &&
        (std::abs(*frame.offsetWidth) > kMaxCoordinate || std::abs(*frame.offsetHeight) > kMaxCoordinate)) {
        qvLog(u"Invalid position: %1, %2"_qs.arg(*frame.offsetWidth).arg(*frame.offsetHeight));
        return std::nullopt;
    }
    return frame;
}

LastWindowPosition peerFrameToSave(const std::optional<LastWindowPosition>& peerStored,
                                   const LastWindowPosition& frame) {
    if (!frame.isMaximized.value_or(false) && !frame.isFullscreen.value_or(false)) return frame;
    const LastWindowPosition peer = peerStored.value_or(LastWindowPosition{});
    LastWindowPosition merged = frame;
    // Each field falls back on its own, so a peer that has stored only a size keeps it and takes
    // the offset from the frame.
    merged.width = peer.width ? peer.width : frame.width;
    merged.height = peer.height ? peer.height : frame.height;
    merged.offsetWidth = peer.offsetWidth ? peer.offsetWidth : frame.offsetWidth;
    merged.offsetHeight = peer.offsetHeight ? peer.offsetHeight : frame.offsetHeight;
    return merged;
}

LastWindowPosition shiftedForNewWindow(LastWindowPosition frame, int windowId, std::optional<int> display) {
    // Window 2 showing display 1 moves by 3 steps, 168 px; a null display counts as 0.
    const double shift = (windowId + display.value_or(0)) * kNewWindowOffset;
    if (frame.offsetWidth) *frame.offsetWidth += shift;
    if (frame.offsetHeight) *frame.offsetHeight += shift;
    return frame;
}

RestoredWindowFrame restoredWindowFrame(const LastWindowPosition& saved, const QList<QRectF>& visibleFrames) {
    RestoredWindowFrame restored;
    restored.size =
        QSizeF(sideOrDefault(saved.width, kDefaultWidth), sideOrDefault(saved.height, kDefaultHeight));
    restored.isMaximized = saved.isMaximized.value_or(false);
    restored.isFullscreen = saved.isFullscreen.value_or(false);
    if (!saved.offsetWidth || !saved.offsetHeight) return restored;

    // Visibility is tested with the corrected size, since that is the size the window will get.
    const QRectF frame(QPointF(*saved.offsetWidth, *saved.offsetHeight), restored.size);
    const bool visible =
        visibleFrames.isEmpty()
            ? insideFallbackDesktop(frame)
            : std::any_of(visibleFrames.begin(), visibleFrames.end(),
                          [&frame](const QRectF& screen) { return overlapsEnough(frame, screen); });
    if (visible) restored.offset = frame.topLeft();
    return restored;
}

QRectF fittedInto(const QRectF& frame, const QRectF& workArea) {
    // The size is cut first so that the clamps below get an upper bound no lower than their lower
    // one, as std::clamp requires. In a 1920 x 1040 area at the origin, an 800 x 600 frame at
    // (1800, -20) moves to (1120, 0).
    const QSizeF size(std::min(frame.width(), workArea.width()), std::min(frame.height(), workArea.height()));
    const double x = std::clamp(frame.x(), workArea.left(), workArea.left() + workArea.width() - size.width());
    const double y = std::clamp(frame.y(), workArea.top(), workArea.top() + workArea.height() - size.height());
    return {QPointF(x, y), size};
}
