#pragma once

#include <QPointer>
#include <QString>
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
class QVBoxLayout;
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
// Input: the image view is `imageView()`. The input handling wraps it with setInputRegion(region):
// the region widget takes the image view's place in the page and the image view becomes its only
// child, filling it; the region sees every event of the view through its own event filter.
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
    void setInputRegion(QWidget* region);
    BlockableOverlayState& overlayState() const { return *_overlayState; }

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

private:
    void start();
    void onFirstImage();
    void updateOverlays();
    void placeOverlays();
    void updateChatWindow();
    void updateMobileActions();

    QPointer<WindowContext> _context;
    RemotePageArgs _args;
    const bool _isViewCamera;
    std::unique_ptr<FFI> _ffi;
    std::unique_ptr<BlockableOverlayState> _overlayState;
    QVBoxLayout* _imageArea;
    ImagePaint* _imageView;
    QWidget* _inputRegion = nullptr;
    BlockableOverlay* _blockable;
    QWidget* _cover;
    QualityMonitor* _qualityMonitor;
    QPointer<DraggableChatWindow> _chatWindow;
    QPointer<MobileActionsOverlay> _mobileActions;
    QString _loadingTag;
    bool _closeSessionOnDispose = true;
    bool _disposed = false;
};
