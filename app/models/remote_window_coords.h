#pragma once

#include "models/canvas_model.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

class CursorModel;
class FFI;

// The geometry one remote-desktop window tells the others, so that a pointer or a finger over it
// can be mapped into its remote screen. Every number travels as a floating-point number. Decoding
// throws on a missing key or a value of another type.

// {"l", "t", "w", "h"}.
nlohmann::ordered_json rectToJson(const QRectF& rect);
QRectF rectFromJson(const nlohmann::ordered_json& json);

// A snapshot of a canvas: where the remote image sits in the view and how it scrolls.
struct CanvasCoords {
    double x = 0;
    double y = 0;
    double scale = 1;
    double scrollX = 0; // scroll fractions of the image
    double scrollY = 0;
    ScrollStyle scrollStyle = ScrollStyle::scrollauto;
    QSizeF size; // the view

    static CanvasCoords fromCanvasModel(const CanvasModel& canvas);
    nlohmann::ordered_json toJson() const;
    // An unknown scroll style reads as "scrollauto".
    static CanvasCoords fromJson(const nlohmann::ordered_json& json);
};

// The remote cursor position.
struct CursorCoords {
    QPointF offset;

    static CursorCoords fromCursorModel(const CursorModel& cursor);
    nlohmann::ordered_json toJson() const;
    static CursorCoords fromJson(const nlohmann::ordered_json& json);
};

struct RemoteWindowCoords {
    QRectF windowRect; // the window's frame in screen pixels
    CanvasCoords canvas;
    CursorCoords cursor;
    QRectF remoteRect; // the shown displays in remote pixels
    // The frame's top-left corner from the asking window's; set by the asking side, never sent.
    QPointF relativeOffset;

    nlohmann::ordered_json toJson() const;
    static RemoteWindowCoords fromJson(const nlohmann::ordered_json& json);
};

// The first frame of a session places the cursor at the origin of the shown displays ((0, 0) while
// they are unknown), which also centres the canvas. No saved canvas record is read back.
void initializeCursorAndCanvas(FFI& ffi);
