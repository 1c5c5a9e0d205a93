#include "desktop/pages/remote_page.h"

#include "common/shared_state.h"
#include "common/draggable_positions.h"
#include "common/widgets/blockable_overlay.h"
#include "common/widgets/draggable.h"
#include "common/widgets/mobile_actions_overlay.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/quality_monitor.h"
#include "common/widgets/session_dialogs.h"
#include "models/quality_monitor_model.h"
#include "common/widgets/window_ui.h"
#include "desktop/pages/image_paint.h"
#include "desktop/widgets/desktop_tab_controller.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/canvas_model.h"
#include "models/chat_model.h"
#include "models/desktop_render_texture.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "window_context.h"

#include <QVBoxLayout>

namespace {
constexpr int kQualityMonitorMargin = 10;

// Closes the session in the core (unless it moved away) and only then lets the session object go:
// deleting it earlier would cut the close short.
QCoro::Task<> closeAndDelete(std::unique_ptr<FFI> ffi, bool closeSession) {
    if (!ffi->context()) co_return;
    QPointer<FFI> guard = ffi.get();
    co_await ffi->close(closeSession);
    Q_UNUSED(guard);
}
} // namespace

RemotePage::RemotePage(WindowContext* context, RemotePageArgs args, QWidget* parent)
    : RemotePage(context, std::move(args), false, parent) {}

RemotePage::RemotePage(WindowContext* context, RemotePageArgs args, bool isViewCamera, QWidget* parent)
    : QWidget(parent), _context(context), _args(std::move(args)), _isViewCamera(isViewCamera),
      _ffi(std::make_unique<FFI>(context, _args.sessionId)),
      _overlayState(std::make_unique<BlockableOverlayState>()) {
    setObjectName(u"remotePage_"_qs + _args.id);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    initSharedStates(context->registry(), _args.id);

    _imageArea = new QVBoxLayout(this);
    _imageArea->setContentsMargins(0, 0, 0, 0);
    _imageView = new ImagePaint(_ffi.get(), this);
    _imageArea->addWidget(_imageView);
    _blockable = new BlockableOverlay(_overlayState.get(), this);
    _qualityMonitor = new QualityMonitor(this);
    // Until the peer information arrives nothing reaches the session.
    _cover = new QWidget(this);
    _cover->setObjectName(u"sessionCover"_qs);

    auto& model = _ffi->ffiModel();
    connect(&model.peerInfo().isSet, &ObservableBase::changed, this, &RemotePage::updateOverlays);
    connect(&model.waitingForFirstImage, &ObservableBase::changed, this, &RemotePage::updateOverlays);
    connect(&model.peerInfo(), &PeerInfo::changed, this, &RemotePage::updateOverlays);
    _ffi->imageModel().addCallbackOnFirstImage(
        [self = QPointer<RemotePage>(this)](const QString&) {
            if (self) self->onFirstImage();
        });
    _ffi->chatModel().setOverlayState(_overlayState.get());
    _overlayState->isAttached = true;
    connect(&_ffi->chatModel(), &ChatModel::chatWindowChanged, this, &RemotePage::updateChatWindow);
    // The blocking layer rises when it blocks; the chat window stays above it.
    connect(&_overlayState->middleBlocked, &ObservableBase::changed, this, [this] {
        if (_chatWindow) _chatWindow->raise();
    });
    // The session's messages, prompts and toasts, drawn over this page.
    new SessionDialogs(_ffi.get(), this);
    auto& quality = _ffi->qualityMonitorModel();
    connect(&quality, &QualityMonitorModel::changed, _qualityMonitor,
            [monitor = _qualityMonitor, model = &quality] { monitor->setData(model->data()); });
    start();
    updateOverlays();
}

RemotePage::~RemotePage() {
    dispose(_closeSessionOnDispose);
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
        qvLog(u"Failed to start the session with "_qs + _args.id + u": "_qs + error);
        emit startFailed(error);
        return;
    }
    if (auto* ui = _context ? _context->ui() : nullptr; ui && ui->dialogManager()) {
        _loadingTag = ui->dialogManager()->showLoading(
            ui->tr(u"Connecting..."_qs), [ui = QPointer<WindowUi>(ui), peerId = _args.id] {
                if (ui) ui->closeConnection(peerId);
            });
    }
    detach(_ffi->ffiModel().updateEventListener(_ffi->sessionId(), _args.id), u"updateEventListener: "_qs);
}

void RemotePage::onFirstImage() {
    // The local pointer is in charge again, and the session's dialogs give way to the image.
    if (auto* moved = _context->registry().findOrNull<Observable<bool>>(RemoteCursorMovedState::tag(_args.id)))
        moved->set(false);
    if (auto* ui = _context ? _context->ui() : nullptr; ui && ui->dialogManager() && !_loadingTag.isEmpty())
        ui->dialogManager()->dismissByTag(_loadingTag);
    _loadingTag.clear();
    if (!_isViewCamera) {
        try {
            auto& bind = _context->platformFFI().bind();
            const bool show = bind.sessionGetToggleOptionSync(_ffi->sessionId(), u"show-remote-cursor"_qs);
            if (auto* state = _context->registry().findOrNull<Observable<bool>>(ShowRemoteCursorState::tag(_args.id)))
                state->set(show);
            _imageView->setShowRemoteCursor(show);
        } catch (...) {
            qvLog(u"show-remote-cursor: "_qs + currentExceptionText());
        }
    }
    if (_args.tabController && _args.tabController->onSelected) _args.tabController->onSelected(_args.id);
}

void RemotePage::updateOverlays() {
    if (!_ffi) return;
    const bool ready = _ffi->ffiModel().peerInfo().isSet.value();
    _cover->setVisible(!ready);
    if (ready) {
        auto& info = _ffi->ffiModel().peerInfo();
        _ffi->textureModel().updateCurrentDisplay(info.currentDisplay);
    }
    updateMobileActions();
    placeOverlays();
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
                                          nullptr, this);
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

void RemotePage::placeOverlays() {
    _cover->setGeometry(rect());
    _cover->raise();
    _blockable->setGeometry(rect());
    _qualityMonitor->adjustSize();
    _qualityMonitor->move(width() - _qualityMonitor->width() - kQualityMonitorMargin, kQualityMonitorMargin);
    _qualityMonitor->raise();
    if (_mobileActions) _mobileActions->raise();
    if (_chatWindow) _chatWindow->raise();
}

void RemotePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void RemotePage::setInputRegion(QWidget* region) {
    if (!region || region == _inputRegion) return;
    auto* layout = new QVBoxLayout(region);
    layout->setContentsMargins(0, 0, 0, 0);
    _imageArea->removeWidget(_imageView);
    layout->addWidget(_imageView);
    _imageArea->addWidget(region);
    _inputRegion = region;
    placeOverlays();
}

void RemotePage::dispose(bool closeSession) {
    if (_disposed || !_ffi) return;
    _disposed = true;
    // No frame is painted from here on; every texture is withdrawn from the core before it closes.
    _ffi->imageModel().clearFramePainter(_imageView);
    if (_isViewCamera)
        _ffi->textureModel().onViewCameraPageDispose(closeSession);
    else
        _ffi->textureModel().onRemotePageDispose(closeSession);
    if (auto* ui = _context ? _context->ui() : nullptr; ui && ui->dialogManager() && !_loadingTag.isEmpty())
        ui->dialogManager()->dismissByTag(_loadingTag);
    // The image view reads the session object: it goes first.
    delete _imageView;
    _imageView = nullptr;
    detach(closeAndDelete(std::move(_ffi), closeSession), u"close session: "_qs);
}
