/*
 * Answers the input code's questions about a session by reading its canvas, session and cursor
 * models at the moment of the call, so a change in them shows at the next question. Kept here are
 * the view area and ratio the page reports and one observable looked up on first use. The session
 * is held by a guarded pointer: once it is gone, the getters fall back to defaults and the setters
 * do nothing. The window layout is the one answer that has to wait for other windows.
 */
#include "models/session_input_geometry.h"

#include "common/shared_state.h"
#include "common/window_controls.h"
#include "detach.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

void SessionInputGeometry::setViewArea(const QRectF& areaInWindow, double devicePixelRatio) {
    _area = areaInWindow;
    // A zero or negative ratio becomes 1.0, which keeps the fallback of devicePixelRatio()
    // positive.
    _ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
}

CanvasCoords SessionInputGeometry::canvas() const {
    CanvasCoords canvas;
    if (!_session) return canvas;
    const auto& model = _session->canvasModel();
    canvas.x = model.x();
    canvas.y = model.y();
    canvas.scale = model.scale();
    canvas.scrollX = model.scrollX();
    canvas.scrollY = model.scrollY();
    canvas.scrollStyle = model.scrollStyle();
    canvas.size = model.size();
    return canvas;
}

std::optional<QRectF> SessionInputGeometry::remoteRect() const {
    if (!_session) return std::nullopt;
    const auto rect = _session->ffiModel().displaysRect();
    if (!rect) return std::nullopt;
    return QRectF(*rect);
}

double SessionInputGeometry::devicePixelRatio() const {
    // The canvas keeps the ratio its scale was computed for; until then the page's.
    return _session && _session->canvasModel().devicePixelRatio() > 0 ? _session->canvasModel().devicePixelRatio()
                                                                       : _ratio;
}

bool SessionInputGeometry::isEdgeScroll() const {
    return _session && _session->canvasModel().scrollStyle() == ScrollStyle::scrolledge;
}

void SessionInputGeometry::followPointer(double x, double y, bool edgeScroll) {
    if (!_session) return;
    if (edgeScroll)
        detach(_session->canvasModel().edgeScrollMouse(x, y), u"edgeScrollMouse: "_qs);
    else
        _session->canvasModel().moveDesktopMouse(x, y);
    // The local pointer is in charge again: the page shows it instead of the peer's cursor.
    auto& model = _session->ffiModel();
    // By here the canvas has already moved; a view-only session, or one whose keyboard() is false,
    // just leaves the flag as it was.
    if (model.viewOnly() || !model.keyboard() || !_session->context()) return;
    // Looked up once: a pointer move must not cost a registry search.
    if (!_remoteCursorMoved)
        _remoteCursorMoved = _session->context()->registry().findOrNull<Observable<bool>>(
            RemoteCursorMovedState::tag(_session->id()));
    // Nothing is cached while the observable is not registered, so the next move searches again;
    // the same happens after a cached one is destroyed, since the guarded pointer then reads null.
    if (_remoteCursorMoved) _remoteCursorMoved->set(false);
}

bool SessionInputGeometry::isPeerControlProtected() const {
    return _session && _session->cursorModel().isPeerControlProtected();
}

bool SessionInputGeometry::localControl() const {
    return _session && _session->cursorModel().gotMouseControl();
}

void SessionInputGeometry::setLocalControl(bool on) {
    if (_session) _session->cursorModel().setGotMouseControl(on);
}

QCoro::Task<std::optional<InputGeometry::WindowLayout>> SessionInputGeometry::windowLayout() {
    // This object may be gone when the answer comes: only the guarded context is used after it.
    QPointer<WindowContext> context = _session ? _session->context() : nullptr;
    // Null here covers both a session that is gone and one without a window context.
    if (!context) co_return std::nullopt;
    const auto replies = co_await context->multiWindowManager().getOtherRemoteWindowCoordsFromMain();
    // The window may close while the others answer, so the guard is tested again before the
    // context is used.
    if (!context) co_return std::nullopt;
    const auto frame = ownWindowFrameInScreenPixels(context);
    if (!frame) co_return std::nullopt;
    WindowLayout layout{*frame, {}};
    try {
        // One unreadable record discards the whole layout: if the second of three replies throws,
        // the caller gets none and not a layout with one window.
        for (const auto& reply : replies)
            layout.others.append(RemoteWindowCoords::fromJson(reply));
    } catch (const std::exception&) {
        qvLog(u"Failed to read remote window coords: "_qs + currentExceptionLogText());
        co_return std::nullopt;
    }
    co_return layout;
}
