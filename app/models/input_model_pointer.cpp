// The mouse and wheel path of the input model and the mapping of view positions onto the peer.
#include "models/input_model.h"

#include "detach.h"
#include "models/model.h"
#include "window_context.h"
#include "models/relative_mouse_model.h"
#include "qv_log.h"

#include <QTimer>

#include <charconv>
#include <cmath>

namespace {

QString pointerKindText(PointerDeviceKind kind) {
    switch (kind) {
    case PointerDeviceKind::mouse: return u"PointerDeviceKind.mouse"_qs;
    case PointerDeviceKind::touch: return u"PointerDeviceKind.touch"_qs;
    case PointerDeviceKind::stylus: return u"PointerDeviceKind.stylus"_qs;
    case PointerDeviceKind::invertedStylus: return u"PointerDeviceKind.invertedStylus"_qs;
    case PointerDeviceKind::trackpad: return u"PointerDeviceKind.trackpad"_qs;
    case PointerDeviceKind::unknown: break;
    }
    return u"PointerDeviceKind.unknown"_qs;
}

// Matches single button values only: 2 gives "right", but a combination such as 3, or 0 when
// nothing is held, gives an empty text. Callers therefore pass the one button that changed, not a
// mask of several.
const char* buttonsName(qint64 buttons) {
    switch (buttons) {
    case 1: return "left";
    case 2: return "right";
    case 4: return "wheel";
    case 8: return "back";
    case 16: return "forward";
    default: return "";
    }
}

// Rounds toward zero, so 12.9 gives "12" and -3.7 gives "-3". The cast to an integer keeps a
// decimal point out of the text.
std::string truncated(double value) {
    return std::to_string(qint64(std::trunc(value)));
}

// The local names of the event types. `processEventToPeer` finds the enum value by comparing
// against these texts, so both directions stay in step as long as this is the only table.
const char* mouseEventTypeName(InputModel::MouseEventType type) {
    switch (type) {
    case InputModel::MouseEventType::down: return "mousedown";
    case InputModel::MouseEventType::up: return "mouseup";
    case InputModel::MouseEventType::move: break;
    }
    return "mousemove";
}

// Decimal digits appended without a temporary string.
void appendNumber(QString& out, qint64 value) {
    // A qint64 needs at most 20 characters, 19 digits and a sign. `to_chars` writes no terminator,
    // so the length comes from the returned end pointer.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out += QLatin1StringView(digits, end - digits);
}

const char* jsonTypeName(const nlohmann::ordered_json& value) {
    return value.type_name();
}

} // namespace

// ---- pointer events of the view ----

void InputModel::notePointerRegion(const PointerInput& event) {
    if (relativeMouseMode.value()) _relativeMouse->updatePointerRegionTopLeftGlobal(event.position, event.localPosition);
}

// A press restarts the per-drag state before any gate is tested, so a press that is then dropped
// still stops a fling and forgets the other windows. View-only mode blocks the press unless the
// user's own cursor is shown.
void InputModel::onPointDownImage(const PointerInput& event) {
    qvLog(u"onPointDownImage "_qs + pointerKindText(event.kind));
    _stopFling = true;
    // The other windows are only looked up once the press turns into a drag: the first mouse move
    // starts the fetch, and a release before that cancels it. With the list and frame emptied,
    // positions are mapped onto this window's own canvas until the fetch has finished.
    _remoteWindowFetchPending = true;
    _remoteWindowCoords.clear();
    _windowFrame.reset();
    if (isViewOnly() && !showMyCursor()) return;
    if (isViewCamera()) return;
    if (event.kind == PointerDeviceKind::mouse) _lastPointerWasMouse = true;
    notePointerRegion(event);
    // A touch, stylus or trackpad press ends the mouse sequence. Moves and releases are then
    // ignored here until a mouse press or hover sets the flag again.
    if (event.kind != PointerDeviceKind::mouse) _lastPointerWasMouse = false;
    if (!_lastPointerWasMouse) return;
    Json map = mouseEvent(event, MouseEventType::down);
    // In relative mode the button goes out without the view position. Otherwise `handleMouse` maps
    // the position and may drop the press.
    if (relativeMouseMode.value())
        detach(_relativeMouse->sendRelativeMouseButton(std::move(map)), u"[RelMouse] "_qs);
    else
        handleMouse(std::move(map), event.position);
}

void InputModel::onPointUpImage(const PointerInput& event) {
    _remoteWindowFetchPending = false;
    if (isViewOnly() && !showMyCursor()) return;
    if (isViewCamera()) return;
    notePointerRegion(event);
    // The release counts only when the last pointer was a mouse, which pairs it with a press or
    // hover seen here.
    if (event.kind != PointerDeviceKind::mouse || !_lastPointerWasMouse) return;
    Json map = mouseEvent(event, MouseEventType::up);
    if (relativeMouseMode.value())
        detach(_relativeMouse->sendRelativeMouseButton(std::move(map)), u"[RelMouse] "_qs);
    else
        handleMouse(std::move(map), event.position);
}

void InputModel::onPointMoveImage(const PointerInput& event) {
    if (isViewOnly() && !showMyCursor()) return;
    if (isViewCamera() || event.kind != PointerDeviceKind::mouse) return;
    notePointerRegion(event);
    if (_remoteWindowFetchPending) {
        // Cleared before the fetch is queued, so one press starts at most one fetch however many
        // moves follow. The zero timer runs it from the event loop, after this move has been
        // handled.
        _remoteWindowFetchPending = false;
        QTimer::singleShot(0, this, [this] { detach(fetchRemoteWindows(), u"remote window coords: "_qs); });
    }
    if (!_lastPointerWasMouse) return;
    hoverOrMove(event);
}

void InputModel::onPointHoverImage(const PointerInput& event) {
    _stopFling = true;
    if (isViewOnly() && !showMyCursor()) return;
    if (event.kind != PointerDeviceKind::mouse) return;
    notePointerRegion(event);
    // Hovering is enough to mark the pointer as a mouse, so mouse handling resumes after a touch
    // without waiting for a click.
    _lastPointerWasMouse = true;
    hoverOrMove(event);
}

void InputModel::hoverOrMove(const PointerInput& event) {
    // When the relative model takes the move, no absolute position is sent and `_lastButtons`
    // keeps its value, since the button comparison below is not reached.
    if (_relativeMouse->handleRelativeMouseMove(event.localPosition)) return;
    // The road of every pointer move: no JSON map, the text written into a buffer kept for the next.
    const auto fields = mouseEventFields(event, MouseEventType::move);
    // The type in `fields` can be down or up although the event was a move, because a change in
    // the held buttons may first show up in a move.
    const auto message = mouseToPeer(fields.type, fields.buttons, event.position, _geometry->isEdgeScroll(), false);
    if (!message) return;
    _mouseText.resize(0); // keeps its capacity
    // The fields follow the order in which `processEventToPeer` fills its map: buttons, type, x,
    // y, then the modifiers. Numbers are sent as quoted texts. Nothing needs escaping because the
    // inserted parts are fixed names and digits.
    _mouseText += u"{\"buttons\":\""_qs;
    _mouseText += QLatin1StringView(message->buttons);
    _mouseText += u"\",\"type\":\""_qs;
    _mouseText += QLatin1StringView(message->type);
    _mouseText += u"\",\"x\":\""_qs;
    appendNumber(_mouseText, message->x);
    _mouseText += u"\",\"y\":\""_qs;
    appendNumber(_mouseText, message->y);
    _mouseText += u'"';
    for (const auto& [name, on] : modifierFlags()) {
        if (!on) continue;
        _mouseText += u",\""_qs;
        _mouseText += QLatin1StringView(name);
        _mouseText += u"\":\"true\""_qs;
    }
    _mouseText += u'}';
    detach(core().sessionSendMouse(_sessionId, _mouseText), u"session_send_mouse: "_qs);
}

// Turns the mask of held buttons into the change since the previous event. A move with mask 3
// after mask 1 becomes a press of 2; a move back to 1 becomes a release of 2; an equal mask stays
// a plain move. It updates `_lastButtons`, so it must run exactly once per event: a second call
// would find no change left.
InputModel::MouseEventFields InputModel::mouseEventFields(const PointerInput& event, MouseEventType type) {
    const int b = event.buttons;
    const int last = _lastButtons;
    MouseEventFields fields{type, last};
    const bool upWithoutChange = type == MouseEventType::up && b == last;
    if (type == MouseEventType::move) {
        if (b != last) {
            if (b - last > 0) {
                fields = {MouseEventType::down, b - last};
            } else {
                fields = {MouseEventType::up, last - b};
            }
        }
    } else {
        // A release usually arrives with an empty mask, and the button is then taken from the
        // previous event: mask 0 after 1 reports button 1 as released.
        fields.buttons = b != 0 ? b : last;
    }
    // Some releases still carry the old mask. Storing 0 for them keeps the next move, with mask 0,
    // from being read as a second release.
    _lastButtons = upWithoutChange ? 0 : b;
    return fields;
}

// The map form of an event, for presses and releases. It advances `_lastButtons` through
// `mouseEventFields`, so build it once per event.
InputModel::Json InputModel::mouseEvent(const PointerInput& event, MouseEventType type) {
    const auto fields = mouseEventFields(event, type);
    return Json{{"buttons", fields.buttons}, {"type", mouseEventTypeName(fields.type)}};
}

// Returns the message as sent, or none when a gate or the mapping dropped it. Modifiers are added
// last, to messages that really go out.
std::optional<InputModel::Json> InputModel::handleMouse(Json event, QPointF position, bool edgeScroll, bool onExit) {
    auto message = processEventToPeer(std::move(event), position, edgeScroll, onExit);
    if (!message) return std::nullopt;
    modify(*message);
    sendCoreMouse(*message);
    return message;
}

void InputModel::sendCoreMouse(const Json& map) {
    detach(core().sessionSendMouse(_sessionId, QString::fromStdString(map.dump())), u"session_send_mouse: "_qs);
}

// Rewrites a local event for the peer, keeping its other entries: {"buttons": 1, "type":
// "mousedown"} becomes buttons "left", type "down", x "0", y "0". The event must be a JSON object,
// as `value` throws on anything else.
std::optional<InputModel::Json> InputModel::processEventToPeer(Json event, QPointF position, bool edgeScroll,
                                                               bool onExit) {
    const std::string type = event.value("type", "");
    std::optional<MouseEventType> known;
    for (const auto candidate : {MouseEventType::down, MouseEventType::up, MouseEventType::move})
        if (type == mouseEventTypeName(candidate)) known = candidate;
    const Json buttonsValue = event.value("buttons", Json()); // a copy: the map grows below
    std::optional<qint64> buttons;
    if (buttonsValue.is_number_integer()) buttons = buttonsValue.get<qint64>();
    const auto message = mouseToPeer(known, buttons, position, edgeScroll, onExit);
    if (!message) return std::nullopt;
    event["type"] = message->type;
    event["x"] = std::to_string(message->x);
    event["y"] = std::to_string(message->y);
    // Absent or null buttons are normal and stay silent. Any other non-integer is logged, and the
    // message still goes out with an empty button text.
    if (!buttonsValue.is_number_integer() && !buttonsValue.is_null())
        qvLog(u"[InputModel] processEventToPeer: unexpected buttons type: "_qs +
              QString::fromLatin1(jsonTypeName(buttonsValue)) + u", value: "_qs +
              QString::fromStdString(buttonsValue.dump()));
    event["buttons"] = message->buttons;
    return event;
}

std::optional<InputModel::MouseToPeer> InputModel::mouseToPeer(std::optional<MouseEventType> known,
                                                               std::optional<qint64> buttons, QPointF position,
                                                               bool edgeScroll, bool onExit) {
    // Without the keyboard-and-mouse permission the peer takes no pointer input.
    if (isViewCamera() || !keyboardPerm()) return std::nullopt;
    const double x = position.x();
    // A position above the view counts as its top row; x is left as it is.
    const double y = std::max(0.0, position.y());
    // The protection test comes first because it also records the position, even for an event
    // whose type is unknown.
    if (checkPeerControlProtected(x, y) || !known) return std::nullopt;
    const auto type = *known;
    const bool move = type == MouseEventType::move;
    if (move) _movedSinceEntry = true;
    const char* mapped = type == MouseEventType::down ? "down" : type == MouseEventType::up ? "up" : "";
    // Press messages carry no position, so a press before any move would land wherever the peer's
    // pointer happens to be. A move to the same spot is sent first. That call re-enters this
    // method as a move, so it cannot recurse further.
    if (type == MouseEventType::down && !_movedSinceEntry) {
        _lastMousePos = QPointF(x, y);
        refreshMousePos();
    }
    // Indexed by the enum value, so the order must match `MouseEventType`: down, up, move. Being
    // static, the texts are not built anew for each move.
    static const QString kMappedTexts[] = {u"down"_qs, u"up"_qs, QString()};
    // Presses and releases are mapped too, although their point is not sent: an empty result means
    // the position is outside the remote screen and the message is dropped.
    const auto point = handlePointerDevicePos(u"mouse"_qs, move, kMappedTexts[int(type)], x, y,
                                              int(buttons.value_or(0)), edgeScroll, onExit);
    if (!point) return std::nullopt;
    MouseToPeer message;
    message.type = mapped;
    message.buttons = buttons ? buttonsName(*buttons) : "";
    if (move) {
        message.x = qint64(std::trunc(point->x()));
        message.y = qint64(std::trunc(point->y()));
    }
    return message;
}

std::array<std::pair<const char*, bool>, 4> InputModel::modifierFlags() const {
    return {{{"ctrl", _ctrl}, {"shift", _shift}, {"alt", _alt}, {"command", _command}}};
}

// Returns true when the event must be held back. The position is recorded on every call, so the
// distance is measured from the previous event and slow drifting does not add up. Moving from x
// 100 to 108 is held back; a jump to 113 exceeds 12, takes local control and lets this event
// through. With no earlier position the distance is measured from (0, 0).
bool InputModel::checkPeerControlProtected(double x, double y) {
    const QPointF previous = _lastMousePos.value_or(QPointF());
    _lastMousePos = QPointF(x, y);
    if (isViewOnly() && showMyCursor()) return false;
    if (_geometry->isPeerControlProtected()) return true;
    if (_geometry->localControl()) return false;
    if (std::abs(x - previous.x()) > 12 || std::abs(y - previous.y()) > 12) {
        _geometry->setLocalControl(true);
        return false;
    }
    return true;
}

void InputModel::refreshMousePos() {
    // A pointer never seen over the view has no position: a made-up corner would move the peer's
    // pointer there and pan a picture larger than the view to its edge.
    if (!_lastMousePos) return;
    handleMouse(Json{{"buttons", 0}, {"type", "mousemove"}}, *_lastMousePos, _geometry->isEdgeScroll());
}

// With `onExit` set, the point is moved to an edge of the remote screen, where the strict range
// test could otherwise reject it. Edge scrolling is off so that leaving does not request it.
void InputModel::tryMoveEdgeOnExit(QPointF position) {
    handleMouse(Json{{"buttons", 0}, {"type", "mousemove"}}, position, false, true);
}

// Sends a button without a position and without the mapping path; `type` must already be the
// peer's word, "down" or "up".
QCoro::Task<> InputModel::sendMouse(QString type, MouseButtons button) {
    if (!keyboardPerm() || isViewCamera()) co_return;
    Json map{{"type", type.toStdString()}, {"buttons", mouseButtonName(button).toStdString()}};
    co_await core().sessionSendMouse(_sessionId, QString::fromStdString(modify(map).dump()));
}

QCoro::Task<> InputModel::tap(MouseButtons button) {
    // The model can be destroyed while the press is being sent, so it is checked before the
    // release. Awaiting the press keeps the two in order.
    QPointer<InputModel> self = this;
    co_await sendMouse(u"down"_qs, button);
    if (!self) co_return;
    co_await sendMouse(u"up"_qs, button);
}

// The coordinates are already the peer's: they are truncated and sent without canvas mapping or
// range test.
QCoro::Task<> InputModel::moveMouse(double x, double y) {
    if (!keyboardPerm() || isViewCamera()) co_return;
    Json map{{"x", truncated(x)}, {"y", truncated(y)}};
    co_await core().sessionSendMouse(_sessionId, QString::fromStdString(modify(map).dump()));
}

// `steps` goes out with its sign unchanged, unlike the deltas in `onPointerSignalImage`, which are
// inverted.
QCoro::Task<> InputModel::scroll(int steps) {
    if (isViewCamera() || !keyboardPerm()) co_return;
    const std::string id = _parent ? _parent->id().toStdString() : std::string();
    Json map{{"id", id}, {"type", "wheel"}, {"y", std::to_string(steps)}};
    co_await core().sessionSendMouse(_sessionId, QString::fromStdString(modify(map).dump()));
}

// Reduces a scroll delta to a small signed step on one axis. View-only mode blocks it even when
// the user's own cursor is shown.
void InputModel::onPointerSignalImage(QPointF scrollDelta) {
    if (isViewOnly() || isViewCamera() || !keyboardPerm()) return;
    const double dx = scrollDelta.x();
    const double dy = scrollDelta.y();
    const double m = std::max(std::abs(dx), std::abs(dy));
    const qint64 now = nowMicros();
    const qint64 elapsed = _lastWheelMicros == 0 ? 0 : now - _lastWheelMicros;
    _lastWheelMicros = now;
    int step = 1;
    // Fast scrolling is sped up for this peer platform only. A delta of 120 after 30000 µs is
    // 0.004 per µs and gives step 3; the same delta after 60000 µs is 0.002 and gives 2. The first
    // event has no elapsed time and keeps step 1.
    if (m >= 1 && elapsed > 0 && elapsed <= 80000 && peerPlatform() == u"Mac OS"_qs && m / double(elapsed) >= 0.002)
        step = elapsed < 40000 ? 3 : 2;
    int x = 0;
    int y = 0;
    // Only the larger axis is sent, and a tie goes to y. A delta under one pixel truncates to 0,
    // which yields a zero step.
    if (std::abs(dx) > std::abs(dy))
        x = int(std::trunc(dx));
    else
        y = int(std::trunc(dy));
    // Only the direction of the delta survives, with its sign turned: a delta of (3, -5) at step 1
    // sends x "0" and y "1".
    const auto steps = [step](int value) { return value > 0 ? -step : value < 0 ? step : 0; };
    const QString text = QStringLiteral("{\"type\": \"wheel\", \"x\": \"%1\", \"y\": \"%2\"}")
                             .arg(steps(x))
                             .arg(steps(y));
    detach(core().sessionSendMouse(_sessionId, text), u"session_send_mouse: "_qs);
}

// ---- position mapping ----

bool InputModel::isInCurrentWindow(double x, double y) const {
    // Without a fetched frame each position counts as inside. The frame is in physical pixels and
    // x, y are logical, so a frame 1600 wide at ratio 2 reaches to x 800.
    if (!_windowFrame) return true;
    const double ratio = devicePixelRatio();
    return x >= 0 && x <= _windowFrame->width() / ratio && y >= 0 && y <= _windowFrame->height() / ratio;
}

std::optional<RemoteWindowCoords> InputModel::findRemoteCoords(const QList<RemoteWindowCoords>& list, double x,
                                                               double y, double ratio) {
    // Offsets are physical, so the logical point is scaled up first: x 1400 at ratio 1.5 is 2100,
    // inside a window that starts at 1920. Borders are inclusive and the first match wins where
    // windows overlap.
    for (const auto& coords : list) {
        const double px = x * ratio;
        const double py = y * ratio;
        const QPointF offset = coords.relativeOffset;
        if (px >= offset.x() && px <= offset.x() + coords.windowRect.width() && py >= offset.y() &&
            py <= offset.y() + coords.windowRect.height())
            return coords;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<InputGeometry::WindowLayout>> InputModel::fillRemoteCoordsAndGetCurFrame() {
    auto layout = co_await _geometry->windowLayout();
    if (!layout) co_return std::nullopt;
    // A window at (2000, 100) seen from this one at (500, 100) gets the offset (1500, 0). Windows
    // to the left or above get negative offsets.
    for (auto& coords : layout->others)
        coords.relativeOffset = coords.windowRect.topLeft() - layout->frame.topLeft();
    co_return layout;
}

QCoro::Task<> InputModel::fetchRemoteWindows() {
    QPointer<InputModel> self = this;
    const auto layout = co_await fillRemoteCoordsAndGetCurFrame();
    // The model may be gone after the wait, so no member is touched before this test. If the
    // layout cannot be read, mapping stays with this window.
    if (!self || !layout) co_return;
    _remoteWindowCoords.append(layout->others);
    _windowFrame = layout->frame;
}

// Maps a view position in order: choose the canvas, remove the image offset, let the canvas
// follow, convert to remote coordinates, then apply the edge rules. None means the event should
// not be sent.
std::optional<QPointF> InputModel::handlePointerDevicePos(const QString& kind, bool move, const QString& type,
                                                          double x, double y, int buttons, bool edgeScroll,
                                                          bool onExit) {
    CanvasCoords canvas = _geometry->canvas();
    std::optional<QRectF> rect = _geometry->remoteRect();
    bool follow = move;
    // During a drag the pointer can leave this window. If it is over another window of the same
    // peer, that window's canvas and remote rectangle are used, and this window's canvas must not
    // follow the pointer.
    if (move && !_remoteWindowCoords.isEmpty() && _windowFrame && !isInCurrentWindow(x, y)) {
        const double ratio = devicePixelRatio();
        if (const auto other = findRemoteCoords(_remoteWindowCoords, x, y, ratio)) {
            canvas = other->canvas;
            rect = other->remoteRect;
            follow = false;
            x -= other->relativeOffset.x() / ratio;
            y -= other->relativeOffset.y() / ratio;
        }
    }
    const QPointF imageOffset = _geometry->imageOffset();
    x -= imageOffset.x();
    y -= imageOffset.y();
    // The canvas and rectangle were copied above, so scrolling caused here affects later events
    // and not the mapping of this one.
    if (follow) _geometry->followPointer(x, y, edgeScroll);
    auto point = toRemotePoint(canvas, rect, x, y);
    if (!point) return std::nullopt;
    // Must come before the range test, which would reject a mouse point beyond the edge.
    if (onExit) *point = setNearestEdge(*rect, point->x(), point->y());
    return getPointInRemoteRect(true, peerPlatform(), kind, type, *rect, buttons, point->x(), point->y());
}

std::optional<QPointF> InputModel::toRemotePoint(const CanvasCoords& canvas, const std::optional<QRectF>& rect, double x,
                                                 double y) {
    if (!rect) return std::nullopt;
    const double s = canvas.scale;
    double px;
    double py;
    // In this style `canvas.x` and `canvas.y` place the image in the view. Otherwise the scroll
    // values are fractions of the scaled image, and an image smaller than the view is centred. For
    // a 2000 wide screen at scale 0.5 in a 1200 wide view, the margin is 100, so x 300 with no
    // scroll becomes 200, then 400 after the division by the scale.
    if (canvas.scrollStyle == ScrollStyle::scrollauto) {
        px = x - canvas.x;
        py = y - canvas.y;
    } else {
        const double iw = rect->width() * s;
        const double ih = rect->height() * s;
        const double w = canvas.size.width();
        const double h = canvas.size.height();
        px = x + iw * canvas.scrollX - (w > iw ? (w - iw) / 2 : 0);
        py = y + ih * canvas.scrollY - (h > ih ? (h - ih) / 2 : 0);
    }
    px /= s;
    py /= s;
    // When shrunk, one view pixel covers several remote ones, and the last remote column or row
    // would be unreachable. Near the far edge the rest of the group is added: at scale 0.5 in a
    // 1000 wide view, x 999 gives 1998 plus 1, so 1999.
    if (s > 0 && s < 1) {
        if (canvas.size.width() - x < 3) px += 1 / s - 1;
        if (canvas.size.height() - y < 3) py += 1 / s - 1;
    }
    // The rectangle's corner is added because a remote screen need not start at (0, 0).
    return QPointF(px + rect->left(), py + rect->top());
}

std::optional<QPointF> InputModel::getPointInRemoteRect(bool strict, const std::optional<QString>& peerPlatform,
                                                        const QString& kind, const QString& type, const QRectF& rect,
                                                        int buttons, double x, double y) {
    // Except on Windows peers, the last valid coordinate is one less than the size: a 1920 wide
    // screen ends at 1919. An unknown platform is treated like the others.
    const double shrink = peerPlatform == u"Windows"_qs ? 0 : 1;
    const double left = rect.left();
    const double top = rect.top();
    const double right = rect.left() + rect.width() - shrink;
    const double bottom = rect.top() + rect.height() - shrink;
    // Points up to 5 pixels outside are pulled onto the edge. With the right edge at 1919, x 1923
    // becomes 1919 while 1925 stays outside.
    if (x < left && left - x <= 5) x = left;
    if (y < top && top - y <= 5) y = top;
    if (x > right && x - right <= 5) x = right;
    if (y > bottom && y - bottom <= 5) y = bottom;
    const bool inside = x >= left && x <= right && y >= top && y <= bottom;
    if (strict) {
        // A left-button release is let through even outside the screen; otherwise a drag ending
        // there would leave the button held on the peer. Kinds other than the mouse pass
        // unchecked.
        if (kind == u"mouse"_qs && !inside && !(buttons == 1 && type == u"up"_qs)) return std::nullopt;
        return QPointF(x, y);
    }
    const bool xInRange = x >= left && x <= right;
    const bool yInRange = y >= top && y <= bottom;
    // The lenient mode rejects a point only when both axes are out of range, and clamps it when
    // one is.
    if (!xInRange && !yInRange) return std::nullopt;
    return QPointF(std::clamp(x, left, right), std::clamp(y, top, bottom));
}

// Distances are signed, so an outside point has a negative one and that edge wins. On a 1920 by
// 1080 screen, (1950, 500) has -31 to the right edge and becomes (1919, 500). Only one coordinate
// changes, and a tie for the smallest distance leaves the point as it is.
QPointF InputModel::setNearestEdge(const QRectF& rect, double x, double y) {
    const double left = rect.left();
    const double top = rect.top();
    const double right = rect.left() + rect.width();
    const double bottom = rect.top() + rect.height();
    const double dLeft = x - left;
    const double dRight = (right - 1) - x;
    const double dTop = y - top;
    const double dBottom = (bottom - 1) - y;
    if (dLeft < dRight && dLeft < dTop && dLeft < dBottom) return {left, y};
    if (dRight < dLeft && dRight < dTop && dRight < dBottom) return {right - 1, y};
    if (dTop < dLeft && dTop < dRight && dTop < dBottom) return {x, top};
    if (dBottom < dLeft && dBottom < dRight && dBottom < dTop) return {x, bottom - 1};
    return {x, y};
}
