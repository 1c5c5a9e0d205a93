#pragma once

#include "observable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <utility>

class FFI;
class InstanceRegistry;
class WindowContext;

// The edge of the session view a toolbar docks to; its text is what the peer options store.
enum class ToolbarEdge { top, right, bottom, left };
QString toolbarEdgeText(ToolbarEdge edge);
// "right", "bottom" and "left" give those edges, anything else the top.
ToolbarEdge toolbarEdgeFromText(const QString& text);
inline bool isHorizontalEdge(ToolbarEdge edge) { return edge == ToolbarEdge::top || edge == ToolbarEdge::bottom; }

// Where a session's toolbar sat, and whether multi-edge docking was on then.
struct ToolbarDockingOptions {
    ToolbarEdge edge = ToolbarEdge::top;
    double fraction = 0.5;
    bool allowMultiEdgeDock = false;
};

// The window's record of each session's toolbar place, so that a rebuilt toolbar starts where the
// last one was. Entries are never removed; the record lives as long as the window.
class ToolbarDockingCache {
public:
    // The window's cache, created on first use.
    static ToolbarDockingCache& of(InstanceRegistry& registry);
    void cache(ToolbarEdge edge, bool allowMultiEdgeDock, const QUuid& sessionId, double fraction);
    std::optional<ToolbarDockingOptions> cached(const QUuid& sessionId) const;
    // The session closed: its place is not needed any more.
    void forget(const QUuid& sessionId);

private:
    std::map<QString, ToolbarDockingOptions> _bySession;
};

// Geometry of a docked toolbar. `view` is the size of the session view, `size` the toolbar's.
namespace toolbar_geometry {
// Without a measured size, 360 × 40 along the edge; with one, its longer side along the edge.
QSizeF sizeForEdge(ToolbarEdge edge, std::optional<QSizeF> size);
// The toolbar's top-left corner at `fraction` along `edge`.
QPointF offsetForEdge(ToolbarEdge edge, QSizeF view, QSizeF size, double fraction);
// The drag bounds only limit the top and bottom edges.
std::pair<double, double> fractionBoundsForEdge(ToolbarEdge edge, double lower, double upper);
// The fraction for a pointer along an axis of `extent`, holding a toolbar of `length` at `grab`;
// 0.5 when the toolbar does not fit. Raised to `lower`, then lowered to `upper`.
double fractionForAlignedDrag(double pointer, double grab, double lower, double extent, double upper,
                              double length);
// The stored fraction text to use: `frac` in multi-edge mode (0.5 away from the top edge when
// empty), else the older `dragX`, else "0.5".
QString rawFraction(ToolbarEdge edge, const std::optional<QString>& dragX, bool multiEdge,
                    const std::optional<QString>& frac);
// The shortest decimal text that reads back to `value`, whole numbers with ".0".
QString fractionText(double value);
} // namespace toolbar_geometry

// Option keys of the toolbar's place.
namespace toolbar_options {
inline constexpr auto kAllowMultiEdgeDock = "allow-multi-edge-toolbar-dock";
inline constexpr auto kEdge = "remote-menubar-edge";
inline constexpr auto kFraction = "remote-menubar-frac";
inline constexpr auto kDragX = "remote-menubar-drag-x";
inline constexpr auto kDragLeft = "remote-menubar-drag-left";
inline constexpr auto kDragRight = "remote-menubar-drag-right";
} // namespace toolbar_options

// The place of one session toolbar: the docked edge and fraction, kept in line with the peer options
// by `syncDockingOptions`, and the drag that moves it with its preview. Core reads of a sync may
// overlap later syncs and drags: a sync applies its result only when no newer sync started
// (`syncEpoch`) and no drag started or ended meanwhile (`dragEpoch`); otherwise it runs again after
// the drag.
class ToolbarDocking : public QObject {
    Q_OBJECT
public:
    ToolbarDocking(WindowContext* context, FFI* ffi, QObject* parent = nullptr);
    ~ToolbarDocking() override;

    Observable<ToolbarEdge> dockEdge{ToolbarEdge::top};
    Observable<double> dockFraction{0.5};
    Observable<bool> dragInProgress{false};
    Observable<std::optional<ToolbarEdge>> previewEdge;
    Observable<std::optional<double>> previewFraction;
    // The last rendered size of the whole toolbar (strip and handle bar, or the handle bar alone).
    Observable<std::optional<QSizeF>> measuredSize;
    Observable<bool> multiEdgeDock{false};
    // Edge and fraction are known: the toolbar may be shown.
    Observable<bool> dockingReady{false};

    int syncEpoch() const { return _syncEpoch; }
    int dragEpoch() const { return _dragEpoch; }
    bool isSyncAfterDragPending() const { return _syncAfterDragPending; }
    double dragLowerBound() const { return _dragLowerBound; }
    double dragUpperBound() const { return _dragUpperBound; }

    // Applies the session's cached place at once, unless multi-edge docking was switched off since it
    // was cached. The caller then runs the forced first sync after the first frame.
    void start();
    QCoro::Task<> syncDockingOptions(bool force);
    void deferDockingOptionsSync();
    // Runs a pending sync on a later turn of the event loop.
    void syncDockingOptionsAfterDragIfNeeded();
    void markToolbarDragEpoch() { ++_dragEpoch; }
    // Drops every sync still waiting on the core.
    void dispose() { ++_syncEpoch; }

    // The handle bar's drag bounds from the local options; a missing number is written back.
    void loadDragBounds();
    // Positions are in the session view's coordinates; `view` is its size.
    void pointerDown(QPointF position) { _pointerDownPosition = position; }
    void dragStart(QSizeF view);
    void dragUpdate(QPointF position, QSizeF view);
    // Ends the drag: the previewed place becomes the toolbar's and is written to the peer options.
    void commitPreview();
    ToolbarEdge nearestToolbarEdge(QPointF position, QSizeF view) const;
    // Where the toolbar's top-left corner is now, for a toolbar of `size` in `view`.
    QPointF toolbarOffset(QSizeF view, QSizeF size) const;
    // The grab point's offset from the toolbar's corner, when a drag knows it.
    std::optional<QPointF> grabOffset() const { return _grabOffset; }

private:
    void ensureDragGrabOffset(QPointF position, QSizeF view);
    double dragGrabOffsetForEdge(ToolbarEdge edge, QSizeF size) const;
    void resetDragTracking();
    void writePlace(ToolbarEdge edge, double fraction, bool alsoDragX);
    bool hasCore() const;

    QPointer<WindowContext> _context;
    QPointer<FFI> _ffi;
    QUuid _sessionId;
    bool _syncAfterDragPending = false;
    int _syncEpoch = 0;
    int _dragEpoch = 0;
    double _dragLowerBound = 0.0;
    double _dragUpperBound = 1.0;
    std::optional<QPointF> _pointerDownPosition;
    std::optional<QPointF> _grabOffset;
    std::optional<double> _grabAlongEdge;
    std::optional<QSizeF> _dragStartSize;
};
