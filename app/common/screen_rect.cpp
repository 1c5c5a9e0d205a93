/*
 * Reads screen rectangles from JSON and works out the frame a window takes before going full
 * screen. Rectangles come either as edges (l, t, r, b) or as an origin with a size (x, y, w, h),
 * and a missing or non-numeric field throws. The public parsers catch and log that, returning what
 * was read so far or nothing, so malformed input does not reach their callers as an exception.
 */
#include "screen_rect.h"

#include "detach.h"
#include "qv_log.h"

#include <stdexcept>

namespace {

constexpr double kTargetInset = 30.0;
constexpr QSizeF kTargetSize{600.0, 400.0};

double number(const nlohmann::ordered_json& object, const char* key) {
    const auto& value = object.at(key);
    if (!value.is_number()) throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    return value.get<double>();
}

QRectF rectFromEdges(const nlohmann::ordered_json& object) {
    return QRectF(QPointF(number(object, "l"), number(object, "t")),
                  QPointF(number(object, "r"), number(object, "b")));
}

// Reads a JSON list entry by entry; on the first failure logs `prefix` with the error and stops.
template <typename ReadEntry>
QList<QRectF> parseRectList(const QString& text, const QString& prefix, ReadEntry readEntry) {
    QList<QRectF> rects;
    // Empty text means no list and is not logged; the JSON parser would reject it as an error.
    if (text.isEmpty()) return rects;
    try {
        const auto list = nlohmann::ordered_json::parse(text.toStdString());
        if (!list.is_array()) throw std::runtime_error("not a JSON list");
        // Entries read before a failure are kept: if the third of four is unreadable, two
        // rectangles are returned.
        for (const auto& entry : list)
            rects.append(readEntry(entry));
    } catch (const std::exception&) {
        qvLog(prefix + currentExceptionLogText());
    }
    return rects;
}

} // namespace

bool isPointInRect(const QPointF& point, const QRectF& rect) {
    // All four edges count as inside, so a point on the border between two adjoining screens lies
    // in both.
    return rect.left() <= point.x() && point.x() <= rect.right() && rect.top() <= point.y() &&
           point.y() <= rect.bottom();
}

std::optional<QRectF> parseParamScreenRect(const nlohmann::ordered_json& params) {
    if (!params.is_object() || !params.contains("screen_rect")) return std::nullopt;
    try {
        return rectFromEdges(params.at("screen_rect"));
    } catch (const std::exception&) {
        qvLog(u"Failed to parse screen_rect: "_qs + currentExceptionLogText());
        return std::nullopt;
    }
}

QList<QRectF> parseDisplayList(const QString& text) {
    return parseRectList(text, u"Failed to parse displays: "_qs, [](const nlohmann::ordered_json& display) {
        return QRectF(number(display, "x"), number(display, "y"), number(display, "w"), number(display, "h"));
    });
}

QList<QRectF> parseScreenList(const QString& text) {
    return parseRectList(text, u"Failed to parse screenList: "_qs, [](const nlohmann::ordered_json& screen) {
        return rectFromEdges(screen.at("frame"));
    });
}

QRectF fullscreenTargetFrame(const QRectF& screenRect) {
    // A screen whose corner is (1920, 0) gives a target from (1950, 30) to (2550, 430).
    return QRectF(screenRect.topLeft() + QPointF(kTargetInset, kTargetInset), kTargetSize);
}

bool needsMoveToFullscreenTarget(const QRectF& windowFrame, bool isFullscreen, const QRectF& target) {
    // The frame must cover the whole target, not only start before it: a window full screen on a
    // screen to the left would otherwise stay there.
    const bool fullscreenOnTarget =
        windowFrame.left() <= target.left() && windowFrame.top() <= target.top() &&
        windowFrame.right() >= target.right() && windowFrame.bottom() >= target.bottom();
    // For that target, a window full screen on a 1920 by 1080 screen at the origin ends at x =
    // 1920, short of 2550, and must move. A window that is not full screen needs the move wherever
    // it is.
    return !(isFullscreen && fullscreenOnTarget);
}
