#pragma once

#include "observable.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class ChatPage;
class CmClientPages;
class DesktopTab;
class FFI;
class FileTransferLogPage;
class KeyEventBlock;
class RemoteBlock;
class QStackedWidget;
class WindowContext;

// How the connection manager's width W splits: the border width B (700 - W above 300, else 300 - W,
// 0 when outside 0..50), the client card C = 300 - B and the side page S = W - C (none at W <= 300).
struct CmPageWidths {
    int card;
    int side;
};
CmPageWidths cmPageWidths(int windowWidth);

// The tab area of the connection manager: the waiting view while no client exists, else one tab
// per client with the side page (chat, or the file-transfer log of a file-transfer client) at its
// left while the window is wide.
class ConnectionManager : public QWidget {
    Q_OBJECT
public:
    ConnectionManager(WindowContext* context, FFI* ffi, QWidget* parent = nullptr);

    // Selecting a client's tab (or first showing its page): chat key, unread count, window title,
    // file log. A key that is not a known client's connection id does nothing.
    void onSelected(const QString& key);
    // The window's close button of the tab host: false keeps the window.
    QCoro::Task<std::optional<bool>> handleWindowCloseButton();

    bool isWaiting() const;
    DesktopTab* tabHost() const { return _tabs; }
    ChatPage* chatPage() const { return _chat; }
    FileTransferLogPage* fileLogPage() const { return _fileLog; }
    QWidget* sidePage() const { return _side; }
    CmClientPages* clientPages() const { return _pages; }
    // The client card never takes keys; the card and the side page refuse the pointer while the
    // remote controller's mouse drives it (unless remote modification is allowed).
    KeyEventBlock* cardKeyBlock() const { return _cardKeys; }
    RemoteBlock* cardBlock() const { return _cardBlock; }
    RemoteBlock* sidePageBlock() const { return _sideBlock; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildTitleBar();
    QWidget* wrapPageView(QWidget* pageView);
    void update();
    void updateSidePage();
    void layoutRow();
    RemoteBlock* remoteBlock(QWidget* child, bool mask, Observable<bool>& blocked);
    void reevaluateBlocks();

    QPointer<WindowContext> _context;
    QPointer<FFI> _ffi;
    CmClientPages* _pages = nullptr;
    QStackedWidget* _stack;
    QWidget* _waiting;
    DesktopTab* _tabs = nullptr;
    QWidget* _row = nullptr;
    QWidget* _side = nullptr;
    QStackedWidget* _sideStack = nullptr;
    ChatPage* _chat = nullptr;
    FileTransferLogPage* _fileLog = nullptr;
    QWidget* _card = nullptr;
    KeyEventBlock* _cardKeys = nullptr;
    RemoteBlock* _cardBlock = nullptr;
    RemoteBlock* _sideBlock = nullptr;
    Observable<bool> _cardBlocked{false};
    Observable<bool> _sidePageBlocked{false};
};

// The root of the connection manager's window.
class DesktopServerPage : public QWidget {
    Q_OBJECT
public:
    explicit DesktopServerPage(WindowContext* context, QWidget* parent = nullptr);
    ConnectionManager* connectionManager() const { return _manager; }

    // The window is asked to close, whatever asked: every client is disconnected and the
    // window-wide session object closed, both at once; then the window closes. Once per window.
    QCoro::Task<> onWindowClosed();

private:
    QPointer<WindowContext> _context;
    ConnectionManager* _manager = nullptr;
    bool _closed = false;
};
