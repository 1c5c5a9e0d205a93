#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class BlockableOverlay;
class BlockableOverlayState;
class DesktopTabController;
class DraggableChatWindow;
class MobileActionsOverlay;
class FFI;
class ImagePaint;
class QualityMonitor;
class RemoteToolbar;
class ToolbarState;
class QVBoxLayout;
class RawKeyFocusScope;
class WindowContext;

// What a session page is opened with.
struct RemotePageArgs {
    QString id;
    std::optional<QString> password;
    bool isSharedPassword = false;
    std::optional<QUuid> sessionId;
    std::optional<int> tabWindowId; // the window the session comes from
    std::optional<int> display;
    std::optional<QList<int>> displays;
    QPointer<DesktopTabController> tabController;
    QString switchUuid;
    bool forceRelay = false;
    std::optional<QString> connToken; // camera sessions
};

// The page of one remote-desktop session, the content of one tab: it owns the session object for
// the tab's life, starts the session, shows the remote image with its overlays and closes the
// session when it goes away, unless the tab was handed to another window.
//
// Input: the image view `imageView()` is wrapped in the pointer region, the touch gesture region and
// (not in a camera view) the key focus scope `keyScope()`, which hand the user's input to the
// session's input model. The page keeps the keyboard focus in step with its window.
class RemotePage : public QWidget {
    Q_OBJECT
public:
    RemotePage(WindowContext* context, RemotePageArgs args, QWidget* parent = nullptr);
    ~RemotePage() override;

    QString peerId() const { return _args.id; }
    // False once the page let its session go (dispose); ffi() is then not to be called.
    bool hasSession() const { return bool(_ffi); }
    FFI& ffi() const { return *_ffi; }
    bool isViewCamera() const { return _isViewCamera; }
    // The display the session shows: as the peer reported, or until then the one the page was opened
    // for (none: the peer's current display).
    std::optional<int> display() const;
    ImagePaint* imageView() const { return _imageView; }
    // Holds the keyboard focus of the remote view; none in a camera view.
    RawKeyFocusScope* keyScope() const { return _keyScope; }
    BlockableOverlayState& overlayState() const { return *_overlayState; }
    // The tab's toolbar flags (pin, collapse, hide), shared with the tab menu.
    ToolbarState& toolbarState() const { return *_toolbarState; }
    // The session toolbar over the view; nullptr once the page let its session go.
    RemoteToolbar* toolbar() const { return _toolbar; }
    // The pointer entered (true) or left (false) the remote image.
    void notifyImageHover(bool entered);

    // Ends the page's session: textures withdrawn, frames no longer painted, the session closed in the
    // core unless `closeSession` is false (the tab moved to another window). Runs once; the
    // destructor runs it with the page's own choice.
    void dispose(bool closeSession);
    void setCloseSessionOnDispose(bool close) { _closeSessionOnDispose = close; }

signals:
    // The session failed to start; the text says why.
    void startFailed(const QString& error);

protected:
    RemotePage(WindowContext* context, RemotePageArgs args, bool isViewCamera, QWidget* parent);
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildDesktopView();
    // The toolbar's drop-downs and its call and record buttons, for this page's session.
    void attachToolbarMenus();
    // The page's session while the page lives.
    static FFI* sessionOf(const QPointer<RemotePage>& page) { return page ? page->_ffi.get() : nullptr; }
    void onFocusChange(bool focused);
    void onPointerDown();
    // A back navigation while this page is the selected tab: asks through clientClose, consumed.
    bool onBackNavigation();
    void enterView(QPointF position);
    void leaveView(QPointF position);
    void requestFocus();
    bool isSelectedTab() const;
    bool windowsCanFocusRemoteInput() const;
    void onWindowFocus(bool focused);
    void onWindowStateChange();
    void updatePointerLockCenterIfNeeded();
    void stopSystemKeyPropagate(bool stopped);
    void start();
    // The session's "Connecting..." box, unless the first image or another session dialog came first.
    void showConnecting();
    void onFirstImage();
    // Draws the session's dialogs and the chat window over the page with the current overlay state.
    void bindOverlayState();
    void updateOverlays();
    void placeOverlays();
    void updateQualityMonitor();
    void updateChatWindow();
    void updateMobileActions();
    QString wakelockKey() const;
    QCoro::Task<> normalizeWaylandKeyboardMode();

    QPointer<WindowContext> _context;
    RemotePageArgs _args;
    const bool _isViewCamera;
    std::unique_ptr<FFI> _ffi;
    std::unique_ptr<BlockableOverlayState> _overlayState;
    QVBoxLayout* _imageArea;
    ImagePaint* _imageView;
    QWidget* _desktopView = nullptr; // the image inside its input regions
    RawKeyFocusScope* _keyScope = nullptr;
    QPointer<QWidget> _watchedWindow;
    bool _windowBlur = false;
    bool _cursorOverImage = false;
    bool _wasMinimized = false;
    QTimer _pointerLockTimer;
    BlockableOverlay* _blockable;
    QWidget* _cover;
    QualityMonitor* _qualityMonitor = nullptr; // built when first shown
    QPointer<DraggableChatWindow> _chatWindow;
    QPointer<MobileActionsOverlay> _mobileActions;
    ToolbarState* _toolbarState;
    RemoteToolbar* _toolbar = nullptr;
    QString _loadingTag;
    bool _closeSessionOnDispose = true;
    bool _disposed = false;
    bool _waylandKeyboardDone = false;
    bool _waylandKeyboardRunning = false;
};
