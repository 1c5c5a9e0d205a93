// The input model itself: construction, the shared gates, the keyboard path and the hand-overs
// to relative mouse mode. The pointer paths are in input_model_pointer.cpp and
// input_model_trackpad.cpp.
#include "models/input_model.h"

#include "common/core_facts_cache.h"
#include "detach.h"
#include "keyboard/hid_usage.h"
#include "models/ffi_model.h"
#include "models/input_constants.h"
#include "models/model.h"
#include "models/relative_mouse_model.h"
#include "models/session_input_geometry.h"
#include "qv_log.h"
#include "window_context.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

QString mouseButtonName(MouseButtons button) {
    switch (button) {
    case MouseButtons::left: return u"left"_qs;
    case MouseButtons::right: return u"right"_qs;
    case MouseButtons::wheel: return u"wheel"_qs;
    case MouseButtons::back: return u"back"_qs;
    case MouseButtons::forward: return u"forward"_qs;
    }
    return {};
}

// The kind sits outside and the type inside, as {"k": kind, "v": {"t": type, "v": value}}; the
// ordered JSON type keeps the keys in this order.
nlohmann::ordered_json PointerEventToCore::toJson() const {
    return {{"k", kind.toStdString()}, {"v", {{"t", type.toStdString()}, {"v", value}}}};
}

InputModel::InputModel(FFI* parent) : InputModel(parent, Services{}) {}

InputModel::InputModel(FFI* parent, Services services)
    : _parent(parent), _sessionId(parent->sessionId()), _services(std::move(services)),
      _geometry(std::make_shared<SessionInputGeometry>(parent)) {
    // Without a supplied clock, time counts from construction. The lambda shares ownership of the
    // timer, which keeps it alive as long as the clock is. The added microsecond keeps readings
    // above 0, the value enterOrLeave stores in _lastWheelMicros as its reset.
    if (!_services.clockMicros) {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        _services.clockMicros = [clock] { return clock->nsecsElapsed() / 1000 + 1; };
    }
    // Each tick has to start the timer again to go on, so stopping it once, as enterOrLeave does,
    // ends the fling.
    _flingTimer.setSingleShot(true);
    _flingTimer.setInterval(input_constants::kFlingTick);
    connect(&_flingTimer, &QTimer::timeout, this, [this] { flingTick(_flingDelta.x(), _flingDelta.y()); });
    setupRelativeMouse();
}

InputModel::~InputModel() = default;

void InputModel::setGeometry(std::shared_ptr<InputGeometry> geometry) {
    // A null geometry is ignored, so the one made at construction stays and _geometry is not
    // emptied here.
    if (geometry) _geometry = std::move(geometry);
}

// Checks nothing: the caller must know that the session and its context are still there.
QuorvaneImpl& InputModel::core() const {
    return _parent->context()->platformFFI().bind();
}

qint64 InputModel::nowMicros() const {
    return _services.clockMicros();
}

// False once the session is gone. The view-only and camera tests also turn false then, so this is
// the gate that stops keys in handleKeyEvent and inputKey.
bool InputModel::keyboardPerm() const {
    return _parent && _parent->ffiModel().keyboard();
}

bool InputModel::isViewOnly() const {
    return _parent && _parent->ffiModel().viewOnly();
}

bool InputModel::showMyCursor() const {
    return _parent && _parent->ffiModel().showMyCursor();
}

bool InputModel::isViewCamera() const {
    return _parent && _parent->connType() == ConnType::viewCamera;
}

// No value means the session is gone, which differs from a peer whose platform string is empty.
std::optional<QString> InputModel::peerPlatform() const {
    if (!_parent) return std::nullopt;
    return _parent->ffiModel().peerInfo().platform;
}

QString InputModel::peerVersion() const {
    return _parent ? _parent->ffiModel().peerInfo().version : QString();
}

bool InputModel::isInputSourceFrontend() const {
    return _parent && _parent->context() && _parent->context()->stateGlobal().isInputSourceFrontend();
}

// ---- keyboard ----

bool InputModel::handleKeyEvent(const KeyInput& event) {
    // A peer that withheld keyboard and mouse control gets no keys either.
    if (isViewOnly() || isViewCamera() || !isInputSourceFrontend() || !keyboardPerm()) return true;
    // The GUI keys are swallowed before tracking, so they neither reach the peer nor change
    // _command or leave a release owed.
    if (event.physicalKey == hid::kGuiLeft || event.physicalKey == hid::kGuiRight) return true;
    // Relative mouse mode sees the modifiers as they were before this event, because tracking
    // comes after it. A key it consumes is neither tracked nor sent.
    if (_relativeMouse->handleKeyEvent(event, _alt, _command, _ctrl)) return true;
    trackModifiers(event);
    // Only the low 16 bits, the usage within its HID page, go to the core: 0x00070004 is sent as
    // 4. A repeat counts as down.
    newKeyboardMode(event.character, int(event.physicalKey & 0xffff), event.kind != KeyEventKind::up);
    return true;
}

// A modifier going down stores a ready-made release in its slot, and its up event empties the
// slot. Left and right keys share a flag but have separate slots, since the peer needs a release
// for each physical key. Repeats change nothing.
void InputModel::trackModifiers(const KeyInput& event) {
    if (event.kind == KeyEventKind::repeat) return;
    const bool down = event.kind == KeyEventKind::down;
    bool* flag = nullptr;
    Slot slot = shiftLeft;
    switch (event.logicalKey) {
    case LogicalKey::altLeft: flag = &_alt, slot = altLeft; break;
    case LogicalKey::altRight: flag = &_alt, slot = altRight; break;
    case LogicalKey::controlLeft: flag = &_ctrl, slot = ctrlLeft; break;
    case LogicalKey::controlRight: flag = &_ctrl, slot = ctrlRight; break;
    case LogicalKey::shiftLeft: flag = &_shift, slot = shiftLeft; break;
    case LogicalKey::shiftRight: flag = &_shift, slot = shiftRight; break;
    case LogicalKey::metaLeft: flag = &_command, slot = commandLeft; break;
    case LogicalKey::metaRight: flag = &_command, slot = commandRight; break;
    case LogicalKey::superKey: flag = &_command, slot = superSlot; break;
    case LogicalKey::other: return;
    }
    *flag = down;
    if (down) {
        KeyInput release = event;
        release.kind = KeyEventKind::up;
        release.character.clear();
        _toReleaseKeys[slot] = release;
    } else {
        _toReleaseKeys[slot].reset();
    }
}

// Sends the stored releases through handleKeyEvent, so the usual gates apply. When a gate blocks
// the event, tracking is not reached and the slot stays filled for a later call.
void InputModel::releaseOwedKeys() {
    for (auto& slot : _toReleaseKeys) {
        if (!slot) continue;
        const KeyInput release = *slot; // the release tracking may empty the slot
        handleKeyEvent(release);
    }
}

// Clears only the flags. The owed releases stay in their slots, so enterOrLeave sends those first.
void InputModel::resetModifiers() {
    _shift = _ctrl = _alt = _command = false;
}

// Adds only the modifiers that are on, as the string "true"; one that is off is left out. The map
// is changed in place and returned, so the call can be chained into dump().
InputModel::Json& InputModel::modify(Json& map) const {
    for (const auto& [name, on] : modifierFlags())
        if (on) map[name] = "true";
    return map;
}

void InputModel::newKeyboardMode(const QString& character, int usbHid, bool downOrUp) {
    const LockKeys locks = _services.lockKeys();
    // A bit mask of the lock keys: caps lock and num lock on with scroll lock off give 2 + 4 = 6.
    const int lockModes = (locks.capsLock ? 2 : 0) + (locks.numLock ? 4 : 0) + (locks.scrollLock ? 8 : 0);
    detach(core().sessionHandleFrontendKeyEvent(_sessionId, character, usbHid, lockModes, downOrUp),
           u"session_handle_frontend_key_event: "_qs);
}

void InputModel::inputKey(const QString& name, bool down, bool press) {
    if (!keyboardPerm() || isViewCamera()) return;
    detach(core().sessionInputKey(_sessionId, name, down, press, _alt, _ctrl, _shift, _command),
           u"session_input_key: "_qs);
}

QCoro::Task<> InputModel::updateKeyboardMode() {
    QPointer<InputModel> self = this;
    const auto mode = co_await core().sessionGetKeyboardMode(_sessionId);
    // The model may be destroyed while the core answers, so no member is touched before this
    // check.
    if (!self) co_return;
    _keyboardMode = mode.value_or(u"legacy"_qs);
}

// Owed keys are released on entering as well as on leaving, and before anything else, so that
// their releases still pass through relative mouse mode with the old modifier flags.
void InputModel::enterOrLeave(bool enter) {
    releaseOwedKeys();
    _movedSinceEntry = false;
    _inView = enter;
    _lastWheelMicros = 0;
    if (!enter) resetModifiers();
    _relativeMouse->onEnterOrLeaveImage(enter);
    _flingTimer.stop();
    // The local state above is reset even when there is no bridge to tell about it.
    if (!_parent || !_parent->context() || !_parent->context()->platformFFI().hasBind()) return;
    // With another input source handleKeyEvent forwards nothing, so the core has to be told when
    // the pointer enters or leaves.
    if (!isInputSourceFrontend()) {
        try {
            core().sessionEnterOrLeave(_sessionId, enter);
        } catch (...) {
            qvLog(u"session_enter_or_leave: "_qs + currentExceptionLogText());
        }
    }
    if (enter) detach(core().setCurSessionId(_sessionId), u"set_cur_session_id: "_qs);
}

// ---- relative mouse mode ----

void InputModel::setupRelativeMouse() {
    // Relative mouse mode reaches the session only through these callbacks. They read the model's
    // state at each call, so a change of permission or peer data takes effect without setting them
    // up again.
    RelativeMouseModel::Host host;
    host.sessionId = _sessionId;
    host.keyboardPerm = [this] { return keyboardPerm(); };
    host.isViewCamera = [this] { return isViewCamera(); };
    host.peerVersion = [this] { return peerVersion(); };
    host.peerPlatform = [this] { return peerPlatform().value_or(QString()); };
    host.pointerInView = [this] { return _inView; };
    host.setPointerInView = [this](bool on) { _inView = on; };
    host.modify = [this](Json& map) { modify(map); };
    host.versionCmp = [this](const QString& a, const QString& b) -> qint64 {
        return _parent ? versionCmp(_parent->context(), a, b) : -1;
    };
    host.sendMouse = [this](QString message) { return core().sessionSendMouse(_sessionId, message); };
    host.clipCursor = [this](int left, int top, int right, int bottom, bool enable) {
        // An exception from the core is logged and reported as a failed clip, so it does not pass
        // into relative mouse mode.
        try {
            return core().mainClipCursor(left, top, right, bottom, enable);
        } catch (...) {
            qvLog(u"[RelMouse] main_clip_cursor failed: "_qs + currentExceptionLogText());
            return false;
        }
    };
    host.setCursorPosition = [this](int x, int y) {
        try {
            return core().mainSetCursorPosition(x, y);
        } catch (...) {
            qvLog(u"[RelMouse] main_set_cursor_position failed: "_qs + currentExceptionLogText());
            return false;
        }
    };
    host.windowFrame = [this]() -> QCoro::Task<std::optional<QRectF>> {
        // A frame is given only for a window that has an id in its context and a view callback;
        // otherwise the answer is none.
        const bool sessionWindow = _parent && _parent->context() && _parent->context()->currentWindowId;
        if (!sessionWindow || !_windowView) co_return std::nullopt;
        const auto view = _windowView();
        if (!view) co_return std::nullopt;
        co_return view->frame;
    };
    host.firstView = [this]() -> std::optional<RelativeMouseModel::ViewMetrics> {
        const auto view = _windowView ? _windowView() : std::nullopt;
        if (!view) return std::nullopt;
        return RelativeMouseModel::ViewMetrics{view->devicePixelRatio, view->physicalSize};
    };
    host.toast = [this](const QString& tip, bool centred) {
        if (!_parent) return;
        auto* context = _parent->context();
        // Without a bridge there is no translation, so the tip's own text is shown.
        const QString text = context && context->platformFFI().hasBind()
                                 ? context->platformFFI().translate(tip, PlatformFFI::localeName())
                                 : tip;
        // The page shows the session's toasts; the exit hint is the one shown centred.
        emit _parent->ffiModel().toastRequested(ToastRequest{centred ? u"info-centred"_qs : u"info"_qs, text, 3000});
    };
    _relativeMouse = std::make_unique<RelativeMouseModel>(relativeMouseMode, std::move(host));
    // The hook is looked up when the mode is switched off, so one installed after this setup is
    // still called and a cleared one is skipped.
    _relativeMouse->setOnDisable([this] {
        if (_pointerLockCenterHook) _pointerLockCenterHook();
    });
    // Mirrors the mode into the window's shared state under the peer's id, where
    // disposeRelativeMouseMode removes it again. A session without an id is not recorded.
    _relativeModeWatcher = connect(&relativeMouseMode, &ObservableBase::changed, this, [this] {
        if (!_parent || _parent->id().isEmpty() || !_parent->context()) return;
        _parent->context()->stateGlobal().relativeMouseModes.insert(_parent->id(), relativeMouseMode.value());
    });
}

bool InputModel::setRelativeMouseMode(bool on) {
    return _relativeMouse->setRelativeMouseMode(on);
}

bool InputModel::isRelativeMouseModeSupported() const {
    return _relativeMouse->isSupported();
}

// Sends a release for both sides of the four modifiers, whether held or not, so none stays pressed
// on the peer. It calls the core directly because inputKey would pass the current modifier flags
// along with each release. Outside relative mode nothing is sent.
void InputModel::exitRelativeMouseModeWithKeyRelease() {
    if (!relativeMouseMode.value()) return;
    for (const char* name : {"Control_L", "Control_R", "Alt_L", "Alt_R", "Shift_L", "Shift_R", "Meta_L", "Meta_R"})
        detach(core().sessionInputKey(_sessionId, QString::fromLatin1(name), false, false, false, false, false, false),
               u"session_input_key: "_qs);
    resetModifiers();
    setRelativeMouseMode(false);
}

void InputModel::disposeRelativeMouseMode() {
    _relativeMouse->dispose();
    _pointerLockCenterHook = nullptr;
    // Disconnected before the entry is removed, or a later change of the mode would insert it
    // again.
    disconnect(_relativeModeWatcher);
    if (_parent && !_parent->id().isEmpty() && _parent->context())
        _parent->context()->stateGlobal().relativeMouseModes.remove(_parent->id());
}

// Only whole pixels are sent and the fraction is carried over. Two moves of 0.6 send nothing at
// first, then 1 from the sum 1.2, leaving 0.2. Truncation goes towards zero, so -1.2 sends -1 and
// leaves -0.2.
QCoro::Task<> InputModel::sendMobileRelativeMouseMove(double dx, double dy) {
    if (!keyboardPerm() || isViewCamera() || !isRelativeMouseModeSupported() || !relativeMouseMode.value())
        co_return;
    _mobileRelativeRemainder += QPointF(dx, dy);
    const int x = int(std::trunc(_mobileRelativeRemainder.x()));
    const int y = int(std::trunc(_mobileRelativeRemainder.y()));
    _mobileRelativeRemainder -= QPointF(x, y);
    if (x == 0 && y == 0) co_return;
    // The distances travel as strings, like the modifier values that modify adds.
    Json map{{"type", "move_relative"}, {"x", std::to_string(x)}, {"y", std::to_string(y)}};
    co_await core().sessionSendMouse(_sessionId, QString::fromStdString(modify(map).dump()));
}

void InputModel::updateImageWidgetSize(QSizeF size) {
    _relativeMouse->updateImageWidgetSize(size);
}

void InputModel::updatePointerLockCenter() {
    detach(_relativeMouse->updatePointerLockCenter(), u"[RelMouse] updatePointerLockCenter failed: "_qs);
}

void InputModel::onWindowBlur() {
    _relativeMouse->onWindowBlur();
}

void InputModel::onWindowFocus() {
    _relativeMouse->onWindowFocus();
}

// The timer lives in the coroutine's frame and so survives the suspension. The wait is not tied to
// the model's life, so a caller must check that the model still exists before using it afterwards.
QCoro::Task<> InputModel::waitFor(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}
