// FfiModel: the peer's displays, the shown ones and their sizes in the core, and the monitor
// restored after a reconnect.
#include "models/ffi_model.h"

#include "common/screen_placement.h"
#include "common/shared_state.h"
#include "detach.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

#include <QTimer>

#include <algorithm>
#include <span>

using Json = nlohmann::ordered_json;

// Picks the display to return to after a reconnect: the user's last choice or, without one, the
// current display. It stays pending only when it differs from the reported display, still exists,
// the data is not a cached replay and the use-all-my-displays option is off. With choice 2,
// reported 0 and three displays, 2 becomes pending and the timer starts; with two displays, 2 is
// out of range and nothing is pending.
void FfiModel::schedulePendingMonitorRestore(int reported, bool cache) {
    const int chosen = _lastSelectedDisplay.value_or(_peerInfo->currentDisplay);
    const auto count = _peerInfo->displays.size();
    // -1 is not an index into the list, so it is accepted whenever the list has at least one
    // entry.
    const bool valid = (chosen == -1 && count > 0) || (chosen >= 0 && chosen < count);
    const bool useAllMyDisplays =
        _context && _context->platformFFI().bind().sessionGetUseAllMyDisplaysForTheRemoteSession(_sessionId) ==
                        u"Y"_qs;
    _pendingMonitorRestore.reset();
    if (!cache && chosen != reported && !useAllMyDisplays && valid) _pendingMonitorRestore = chosen;
    // Stopped even when nothing new is pending, so that a countdown from an earlier call cannot
    // outlive the value it was started for.
    _pendingMonitorRestoreTimer.stop();
    if (_pendingMonitorRestore) _pendingMonitorRestoreTimer.start(timings.monitorRestore);
}

// A fresh choice outranks the one waiting to be restored, which would otherwise replace it when
// applied.
void FfiModel::setLastSelectedDisplay(int display) {
    _lastSelectedDisplay = display;
    cancelPendingMonitorRestore();
}

void FfiModel::cancelPendingMonitorRestore() {
    _pendingMonitorRestore.reset();
    _pendingMonitorRestoreTimer.stop();
}

void FfiModel::applyPendingMonitorRestore() {
    // The value is taken out before the checks, so one pending restore is tried at most once, even
    // when a check below gives it up.
    const auto pending = std::exchange(_pendingMonitorRestore, std::nullopt);
    _pendingMonitorRestoreTimer.stop();
    auto* parent = parentFFI();
    if (!pending || !parent || parent->isClosed() || !_context) return;
    const int display = *pending;
    const auto count = int(_peerInfo->displays.size());
    // Checked again because the list may have shrunk since the restore was scheduled: a pending 2
    // is dropped when only displays 0 and 1 remain.
    if (!((display == -1 && count > 0) || (display >= 0 && display < count))) return;
    openMonitorInTheSameTab(_context, display, _sessionId, parent->id(), _peerInfo->currentDisplay, count,
                            displaySteps(), false, false);
}

// The callbacks hold a guarded pointer instead of a bare `this`, so the returned steps may outlive
// the model; each then does nothing.
SessionDisplaySteps FfiModel::displaySteps() {
    QPointer<FfiModel> self = this;
    SessionDisplaySteps steps;
    steps.recordSelection = [self](int display) {
        if (self) self->setLastSelectedDisplay(display);
    };
    steps.clearImage = [self] {
        if (self && self->parentFFI()) self->parentFFI()->imageModel().dropImage();
    };
    steps.switchToNewDisplay = [self](int shown, QUuid sessionId, QString peerId, bool updateCursorPos) {
        if (self)
            detach(self->switchToNewDisplay(shown, sessionId, std::move(peerId), updateCursorPos),
                   u"switchToNewDisplay: "_qs);
    };
    return steps;
}

// The leading `::` selects the free function; inside the class the plain name would find this
// member instead.
std::optional<QRect> FfiModel::displaysRect() const {
    return ::displaysRect(*_peerInfo);
}

// Moves the cursor origin and canvas to the new rectangle, then sends the core the size of each
// shown display. An absent or unchanged rectangle ends it at once, so repeated calls cost little.
QCoro::Task<> FfiModel::updateCurDisplay(QUuid sessionId, bool updateCursorPos) {
    QPointer<FfiModel> self = this;
    const auto generation = _generation;
    const auto rect = displaysRect();
    if (!rect || rect == _lastDisplaysRect) co_return;
    // Must be worked out before the old rectangle is overwritten. The first rectangle counts as
    // moved; going from 1920x1080 at (0,0) to 1280x720 at (0,0) changes the size but not the
    // origin.
    const bool originMoved = !_lastDisplaysRect || _lastDisplaysRect->topLeft() != rect->topLeft();
    // Stored before the first suspension, so that a second call arriving during the wait with the
    // same rectangle returns early.
    _lastDisplaysRect = rect;
    // The cursor origin and the canvas follow the new rectangle before anything is painted in it.
    if (auto* parent = parentFFI()) {
        if (originMoved) {
            parent->cursorModel().updateDisplayOrigin(rect->left(), rect->top());
            if (updateCursorPos)
                detach(parent->inputModel().moveMouse(rect->left(), rect->top()), u"moveMouse: "_qs);
        }
        co_await parent->canvasModel().updateViewStyle(updateCursorPos);
        // The model may have been destroyed or cleared during the wait; `self` has to be tested
        // before any member is read.
        if (!self || self->_generation != generation) co_return;
    }
    if (rect->width() <= 0 || rect->height() <= 0) {
        qvLog(u"invalid display size (%1,%2)"_qs.arg(rect->width()).arg(rect->height()));
        co_return;
    }
    if (!_context) co_return;
    // Copies: the list may change while the core is told.
    const auto shown = _peerInfo->getCurDisplays();
    const int current = _peerInfo->currentDisplay;
    for (int i = 0; i < shown.size(); ++i) {
        // A single shown display sits at position 0 of `shown` whatever its real number, so its
        // index comes from the current display: with display 2 shown, the size goes to index 2,
        // not 0. With several shown, the position is the index.
        const int index = shown.size() == 1 ? std::max(current, 0) : i;
        // Negative sizes are raised to 0 first, since converting them to unsigned would give huge
        // values.
        co_await _context->platformFFI().bind().sessionSetSize(sessionId, std::uint64_t(index),
                                                               std::uint64_t(std::max(shown[i].width, 0)),
                                                               std::uint64_t(std::max(shown[i].height, 0)));
        if (!self || self->_generation != generation || !_context) co_return;
    }
    if (auto* parent = parentFFI(); parent && parent->inputModel().relativeMouseMode.value())
        parent->inputModel().updatePointerLockCenter();
}

QCoro::Task<> FfiModel::switchToNewDisplay(int display, QUuid sessionId, QString peerId, bool updateCursorPos) {
    QPointer<FfiModel> self = this;
    // Set before the update because the shown rectangle and the list of shown displays are derived
    // from it.
    _peerInfo->currentDisplay = display;
    co_await updateCurDisplay(sessionId, updateCursorPos);
    if (!self) co_return;
    setPeerState<CurrentDisplayState>(peerId, display);
}

// Decodes into a new list and throws on malformed JSON, so the caller's current list is not left
// half filled.
QList<RemoteDisplay> FfiModel::decodeDisplays(const QString& text) {
    QList<RemoteDisplay> displays;
    for (const auto& record : Json::parse(text.toStdString()))
        displays << evtToDisplay(record);
    return displays;
}

// Replaces the whole display list, then updates the shown display or, if that one has vanished,
// moves to another.
QCoro::Task<> FfiModel::handleSyncPeerInfo(GlobalEvent event, QUuid sessionId, QString peerId) {
    if (!event.contains("displays")) co_return;
    QPointer<FfiModel> self = this;
    const auto generation = _generation;
    // Tested after the waits below: true once the model is gone, was cleared, or has lost its
    // window context.
    const auto stale = [&self, generation] { return !self || self->_generation != generation || !self->_context; };
    const auto text = eventText(event, "displays");
    _cachedPeerData.peerInfo["displays"] = text.toStdString();
    // A malformed list ends this event's handling, as for "peer_info".
    const auto displays = decodeDisplays(text);
    _peerInfo->displays = displays;
    _peerInfo->displaysCount.set(int(displays.size()));
    const int current = _peerInfo->currentDisplay;
    // With display 1 shown and the list cut to one entry, 1 < 1 fails and the branch for a
    // vanished display runs.
    if (current == -1 || (current >= 0 && current < displays.size())) {
        co_await updateCurDisplay(sessionId);
    } else if (!displays.isEmpty()) {
        SessionMessage unplugged;
        unplugged.type = u"custom-nook-nocancel-hasclose-info"_qs;
        unplugged.title = u"Prompt"_qs;
        unplugged.text = u"display_is_plugged_out_msg"_qs;
        showMessage(unplugged);
        const int primary = _peerInfo->primaryDisplay;
        // Falls back to the first display when the primary index lies outside the new list.
        const int next = primary >= 0 && primary < displays.size() ? primary : 0;
        const bool multiUi = _peerInfo->isSupportMultiUiSession;
        QList<std::int32_t> shown;
        shown << next;
        if (_context) co_await _context->platformFFI().bind().sessionSwitchDisplay(sessionId, shown);
        if (stale()) co_return;
        // Without multi-UI support the current display stays as it is here; handleSwitchDisplay
        // sets it when the switch event arrives.
        if (multiUi) co_await switchToNewDisplay(next, sessionId, peerId);
    } else {
        SessionMessage none;
        none.type = u"nocancel-error"_qs;
        none.title = u"Prompt"_qs;
        none.text = u"No Displays"_qs;
        showMessage(none);
    }
    if (stale()) co_return;
    // Passing `this` as the context object drops the delayed signal if the model is destroyed
    // first.
    QTimer::singleShot(timings.scrollStyleRecheck, this, &FfiModel::displayListChanged);
    emit changed();
}

// Stores the new geometry of one display and, when that display is the shown one, passes it on to
// the canvas, the core and the resolutions.
QCoro::Task<> FfiModel::handleSwitchDisplay(GlobalEvent event, QUuid sessionId, QString peerId) {
    QPointer<FfiModel> self = this;
    const auto generation = _generation;
    if (!_context) co_return;
    // A missing or unreadable number gives 0, which means the first display.
    const int display = eventText(event, "display").toInt();
    const bool multiUi = _peerInfo->isSupportMultiUiSession;
    if (_peerInfo->currentDisplay != -1) {
        const auto kind = parentFFI() ? parentFFI()->connType() : ConnType::defaultConn;
        const bool several =
            _context->platformFFI().bind().peerGetSessionsCount(peerId, std::int32_t(kind)) > 1;
        // With more than one session to this peer, a switch to a display other than the one shown
        // here is ignored, so this view stays where it is.
        if (several && display != _peerInfo->currentDisplay) co_return;
        if (!multiUi) _peerInfo->currentDisplay = display;
    }
    // Fields that are missing or do not parse keep the defaults of a new record, not the values of
    // the old entry.
    RemoteDisplay record;
    bool ok = false;
    if (const double x = eventText(event, "x").toDouble(&ok); ok) record.x = boundedDisplayNumber(x);
    if (const double y = eventText(event, "y").toDouble(&ok); ok) record.y = boundedDisplayNumber(y);
    if (const int width = eventText(event, "width").toInt(&ok); ok)
        record.width = int(boundedDisplayNumber(width));
    if (const int height = eventText(event, "height").toInt(&ok); ok)
        record.height = int(boundedDisplayNumber(height));
    record.cursorEmbedded = eventText(event, "cursor_embedded").toInt() == 1;
    if (const int width = eventText(event, "original_width").toInt(&ok); ok)
        record.originalWidth = int(boundedDisplayNumber(width));
    if (const int height = eventText(event, "original_height").toInt(&ok); ok)
        record.originalHeight = int(boundedDisplayNumber(height));
    auto& displays = _peerInfo->displays;
    if (display >= 0 && display < displays.size()) {
        // The scale is not read from this event, so it is carried over before the entry is
        // overwritten.
        record.scale = displays[display].scale;
        displays[display] = record;
    } else {
        // The list is not grown from a single record: the next "sync_peer_info" brings it whole.
        qvLog(u"switch_display for display %1 outside the %2 known displays"_qs.arg(display).arg(displays.size()));
    }
    // With multi-UI support and display 0 shown, an event for display 1 still updates its list
    // entry but leaves the view and the resolutions alone.
    const bool applies = !multiUi || display == _peerInfo->currentDisplay;
    if (applies) {
        co_await updateCurDisplay(sessionId);
        // A session cleared meanwhile (closed, reconnected) keeps its fresh display state.
        if (!self || self->_generation != generation) co_return;
    }
    if (!multiUi) setPeerState<CurrentDisplayState>(peerId, display);
    if (applies) handleResolutions(eventText(event, "resolutions"));
    emit changed();
}

// Spreads the peer's displays over the local screens: display 0 stays in this window, the others
// are opened separately. It needs the option switched on, multi-UI support and at least two
// displays and two screens.
QCoro::Task<> FfiModel::tryUseAllMyDisplaysForTheRemoteSession(QString peerId) {
    if (!_context) co_return;
    auto& bind = _context->platformFFI().bind();
    if (bind.sessionGetUseAllMyDisplaysForTheRemoteSession(_sessionId) != u"Y"_qs) co_return;
    if (!_peerInfo->isSupportMultiUiSession || _peerInfo->displays.size() <= 1) co_return;
    QPointer<FfiModel> guard = this;
    QPointer<WindowContext> screensOf = _context;
    const QList<QRectF> screens = co_await getScreenRectList(screensOf);
    if (!guard || !screensOf || screens.size() <= 1) co_return;
    // Pairs displays with screens one to one: three displays on two screens give 2, and the third
    // display is not opened.
    const auto count = std::min<qsizetype>(_peerInfo->displays.size(), screens.size());
    QList<std::int32_t> first;
    first << 0;
    detach(bind.sessionSwitchDisplay(_sessionId, first), u"session_switch_display: "_qs);
    _peerInfo->currentDisplay = 0;
    setPeerState<CurrentDisplayState>(peerId, 0);
    const int displayCount = int(_peerInfo->displays.size());
    QPointer<WindowContext> context = _context;
    QPointer<FfiModel> self = this;
    // A failed window move is only logged, so the remaining displays are still opened.
    try {
        co_await tryMoveToScreenAndSetFullscreen(context, screens[0]);
    } catch (...) {
        qvLog(u"Failed to move the window onto the first screen: "_qs + currentExceptionLogText());
    }
    if (!self || !context) co_return;
    // Starts at 1 because this window already shows display 0; display i goes to screen i.
    for (qsizetype i = 1; i < count; ++i)
        openMonitorInNewTabOrWindow(context, int(i), peerId, displayCount, screens[i]);
}

