#include "models/model.h"

#include "detach.h"
#include "models/ab_model.h"
#include "models/canvas_model.h"
#include "models/chat_model.h"
#include "models/cm_file_model.h"
#include "models/cursor_model.h"
#include "models/desktop_render_texture.h"
#include "models/ffi_model.h"
#include "models/file_model.h"
#include "models/group_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/peer_model.h"
#include "models/peer_tab_model.h"
#include "models/quality_monitor_model.h"
#include "models/server_model.h"
#include "models/terminal_model.h"
#include "models/user_model.h"
#include "multi_window.h"
#include "qv_log.h"
#include "window_context.h"

#include <QTimer>

#include <algorithm>
#include <array>

using Json = nlohmann::ordered_json;

QString connTypeText(ConnType type) {
    static const std::array names{u"defaultConn"_qs, u"fileTransfer"_qs, u"portForward"_qs,
                                  u"rdp"_qs,         u"terminal"_qs,     u"viewCamera"_qs};
    return u"ConnType."_qs + names.at(std::size_t(type));
}

void ElevationModel::setPortableServiceRunning(bool running) {
    if (_portableServiceRunning == running) return;
    _portableServiceRunning = running;
    emit changed();
}

void ElevationModel::onPeerInfo(const PeerInfo& peerInfo) {
    _canRequestElevation = peerInfo.platform == u"Windows"_qs && !peerInfo.sasEnabled;
    _portableServiceRunning = false;
    emit changed();
}

namespace {

QCoro::Task<> pullGroups(QPointer<GroupModel> groups) {
    if (groups) co_await groups->pull();
}

QCoro::Task<> resetGroups(QPointer<GroupModel> groups) {
    if (groups) co_await groups->reset();
}

} // namespace

FFI::FFI(WindowContext* context, std::optional<QUuid> sessionId)
    : _context(context), _sessionId(sessionId.value_or(QUuid::createUuid())) {
    _imageModel = std::make_unique<ImageModel>(this);
    _ffiModel = std::make_shared<FfiModel>(this, context);
    _cursorModel = std::make_unique<CursorModel>(this);
    _canvasModel = std::make_unique<CanvasModel>(this);
    // A display list that changed moved the image under the bars: the fractions are read again.
    connect(_ffiModel.get(), &FfiModel::displayListChanged, _canvasModel.get(), [canvas = _canvasModel.get()] {
        canvas->tryUpdateScrollStyle(std::chrono::milliseconds(0), canvas->viewStyle());
    });
    _serverModel = std::make_unique<ServerModel>(this);
    _chatModel = std::make_unique<ChatModel>(this);
    _fileModel = std::make_unique<FileModel>(this);
    _userModel = std::make_unique<UserModel>(context);
    _peerTabModel = std::make_unique<PeerTabModel>(this);
    _abModel = std::make_unique<AbModel>(context, _userModel.get());
    _userModel->setAddressBookFollower(_abModel->follower());
    _groupModel = std::make_unique<GroupModel>(context, _userModel.get());
    QPointer<GroupModel> groups = _groupModel.get();
    _userModel->addFollower({[groups] { return pullGroups(groups); }, [groups] { return resetGroups(groups); }});
    _qualityMonitorModel = std::make_unique<QualityMonitorModel>(this);
    _recordingModel = std::make_unique<RecordingModel>(this);
    _inputModel = std::make_unique<InputModel>(this);
    _elevationModel = std::make_unique<ElevationModel>();
    _cmFileModel = std::make_unique<CmFileModel>(this);
    _textureModel = std::make_unique<TextureModel>(this);
    connect(_textureModel.get(), &TextureModel::textureFrame, this, [this] {
        if (_ffiModel->waitingForFirstImage.value()) onEvent2UIRgba();
    });
    _recentPeersModel = std::make_unique<Peers>(u"load_recent_peers"_qs, u"recent peer"_qs, context);
    _favoritePeersModel = std::make_unique<Peers>(u"load_fav_peers"_qs, u"fav peer"_qs, context);
    _lanPeersModel = std::make_unique<Peers>(u"load_lan_peers"_qs, u"discovered peer"_qs, context);
}

WindowContext* FFI::context() const {
    return _context.data();
}

namespace {
QCoro::Task<> closeCoreSession(QPointer<WindowContext> context, QUuid sessionId) {
    if (context) co_await context->platformFFI().bind().sessionClose(sessionId);
}
} // namespace

FFI::~FFI() {
    // No stream item reaches a half-destroyed session.
    _stream.reset();
    // A session that goes before close() reached the core (or that was never closed) would stay in
    // the core for the rest of the process, with its peer's state.
    if (!_id.isEmpty() && !_movedAway && !_coreSessionClosed && _context)
        detach(closeCoreSession(_context, _sessionId), u"session_close: "_qs);
}

void FFI::start(const QString& id, const SessionStartOptions& options) {
    auto& bind = _context->platformFFI().bind();
    _closed = false;
    _movedAway = false;
    _coreSessionClosed = false;
    if (options.isFileTransfer) {
        _connType = ConnType::fileTransfer;
    } else if (options.isViewCamera) {
        _connType = ConnType::viewCamera;
    } else if (options.isPortForward) {
        _connType = ConnType::portForward;
    } else if (options.isTerminal) {
        _connType = ConnType::terminal;
    } else {
        _chatModel->resetClientMode();
        _connType = ConnType::defaultConn;
        _canvasModel->setPeerId(id);
        _imageModel->setPeerId(id);
        _cursorModel->setPeerId(id);
    }

    _tabWindowId = options.tabWindowId;
    _display = options.display;
    _cachedDataRequested = false;
    if (!options.tabWindowId) {
        bind.sessionAddSync(_sessionId, id, options.isFileTransfer, options.isViewCamera,
                            options.isPortForward, options.isRdp, options.isTerminal, options.switchUuid,
                            options.forceRelay, options.password, options.isSharedPassword,
                            options.connToken);
    } else if (options.display) {
        const auto prefix = u"Unreachable, failed to add existed session to "_qs + logText(id) + u", "_qs;
        if (!options.displays) {
            qvLog(prefix + u"the displays is null while display is "_qs + QString::number(*options.display));
            return;
        }
        const QList<std::int32_t> displays(options.displays->begin(), options.displays->end());
        const auto result = bind.sessionAddExistedSync(id, _sessionId, displays, options.isViewCamera);
        if (!result.isEmpty()) {
            qvLog(prefix + logText(result));
            return;
        }
        _ffiModel->peerInfo().currentDisplay = *options.display;
    }

    // Texture rendering decides whether the display's textures are created at all.
    _imageModel->updateUseTextureRender();
    if (_connType == ConnType::defaultConn || _connType == ConnType::viewCamera)
        _textureModel->updateCurrentDisplay(options.display.value_or(0));
    detach(_inputModel->updateTrackpadSpeed(), u"updateTrackpadSpeed: "_qs);

    if (options.tabWindowId && options.display && options.displays) {
        const QList<std::int32_t> displays(options.displays->begin(), options.displays->end());
        _stream = bind.sessionStartWithDisplays(_sessionId, id, displays);
    } else {
        _stream = bind.sessionStart(_sessionId, id);
    }
    _dispatcher = _ffiModel->startEventListener(_sessionId, id);
    _hasGpuTextureRender = bind.mainHasGpuTextureRender();

    connect(_stream.get(), &EventToUIStream::item, this, &FFI::onStreamItem);
    connect(_stream.get(), &CoreStream::error, this,
            [](const BridgeError& error) { qvLog(u"session stream failed: "_qs + logText(error.text())); });
    _stream->listen();
    _stream->setHeldBytes(_heldEventBytes);
    _id = id;
}

void FFI::addHeldEventBytes(std::int64_t delta) {
    _heldEventBytes = std::max<std::int64_t>(_heldEventBytes + delta, 0);
    if (_stream) _stream->setHeldBytes(_heldEventBytes);
}

void FFI::onStreamItem(const EventToUI& item) {
    if (_closed) {
        // A frame announced before the close is still lent: it goes back unread. A session that moved
        // to another window is the exception: the new window's stream took its loans over.
        const auto* rgba = std::get_if<EventToUI::Rgba>(&item.value);
        if (rgba && !_movedAway && _context) {
            try {
                _context->platformFFI().frames().nextRgba(_sessionId, rgba->display);
            } catch (...) {
                qvLog(u"nextRgba failed: "_qs + currentExceptionLogText());
            }
        }
        return;
    }
    if (_tabWindowId && !_cachedDataRequested) {
        _cachedDataRequested = true;
        QTimer::singleShot(0, this, [this] { detach(fetchCachedData(), u"get cached session data: "_qs); });
    }
    // Each item in its own task: handlers of consecutive items interleave at their waits.
    detach(handleItem(item), u"session event failed: "_qs);
    emit itemHandled();
}

QCoro::Task<> FFI::handleItem(EventToUI item) {
    QPointer<FFI> self = this;
    if (const auto* event = std::get_if<EventToUI::Event>(&item.value)) {
        if (event->text == u"close"_qs) {
            _closed = true;
            qvLog(u"Exit session event loop"_qs);
            co_return;
        }
        GlobalEvent decoded;
        try {
            decoded = GlobalEvent::parse(event->text.toStdString());
        } catch (...) {
            qvLog(u"json.decode fail1(): "_qs + currentExceptionLogText() + u", "_qs + logText(event->text));
            co_return;
        }
        const auto dispatcher = _dispatcher;
        co_await dispatcher(std::move(decoded));
    } else if (const auto* rgba = std::get_if<EventToUI::Rgba>(&item.value)) {
        const int display = rgba->display;
        const auto& displays = _ffiModel->peerInfo().displays;
        const auto size = display >= 0 && display < displays.size()
                              ? QSize(displays[display].width, displays[display].height)
                              : QSize();
        // The loan ends exactly once on every path: in lendFrame, or when the painted frame is given back.
        auto frame = _context->platformFFI().frames().lendFrame(_sessionId, display, size);
        if (!frame) co_return;
        onEvent2UIRgba();
        _imageModel->onRgba(std::move(*frame));
    } else if (const auto* cursor = std::get_if<EventToUI::Cursor>(&item.value)) {
        _ffiModel->updateLastCursorId({{"id", cursor->id.toStdString()}});
        _cursorModel->setId(cursor->id);
        _cursorModel->updateCursorData(cursor->id, cursor->shape);
    } else if (const auto* texture = std::get_if<EventToUI::Texture>(&item.value)) {
        qvLog(u"EventToUI_Texture display:"_qs + QString::number(texture->display) + u", gpuTexture:"_qs +
              (texture->isGpu ? u"true"_qs : u"false"_qs));
        if (texture->isGpu && !_hasGpuTextureRender) {
            qvLog(u"the gpuTexture is not supported."_qs);
            co_return;
        }
        _textureModel->setTextureType(texture->display, texture->isGpu);
        onEvent2UIRgba();
    }
}

void FFI::onEvent2UIRgba() {
    // The session's dialogs first; then the image model ends the waiting and lays out the image.
    _ffiModel->onFrameShown();
    _imageModel->onEvent2UIRgba();
}

QCoro::Task<> FFI::fetchCachedData() {
    QPointer<FFI> self = this;
    auto* controller = _context ? MultiWindowController::of(_context->engine()) : nullptr;
    const auto peerId = _id;
    const QString argument =
        QString::fromStdString(Json{{"id", peerId.toStdString()}, {"close", !_display.has_value()}}.dump());
    std::optional<QVariant> answer;
    if (controller && _tabWindowId)
        answer = co_await controller->invokeMethod(*_tabWindowId, u"get_cached_session_data"_qs, argument);
    if (!self) co_return;
    if (!answer || answer->toString().isEmpty()) {
        qvLog(u"Unreachable, the cached data is empty."_qs);
        co_return;
    }
    auto cached = CachedPeerData::fromString(answer->toString());
    if (!cached) {
        qvLog(u"Unreachable, the cached data cannot be decoded."_qs);
        co_return;
    }
    // The old window withdrew the textures of this session from the core before it answered.
    _textureModel->registerAgain();
    auto model = _ffiModel;
    model->setPermissions(cached->permissions);
    co_await model->handleCachedPeerData(*cached, peerId);
    if (!self || !_context) co_return;
    const int current = model->peerInfo().currentDisplay;
    QList<int> refreshed;
    if (current == -1) {
        for (int display = 0; display < model->peerInfo().displays.size(); ++display)
            refreshed << display;
    } else {
        refreshed << current;
    }
    for (const int display : refreshed) {
        co_await _context->platformFFI().bind().sessionRefresh(_sessionId, std::uint64_t(display));
        if (!self || !_context) co_return;
    }
    co_await _context->platformFFI().bind().sessionRequestNewDisplayInitMsgs(
        _sessionId, std::uint64_t(std::max(current, 0)));
}

QString FFI::canvasRecord() const {
    const auto cursor = _cursorModel->positionInDisplay();
    const Json record{
        {"xCursor", cursor.x()},          {"yCursor", cursor.y()},
        {"xCanvas", _canvasModel->x()},   {"yCanvas", _canvasModel->y()},
        {"scale", _canvasModel->scale()}, {"currentDisplay", _ffiModel->peerInfo().currentDisplay}};
    return QString::fromStdString(record.dump());
}

QCoro::Task<> FFI::close(bool closeSession) {
    QPointer<FFI> self = this;
    _closed = true;
    _movedAway = !closeSession;
    _chatModel->close();
    for (auto& [terminalId, model] : _terminalModels)
        if (model) model->dispose();
    _terminalModels.clear();
    if (_imageModel->hasImage()) {
        co_await _context->platformFFI().bind().sessionSetFrontendOption(_sessionId, u"canvas"_qs,
                                                                         canvasRecord());
        if (!self || !_context) co_return;
    }
    _imageModel->clearCallbacksOnFirstImage();
    _imageModel->dropImage();
    _cursorModel->clear();
    _ffiModel->clear();
    _canvasModel->clear();
    _inputModel->resetModifiers();
    _inputModel->disposeRelativeMouseMode();
    if (closeSession) {
        _coreSessionClosed = true;
        co_await _context->platformFFI().bind().sessionClose(_sessionId);
        if (!self) co_return;
    }
    qvLog(u"model "_qs + logText(_id) + u" closed"_qs);
    _id.clear();
}

QCoro::Task<> FFI::login(QString osUsername, QString osPassword, QUuid sessionId, QString password,
                         bool remember) {
    co_await _context->platformFFI().bind().sessionLogin(sessionId, osUsername, osPassword, password,
                                                         remember);
}

QCoro::Task<> FFI::send2FA(QUuid sessionId, QString code, bool trustThisDevice) {
    co_await _context->platformFFI().bind().sessionSend2Fa(sessionId, code, trustThisDevice);
}

QCoro::Task<bool> FFI::invokeMethod(QString method, QVariant arguments) {
    co_return co_await _context->platformFFI().invokeMethod(std::move(method), std::move(arguments));
}

void FFI::registerTerminalModel(int terminalId, TerminalModel* model) {
    qvLog(u"[FFI] Registering terminal model for terminal "_qs + QString::number(terminalId));
    _terminalModels[terminalId] = model;
}

void FFI::unregisterTerminalModel(int terminalId) {
    qvLog(u"[FFI] Unregistering terminal model for terminal "_qs + QString::number(terminalId));
    _terminalModels.erase(terminalId);
}

QList<TerminalModel*> FFI::terminalModels() const {
    QList<TerminalModel*> models;
    for (const auto& [terminalId, model] : _terminalModels)
        if (model) models << model.data();
    return models;
}

void FFI::routeTerminalResponse(const GlobalEvent& event) {
    const auto it = _terminalModels.find(TerminalModel::getTerminalIdFromEvt(event));
    if (it != _terminalModels.end() && it->second) it->second->handleTerminalResponse(event);
}
