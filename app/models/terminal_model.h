#pragma once

#include "models/platform_model.h"
#include "models/terminal_clipboard.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class FFI;

// The view's selection of one terminal, in buffer positions; the view's pointer handling can be
// suspended while a drag is reported to the remote program instead.
class TerminalController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<std::pair<TerminalPosition, TerminalPosition>>& selection() const {
        return _selection;
    }
    bool hasSelection() const { return _selection.has_value(); }
    void setSelection(TerminalPosition anchor, TerminalPosition extent);
    void clearSelection();
    bool isPointerInputSuspended() const { return _pointerInputSuspended; }
    void setPointerInputSuspended(bool suspended) { _pointerInputSuspended = suspended; }
    // The selected text of `terminal`, "" without a selection.
    QString selectedText(const TerminalSurface& terminal) const;

signals:
    void selectionChanged();

private:
    std::optional<std::pair<TerminalPosition, TerminalPosition>> _selection;
    bool _pointerInputSuspended = false;
};

// Lets a coroutine wait for a detached call at most a while.
class TerminalCallWaiter : public QObject {
    Q_OBJECT
public:
    bool finished = false;
    std::optional<QString> error;
signals:
    void done();
};

// One remote terminal (a shell on the peer) of a tab: the emulator, the events of its terminal id
// routed to it by the peer's shared session object, and the input going the other way. Output
// that arrives before the view has a size is kept, at most kPendingOutputLimit characters; input
// typed or pasted before the terminal is open is kept, at most kPendingInputLimit characters (what
// does not fit is dropped whole, logged and announced in the terminal).
class TerminalModel : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kPendingOutputLimit = 8192;
    static constexpr qsizetype kPendingInputLimit = 1024 * 1024;
    static constexpr auto kOpenTimeout = std::chrono::seconds(5);
    static constexpr auto kCloseTimeout = std::chrono::seconds(3);

    TerminalModel(FFI* parent, int terminalId, QObject* owner = nullptr);
    ~TerminalModel() override;

    const QString& peerId() const { return _peerId; }
    int terminalId() const { return _terminalId; }
    QuorvaneTerminal& terminal() const { return *_terminal; }
    TerminalController& terminalController() const { return *_terminalController; }
    bool isOpened() const { return _opened; }
    bool isDisposed() const { return _disposed; }
    bool isViewReady() const { return _viewReady; }
    const QStringList& pendingInput() const { return _pendingInput; }
    qsizetype pendingInputLength() const { return _pendingInputLength; }
    const QStringList& pendingOutput() const { return _pendingOutput; }
    qsizetype pendingOutputLength() const { return _pendingOutputLength; }
    // The exit code of the last "closed" event.
    std::optional<int> exitCode() const { return _exitCode; }

    std::function<void(int columns, int rows, int pixelWidth, int pixelHeight)> onResize;
    std::function<void()> onClosed;
    std::function<void(const QString&)> onClipboardWriteBlocked;
    std::function<void(const QString&)> onClipboardWriteSucceeded;
    // Asked to restore the peer's other living terminals: the JSON text
    // {"peer_id", "persistent_sessions"} for the window's "restore_terminal_sessions".
    std::function<void(const QString& arguments)> onRestoreRequest;

    QCoro::Task<> openTerminal(bool force = false);
    void onReady();
    QCoro::Task<> closeTerminal();
    void handleTerminalResponse(const GlobalEvent& event);
    // The view's size report: columns, rows and the pixel size of one cell.
    void reportSize(int columns, int rows, int pixelWidth, int pixelHeight);
    void dispose();

    static int getTerminalIdFromEvt(const GlobalEvent& event);
    static bool getSuccessFromEvt(const GlobalEvent& event);
    static int getExitCodeFromEvt(const GlobalEvent& event);

signals:
    void changed();

private:
    void handleOpened(const GlobalEvent& event);
    void handleData(const GlobalEvent& event);
    void writeToTerminal(const QString& text, bool suppressTerminalOutput = false);
    void writeTerminalChunk(const QString& text, bool suppress);
    void handleInput(const QString& text);
    // What the emulator has queued counts as the session's backlog (FFI::addHeldEventBytes).
    void holdQueuedOutput();
    void sendInputPayload(const QString& payload);
    void scheduleViewReady();
    void markViewReady();
    QCoro::Task<> flushPendingInput();
    QString sessionIdText() const;
    // The call, awaited at most `limit`: none when it worked, else its failure (or `timeoutText`).
    static QCoro::Task<std::optional<QString>> within(QCoro::Task<> call, std::chrono::milliseconds limit,
                                                      QString timeoutText);

    QString _peerId;
    QPointer<FFI> _parent;
    int _terminalId;
    std::unique_ptr<QuorvaneTerminal> _terminal;
    std::unique_ptr<TerminalController> _terminalController;
    bool _opened = false;
    bool _disposed = false;
    QStringList _pendingInput;
    qsizetype _pendingInputLength = 0;
    bool _pendingInputDropped = false; // announced once until the queue is sent
    QStringList _pendingOutput;
    QList<bool> _pendingOutputSuppress;
    qsizetype _pendingOutputLength = 0;
    bool _viewReady = false;
    bool _markViewReadyScheduled = false;
    std::int64_t _heldOutputBytes = 0;
    bool _replayPending = false;
    std::optional<int> _exitCode;
    QMetaObject::Connection _outputConnection;
};
