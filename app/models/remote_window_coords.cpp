/*
 * Turns snapshots of a remote window's geometry into JSON and back, and gives a session's cursor
 * its starting origin. fromCanvasModel and fromCursorModel copy live model values into plain
 * structs, toJson nests those structs by key, and fromJson reads the same keys, so both directions
 * must change together. Decoding goes through member, numberOf and objectOf, which throw
 * std::invalid_argument on a wrong shape; an unknown scroll style is the one value that is
 * tolerated.
 */
#include "models/remote_window_coords.h"

#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/model.h"

#include <stdexcept>
#include <string>

namespace {
using Json = nlohmann::ordered_json;

// The returned reference points into `json` and must not outlive it. Nested reads, such as
// objectOf followed by numberOf, therefore copy no subtree.
const Json& member(const Json& json, const char* key) {
    if (!json.is_object()) throw std::invalid_argument("not an object");
    const auto it = json.find(key);
    if (it == json.end()) throw std::invalid_argument(std::string("missing \"") + key + "\"");
    return *it;
}

// Integers pass as well: 5 is read as 5.0, while the text "5" throws.
double numberOf(const Json& json, const char* key) {
    const Json& value = member(json, key);
    if (!value.is_number()) throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
    return value.get<double>();
}

const Json& objectOf(const Json& json, const char* key) {
    const Json& value = member(json, key);
    if (!value.is_object()) throw std::invalid_argument(std::string("\"") + key + "\" is not an object");
    return value;
}
} // namespace

Json rectToJson(const QRectF& rect) {
    return Json{{"l", rect.left()}, {"t", rect.top()}, {"w", rect.width()}, {"h", rect.height()}};
}

// The last two values are sizes, not edges: l = 10 with w = 300 gives a right edge of 310.
QRectF rectFromJson(const Json& json) {
    return QRectF(numberOf(json, "l"), numberOf(json, "t"), numberOf(json, "w"), numberOf(json, "h"));
}

CanvasCoords CanvasCoords::fromCanvasModel(const CanvasModel& canvas) {
    return CanvasCoords{canvas.x(),       canvas.y(),           canvas.scale(), canvas.scrollX(),
                        canvas.scrollY(), canvas.scrollStyle(), canvas.size()};
}

Json CanvasCoords::toJson() const {
    return Json{{"x", x},
                {"y", y},
                {"scale", scale},
                {"scrollX", scrollX},
                {"scrollY", scrollY},
                {"scrollStyle", scrollStyleText(scrollStyle).toStdString()},
                {"size", Json{{"w", size.width()}, {"h", size.height()}}}};
}

CanvasCoords CanvasCoords::fromJson(const Json& json) {
    CanvasCoords coords;
    coords.x = numberOf(json, "x");
    coords.y = numberOf(json, "y");
    coords.scale = numberOf(json, "scale");
    coords.scrollX = numberOf(json, "scrollX");
    coords.scrollY = numberOf(json, "scrollY");
    const Json& style = member(json, "scrollStyle");
    // Checked outside the try block, because the handler below catches this same exception type
    // and would turn a wrongly typed value into the fallback style.
    if (!style.is_string()) throw std::invalid_argument("\"scrollStyle\" is not a text");
    try {
        coords.scrollStyle = scrollStyleFromString(QString::fromStdString(style.get<std::string>()));
    } catch (const std::invalid_argument&) {
        coords.scrollStyle = ScrollStyle::scrollauto;
    }
    const Json& size = objectOf(json, "size");
    coords.size = QSizeF(numberOf(size, "w"), numberOf(size, "h"));
    return coords;
}

CursorCoords CursorCoords::fromCursorModel(const CursorModel& cursor) {
    return CursorCoords{QPointF(cursor.x(), cursor.y())};
}

Json CursorCoords::toJson() const {
    return Json{{"offset_x", offset.x()}, {"offset_y", offset.y()}};
}

CursorCoords CursorCoords::fromJson(const Json& json) {
    return CursorCoords{QPointF(numberOf(json, "offset_x"), numberOf(json, "offset_y"))};
}

Json RemoteWindowCoords::toJson() const {
    return Json{{"canvas", canvas.toJson()},
                {"cursor", cursor.toJson()},
                {"windowRect", rectToJson(windowRect)},
                {"remoteRect", rectToJson(remoteRect)}};
}

// relativeOffset has no key here, so a decoded value keeps its default of (0, 0) until the asking
// side fills it in.
RemoteWindowCoords RemoteWindowCoords::fromJson(const Json& json) {
    RemoteWindowCoords coords;
    coords.windowRect = rectFromJson(objectOf(json, "windowRect"));
    coords.canvas = CanvasCoords::fromJson(objectOf(json, "canvas"));
    coords.cursor = CursorCoords::fromJson(objectOf(json, "cursor"));
    coords.remoteRect = rectFromJson(objectOf(json, "remoteRect"));
    return coords;
}

void initializeCursorAndCanvas(FFI& ffi) {
    // A null session id leaves the cursor model untouched, whereas unknown displays still set an
    // origin. Displays whose area starts at (-1920, 0) pass exactly that corner on.
    if (ffi.sessionId().isNull()) return;
    const auto shown = displaysRect(ffi.ffiModel().peerInfo());
    ffi.cursorModel().updateDisplayOrigin(shown ? shown->left() : 0, shown ? shown->top() : 0);
}
