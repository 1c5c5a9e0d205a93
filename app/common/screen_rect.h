#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Screen rectangles (left, top, right, bottom in logical pixels of the virtual desktop) as QRectF,
// and the texts they travel in.

// Edges count as inside.
bool isPointInRect(const QPointF& point, const QRectF& rect);

// "screen_rect" {"l", "t", "r", "b"} of a session window's argument map; null when absent or unreadable.
std::optional<QRectF> parseParamScreenRect(const nlohmann::ordered_json& params);

// The core's display list: a JSON list of {"x", "y", "w", "h"}. A broken entry ends the list there
// (logged); what was read before it is kept.
QList<QRectF> parseDisplayList(const QString& text);
// The main window's screen list: a JSON list of {"frame": {"l", "t", "r", "b"}, ...}; same rule.
QList<QRectF> parseScreenList(const QString& text);

// A window opened full screen on a chosen screen first gets this small frame inside it, so that the
// system puts it on that screen before it goes full screen.
QRectF fullscreenTargetFrame(const QRectF& screenRect);
// Whether a window must be moved to `target`: not when it is already full screen on that screen.
bool needsMoveToFullscreenTarget(const QRectF& windowFrame, bool isFullscreen, const QRectF& target);
