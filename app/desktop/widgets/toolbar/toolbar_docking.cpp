/*
 * Works out where a session's toolbar sits, as an edge and a fraction of the free length along it,
 * and keeps that place in step with the window's cache and the stored peer options. A cached place
 * is applied at once by start(), while syncDockingOptions() reads the options across several
 * suspensions and drops its result when a newer sync or a drag has come between. A drag goes
 * through dragStart(), dragUpdate() and commitPreview(), and changes just the preview values until
 * the commit. The toolbar_geometry functions hold the arithmetic and touch no state.
 */
#include "desktop/widgets/toolbar/toolbar_docking.h"

#include "detach.h"
#include "generated_bridge.h"
#include "instance_registry.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"

#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
// How much nearer another edge must be before the drag preview leaves its current edge.
constexpr double kEdgeStickiness = 50.0;
constexpr QSizeF kDefaultToolbarSize{360.0, 40.0};

std::optional<double> parseNumber(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Lower bound first, then the upper one, so that a lower bound above the upper one cannot fault.
double limited(double value, double lower, double upper) {
    // With bounds 0.8 and 0.3 the value 0.5 rises to 0.8 and then drops to 0.3, so the upper bound
    // wins. std::clamp would be undefined for such a pair.
    return std::min(std::max(value, lower), upper);
}
} // namespace

QString toolbarEdgeText(ToolbarEdge edge) {
    switch (edge) {
    case ToolbarEdge::right:
        return u"right"_qs;
    case ToolbarEdge::bottom:
        return u"bottom"_qs;
    case ToolbarEdge::left:
        return u"left"_qs;
    case ToolbarEdge::top:
        break;
    }
    return u"top"_qs;
}

ToolbarEdge toolbarEdgeFromText(const QString& text) {
    if (text == u"right"_qs) return ToolbarEdge::right;
    if (text == u"bottom"_qs) return ToolbarEdge::bottom;
    if (text == u"left"_qs) return ToolbarEdge::left;
    return ToolbarEdge::top;
}

ToolbarDockingCache& ToolbarDockingCache::of(InstanceRegistry& registry) {
    if (auto* existing = registry.findOrNull<ToolbarDockingCache>()) return *existing;
    return registry.put(std::make_unique<ToolbarDockingCache>(), {}, true);
}

void ToolbarDockingCache::cache(ToolbarEdge edge, bool allowMultiEdgeDock, const QUuid& sessionId,
                                double fraction) {
    // The key must have the same brace-free form here, in cached() and in forget(), or lookups
    // would miss. A second call for a session replaces its earlier place.
    _bySession[sessionId.toString(QUuid::WithoutBraces)] = ToolbarDockingOptions{edge, fraction, allowMultiEdgeDock};
}

std::optional<ToolbarDockingOptions> ToolbarDockingCache::cached(const QUuid& sessionId) const {
    const auto it = _bySession.find(sessionId.toString(QUuid::WithoutBraces));
    return it == _bySession.end() ? std::nullopt : std::optional<ToolbarDockingOptions>(it->second);
}

void ToolbarDockingCache::forget(const QUuid& sessionId) {
    _bySession.erase(sessionId.toString(QUuid::WithoutBraces));
}

namespace toolbar_geometry {
QSizeF sizeForEdge(ToolbarEdge edge, std::optional<QSizeF> size) {
    // How the toolbar lay when it was measured does not matter: 40 × 360 taken on the left edge
    // gives 360 × 40 for the top and 40 × 360 again for the right.
    const QSizeF along = size ? QSizeF(std::max(size->width(), size->height()), std::min(size->width(), size->height()))
                              : kDefaultToolbarSize;
    return isHorizontalEdge(edge) ? along : along.transposed();
}

// In a 1000 × 600 view a 360 × 40 toolbar leaves 640 free across, so fraction 0.5 gives (320, 0)
// at the top and (320, 560) at the bottom. The size must already be turned for the edge, as
// sizeForEdge() does.
QPointF offsetForEdge(ToolbarEdge edge, QSizeF view, QSizeF size, double fraction) {
    const double freeX = view.width() - size.width();
    const double freeY = view.height() - size.height();
    switch (edge) {
    case ToolbarEdge::right:
        return {freeX, fraction * freeY};
    case ToolbarEdge::bottom:
        return {fraction * freeX, freeY};
    case ToolbarEdge::left:
        return {0.0, fraction * freeY};
    case ToolbarEdge::top:
        break;
    }
    return {fraction * freeX, 0.0};
}

std::pair<double, double> fractionBoundsForEdge(ToolbarEdge edge, double lower, double upper) {
    return isHorizontalEdge(edge) ? std::pair{lower, upper} : std::pair{0.0, 1.0};
}

// The inverse of offsetForEdge() along one axis. A pointer at 500 holding a toolbar of length 360
// at 100, in an extent of 1000, gives 400 / 640 = 0.625, and 0.625 × 640 puts the corner back at
// 400.
double fractionForAlignedDrag(double pointer, double grab, double lower, double extent, double upper,
                              double length) {
    const double free = extent - length;
    // Without free length the division would fail or turn the drag direction round, so the middle
    // is used.
    const double fraction = (free > 0 || std::isnan(free)) ? (pointer - grab) / free : 0.5;
    return limited(fraction, lower, upper);
}

QString rawFraction(ToolbarEdge edge, const std::optional<QString>& dragX, bool multiEdge,
                    const std::optional<QString>& frac) {
    if (multiEdge) {
        if (frac && !frac->isEmpty()) return *frac;
        // The drag-x value comes from single-edge docking, which the sync places at the top, so it
        // says nothing about a place along another edge.
        if (edge != ToolbarEdge::top) return u"0.5"_qs;
    }
    return dragX && !dragX->isEmpty() ? *dragX : u"0.5"_qs;
}

QString fractionText(double value) {
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    // The shortest form of 1 is "1", which becomes "1.0"; 0.625 already has its point and stays as
    // it is.
    if (!text.contains(u'.')) text += u".0"_qs;
    return text;
}
} // namespace toolbar_geometry

using namespace toolbar_geometry;

// The session id is copied so that cache entries and option writes still have their key after the
// FFI pointer has cleared.
ToolbarDocking::ToolbarDocking(WindowContext* context, FFI* ffi, QObject* parent)
    : QObject(parent), _context(context), _ffi(ffi), _sessionId(ffi ? ffi->sessionId() : QUuid()) {}

ToolbarDocking::~ToolbarDocking() = default;

bool ToolbarDocking::hasCore() const {
    return _context && _context->platformFFI().hasBind();
}

namespace {
bool localOptionOn(WindowContext* context, const char* key) {
    try {
        // Just the exact text "Y" counts as on; a failed read is logged and counts as off.
        return context->core().mainGetLocalOption(QString::fromLatin1(key)) == u"Y"_qs;
    } catch (...) {
        qvLog(u"Failed to read "_qs + QString::fromLatin1(key) + u": "_qs + currentExceptionLogText());
        return false;
    }
}

std::optional<double> localNumber(WindowContext* context, const char* key) {
    try {
        return parseNumber(context->core().mainGetLocalOption(QString::fromLatin1(key)));
    } catch (...) {
        qvLog(u"Failed to read "_qs + QString::fromLatin1(key) + u": "_qs + currentExceptionLogText());
        return std::nullopt;
    }
}
} // namespace

// When no cached place can be used, the defaults stay and dockingReady stays false until a sync
// succeeds.
void ToolbarDocking::start() {
    if (!hasCore()) return;
    const auto record = ToolbarDockingCache::of(_context->registry()).cached(_sessionId);
    const bool multiEdge = localOptionOn(_context, toolbar_options::kAllowMultiEdgeDock);
    // A place cached in multi-edge mode may sit on an edge that is no longer allowed.
    if (!record || (record->allowMultiEdgeDock && !multiEdge)) return;
    dockEdge.set(record->edge);
    dockFraction.set(record->fraction);
    multiEdgeDock.set(multiEdge);
    dockingReady.set(true);
}

QCoro::Task<> ToolbarDocking::syncDockingOptions(bool force) {
    // Counted up before any early return, so even a sync that is put off or finds nothing to do
    // invalidates the older ones still waiting.
    const int epoch = ++_syncEpoch;
    if (dragInProgress.value()) {
        deferDockingOptionsSync();
        co_return;
    }
    // Compared again after the reads: a drag that both began and ended meanwhile leaves
    // dragInProgress false, and this number alone reveals it.
    const int dragEpochAtStart = _dragEpoch;
    if (!hasCore() || !_ffi) co_return;
    const bool multiEdge = localOptionOn(_context, toolbar_options::kAllowMultiEdgeDock);
    const auto record = ToolbarDockingCache::of(_context->registry()).cached(_sessionId);
    if (!record && !_ffi->ffiModel().peerInfo().isSet.value()) co_return; // a later sync does it
    const bool previous = record ? record->allowMultiEdgeDock : multiEdgeDock.value();
    // With a cached place and an unchanged mode there is nothing to read, so a pending request
    // counts as served. Without a record the sync goes on even when not forced.
    if (!force && record && multiEdge == previous) {
        _syncAfterDragPending = false;
        co_return;
    }

    // The toolbar may be destroyed while a read is waiting, so members are out of reach after each
    // co_await until superseded() has returned false. It tests the pointer first for the same
    // reason.
    QPointer<ToolbarDocking> self = this;
    const auto sessionId = _sessionId;
    const auto superseded = [&self, epoch] { return !self || !self->hasCore() || epoch != self->_syncEpoch; };
    const auto frac = co_await _context->core().sessionGetOption(sessionId, QString::fromLatin1(toolbar_options::kFraction));
    if (superseded()) co_return;
    const auto dragX = co_await _context->core().sessionGetOption(sessionId, QString::fromLatin1(toolbar_options::kDragX));
    if (superseded()) co_return;

    ToolbarEdge edge = ToolbarEdge::top;
    QString fractionSource;
    bool writeBack = true;
    if (!multiEdge) {
        fractionSource = rawFraction(edge, dragX, false, frac);
    } else if (force || previous || !record) {
        // Reached when forced, when multi-edge docking was already on, or when nothing is cached.
        // The stored place is then the source, so it is not written back.
        const auto edgeText =
            co_await _context->core().sessionGetOption(sessionId, QString::fromLatin1(toolbar_options::kEdge));
        if (superseded()) co_return;
        edge = toolbarEdgeFromText(edgeText.value_or(QString()));
        fractionSource = rawFraction(edge, dragX, true, frac);
        writeBack = false;
    } else {
        // Multi-edge docking was just switched on: the toolbar stays where it is.
        edge = record->edge;
        fractionSource = rawFraction(edge, dragX, true, fractionText(record->fraction));
    }
    const double lower = localNumber(_context, toolbar_options::kDragLeft).value_or(0.0);
    const double upper = localNumber(_context, toolbar_options::kDragRight).value_or(1.0);
    const auto [low, high] = fractionBoundsForEdge(edge, lower, upper);
    // The bounds are applied to stored values too: "0.9" with an upper bound of 0.8 docks at 0.8
    // on the top edge but stays 0.9 on the left. Unreadable text gives 0.5 before limiting.
    const double fraction = limited(parseNumber(fractionSource).value_or(0.5), low, high);

    if (superseded()) co_return;
    // The user's drag outranks what was read before it, so nothing is applied and a fresh sync is
    // asked for.
    if (dragInProgress.value() || _dragEpoch != dragEpochAtStart) {
        deferDockingOptionsSync();
        co_return;
    }
    dockEdge.set(edge);
    dockFraction.set(fraction);
    multiEdgeDock.set(multiEdge);
    dockingReady.set(true);
    ToolbarDockingCache::of(_context->registry()).cache(edge, multiEdge, sessionId, fraction);
    _syncAfterDragPending = false;
    if (writeBack) writePlace(edge, fraction, false);
}

void ToolbarDocking::deferDockingOptionsSync() {
    _syncAfterDragPending = true;
    // If the drag has already ended, no commit is left to pick up the request, so it is scheduled
    // here.
    if (!dragInProgress.value()) syncDockingOptionsAfterDragIfNeeded();
}

void ToolbarDocking::syncDockingOptionsAfterDragIfNeeded() {
    if (!_syncAfterDragPending) return;
    // The zero delay matters to commitPreview(), which calls this before it has cached the new
    // place; the sync then finds that place. With this object as context the timer is dropped when
    // the object goes. The pending flag stays set until a sync finishes.
    QTimer::singleShot(0, this, [this] { detach(syncDockingOptions(false), u"toolbar docking sync: "_qs); });
}

void ToolbarDocking::writePlace(ToolbarEdge edge, double fraction, bool alsoDragX) {
    if (!hasCore()) return;
    auto& core = _context->core();
    const auto text = fractionText(fraction);
    detach(core.sessionPeerOption(_sessionId, QString::fromLatin1(toolbar_options::kEdge), toolbarEdgeText(edge)),
           u"toolbar edge: "_qs);
    detach(core.sessionPeerOption(_sessionId, QString::fromLatin1(toolbar_options::kFraction), text),
           u"toolbar fraction: "_qs);
    if (alsoDragX)
        detach(core.sessionPeerOption(_sessionId, QString::fromLatin1(toolbar_options::kDragX), text),
               u"toolbar drag-x: "_qs);
}

void ToolbarDocking::loadDragBounds() {
    if (!hasCore()) return;
    // The bound passed in still holds its initial value when the option has no number, so "0.0" or
    // "1.0" is what gets stored.
    const auto load = [this](const char* key, double& bound) {
        if (const auto stored = localNumber(_context, key)) {
            bound = *stored;
            return;
        }
        detach(_context->core().mainSetLocalOption(QString::fromLatin1(key), fractionText(bound)),
               u"toolbar drag bound: "_qs);
    };
    load(toolbar_options::kDragLeft, _dragLowerBound);
    load(toolbar_options::kDragRight, _dragUpperBound);
}

// The first call of a drag fixes the grab point for its whole length. With the toolbar at (320,
// 0), a press at (400, 10) gives the offset (80, 10) and 80 along the edge. If no press was
// recorded, the first update's position serves.
void ToolbarDocking::ensureDragGrabOffset(QPointF position, QSizeF view) {
    if (_grabOffset) return;
    const auto edge = dockEdge.value();
    _dragStartSize = sizeForEdge(edge, measuredSize.value());
    _grabOffset = position - offsetForEdge(edge, view, *_dragStartSize, dockFraction.value());
    _grabAlongEdge = isHorizontalEdge(edge) ? _grabOffset->x() : _grabOffset->y();
}

void ToolbarDocking::dragStart(QSizeF view) {
    markToolbarDragEpoch();
    if (_pointerDownPosition) ensureDragGrabOffset(*_pointerDownPosition, view);
    dragInProgress.set(true);
    // Starting the preview at the docked edge gives that edge its stickiness from the first update
    // on.
    previewEdge.set(dockEdge.value());
    previewFraction.set(dockFraction.value());
}

ToolbarEdge ToolbarDocking::nearestToolbarEdge(QPointF position, QSizeF view) const {
    if (!multiEdgeDock.value()) return dockEdge.value();
    const std::array<std::pair<ToolbarEdge, double>, 4> distances{{
        {ToolbarEdge::top, position.y()},
        {ToolbarEdge::right, view.width() - position.x()},
        {ToolbarEdge::bottom, view.height() - position.y()},
        {ToolbarEdge::left, position.x()},
    }};
    const auto shown = previewEdge.value();
    std::optional<std::pair<ToolbarEdge, double>> best;
    for (auto [edge, distance] : distances) {
        // In a 1000 × 600 view with the top shown, a pointer at (500, 320) counts 270 for the top
        // and 280 for the bottom, so the top stays; at (500, 330) it is 280 against 270 and the
        // bottom wins. The loop variable is a copy, so the array is unchanged.
        if (shown && edge == *shown) distance -= kEdgeStickiness;
        if (!best || distance < best->second) best = std::pair{edge, distance};
    }
    return best->first;
}

// The distance along the starting edge is carried over to other edges: 80 from the left end at the
// top becomes 80 from the upper end at the side. The clamp keeps it within the toolbar.
double ToolbarDocking::dragGrabOffsetForEdge(ToolbarEdge edge, QSizeF size) const {
    const double along = _grabAlongEdge.value_or(0.0);
    return std::clamp(along, 0.0, isHorizontalEdge(edge) ? size.width() : size.height());
}

void ToolbarDocking::dragUpdate(QPointF position, QSizeF view) {
    ensureDragGrabOffset(position, view);
    const auto edge = nearestToolbarEdge(position, view);
    previewEdge.set(edge);
    // The size from the start of the drag is turned for each edge, so a new measurement during the
    // drag cannot shift the grab point.
    const auto size = sizeForEdge(edge, _dragStartSize);
    const double grab = dragGrabOffsetForEdge(edge, size);
    const double fraction =
        isHorizontalEdge(edge)
            ? fractionForAlignedDrag(position.x(), grab, _dragLowerBound, view.width(), _dragUpperBound, size.width())
            : fractionForAlignedDrag(position.y(), grab, 0.0, view.height(), 1.0, size.height());
    previewFraction.set(fraction);
}

// Without this the next drag would keep the old grab offset, because ensureDragGrabOffset() leaves
// a set one alone.
void ToolbarDocking::resetDragTracking() {
    _pointerDownPosition.reset();
    _grabOffset.reset();
    _grabAlongEdge.reset();
    _dragStartSize.reset();
}

void ToolbarDocking::commitPreview() {
    // Both values are copied out before the preview is cleared; if either is unset, the drag ends
    // and the docked place stays.
    const auto edge = previewEdge.value();
    const auto fraction = previewFraction.value();
    previewEdge.set(std::nullopt);
    previewFraction.set(std::nullopt);
    dragInProgress.set(false);
    markToolbarDragEpoch();
    resetDragTracking();
    syncDockingOptionsAfterDragIfNeeded();
    if (!edge || !fraction) return;
    dockEdge.set(*edge);
    dockFraction.set(*fraction);
    if (hasCore()) ToolbarDockingCache::of(_context->registry()).cache(*edge, multiEdgeDock.value(), _sessionId, *fraction);
    // Single-edge docking reads its fraction from drag-x, so that key is written as well in that
    // mode.
    writePlace(*edge, *fraction, !multiEdgeDock.value());
}

// Follows the docked place, not the preview, so the result does not move until a drag is
// committed.
QPointF ToolbarDocking::toolbarOffset(QSizeF view, QSizeF size) const {
    return offsetForEdge(dockEdge.value(), view, size, dockFraction.value());
}
