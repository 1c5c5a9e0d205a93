/*
 * Tracks the remote cursor's position and shape for one session and converts view points to remote
 * ones. handleCursorId names the current shape, updateCursorData stores pixels, and a named shape
 * without pixels is requested through restorePixels and fetchShape. A shape is held twice, as an
 * image to paint in _images and as data for a native cursor in _cacheMap, each with its own limit
 * on what stays in memory. clear() raises _generation, so a fetch begun before it cannot write
 * into the new state. Coroutines that touch members after an await first check through a QPointer
 * that the model still exists.
 */
#include "models/cursor_model.h"

#include "common/shared_state.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "models/input_constants.h"
#include "models/input_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "window_context.h"

#include "custom_cursors.h"

#include <QPainter>
#include <QTimer>
#include <QPainterPath>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

namespace {
constexpr qint64 kConnectionGraceMs = 1000; // more than one whole second: from 2 s on

double numberOf(const GlobalEvent& event, const char* key) {
    bool ok = false;
    const double value = eventText(event, key).toDouble(&ok);
    if (!ok) throw std::invalid_argument(std::string("not a number: ") + key);
    return value;
}
// Whole pixels for a scaled side. Products like 10 x 0.7 land a hair above a whole number; that
// noise must not add a pixel.
int ceilPixels(double value) {
    return int(std::ceil(value - 1e-9));
}

// Blue, green, red, alpha bytes: 32-bit ARGB in little-endian memory order.
QByteArray bgraOf(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray bytes(qsizetype(argb.width()) * argb.height() * 4, Qt::Uninitialized);
    // Rows are copied one at a time so the result is tightly packed whatever line stride the image
    // uses.
    const qsizetype row = qsizetype(argb.width()) * 4;
    for (int y = 0; y < argb.height(); ++y)
        std::memcpy(bytes.data() + row * y, argb.constScanLine(y), size_t(row));
    return bytes;
}

QImage paintedCursor(const std::function<void(QPainter&)>& paint) {
    QImage image(PredefinedCursors::kSide, PredefinedCursors::kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    // Painting has to end before the conversion, so that no painter is still active on the image.
    painter.end();
    return image.convertToFormat(QImage::Format_RGBA8888);
}

// A blue dot with a dark outline.
QImage defaultCursorImage() {
    return paintedCursor([](QPainter& painter) {
        painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 2));
        painter.setBrush(QColor(0x1e, 0x88, 0xe5));
        painter.drawEllipse(QRectF(9, 9, 14, 14));
    });
}

// A white arrow with a red prohibition ring at its foot.
QImage forbiddenCursorImage() {
    return paintedCursor([](QPainter& painter) {
        QPainterPath arrow;
        arrow.moveTo(1, 1);
        arrow.lineTo(1, 17);
        arrow.lineTo(5, 13);
        arrow.lineTo(8, 20);
        arrow.lineTo(11, 19);
        arrow.lineTo(8, 12);
        arrow.lineTo(13, 12);
        arrow.closeSubpath();
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::white);
        painter.drawPath(arrow);
        const QRectF ring(15, 15, 15, 15);
        painter.setPen(QPen(QColor(0xe5, 0x39, 0x35), 3));
        painter.setBrush(Qt::white);
        painter.drawEllipse(ring);
        painter.drawLine(QPointF(ring.left() + 3, ring.bottom() - 3), QPointF(ring.right() - 3, ring.top() + 3));
    });
}
} // namespace

CursorData CursorData::fromRgba(const QString& peerId, const QString& id, const QImage& rgba, double hotx,
                                double hoty) {
    CursorData data;
    data.peerId = peerId;
    data.id = id;
    data.image = rgba.convertToFormat(QImage::Format_RGBA8888);
    // The conversion may return an image sharing the caller's buffer when the format already
    // matches, and updateCursorData passes one that merely wraps network bytes. Detaching makes a
    // deep copy; without it the stored image would point at memory freed with those bytes.
    data.image.detach();
    data.data = bgraOf(data.image);
    // The original hotspot and size are kept beside the current ones, so later scales start from
    // them and rounding does not add up.
    data.hotxOrig = data.hotx = hotx;
    data.hotyOrig = data.hoty = hoty;
    data.widthOrig = data.width = rgba.width();
    data.heightOrig = data.height = rgba.height();
    return data;
}

double CursorData::limitScale(double s) {
    const bool valid = std::isfinite(s) && s > 0;
    const int side = std::max(widthOrig, heightOrig);
    // An unusable scale (zero, negative, infinite or not a number) falls back to the one last
    // applied; one that is too large is cut so the longer side meets the maximum.
    const double result = valid ? std::min(s, side > 0 ? double(kMaxRasterSide) / side : s) : scale;
    const bool rejected = !valid || result < s;
    // Logged on the change from accepted to rejected, so repeated calls with the same bad scale do
    // not flood the log.
    if (rejected && !_scaleRejected) {
        qvLog(u"Cursor "_qs + logText(id) + u": rejected scale "_qs + QString::number(s) + u" for "_qs +
              QString::number(widthOrig) + u"x"_qs + QString::number(heightOrig) + u"; using "_qs +
              QString::number(result) + u" (maximum raster side "_qs + QString::number(kMaxRasterSide) + u")."_qs);
    }
    _scaleRejected = rejected;
    return result;
}

double CursorData::checkUpdateScale(double s) {
    double r = limitScale(s);
    const int side = std::max(widthOrig, heightOrig);
    // The minimum applies to scaled cursors alone; a tiny cursor at scale 1 keeps its own size.
    if (r != 1 && side > 0) r = std::max(r, double(kMinRasterSide) / side);
    const QSize size(ceilPixels(widthOrig * r), ceilPixels(heightOrig * r));
    // The raster is redone just when the whole-pixel size changes, so small changes of scale cost
    // nothing here.
    if (size != QSize(width, height)) {
        if (image.isNull()) {
            data.reset(); // the pixels must come from the core again
            return r;
        }
        // Scales from the original image rather than the last raster, so going down and up again
        // loses no detail.
        data = bgraOf(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        width = size.width();
        height = size.height();
    }
    scale = r;
    // Uses the rounded raster width instead of the scale, so the hotspot fits the real pixels: a
    // width of 10 at 0.75 gives 8 pixels, and a hotspot at 5 moves to 4, not 3.75.
    hotx = widthOrig > 0 ? hotxOrig * width / widthOrig : 0;
    hoty = heightOrig > 0 ? hotyOrig * height / heightOrig : 0;
    return r;
}

QString CursorData::updateGetKey(double s) {
    // Runs first because the key must describe the raster now held, with the scale after its
    // limits.
    const double r = checkUpdateScale(s);
    const auto whole = [](double value) { return QString::number(std::llround(value)); };
    // Holds both the fine scaled size and the pixel size: 32 x 32 at an applied scale of 1.5 ends
    // in 480000000_480000000_48_48. Two scales that round to the same pixels still get different
    // names.
    return peerId + u"_"_qs + id + u"_"_qs + whole(widthOrig * r * 1e7) + u"_"_qs + whole(heightOrig * r * 1e7) +
           u"_"_qs + QString::number(ceilPixels(widthOrig * r)) + u"_"_qs +
           QString::number(ceilPixels(heightOrig * r));
}

// _defaultImage is built from _default, so _default has to be declared before it in the class.
PredefinedCursors::PredefinedCursors()
    : _default(CursorData::fromRgba({}, u"-1"_qs, defaultCursorImage(), kSide / 2.0, kSide / 2.0)),
      _forbidden(CursorData::fromRgba({}, u"-2"_qs, forbiddenCursorImage(), 0, 0)),
      _defaultImage(_default.image.convertToFormat(QImage::Format_ARGB32_Premultiplied)) {}

PredefinedCursors* PredefinedCursors::of(WindowContext* context) {
    if (!context) return nullptr;
    auto& registry = context->registry();
    // Sessions of one window share a single set, created by the first that asks.
    if (auto* found = registry.findOrNull<PredefinedCursors>()) return found;
    return &registry.put(std::make_unique<PredefinedCursors>(), {}, true);
}

CursorModel::CursorModel(FFI* parent) : _parent(parent) {
    if (auto* predefined = PredefinedCursors::of(parent ? parent->context() : nullptr))
        _instanceId = predefined->nextInstanceId();
}

const CursorImage* CursorModel::image() {
    // Being asked for the image is what brings back a shape evicted from _images. Until the pixels
    // arrive the caller gets the previous image, or null if there is none.
    const bool known = std::any_of(_images.begin(), _images.end(),
                                   [this](const CursorImage& entry) { return entry.id == _id; });
    if (!known) restorePixels(_id);
    return _current ? &*_current : nullptr;
}

QPointF CursorModel::toRemote(QPointF viewPoint) const {
    const double canvasX = _parent ? _parent->canvasModel().x() : 0;
    const double canvasY = _parent ? _parent->canvasModel().y() : 0;
    const double scale = _parent ? _parent->canvasModel().scale() : 1;
    // Undoes the canvas offset, then its scale, then adds the display's origin: view x 300 with
    // the canvas at 100, scale 0.5 and origin 1920 gives (300 - 100) / 0.5 + 1920 = 2320.
    return {(viewPoint.x() - canvasX) / scale + _displayOriginX, (viewPoint.y() - canvasY) / scale + _displayOriginY};
}

bool CursorModel::isPeerControlProtected() const {
    return _lastPeerMouse && _lastPeerMouse->elapsed() < input_constants::kPeerControlProtection.count();
}

QRectF CursorModel::getVisibleRect() const {
    if (!_parent) return {};
    const auto& canvas = _parent->canvasModel();
    const double scale = canvas.scale() > 0 ? canvas.scale() : 1.0;
    // The view's corner and size in remote coordinates, by the same mapping as toRemote: with the
    // canvas at 100, scale 0.5 and origin 1920 the left edge is 1720.
    return {_displayOriginX - canvas.x() / scale, _displayOriginY - canvas.y() / scale,
            canvas.size().width() / scale, canvas.size().height() / scale};
}

std::optional<QPointF> CursorModel::getRemotePosInRect(QPointF viewPoint) const {
    const QPointF point = toRemote(viewPoint);
    // Edges count as inside.
    const auto contains = [&point](const QRectF& rect) {
        return point.x() >= rect.left() && point.x() <= rect.right() && point.y() >= rect.top() &&
               point.y() <= rect.bottom();
    };
    // The point must lie in the visible part and, once the displays' rectangle is known, in that
    // too. An unknown rectangle does not block.
    if (!contains(getVisibleRect())) return std::nullopt;
    if (_parent) {
        if (const auto shown = _parent->ffiModel().displaysRect(); shown && !contains(QRectF(*shown)))
            return std::nullopt;
    }
    return point;
}

QCoro::Task<bool> CursorModel::move(double x, double y) {
    const auto point = getRemotePosInRect(QPointF(x, y));
    if (!point || !_parent) co_return false;
    _x = point->x();
    _y = point->y();
    // Announced before the send is awaited, so the local cursor does not lag behind the
    // connection.
    emit changed();
    co_await _parent->inputModel().moveMouse(_x, _y);
    co_return true;
}

QCoro::Task<> CursorModel::updatePan(QPointF delta, QPointF localPosition) {
    if (!_parent) co_return;
    QPointer<CursorModel> self = this;
    const double ratio = devicePixelRatio();
    // The local position is in logical pixels and the window's rectangle in physical ones, hence
    // the division: 1920 physical pixels at ratio 1.5 are 1280 logical. Without a known rectangle
    // the point counts as inside.
    const bool inThisWindow = !_windowRect ||
                              (localPosition.x() >= 0 && localPosition.x() <= _windowRect->width() / ratio &&
                               localPosition.y() >= 0 && localPosition.y() <= _windowRect->height() / ratio);
    if (!_remoteWindowCoords.isEmpty() && !inThisWindow) {
        if (const auto other =
                InputModel::findRemoteCoords(_remoteWindowCoords, localPosition.x(), localPosition.y(), ratio)) {
            const double scale = other->canvas.scale > 0 ? other->canvas.scale : 1.0;
            const double x = (localPosition.x() - other->relativeOffset.x() / ratio) / scale + other->cursor.offset.x();
            const double y = (localPosition.y() - other->relativeOffset.y() / ratio) / scale + other->cursor.offset.y();
            // The point belongs to another window's canvas, so it is sent as it is and this
            // model's own _x and _y stay.
            co_await _parent->inputModel().moveMouse(x, y);
            if (self) emit changed();
            co_return;
        }
    }
    const auto shown = _parent->ffiModel().displaysRect();
    if (!shown) co_return;
    const double scale = _parent->canvasModel().scale() > 0 ? _parent->canvasModel().scale() : 1.0;
    // A drag in view pixels covers more remote pixels when zoomed out: 10 at scale 0.5 moves 20.
    QPointF next(_x + delta.x() / scale, _y + delta.y() / scale);
    // Within a rectangle on at least one axis, clamped into it on both; off on both: no move.
    const auto clampInto = [&next](const QRectF& rect) {
        const bool xIn = next.x() >= rect.left() && next.x() <= rect.right();
        const bool yIn = next.y() >= rect.top() && next.y() <= rect.bottom();
        // For a rectangle of 1920 x 1080 at the origin, (2000, 500) is clamped to (1920, 500),
        // while (2000, 1200) is off on both axes and does not move the cursor.
        if (!xIn && !yIn) return false;
        next = QPointF(std::clamp(next.x(), rect.left(), rect.right()), std::clamp(next.y(), rect.top(), rect.bottom()));
        return true;
    };
    // Both checks work on the local copy, so a refusal by the second leaves _x and _y untouched.
    if (!clampInto(QRectF(*shown)) || !clampInto(getVisibleRect())) co_return;
    _x = next.x();
    _y = next.y();
    co_await _parent->inputModel().moveMouse(_x, _y);
    if (!self) co_return;
    emit changed();
}

double CursorModel::devicePixelRatio() const {
    const double ratio = _parent ? _parent->canvasModel().devicePixelRatio() : 1.0;
    return ratio > 0 ? ratio : 1.0;
}

void CursorModel::moveLocal() {
    // Puts the cursor at the remote point under the view's top left corner.
    const QPointF origin = toRemote(QPointF(0, 0));
    _x = origin.x();
    _y = origin.y();
    emit changed();
}

void CursorModel::trySetRemoteWindowCoords() {
    // Numbers the request so that an answer is used just when no newer request or clear has
    // happened since.
    const int fetch = ++_panFetch;
    QTimer::singleShot(0, this, [this, fetch] {
        if (!_parent) return;
        // The coroutine takes its inputs as parameters, not captures: the lambda object is a
        // temporary that is gone once the coroutine suspends, while parameters live in the
        // coroutine's frame.
        detach([](QPointer<CursorModel> self, int fetch) -> QCoro::Task<> {
            const auto layout = co_await self->_parent->inputModel().fillRemoteCoordsAndGetCurFrame();
            if (!self || !layout || self->_panFetch != fetch) co_return;
            self->_windowRect = layout->frame;
            self->_remoteWindowCoords.append(layout->others);
        }(QPointer<CursorModel>(this), fetch), u"remote window coords: "_qs);
    });
}

void CursorModel::clearRemoteWindowCoords() {
    // Makes a request still under way stale, so its late answer cannot refill the list emptied
    // here.
    ++_panFetch;
    _windowRect.reset();
    _remoteWindowCoords.clear();
}

void CursorModel::updateDisplayOrigin(double x, double y) {
    _displayOriginX = x;
    _displayOriginY = y;
    _x = x + 1;
    _y = y + 1;
    if (_parent) _parent->canvasModel().resetOffset();
    emit changed();
}

bool CursorModel::isConnIn2Secs() {
    // The first call starts the clock, so the grace period runs from the first reported position,
    // not from the model's creation.
    if (!_firstPosition) {
        _firstPosition.emplace();
        _firstPosition->start();
        return true;
    }
    // Cuts the time to whole seconds before comparing: 1999 ms becomes 1000 and is still within,
    // 2000 ms is not.
    return _firstPosition->elapsed() / 1000 * 1000 <= kConnectionGraceMs;
}

void CursorModel::updateCursorPosition(const GlobalEvent& event) {
    // Both numbers are read before anything changes, so an event with a bad one throws and leaves
    // the position as it was.
    const double x = numberOf(event, "x");
    const double y = numberOf(event, "y");
    // Positions reported during the grace period move the cursor but do not count as the peer
    // using its mouse, so they do not start the protection that isPeerControlProtected checks.
    if (!isConnIn2Secs()) {
        _gotMouseControl = false;
        _lastPeerMouse.emplace();
        _lastPeerMouse->start();
    }
    _x = x;
    _y = y;
    if (_parent && _parent->context()) {
        if (auto* moved = _parent->context()->registry().findOrNull<Observable<bool>>(
                RemoteCursorMovedState::tag(_peerId)))
            moved->set(true);
    }
    emit changed();
}

void CursorModel::handleCursorId(const GlobalEvent& event) {
    const auto id = eventText(event, "id");
    // The mark is dropped on a change of id, so returning to that shape later tries a fetch again.
    // A repeat of the same id keeps it and avoids a fetch per event.
    if (id != _id) _unavailableId.reset();
    _id = id;
    if (!updateCurData()) restorePixels(_id);
}

void CursorModel::updateCursorData(const QString& id, const CursorShape& shape) {
    const int generation = _generation;
    // New pixels for the id withdraw an earlier verdict that it cannot be had.
    if (_unavailableId == id) _unavailableId.reset();
    // The size decides how much is read: it must be exactly the shape's pixels, within bounds.
    const bool sized = shape.width > 0 && shape.height > 0 && shape.width <= kMaxCursorSide &&
                       shape.height <= kMaxCursorSide &&
                       std::uint64_t(shape.colors.size()) ==
                           std::uint64_t(shape.width) * std::uint64_t(shape.height) * 4;
    // A 2 x 2 shape needs exactly 16 bytes. The product is taken in 64 bits so it cannot overflow,
    // and nothing is read before this check passes.
    if (!sized) {
        qvLog(u"Cursor %1 refused: %2 bytes for %3x%4 pixels"_qs.arg(logText(id))
                  .arg(shape.colors.size())
                  .arg(shape.width)
                  .arg(shape.height));
        markUnavailable(generation, id);
        return;
    }
    // Wraps the bytes without copying them. The conversion for the entry and fromRgba below each
    // make their own copy, so nothing refers to the buffer after the return.
    QImage image(reinterpret_cast<const uchar*>(shape.colors.constData()), shape.width, shape.height,
                 qsizetype(shape.width) * 4, QImage::Format_RGBA8888);
    CursorImage entry{id, image.convertToFormat(QImage::Format_ARGB32_Premultiplied), double(shape.hotx),
                      double(shape.hoty)};
    if (generation != _generation) return;
    _cacheMap.insert_or_assign(id, CursorData::fromRgba(_peerId, id, image, shape.hotx, shape.hoty));
    // Removes an older image of the same id, so an id occurs once and the new one joins as the
    // newest.
    std::erase_if(_images, [&id](const CursorImage& old) { return old.id == id; });
    _images.push_back(std::move(entry));
    updateCurData();
    // A shape that arrives for an id not in use enters the retained queue at once, so unused
    // shapes fall under the same limit.
    if (id != _id) switchedAway(_cacheMap.at(id));
}

bool CursorModel::updateCurData() {
    const auto data = _cacheMap.find(_id);
    const bool hasData = data != _cacheMap.end();
    // The native data switches when the new shape is here or is known to be unavailable. Otherwise
    // the old one stays in use, so the cursor does not vanish while a fetch runs.
    if (hasData || _unavailableId == _id) {
        const auto previous = _curDataId;
        _curDataId = hasData ? std::optional<QString>(_id) : std::nullopt;
        if (previous && previous != _curDataId) {
            if (const auto old = _cacheMap.find(*previous); old != _cacheMap.end()) switchedAway(old->second);
        }
    }
    const auto it = std::find_if(_images.begin(), _images.end(),
                                 [this](const CursorImage& entry) { return entry.id == _id; });
    const bool known = it != _images.end();
    if (known) {
        // The list runs from oldest to newest use, and evictImages relies on that order. Splicing
        // moves the entry without copying its image.
        _images.splice(_images.end(), _images, it); // the newest
        _current = _images.back();
    } else if (_unavailableId == _id) {
        _current.reset(); // the page paints the default cursor
    } // otherwise the previous shape stays until the new one arrives
    evictImages();
    emit changed();
    // False means that neither the image nor the native data is known, which makes handleCursorId
    // start a fetch.
    return known || hasData;
}

void CursorModel::switchedAway(const CursorData& data) {
    const QString id = data.id; // `data` may be released below
    // Taken out first, so a shape used again moves to the end of the queue instead of standing in
    // it twice.
    _retainedIds.remove(id);
    if (_registeredIds.contains(id)) {
        // The native cursor holds the shape.
        if (auto it = _cacheMap.find(id); it != _cacheMap.end()) it->second.releasePixels();
        return;
    }
    _retainedIds.push_back(id);
    while (qsizetype(_retainedIds.size()) > kRetainedLimit) {
        const QString oldest = _retainedIds.front();
        _retainedIds.pop_front();
        // The current shape leaves the queue but keeps its pixels, since they may be needed for
        // another scale; it queues again when it is switched away.
        if (oldest == _id) continue;
        if (auto it = _cacheMap.find(oldest); it != _cacheMap.end()) it->second.releasePixels();
    }
}

CursorData* CursorModel::curData() {
    if (!_curDataId) return nullptr;
    const auto it = _cacheMap.find(*_curDataId);
    return it == _cacheMap.end() ? nullptr : &it->second;
}

CustomCursors* CursorModel::customCursors() const {
    return _parent && _parent->context() ? &_parent->context()->customCursors() : nullptr;
}

QString CursorModel::nativeKey(CursorData& data, double scale) {
    // The instance number keeps names of different sessions in one window apart. updateGetKey also
    // brings the raster to this scale, so the data matches the returned name.
    const QString key = QString::number(_instanceId) + u"_"_qs + data.updateGetKey(scale);
    // A new size is a new name: the one registered for the id no longer matches.
    if (!_cacheKeys.contains(key)) _registeredIds.erase(data.id);
    return key;
}

void CursorModel::registered(CursorData& data) {
    _registeredIds.insert(data.id);
    _retainedIds.remove(data.id);
    // Only a shape of this session can be fetched again; the window's built-in cursors keep theirs.
    const auto it = _cacheMap.find(data.id);
    // The address comparison tells this session's own entry from a built-in cursor. The current
    // shape keeps its pixels too, because a change of scale has to redraw it.
    if (data.id != _id && it != _cacheMap.end() && &it->second == &data) data.releasePixels();
}

void CursorModel::shown(const CursorData& data, const QString& key) {
    if (data.id != u"-2"_qs) _lastShownKey = key; // the forbidden cursor is a passing state
}

void CursorModel::clearCache() {
    auto* cursors = customCursors();
    const auto keys = _cacheKeys;
    for (const auto& key : keys) {
        qvLog(u"deleting cursor with key "_qs + logText(key));
        if (cursors) cursors->deleteCursor(key);
    }
    _cacheKeys.clear();
    _lastShownKey.reset();
}

bool CursorModel::showsRemoteCursor() const {
    if (!_parent || !_parent->context()) return false;
    const auto* state =
        _parent->context()->registry().findOrNull<Observable<bool>>(ShowRemoteCursorState::tag(_peerId));
    return state && state->value();
}

int CursorModel::imageLimit() const {
    // While the remote cursor is not painted, one image is enough.
    return showsRemoteCursor() ? kImageLimit : 1;
}

void CursorModel::evictImages() {
    // Signed on purpose: with fewer images than the limit the excess is negative and nothing is
    // erased.
    auto excess = qsizetype(_images.size()) - imageLimit();
    for (auto it = _images.begin(); it != _images.end() && excess > 0;) {
        // Evicts from the oldest end but steps over the current shape: with a limit of 1 and the
        // list a, current, b, both a and b go.
        if (it->id == _id) {
            ++it;
            continue;
        }
        it = _images.erase(it);
        --excess;
    }
}

void CursorModel::markUnavailable(int generation, const QString& id) {
    // A failure that comes after clear(), or for a shape no longer current, must not blank the
    // cursor shown now.
    if (generation != _generation || id != _id) return;
    _unavailableId = id;
    updateCurData();
}

void CursorModel::restorePixels(const QString& id) {
    // Keeps requests down to the current shape, not after a known failure, and one at a time per
    // id, since image() may ask again and again.
    if (id != _id || _unavailableId == id || _restoring.contains(id)) return;
    if (!_parent || !_parent->context()) return;
    // Entered before the coroutine starts, so a repeated call while it waits finds the id and
    // returns.
    _restoring.insert(id);
    detach(fetchShape(id, _generation), u"fetch cursor: "_qs);
}

// The id is taken by value because callers pass _id itself, which may name another shape by the
// time the answer arrives.
QCoro::Task<> CursorModel::fetchShape(QString id, int generation) {
    QPointer<CursorModel> self = this;
    std::optional<CursorShape> shape;
    try {
        shape = co_await _parent->context()->platformFFI().bind().sessionGetCursorShape(_parent->sessionId(), id);
    } catch (...) {
        if (!self) co_return;
        qvLog(u"Failed to fetch cursor "_qs + logText(id) + u": "_qs + currentExceptionLogText());
        // Without this mark the next call of image() would ask again straight away, and so on for
        // as long as the fetch fails.
        markUnavailable(generation, id);
        _restoring.erase(id);
        co_return;
    }
    if (!self) co_return;
    _restoring.erase(id);
    if (generation != _generation) co_return;
    // An empty answer is no error but is treated alike: the shape is marked, and the default
    // cursor takes its place.
    if (!shape) {
        qvLog(u"Cursor "_qs + logText(id) + u" is not kept by the core"_qs);
        markUnavailable(generation, id);
        co_return;
    }
    updateCursorData(id, *shape);
}

void CursorModel::clear() {
    _x = -10000;
    // The grace period starts anew with the next reported position.
    _firstPosition.reset();
    _gotMouseControl = true;
    _current.reset();
    _images.clear();
    // Native cursors are deleted through their keys, which also empties the set of keys; the ids
    // registered for them are dropped below so that the two stay in step.
    clearCache();
    _curDataId.reset();
    _cacheMap.clear();
    _registeredIds.clear();
    _retainedIds.clear();
    // Lets a new fetch for the same id begin even though an old one is still waiting. _id itself
    // is kept, so the next call of image() asks for that shape again.
    _restoring.clear();
    _unavailableId.reset();
    ++_generation;
}
