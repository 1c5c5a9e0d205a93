#pragma once

#include "models/terminal_connection_manager.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class DesktopTabController;
class FFI;
class TerminalModel;
class TerminalView;
class WindowContext;

// What a terminal tab is opened with.
struct TerminalPageArgs {
    TerminalConnectionArgs connection;
    int terminalId = 1;
    QString tabKey;
    QPointer<DesktopTabController> tabController;
    std::function<void(const QString&)> onClipboardWriteBlocked; // empty: the user cannot be asked
    std::function<void(const QString&)> onClipboardWriteSucceeded;
    std::function<void(const QString&)> onRestoreRequest;
    std::function<bool(QKeyEvent*)> windowKeyHandler;
};

// The page of one terminal tab: the peer's shared session (borrowed from the window's connection
// manager), this tab's TerminalModel registered in it, and the view. The first tab of a peer waits
// for the connection behind "Connecting..."; later tabs open their terminal at once.
class TerminalPage : public QWidget {
    Q_OBJECT
public:
    TerminalPage(WindowContext* context, TerminalPageArgs args, QWidget* parent = nullptr);
    ~TerminalPage() override;

    const QString& peerId() const { return _args.connection.peerId; }
    int terminalId() const { return _args.terminalId; }
    const QString& tabKey() const { return _args.tabKey; }
    const TerminalConnectionArgs& connectionArgs() const { return _args.connection; }
    FFI& ffi() const;
    TerminalModel& model() const { return *_model; }
    TerminalView& view() const { return *_view; }
    void requestFocus();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void onTerminalClosed();
    // The session's dialogs hosted here move to another page of the same session, if one is left.
    void handDialogsOver();

    QPointer<WindowContext> _context;
    TerminalPageArgs _args;
    QPointer<FFI> _ffi;
    std::unique_ptr<TerminalModel> _model;
    TerminalView* _view = nullptr;
    bool _started = false;
};
