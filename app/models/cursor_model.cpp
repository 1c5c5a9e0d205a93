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

#include <cstdint>

namespace {
constexpr qint64 kConnectionGraceMs = 1000; // more than one whole second: from 2 s on

double numberOf(const GlobalEvent& event, const char* key) {
    bool ok = false;
    const double value = eventText(event, key).toDouble(&ok);
    if (!ok) throw std::invalid_argument(std::string("not a number: ") + key);
    return value;
}
} // namespace

CursorModel::CursorModel(FFI* parent) : _parent(parent) {}

const CursorImage* CursorModel::image() {
    const bool known = std::any_of(_images.begin(), _images.end(),
                                   [this](const CursorImage& entry) { return entry.id == _id; });
    if (!known) restorePixels(_id);
    return _current ? &*_current : nullptr;
}

QPointF CursorModel::toRemote(QPointF viewPoint) const {
    const double canvasX = _parent ? _parent->canvasModel().x() : 0;
    const double canvasY = _parent ? _parent->canvasModel().y() : 0;
    const double scale = _parent ? _parent->canvasModel().scale() : 1;
    return {(viewPoint.x() - canvasX) / scale + _displayOriginX, (viewPoint.y() - canvasY) / scale + _displayOriginY};
}

bool CursorModel::isPeerControlProtected() const {
    return _lastPeerMouse && _lastPeerMouse->elapsed() < input_constants::kPeerControlProtection.count();
}

QRectF CursorModel::getVisibleRect() const {
    if (!_parent) return {};
    const auto& canvas = _parent->canvasModel();
    const double scale = canvas.scale() > 0 ? canvas.scale() : 1.0;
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
    emit changed();
    co_await _parent->inputModel().moveMouse(_x, _y);
    co_return true;
}

QCoro::Task<> CursorModel::updatePan(QPointF delta, QPointF localPosition) {
    Q_UNUSED(localPosition); // the finger's place matters only for a pan across windows
    if (!_parent) co_return;
    const auto shown = _parent->ffiModel().displaysRect();
    if (!shown) co_return;
    const double scale = _parent->canvasModel().scale() > 0 ? _parent->canvasModel().scale() : 1.0;
    QPointF next(_x + delta.x() / scale, _y + delta.y() / scale);
    // Within a rectangle on at least one axis, clamped into it on both; off on both: no move.
    const auto clampInto = [&next](const QRectF& rect) {
        const bool xIn = next.x() >= rect.left() && next.x() <= rect.right();
        const bool yIn = next.y() >= rect.top() && next.y() <= rect.bottom();
        if (!xIn && !yIn) return false;
        next = QPointF(std::clamp(next.x(), rect.left(), rect.right()), std::clamp(next.y(), rect.top(), rect.bottom()));
        return true;
    };
    if (!clampInto(QRectF(*shown)) || !clampInto(getVisibleRect())) co_return;
    _x = next.x();
    _y = next.y();
    QPointer<CursorModel> self = this;
    co_await _parent->inputModel().moveMouse(_x, _y);
    if (!self) co_return;
    emit changed();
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
    if (!_firstPosition) {
        _firstPosition.emplace();
        _firstPosition->start();
        return true;
    }
    return _firstPosition->elapsed() / 1000 * 1000 <= kConnectionGraceMs;
}

void CursorModel::updateCursorPosition(const GlobalEvent& event) {
    const double x = numberOf(event, "x");
    const double y = numberOf(event, "y");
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
    if (id != _id) _unavailableId.reset();
    _id = id;
    if (!updateCurData()) restorePixels(_id);
}

void CursorModel::updateCursorData(const QString& id, const CursorShape& shape) {
    const int generation = _generation;
    if (_unavailableId == id) _unavailableId.reset();
    // The size decides how much is read: it must be exactly the shape's pixels, within bounds.
    const bool sized = shape.width > 0 && shape.height > 0 && shape.width <= kMaxCursorSide &&
                       shape.height <= kMaxCursorSide &&
                       std::uint64_t(shape.colors.size()) ==
                           std::uint64_t(shape.width) * std::uint64_t(shape.height) * 4;
    if (!sized) {
        qvLog(u"Cursor %1 refused: %2 bytes for %3x%4 pixels"_qs.arg(id)
                  .arg(shape.colors.size())
                  .arg(shape.width)
                  .arg(shape.height));
        markUnavailable(generation, id);
        return;
    }
    QImage image(reinterpret_cast<const uchar*>(shape.colors.constData()), shape.width, shape.height,
                 qsizetype(shape.width) * 4, QImage::Format_RGBA8888);
    CursorImage entry{id, image.convertToFormat(QImage::Format_ARGB32_Premultiplied), double(shape.hotx),
                      double(shape.hoty)};
    std::erase_if(_images, [&id](const CursorImage& old) { return old.id == id; });
    _images.push_back(std::move(entry));
    updateCurData();
}

bool CursorModel::updateCurData() {
    const auto it = std::find_if(_images.begin(), _images.end(),
                                 [this](const CursorImage& entry) { return entry.id == _id; });
    const bool known = it != _images.end();
    if (known) {
        _images.splice(_images.end(), _images, it); // the newest
        _current = _images.back();
    } else if (_unavailableId == _id) {
        _current.reset(); // the page paints the default cursor
    } // otherwise the previous shape stays until the new one arrives
    evictImages();
    emit changed();
    return known;
}

void CursorModel::evictImages() {
    auto excess = qsizetype(_images.size()) - kImageLimit;
    for (auto it = _images.begin(); it != _images.end() && excess > 0;) {
        if (it->id == _id) {
            ++it;
            continue;
        }
        it = _images.erase(it);
        --excess;
    }
}

void CursorModel::markUnavailable(int generation, const QString& id) {
    if (generation != _generation || id != _id) return;
    _unavailableId = id;
    updateCurData();
}

void CursorModel::restorePixels(const QString& id) {
    if (id != _id || _unavailableId == id || _restoring.contains(id)) return;
    if (!_parent || !_parent->context()) return;
    _restoring.insert(id);
    detach(fetchShape(id, _generation), u"fetch cursor: "_qs);
}

QCoro::Task<> CursorModel::fetchShape(QString id, int generation) {
    QPointer<CursorModel> self = this;
    std::optional<CursorShape> shape;
    try {
        shape = co_await _parent->context()->platformFFI().bind().sessionGetCursorShape(_parent->sessionId(), id);
    } catch (...) {
        if (!self) co_return;
        qvLog(u"Failed to fetch cursor "_qs + id + u": "_qs + currentExceptionText());
        markUnavailable(generation, id);
        _restoring.erase(id);
        co_return;
    }
    if (!self) co_return;
    _restoring.erase(id);
    if (generation != _generation) co_return;
    if (!shape) {
        qvLog(u"Cursor "_qs + id + u" is not kept by the core"_qs);
        markUnavailable(generation, id);
        co_return;
    }
    updateCursorData(id, *shape);
}

void CursorModel::clear() {
    _x = -10000;
    _firstPosition.reset();
    _gotMouseControl = true;
    _current.reset();
    _images.clear();
    _restoring.clear();
    _unavailableId.reset();
    ++_generation;
}
