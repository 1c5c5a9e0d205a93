#include "desktop/pages/remote_page.h"

#include "common/draggable_positions.h"
#include "common/shared_state.h"
#include "common/toolbar/toolbar_menu_entries.h"
#include "common/toolbar/wayland_keyboard_prompt_set.h"
#include "common/widgets/blockable_overlay.h"
#include "common/widgets/chat_page.h"
#include "common/widgets/draggable.h"
#include "common/widgets/mobile_actions_overlay.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/quality_monitor.h"
#include "common/widgets/raw_touch_gesture_detector_region.h"
#include "common/widgets/remote_input.h"
#include "common/widgets/session_dialogs.h"
#include "common/widgets/session_prompt_dialogs.h"
#include "desktop/pages/image_paint.h"
#include "desktop/widgets/kb_layout_type_chooser.h"
#include "desktop/widgets/toolbar/remote_toolbar.h"
#include "desktop/widgets/toolbar/toolbar_docking.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "desktop/widgets/toolbar/toolbar_session_buttons.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/canvas_model.h"
#include "models/chat_model.h"
#include "models/close_and_delete.h"
#include "models/desktop_render_texture.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/input_constants.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/quality_monitor_model.h"
#include "qv_log.h"
#include "utils/wakelock_manager.h"
#include "window_context.h"
#include "window_ui.h"

#include <QDateTime>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace {
constexpr int kQualityMonitorMargin = 10;
// A privacy-mode switch this recent keeps the session's dialogs at the first image.
constexpr qint64 kPrivacyModeDialogsKeptMs = 3000;
// The dialogs drawn over the session's page, once it has them.
OverlayDialogManager* sessionDialogManager(FFI* ffi) {
    auto* dialogs = ffi ? qobject_cast<SessionDialogs*>(ffi->ffiModel().prompts()) : nullptr;
    return dialogs ? dialogs->dialogManager() : nullptr;
}

// Closes the session, then lets the peer's shared states go: what runs while the core closes still
// finds them. They go even when the close failed, which is reported on.
QCoro::Task<> closeAndRelease(QPointer<WindowContext> context, std::unique_ptr<FFI> ffi, bool closeSession,
                              QString peerId) {
    std::exception_ptr failure;
    try {
        co_await closeAndDelete(std::move(ffi), closeSession);
    } catch (...) {
        failure = std::current_exception();
    }
    if (context) removeSharedStates(context->registry(), peerId);
    if (failure) std::rethrow_exception(failure);
}
} // namespace

RemotePage::RemotePage(WindowContext* context, RemotePageArgs args, QWidget* parent)
    : RemotePage(context, std::move(args), false, parent) {}

RemotePage::RemotePage(WindowContext* context, RemotePageArgs args, bool isViewCamera, QWidget* parent)
    : QWidget(parent), _context(context), _args(std::move(args)), _isViewCamera(isViewCamera),
      _ffi(std::make_unique<FFI>(context, _args.sessionId)),
      _overlayState(std::make_unique<BlockableOverlayState>()), _toolbarState(new ToolbarState(context, this)) {
    setObjectName(u"remotePage_"_qs + _args.id);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    initSharedStates(context->registry(), _args.id);

    _imageArea = new QVBoxLayout(this);
    _imageArea->setContentsMargins(0, 0, 0, 0);
    _imageView = new ImagePaint(_ffi.get());
    _imageArea->addWidget(buildDesktopView());
    _blockable = new BlockableOverlay(_overlayState.get(), this);
    // Until the peer information arrives nothing reaches the session.
    _cover = new QWidget(this);
    _cover->setObjectName(u"sessionCover"_qs);

    auto& model = _ffi->ffiModel();
    connect(&model.peerInfo().isSet, &ObservableBase::changed, this, &RemotePage::updateOverlays);
    connect(&model.waitingForFirstImage, &ObservableBase::changed, this, &RemotePage::updateOverlays);
    connect(&model.peerInfo(), &PeerInfo::changed, this, &RemotePage::updateOverlays);
    connect(&model.peerInfo().isSet, &ObservableBase::changed, this, [this] {
        if (_ffi && _ffi->ffiModel().peerInfo().isSet.value()) detach(normalizeWaylandKeyboardMode(), u"wayland keyboard: "_qs);
    });
    _ffi->imageModel().addCallbackOnFirstImage(
        [self = QPointer<RemotePage>(this)](const QString&) {
            if (self) self->onFirstImage();
        });
    bindOverlayState();
    connect(&_ffi->chatModel(), &ChatModel::chatWindowChanged, this, &RemotePage::updateChatWindow);
    // The session's messages, prompts and toasts, drawn over this page.
    new SessionDialogs(_ffi.get(), this);
    auto& quality = _ffi->qualityMonitorModel();
    connect(&quality, &QualityMonitorModel::changed, this, &RemotePage::updateQualityMonitor);
    start();
    if (_ffi) {
        _toolbar = new RemoteToolbar(context, _args.id, _ffi.get(), _toolbarState, this);
        attachToolbarMenus();
    }
    updateOverlays();
    // Back navigation never leaves a session page: the selected page asks before closing.
    if (auto* ui = _context->ui())
        ui->backNavigation.add(objectName(), [this] { return onBackNavigation(); }, this);
}

bool RemotePage::onBackNavigation() {
    if (!_ffi || !isSelectedTab()) return false;
    detach(clientClose(_ffi.get(), sessionDialogManager(_ffi.get())), u"client close: "_qs);
    return true;
}

RemotePage::~RemotePage() {
    if (_context && _context->ui()) _context->ui()->backNavigation.remove(objectName(), this);
    dispose(_closeSessionOnDispose);
}

QWidget* RemotePage::buildDesktopView() {
    auto& input = _ffi->inputModel();
    // The key focus scope holds the focus, not the view inside it.
    _imageView->setFocusPolicy(Qt::NoFocus);
    PointerRegionOptions options;
    options.onEnter = [this](QPointF position) { enterView(position); };
    options.onExit = [this](QPointF position) { leaveView(position); };
    options.onPointerDown = [this] { onPointerDown(); };
    if (_isViewCamera) {
        auto* pointer = new CameraRawPointerMouseRegion(&input, _imageView, std::move(options));
        _desktopView = new RawTouchGestureDetectorRegion(_ffi.get(), pointer, true);
        return _desktopView;
    }
    auto* pointer = new RawPointerMouseRegion(&input, _imageView, std::move(options));
    auto* touch = new RawTouchGestureDetectorRegion(_ffi.get(), pointer, false);
    _keyScope = new RawKeyFocusScope(&input, touch, [this](bool focused) { onFocusChange(focused); });
    _desktopView = _keyScope;

    _pointerLockTimer.setSingleShot(true);
    _pointerLockTimer.setInterval(input_constants::kPointerLockCentreDelay);
    connect(&_pointerLockTimer, &QTimer::timeout, this, [this] {
        if (_ffi && _ffi->inputModel().relativeMouseMode.value()) _ffi->inputModel().updatePointerLockCenter();
    });
    // Relative mouse mode ended: a pending centring has nothing left to do.
    input.setPointerLockCenterHook([self = QPointer<RemotePage>(this)] {
        if (self) self->_pointerLockTimer.stop();
    });
    return _desktopView;
}

void RemotePage::onFocusChange(bool focused) {
    qvLog(u"onFocusChange(window active:%1) %2"_qs.arg(_windowBlur ? u"false"_qs : u"true"_qs,
                                                         focused ? u"true"_qs : u"false"_qs));
    if (!_ffi) return;
    if (_windowBlur) {
        QTimer::singleShot(0, _keyScope, [scope = QPointer<RawKeyFocusScope>(_keyScope)] {
            if (scope) scope->clearFocus();
        });
        _ffi->inputModel().enterOrLeave(false);
    } else {
        _ffi->inputModel().enterOrLeave(focused);
    }
}

void RemotePage::requestFocus() {
    if (_keyScope && !_keyScope->hasFocus()) _keyScope->setFocus(Qt::MouseFocusReason);
}

void RemotePage::onPointerDown() {
    if (_windowBlur) {
        qvLog(u"Unexpected status: onPointerDown is triggered while the remote window is in blur status"_qs);
        _windowBlur = false;
    }
    requestFocus();
}

void RemotePage::enterView(QPointF position) {
    Q_UNUSED(position);
    stopSystemKeyPropagate(false);
    _cursorOverImage = true;
    notifyImageHover(true);
    if (!_windowBlur && windowsCanFocusRemoteInput()) requestFocus();
}

void RemotePage::leaveView(QPointF position) {
    stopSystemKeyPropagate(true);
    if (_ffi && _ffi->ffiModel().keyboard()) _ffi->inputModel().tryMoveEdgeOnExit(position);
    _cursorOverImage = false;
    notifyImageHover(false);
}

void RemotePage::stopSystemKeyPropagate(bool stopped) {
    if (_isViewCamera || !_context || !_context->platformFFI().hasBind()) return;
    detach(_context->platformFFI().bind().hostStopSystemKeyPropagate(stopped), u"host_stop_system_key_propagate: "_qs);
}

bool RemotePage::isSelectedTab() const {
    if (!_args.tabController) return true;
    const auto& state = _args.tabController->state();
    return state.selected >= 0 && state.selected < state.tabs.size() && state.tabs.at(state.selected).key == _args.id;
}

bool RemotePage::windowsCanFocusRemoteInput() const {
    // A chat window over the image takes the input.
    return isSelectedTab() && !_overlayState->middleBlocked.value();
}

void RemotePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The remote view takes the keyboard unless something else of the window holds it.
    if (_keyScope && !window()->focusWidget() && isSelectedTab()) _keyScope->setFocus(Qt::OtherFocusReason);
    // The window's focus and state changes reach the page from its top-level window.
    if (window() == _watchedWindow || window() == this) return;
    if (_watchedWindow) _watchedWindow->removeEventFilter(this);
    _watchedWindow = window();
    _watchedWindow->installEventFilter(this);
}

bool RemotePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _imageView && event->type() == QEvent::Paint) {
        _imageView->removeEventFilter(this);
        QTimer::singleShot(0, this, &RemotePage::showConnecting);
        return false;
    }
    if (watched != _watchedWindow || !_ffi || _isViewCamera) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::WindowActivate: onWindowFocus(true); break;
    case QEvent::WindowDeactivate: onWindowFocus(false); break;
    case QEvent::WindowStateChange: onWindowStateChange(); break;
    case QEvent::Move:
    case QEvent::Resize: updatePointerLockCenterIfNeeded(); break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void RemotePage::onWindowFocus(bool focused) {
    auto& input = _ffi->inputModel();
    const bool relative = input.relativeMouseMode.value();
    _windowBlur = !focused; // the window's own focus flag is kept by its tab host
    if (!focused) {
        if (_keyScope) _keyScope->clearFocus();
        if (relative) input.onWindowBlur();
        return;
    }
    if (_cursorOverImage && windowsCanFocusRemoteInput()) requestFocus();
    if (relative) {
        if (windowsCanFocusRemoteInput()) requestFocus();
        input.onWindowFocus();
    }
}

void RemotePage::onWindowStateChange() {
    const bool minimized = _watchedWindow->isMinimized();
    if (minimized && !_wasMinimized) {
        if (_ffi->inputModel().relativeMouseMode.value()) _ffi->inputModel().onWindowBlur();
    } else if (!minimized && _wasMinimized) {
        _windowBlur = false;
        updatePointerLockCenterIfNeeded();
    } else if (_watchedWindow->isMaximized()) {
        updatePointerLockCenterIfNeeded();
    }
    _wasMinimized = minimized;
}

void RemotePage::updatePointerLockCenterIfNeeded() {
    // A burst of moves and resizes centres once, after the last.
    if (_ffi && _ffi->inputModel().relativeMouseMode.value()) _pointerLockTimer.start();
}

std::optional<int> RemotePage::display() const {
    if (_ffi && _ffi->ffiModel().peerInfo().isSet.value()) return _ffi->ffiModel().peerInfo().currentDisplay;
    return _args.display;
}

void RemotePage::start() {
    SessionStartOptions options;
    options.forceRelay = _args.forceRelay;
    options.isSharedPassword = _args.isSharedPassword;
    options.password = _args.password.value_or(QString());
    options.isViewCamera = _isViewCamera;
    options.switchUuid = _args.switchUuid;
    options.connToken = _args.connToken;
    options.tabWindowId = _args.tabWindowId;
    options.display = _args.display;
    options.displays = _args.displays;
    try {
        _ffi->start(_args.id, options);
    } catch (...) {
        const auto error = currentExceptionText();
        qvLog(u"Failed to start the session with "_qs + logText(_args.id) + u": "_qs + logText(error));
        emit startFailed(error);
        return;
    }
    // "Connecting..." comes after the page's first frame (see showConnecting).
    _imageView->installEventFilter(this);
    detach(_ffi->ffiModel().updateEventListener(_ffi->sessionId(), _args.id), u"updateEventListener: "_qs);
    detach(_ffi->qualityMonitorModel().checkShowQualityMonitor(_ffi->sessionId()), u"checkShowQualityMonitor: "_qs);
    if (!_context || !_context->platformFFI().hasBind()) return;
    // The display stays awake while the session shows.
    WakelockManager::of(_context).enable(wakelockKey());
    if (auto* manager = sessionDialogManager(_ffi.get())) manager->loadMobileActionsOverlayVisible();
    if (_ffi->ffiModel().peerInfo().isSet.value()) detach(normalizeWaylandKeyboardMode(), u"wayland keyboard: "_qs);
}

void RemotePage::showConnecting() {
    // Built after the page's first frame, the box costs a fast connection nothing: by then the
    // first image may be there, or another of the session's dialogs (a password prompt, an error),
    // which the box would only cover.
    if (!_ffi || _disposed || !_context || !_context->ui()) return;
    auto* manager = sessionDialogManager(_ffi.get());
    if (!manager || !_ffi->ffiModel().waitingForFirstImage.value() || !manager->tags().isEmpty()) return;
    // The box belongs to the session: its password, 2FA and waiting dialogs replace it on the same
    // manager instead of opening under it.
    auto* ui = _context->ui();
    _loadingTag = manager->showLoading(ui->tr(u"Connecting..."_qs), [ui = QPointer<WindowUi>(ui), peerId = _args.id] {
        if (ui) ui->closeConnection(peerId);
    });
}

QString RemotePage::wakelockKey() const {
    return u"remote_page_"_qs + _args.id + u'_' + QString::number(quintptr(this), 16);
}

QCoro::Task<> RemotePage::normalizeWaylandKeyboardMode() {
    // A Wayland peer takes keys only in the "map" mode; switched once per page.
    if (_waylandKeyboardDone || _waylandKeyboardRunning || !_ffi || !_context) co_return;
    if (!isWaylandPeer(_ffi->ffiModel().peerInfo())) co_return;
    QPointer<RemotePage> self = this;
    _waylandKeyboardRunning = true;
    try {
        auto& core = _context->core();
        const QUuid session = _ffi->sessionId();
        if (!core.sessionIsKeyboardModeSupported(session, u"map"_qs)) {
            _waylandKeyboardRunning = false;
            co_return;
        }
        const auto mode = co_await core.sessionGetKeyboardMode(session);
        if (!self || !self->_ffi) co_return;
        if (mode != u"map"_qs) {
            co_await core.sessionSetKeyboardMode(session, u"map"_qs);
            if (!self || !self->_ffi) co_return;
            co_await _ffi->inputModel().updateKeyboardMode();
            if (!self) co_return;
        }
        _waylandKeyboardDone = true;
    } catch (...) {
        if (!self) co_return;
        qvLog(u"Failed to normalize Wayland keyboard mode: "_qs + currentExceptionLogText());
    }
    _waylandKeyboardRunning = false;
}

void RemotePage::bindOverlayState() {
    _blockable->setState(_overlayState.get());
    _ffi->chatModel().setOverlayState(_overlayState.get());
    _overlayState->isAttached = true;
    // The blocking layer rises when it blocks; the chat window stays above it.
    connect(&_overlayState->middleBlocked, &ObservableBase::changed, this, [this] {
        if (_chatWindow) _chatWindow->raise();
    });
}

void RemotePage::onFirstImage() {
    if (!_ffi || !_context) return; // the page let its session go
    // The local pointer is in charge again, and the session's dialogs give way to the image.
    if (auto* moved = _context->registry().findOrNull<Observable<bool>>(RemoteCursorMovedState::tag(_args.id)))
        moved->set(false);
    // "Connecting..." and every other dialog of the session give way to the image, unless privacy
    // mode was just switched (its own dialogs are still coming).
    const qint64 sincePrivacySwitch =
        QDateTime::currentMSecsSinceEpoch() - PrivacyModeSwitchTime::of(_context).msecsSinceEpoch();
    if (auto* manager = sessionDialogManager(_ffi.get()); manager && sincePrivacySwitch > kPrivacyModeDialogsKeptMs) {
        manager->dismissAll();
        _loadingTag.clear();
        // Nothing of the connecting phase keeps blocking the image.
        const auto previous = std::exchange(_overlayState, std::make_unique<BlockableOverlayState>());
        bindOverlayState();
    }
    try {
        _ffi->recordingModel().updateStatus(_context->core().sessionGetIsRecording(_ffi->sessionId()));
    } catch (...) {
        qvLog(u"session_get_is_recording: "_qs + currentExceptionLogText());
    }
    if (!_isViewCamera) {
        try {
            auto& bind = _context->platformFFI().bind();
            const bool show = bind.sessionGetToggleOptionSync(_ffi->sessionId(), u"show-remote-cursor"_qs);
            // The painter follows the shared state, as it does for the Display menu and view-only mode.
            if (auto* state = _context->registry().findOrNull<Observable<bool>>(ShowRemoteCursorState::tag(_args.id)))
                state->set(show);
        } catch (...) {
            qvLog(u"show-remote-cursor: "_qs + currentExceptionLogText());
        }
    }
    // A session to a Mac asks once which layout the local keyboard has.
    try {
        if (auto* dialogs = qobject_cast<SessionDialogs*>(_ffi->ffiModel().prompts()))
            showKBLayoutTypeChooserIfNeeded(_context, _ffi->ffiModel().peerInfo().platform, dialogs->dialogManager());
    } catch (...) {
        qvLog(u"local keyboard layout: "_qs + currentExceptionLogText());
    }
    if (_args.tabController && _args.tabController->onSelected) _args.tabController->onSelected(_args.id);
}

void RemotePage::updateOverlays() {
    // Tearing down the toolbar and the view must not create textures again.
    if (!_ffi || _disposed) return;
    const bool ready = _ffi->ffiModel().peerInfo().isSet.value();
    _cover->setVisible(!ready);
    if (ready) {
        auto& info = _ffi->ffiModel().peerInfo();
        _ffi->textureModel().updateCurrentDisplay(info.currentDisplay);
    }
    updateMobileActions();
    placeOverlays();
}

void RemotePage::attachToolbarMenus() {
    const QPointer<RemotePage> self = this;
    const QString peerId = _args.id;
    _toolbar->setMenuOpener(ToolbarMenu::control, [self, peerId](QWidget* anchor) {
        if (auto* ffi = sessionOf(self)) showControlMenu(anchor, ffi, peerId);
    });
    _toolbar->setMenuOpener(ToolbarMenu::display, [self, peerId](QWidget* anchor) {
        auto* ffi = sessionOf(self);
        if (!ffi) return;
        DisplayMenuHooks hooks;
        hooks.setFullscreen = [self](bool fullscreen) {
            if (self && self->_context) self->_context->stateGlobal().setFullscreen(fullscreen);
        };
        hooks.remoteCount = [self] {
            if (!self || !self->_args.tabController) return 1;
            return int(self->_args.tabController->state().tabs.size());
        };
        showDisplayMenu(anchor, ffi, peerId, std::move(hooks));
    });
    _toolbar->setMenuOpener(ToolbarMenu::keyboard, [self, peerId](QWidget* anchor) {
        if (auto* ffi = sessionOf(self); ffi && hasKeyboardMenu(ffi)) showKeyboardMenu(anchor, ffi, peerId);
    });
    _toolbar->setMenuOpener(ToolbarMenu::chat, [self, peerId](QWidget* anchor) {
        if (auto* ffi = sessionOf(self)) showChatMenu(anchor, ffi, peerId);
    });
    _toolbar->setMenuWidget(ToolbarMenu::voiceCall, voiceCallSlot(_ffi.get()));
    _toolbar->setMenuWidget(ToolbarMenu::record, recordSlot(_ffi.get()));
}

namespace {
DraggablePositions& draggablePositionsOf(WindowContext* context) {
    auto& registry = context->registry();
    if (auto* found = registry.findOrNull<DraggablePositions>()) return *found;
    auto& made = registry.put(std::make_unique<DraggablePositions>(), {}, true);
    made.load(context->ui());
    return made;
}
} // namespace

void RemotePage::updateChatWindow() {
    if (!_ffi || !_context) return;
    auto& chat = _ffi->chatModel();
    if (!chat.isChatWindowShown()) {
        delete _chatWindow;
        return;
    }
    if (_chatWindow) return;
    _chatWindow = new DraggableChatWindow(&chat, &draggablePositionsOf(_context).chat, *chat.chatWindowEntry(),
                                          new ChatPage(&chat), this);
}

void RemotePage::updateMobileActions() {
    auto* ui = _context ? _context->ui() : nullptr;
    const bool android = _ffi->ffiModel().peerInfo().isSet.value() &&
                         _ffi->ffiModel().peerInfo().platform == u"Android"_qs;
    if (!android || !ui || !ui->dialogManager()) {
        delete _mobileActions;
        return;
    }
    if (_mobileActions) return;
    auto* input = &_ffi->inputModel();
    MobileActions actions{
        [input] { detach(input->onMobileBack(), u"mobile back: "_qs); },
        [input] { detach(input->onMobileHome(), u"mobile home: "_qs); },
        [input] { detach(input->onMobileApps(), u"mobile apps: "_qs); },
        [manager = QPointer(ui->dialogManager())] {
            if (manager) manager->setMobileActionsOverlayVisible(false);
        },
    };
    _mobileActions = makeMobileActionsOverlayEntry(this, std::move(actions), _ffi->canvasModel().scale());
    _mobileActions->bindPosition(&draggablePositionsOf(_context).mobileActions);
    _mobileActions->bindVisibility(ui->dialogManager());
}

void RemotePage::updateQualityMonitor() {
    if (!_ffi) return;
    const auto& quality = _ffi->qualityMonitorModel();
    // Most sessions never show the monitor: it is built when first shown.
    if (!_qualityMonitor && !quality.show()) return;
    const bool made = !_qualityMonitor;
    if (made) {
        _qualityMonitor = new QualityMonitor(this);
        // Pointer and touch input over the monitor reach the session as over the image beneath.
        _qualityMonitor->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    _qualityMonitor->setData(quality.data());
    _qualityMonitor->setShown(quality.show());
    if (made) placeOverlays();
}

void RemotePage::notifyImageHover(bool entered) {
    if (_toolbar) _toolbar->onImageHover(entered);
}

void RemotePage::placeOverlays() {
    _cover->setGeometry(rect());
    _cover->raise();
    _blockable->setGeometry(rect());
    if (_qualityMonitor) {
        _qualityMonitor->adjustSize();
        _qualityMonitor->move(width() - _qualityMonitor->width() - kQualityMonitorMargin, kQualityMonitorMargin);
        _qualityMonitor->raise();
    }
    if (_mobileActions) _mobileActions->raise();
    if (_chatWindow) _chatWindow->raise();
    // The toolbar floats over the view's overlays; until the peer is known the cover hides it all.
    if (_toolbar) _toolbar->raise();
    _cover->raise();
    // The session's dialogs (the connecting box, the login prompts) stay above all of it, newest on top.
    for (auto* mask : findChildren<DialogMask*>(Qt::FindDirectChildrenOnly))
        mask->raise();
}

void RemotePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void RemotePage::dispose(bool closeSession) {
    if (_disposed || !_ffi) return;
    _disposed = true;
    if (_context && _context->ui()) _context->ui()->backNavigation.remove(objectName(), this);
    qvLog((_isViewCamera ? u"VIEW CAMERA PAGE dispose session "_qs : u"REMOTE PAGE dispose session "_qs) +
          _ffi->sessionId().toString(QUuid::WithoutBraces) + u' ' + logText(_args.id));
    stopSystemKeyPropagate(true);
    _pointerLockTimer.stop();
    _ffi->inputModel().setPointerLockCenterHook(nullptr);
    if (_watchedWindow) _watchedWindow->removeEventFilter(this);
    // Keys still held go up on the peer before the session ends.
    if (closeSession && !_isViewCamera) _ffi->inputModel().enterOrLeave(false);
    // No frame is painted from here on; every texture is withdrawn from the core before it closes.
    _ffi->imageModel().clearFramePainter(_imageView);
    if (_isViewCamera)
        _ffi->textureModel().onViewCameraPageDispose(closeSession);
    else
        _ffi->textureModel().onRemotePageDispose(closeSession);
    if (auto* manager = sessionDialogManager(_ffi.get())) manager->dismissAll();
    if (_context) WakelockManager::of(_context).disable(wakelockKey());
    // A closed session's Wayland keyboard answer is forgotten; a new session to the peer asks again.
    if (closeSession && _context) {
        clearWaylandKeyboardPromptSuppressedForConnection(_context, _ffi->sessionId().toString(QUuid::WithoutBraces));
        ToolbarDockingCache::of(_context->registry()).forget(_ffi->sessionId()); // else kept per session
    }
    // The toolbar, the image view and its input regions read the session object: they go first.
    delete _toolbar;
    _toolbar = nullptr;
    delete _desktopView;
    _desktopView = nullptr;
    _keyScope = nullptr;
    _imageView = nullptr;
    detach(closeAndRelease(_context, std::move(_ffi), closeSession, _args.id), u"close session: "_qs);
}
