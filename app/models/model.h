#pragma once

#include "models/platform_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class AbModel;
class CanvasModel;
class ChatModel;
class CmFileModel;
class CursorModel;
class EventToUIStream;
class FfiModel;
class FileModel;
class GroupModel;
class ImageModel;
class InputModel;
class PeerInfo;
class PeerTabModel;
class Peers;
class QualityMonitorModel;
class RecordingModel;
class ServerModel;
class TerminalModel;
class TextureModel;
class UserModel;
class WindowContext;
struct EventToUI;

// The kind of a session; the ordinal is what the core's session count takes.
enum class ConnType { defaultConn, fileTransfer, portForward, rdp, terminal, viewCamera };
QString connTypeText(ConnType type); // "ConnType.defaultConn", ...

// Whether the peer's session may be elevated: two flags for the toolbar.
class ElevationModel : public QObject {
    Q_OBJECT
public:
    bool portableServiceRunning() const { return _portableServiceRunning; }
    bool canRequestElevation() const { return _canRequestElevation; }
    void setPortableServiceRunning(bool running);
    void onPeerInfo(const PeerInfo& peerInfo);

signals:
    void changed();

private:
    bool _portableServiceRunning = false;
    bool _canRequestElevation = false;
};

// How a page starts its session.
struct SessionStartOptions {
    bool forceRelay = false;
    bool isSharedPassword = false;
    QString password;
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isPortForward = false;
    bool isRdp = false;
    bool isTerminal = false;
    QString switchUuid;
    std::optional<QString> connToken;
    std::optional<int> tabWindowId; // the window that held the session until now
    std::optional<int> display;
    std::optional<QList<int>> displays;
};

// The client side of one session with a peer: its identity, its sub-models, the subscription to
// the core's session stream and the teardown. The window-wide instance (no session) is never
// started; its account and connection-manager models are the window's.
class FFI : public QObject {
    Q_OBJECT
public:
    // Without an id it draws a random one.
    explicit FFI(WindowContext* context, std::optional<QUuid> sessionId = std::nullopt);
    ~FFI() override;

    const QUuid& sessionId() const { return _sessionId; }
    QString id() const { return _id; }
    ConnType connType() const { return _connType; }
    bool isClosed() const { return _closed; }
    WindowContext* context() const;

    ImageModel& imageModel() const { return *_imageModel; }
    FfiModel& ffiModel() const { return *_ffiModel; }
    CursorModel& cursorModel() const { return *_cursorModel; }
    CanvasModel& canvasModel() const { return *_canvasModel; }
    ServerModel& serverModel() const { return *_serverModel; }
    ChatModel& chatModel() const { return *_chatModel; }
    FileModel& fileModel() const { return *_fileModel; }
    UserModel& userModel() const { return *_userModel; }
    PeerTabModel& peerTabModel() const { return *_peerTabModel; }
    AbModel& abModel() const { return *_abModel; }
    GroupModel& groupModel() const { return *_groupModel; }
    QualityMonitorModel& qualityMonitorModel() const { return *_qualityMonitorModel; }
    RecordingModel& recordingModel() const { return *_recordingModel; }
    InputModel& inputModel() const { return *_inputModel; }
    ElevationModel& elevationModel() const { return *_elevationModel; }
    CmFileModel& cmFileModel() const { return *_cmFileModel; }
    TextureModel& textureModel() const { return *_textureModel; }
    Peers& recentPeersModel() const { return *_recentPeersModel; }
    Peers& favoritePeersModel() const { return *_favoritePeersModel; }
    Peers& lanPeersModel() const { return *_lanPeersModel; }

    // Adds (or re-attaches) the session in the core and subscribes to its stream. A failure of the
    // core's add reaches the caller.
    void start(const QString& id, const SessionStartOptions& options = {});
    // Tears the session down; `closeSession` false (a tab moved away) keeps it alive in the core.
    QCoro::Task<> close(bool closeSession = true);

    QCoro::Task<> login(QString osUsername, QString osPassword, QUuid sessionId, QString password,
                        bool remember);
    QCoro::Task<> send2FA(QUuid sessionId, QString code, bool trustThisDevice);
    QCoro::Task<bool> invokeMethod(QString method, QVariant arguments);

    void registerTerminalModel(int terminalId, TerminalModel* model);
    void unregisterTerminalModel(int terminalId);
    void routeTerminalResponse(const GlobalEvent& event);
    QList<TerminalModel*> terminalModels() const;
    // Session events taken off the stream and not handled yet (terminal output waiting to be
    // shown) count as the stream's backlog, so that the core holds back while the window is behind.
    void addHeldEventBytes(std::int64_t delta);

    // The first-frame bookkeeping, run for every frame and texture item.
    void onEvent2UIRgba();

signals:
    // A stream item has been handled (its task may still wait); for views and tests.
    void itemHandled();

private:
    void onStreamItem(const EventToUI& item);
    QCoro::Task<> handleItem(EventToUI item);
    QCoro::Task<> fetchCachedData();
    QString canvasRecord() const;

    QPointer<WindowContext> _context;
    QString _id;
    ConnType _connType = ConnType::defaultConn;
    bool _closed = false;
    bool _movedAway = false; // closed without closing the core's session: it lives on in another window
    bool _coreSessionClosed = false; // session_close was sent
    QUuid _sessionId;

    std::unique_ptr<ImageModel> _imageModel;
    std::shared_ptr<FfiModel> _ffiModel; // shared with the dispatchers it builds
    std::unique_ptr<CursorModel> _cursorModel;
    std::unique_ptr<CanvasModel> _canvasModel;
    std::unique_ptr<ServerModel> _serverModel;
    std::unique_ptr<ChatModel> _chatModel;
    std::unique_ptr<FileModel> _fileModel;
    std::unique_ptr<UserModel> _userModel;
    std::unique_ptr<PeerTabModel> _peerTabModel;
    std::unique_ptr<AbModel> _abModel;
    std::unique_ptr<GroupModel> _groupModel;
    std::unique_ptr<QualityMonitorModel> _qualityMonitorModel;
    std::unique_ptr<RecordingModel> _recordingModel;
    std::unique_ptr<InputModel> _inputModel;
    std::unique_ptr<ElevationModel> _elevationModel;
    std::unique_ptr<CmFileModel> _cmFileModel;
    std::unique_ptr<TextureModel> _textureModel;
    std::unique_ptr<Peers> _recentPeersModel;
    std::unique_ptr<Peers> _favoritePeersModel;
    std::unique_ptr<Peers> _lanPeersModel;
    std::map<int, QPointer<TerminalModel>> _terminalModels;

    // Per start.
    std::optional<int> _tabWindowId;
    std::optional<int> _display;
    bool _cachedDataRequested = false;
    bool _hasGpuTextureRender = false;
    std::function<QCoro::Task<>(GlobalEvent)> _dispatcher;
    std::unique_ptr<EventToUIStream> _stream;
    std::int64_t _heldEventBytes = 0;
};
