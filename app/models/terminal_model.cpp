/*
 * Runs one remote terminal: it feeds the peer's output to the emulator and sends the emulator's
 * output back as input. Two gates control the flow. Output waits in _pendingOutput until
 * _viewReady, which needs a size and one turn of the event loop; input waits in _pendingInput
 * until an "opened" event sets _opened. openTerminal just makes the request, and the answer comes
 * back through handleTerminalResponse. Calls to the peer are coroutines that may outlast the
 * model, so they check a QPointer after waiting. dispose ends both directions and returns the
 * backlog counted with the session.
 */
#include "models/terminal_model.h"

#include "detach.h"
#include "generated_bridge.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/session_prompts.h"
#include "qv_log.h"
#include "window_context.h"

#include <QCoro/QCoroSignal>
#include <QStringDecoder>
#include <QTimer>

#include <set>

namespace {
using Json = nlohmann::ordered_json;

QString kindOf(const Json& value) {
    return QString::fromUtf8(value.type_name());
}

QString valueText(const Json& value) {
    // Strings come out without JSON quotes; other values as their JSON text.
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

// An integer key: an integer, or a text holding one; 0 (logged) otherwise.
int integerOf(const GlobalEvent& event, const char* key) {
    const auto it = event.find(key);
    const QString name = QString::fromLatin1(key);
    if (it == event.end()) {
        qvLog(u"[TerminalModel] Event does not contain "_qs + name);
        return 0;
    }
    if (it->is_number_integer()) return it->get<int>();
    if (it->is_string()) {
        bool ok = false;
        // "12" gives 12, while "12a" fails as a whole and gives 0.
        const int value = QString::fromStdString(it->get<std::string>()).toInt(&ok);
        if (ok) return value;
        qvLog(u"[TerminalModel] Failed to parse "_qs + name + u" as integer: "_qs + logText(valueText(*it)) +
              u". Expected a numeric string."_qs);
        return 0;
    }
    qvLog(u"[TerminalModel] Unexpected "_qs + name + u" type: "_qs + kindOf(*it) + u", value: "_qs +
          logText(valueText(*it)) + u". Expected int or String."_qs);
    return 0;
}

// UTF-8 with malformed sequences replaced.
QString decodeUtf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes);
}

QString dimensions(int columns, int rows, int pixelWidth, int pixelHeight) {
    return QString::number(columns) + u'x' + QString::number(rows) + u" (pixel: "_qs +
           QString::number(pixelWidth) + u'x' + QString::number(pixelHeight) + u')';
}
} // namespace

void TerminalController::setSelection(TerminalPosition anchor, TerminalPosition extent) {
    const std::pair<TerminalPosition, TerminalPosition> selection{anchor, extent};
    // An unchanged selection emits nothing. The order of the two ends counts, so the same range
    // dragged backwards is a new selection.
    if (_selection == selection) return;
    _selection = selection;
    emit selectionChanged();
}

void TerminalController::clearSelection() {
    if (!_selection) return;
    _selection.reset();
    emit selectionChanged();
}

QString TerminalController::selectedText(const TerminalSurface& terminal) const {
    if (!_selection) return {};
    return terminal.text(_selection->first, _selection->second);
}

TerminalModel::TerminalModel(FFI* parent, int terminalId, QObject* owner)
    : QObject(owner), _peerId(parent ? parent->id() : QString()), _parent(parent), _terminalId(terminalId) {
    // The emulator keeps these callbacks, so they hold a QPointer and not a bare `this`.
    QPointer<TerminalModel> self = this;
    auto permission = [self]() {
        if (!self || !self->_parent || !self->_parent->context())
            return TerminalClipboardWritePermission::denied;
        // Looked up on each call, so a changed option or clipboard permission applies to the next
        // write without rebuilding the terminal. Without a session or window the answer is denied.
        const auto option = self->_parent->context()->platformFFI().bind().mainGetLocalOption(
            u"allow-terminal-clipboard-write"_qs);
        return terminalClipboardWritePermission(option, bool(self->onClipboardWriteBlocked),
                                                self->_parent->ffiModel().permission(u"clipboard"_qs));
    };
    auto blocked = [self](const QString& text) {
        if (self && self->onClipboardWriteBlocked) self->onClipboardWriteBlocked(text);
    };
    auto succeeded = [self](const QString& text) {
        if (self && self->onClipboardWriteSucceeded) self->onClipboardWriteSucceeded(text);
    };
    _terminal =
        std::make_unique<QuorvaneTerminal>(std::move(permission), std::move(blocked), std::move(succeeded));
    _terminalController = std::make_unique<TerminalController>();
    // The connection is kept so that dispose can cut the input path while the emulator still
    // exists.
    _outputConnection = connect(_terminal.get(), &TerminalSurface::output, this, &TerminalModel::handleInput);
    // As the emulator works off its queue, the session's backlog count shrinks with it.
    connect(_terminal.get(), &TerminalSurface::consumed, this, &TerminalModel::holdQueuedOutput);
}

TerminalModel::~TerminalModel() {
    dispose();
}

QString TerminalModel::sessionIdText() const {
    return _parent ? _parent->sessionId().toString(QUuid::WithoutBraces) : QString();
}

int TerminalModel::getTerminalIdFromEvt(const GlobalEvent& event) {
    return integerOf(event, "terminal_id");
}

int TerminalModel::getExitCodeFromEvt(const GlobalEvent& event) {
    return integerOf(event, "exit_code");
}

bool TerminalModel::getSuccessFromEvt(const GlobalEvent& event) {
    // A missing or oddly typed value counts as failure. Text is compared without regard to case,
    // so "True" is a success and "1" is not.
    const auto it = event.find("success");
    if (it == event.end()) {
        qvLog(u"[TerminalModel] Event does not contain success"_qs);
        return false;
    }
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>()).compare(u"true"_qs, Qt::CaseInsensitive) == 0;
    qvLog(u"[TerminalModel] Unexpected success type: "_qs + kindOf(*it) + u", value: "_qs +
          logText(valueText(*it)) + u". Expected bool or String."_qs);
    return false;
}

void TerminalModel::handleTerminalResponse(const GlobalEvent& event) {
    if (_disposed) return;
    // value() gives null for a missing key, so event["type"] is read just when the key exists, as
    // operator[] on a const object requires. An event without a text type matches no branch below.
    const auto type = event.value("type", Json()).is_string()
                          ? QString::fromStdString(event["type"].get<std::string>())
                          : QString();
    const int id = getTerminalIdFromEvt(event);
    // The session is shared by the peer's terminals, so an event can be meant for another model.
    if (id != _terminalId) {
        qvLog(u"[TerminalModel] Ignoring event for terminal "_qs + QString::number(id) + u" (not mine)"_qs);
        return;
    }
    if (type == u"opened"_qs) {
        handleOpened(event);
    } else if (type == u"data"_qs) {
        handleData(event);
    } else if (type == u"closed"_qs) {
        const int code = getExitCodeFromEvt(event);
        _exitCode = code;
        writeToTerminal(u"\r\nTerminal closed with exit code: "_qs + QString::number(code) + u"\r\n"_qs);
        _opened = false;
        emit changed();
        // Called last, when _exitCode and _opened already hold their final values for the
        // listener.
        if (onClosed) onClosed();
    } else if (type == u"error"_qs) {
        const auto message = event.find("message");
        const QString text = message != event.end() && message->is_string()
                                 ? QString::fromStdString(message->get<std::string>())
                                 : u"Unknown error"_qs;
        writeToTerminal(u"\r\nTerminal error: "_qs + text + u"\r\n"_qs);
    }
}

void TerminalModel::handleOpened(const GlobalEvent& event) {
    const bool success = getSuccessFromEvt(event);
    const auto messageIt = event.find("message");
    const QString message = messageIt == event.end() ? QString() : valueText(*messageIt);
    const auto serviceIt = event.find("service_id");
    qvLog(u"[TerminalModel] Terminal opened response: success="_qs + (success ? u"true"_qs : u"false"_qs) +
          u", message="_qs + logText(message) + u", service_id="_qs +
          (serviceIt == event.end() ? u"null"_qs : logText(valueText(*serviceIt))));
    if (!success) {
        // _opened is left as it was and buffered input stays queued, so a later successful open
        // can still send it.
        writeToTerminal(u"Failed to open terminal: "_qs + message + u"\r\n"_qs);
        return;
    }
    _opened = true;
    // The peer announces a replay either by the flag or by this exact message. The next data event
    // is then shown with the emulator's answers dropped; otherwise queries inside the old output
    // would be answered again and reach the shell as typed input.
    const auto replay = event.find("replay_terminal_output");
    if ((replay != event.end() && replay->is_boolean() && replay->get<bool>()) ||
        message == u"Reconnected to existing terminal with pending output"_qs)
        _replayPending = true;
    // The emulator may have a size without any report from the view. If it has none, reportSize
    // schedules this later.
    if (!_viewReady && _terminal->columns() >= 1 && _terminal->rows() >= 1) scheduleViewReady();
    // Must follow _opened = true, so that input arriving from here on is sent and not added to the
    // queue just taken.
    detach(flushPendingInput(), u"[TerminalModel] Error processing buffered input: "_qs);

    QList<int> ids;
    // Terminals that already have a model are left out. With models 1 and 2 and
    // persistent_sessions [1, 2, 5], the request carries [5]; with nothing left, no request is
    // made.
    std::set<int> registered;
    if (_parent)
        for (auto* model : _parent->terminalModels())
            registered.insert(model->terminalId());
    if (const auto sessions = event.find("persistent_sessions");
        sessions != event.end() && sessions->is_array())
        for (const auto& entry : *sessions)
            if (entry.is_number_integer() && !registered.contains(entry.get<int>())) ids << entry.get<int>();
    if (!ids.isEmpty() && onRestoreRequest) {
        Json request{{"peer_id", _peerId.toStdString()}, {"persistent_sessions", Json::array()}};
        for (int id : ids)
            request["persistent_sessions"].push_back(id);
        onRestoreRequest(QString::fromStdString(request.dump()));
    }
}

QCoro::Task<> TerminalModel::flushPendingInput() {
    QPointer<TerminalModel> self = this;
    // The queue is taken before the first wait, so a second flush cannot send the same input twice
    // and new input cannot change the list being walked.
    const QStringList queued = std::exchange(_pendingInput, {});
    _pendingInputLength = 0;
    _pendingInputDropped = false;
    for (const auto& payload : queued) {
        // Checked again for each payload, because the model, session or window may have gone
        // during the previous wait.
        if (!self || !self->_parent || !self->_parent->context()) co_return;
        try {
            co_await _parent->context()->platformFFI().bind().sessionSendTerminalInput(_parent->sessionId(),
                                                                                       _terminalId, payload);
        } catch (...) {
            // One failed payload does not stop the rest; it is logged and not queued again.
            qvLog(u"[TerminalModel] Error sending buffered input: "_qs + currentExceptionLogText());
        }
    }
    if (self && !self->_disposed) emit self->changed();
}

void TerminalModel::handleData(const GlobalEvent& event) {
    const auto it = event.find("data");
    if (it == event.end()) return;
    // Cleared by the first event that has data, even if decoding then fails, so a replay
    // suppresses answers for one event at most.
    const bool suppress = std::exchange(_replayPending, false);
    try {
        QString text;
        if (it->is_string()) {
            const auto raw = QString::fromStdString(it->get<std::string>());
            // Strict decoding tells base64 from plain text: "aGk=" becomes "hi", while "hi!"
            // contains an invalid character and is shown as it stands.
            const auto decoded =
                QByteArray::fromBase64Encoding(raw.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            text = decoded ? decodeUtf8(decoded.decoded) : raw;
        } else if (it->is_array()) {
            QByteArray bytes;
            bytes.reserve(qsizetype(it->size()));
            // Each element becomes one byte: integers keep their low eight bits (-1 gives 0xff),
            // and anything else becomes 0 so the byte count still matches.
            for (const auto& value : *it)
                bytes.append(char(value.is_number_integer() ? value.get<int>() & 0xff : 0));
            text = decodeUtf8(bytes);
        } else {
            qvLog(u"[TerminalModel] Unknown data type: "_qs + kindOf(*it));
            return;
        }
        writeToTerminal(text, suppress);
    } catch (...) {
        qvLog(u"[TerminalModel] Failed to process terminal data: "_qs + currentExceptionLogText());
    }
}

void TerminalModel::writeToTerminal(const QString& text, bool suppressTerminalOutput) {
    if (_disposed) return;
    if (_viewReady) {
        writeTerminalChunk(text, suppressTerminalOutput);
        return;
    }
    // A text that fills the limit by itself pushes out whatever was waiting, and its own end is
    // kept, being the most recent output.
    if (text.size() >= kPendingOutputLimit) {
        _pendingOutput = {text.right(kPendingOutputLimit)};
        _pendingOutputSuppress = {suppressTerminalOutput};
        _pendingOutputLength = kPendingOutputLimit;
        return;
    }
    // The two lists run in parallel: entry i of one holds the suppress flag for entry i of the
    // other, so they must grow and shrink together.
    _pendingOutput << text;
    _pendingOutputSuppress << suppressTerminalOutput;
    _pendingOutputLength += text.size();
    // Whole chunks go, oldest first. With 5000 and 3000 characters waiting, 1000 more make 9000;
    // dropping the first chunk leaves 4000.
    while (_pendingOutputLength > kPendingOutputLimit && _pendingOutput.size() > 1) {
        _pendingOutputLength -= _pendingOutput.takeFirst().size();
        _pendingOutputSuppress.removeFirst();
    }
}

// The emulator may show a chunk over several turns: it drops the answers of a suppressed chunk
// itself, whenever it feeds it.
void TerminalModel::writeTerminalChunk(const QString& text, bool suppress) {
    _terminal->queue(text.toUtf8(), suppress);
    holdQueuedOutput();
}

void TerminalModel::holdQueuedOutput() {
    // Reports the change since the last call, not the total: a queue going from 100 to 40 bytes
    // adds -60. After dispose it counts as empty, which gives back whatever was still held.
    const std::int64_t queued = _disposed ? 0 : _terminal->queuedBytes();
    if (queued == _heldOutputBytes) return;
    if (_parent) _parent->addHeldEventBytes(queued - _heldOutputBytes);
    _heldOutputBytes = queued;
}

// Receives whatever the emulator outputs, its answers to queries as well as typed keys.
void TerminalModel::handleInput(const QString& text) {
    if (_disposed) return;
    sendInputPayload(text);
}

void TerminalModel::sendInputPayload(const QString& payload) {
    if (_disposed) return;
    if (!_opened) {
        // With 1048570 characters waiting, a payload of 10 would make 1048580 and is dropped,
        // though a later one of 6 still fits exactly.
        if (_pendingInputLength + payload.size() > kPendingInputLimit) {
            qvLog(u"[TerminalModel] Terminal not opened yet and "_qs + QString::number(_pendingInputLength) +
                  u" chars already buffered: dropping "_qs + QString::number(payload.size()) +
                  u" chars of input"_qs);
            if (!std::exchange(_pendingInputDropped, true))
                writeToTerminal(u"\r\nInput dropped: the terminal is not connected yet.\r\n"_qs);
            return;
        }
        qvLog(u"[TerminalModel] Terminal not opened yet, buffering input"_qs);
        _pendingInput << payload;
        _pendingInputLength += payload.size();
        return;
    }
    if (!_parent || !_parent->context()) return;
    // A coroutine lambda without captures: captures would live in the lambda object, which is gone
    // when this method returns, while parameters are copied into the coroutine's own frame. The
    // QPointer covers a session deleted before the call starts.
    auto send = [](QPointer<FFI> parent, int id, QString data) -> QCoro::Task<> {
        if (!parent || !parent->context()) co_return;
        co_await parent->context()->platformFFI().bind().sessionSendTerminalInput(parent->sessionId(), id,
                                                                                  data);
    };
    detach(send(_parent, _terminalId, payload), u"[TerminalModel] Error sending terminal input: "_qs);
}

void TerminalModel::reportSize(int columns, int rows, int pixelWidth, int pixelHeight) {
    if (_disposed) return;
    // The pixel size is checked too, so a view without a measured cell size changes nothing.
    if (columns < 1 || rows < 1 || pixelWidth < 1 || pixelHeight < 1) {
        qvLog(u"[TerminalModel] Invalid terminal dimensions: "_qs +
              dimensions(columns, rows, pixelWidth, pixelHeight));
        return;
    }
    // Compared before the resize, after which the old size is lost. Note that resize takes rows
    // first, while this method takes columns first.
    const bool changedSize = columns != _terminal->columns() || rows != _terminal->rows();
    _terminal->resize(rows, columns);
    if (changedSize)
        qvLog(u"[TerminalModel] Terminal resized to "_qs +
              dimensions(columns, rows, pixelWidth, pixelHeight));
    // Runs for unchanged sizes as well; only the call to the peer below depends on a change.
    if (onResize) onResize(columns, rows, pixelWidth, pixelHeight);
    if (!_viewReady) scheduleViewReady();
    // Before the terminal is open nothing is sent, because openTerminal passes the emulator's size
    // along.
    if (!_opened || !changedSize || !_parent || !_parent->context()) return;
    auto resize = [](QPointer<FFI> parent, int id, int rows, int columns) -> QCoro::Task<> {
        if (!parent || !parent->context()) co_return;
        co_await parent->context()->platformFFI().bind().sessionResizeTerminal(
            parent->sessionId(), id, std::uint32_t(rows), std::uint32_t(columns));
    };
    detach(resize(_parent, _terminalId, _terminal->rows(), _terminal->columns()),
           u"[TerminalModel] Error resizing terminal: "_qs);
}

void TerminalModel::scheduleViewReady() {
    // One timer at a time: several size reports in the same turn lead to a single markViewReady.
    if (_disposed || _viewReady || _markViewReadyScheduled) return;
    _markViewReadyScheduled = true;
    // Waits for the next turn of the event loop. With `this` as context, the timer does not fire
    // once the model is destroyed.
    QTimer::singleShot(0, this, &TerminalModel::markViewReady);
}

void TerminalModel::markViewReady() {
    _markViewReadyScheduled = false;
    // Tested again because things may have changed since scheduling. The flag is already cleared,
    // so a later report can schedule another try.
    if (_disposed || _viewReady || _terminal->columns() < 1 || _terminal->rows() < 1) return;
    _viewReady = true;
    if (_pendingOutput.isEmpty()) return;
    qvLog(u"[TerminalModel] Flushing "_qs + QString::number(_pendingOutputLength) + u" buffered chars ("_qs +
          QString::number(_pendingOutput.size()) + u" chunks)"_qs);
    // The buffers are emptied before writing, and _viewReady already sends new output straight to
    // the emulator. Chunks go out oldest first, each with its own flag.
    const auto chunks = std::exchange(_pendingOutput, {});
    const auto flags = std::exchange(_pendingOutputSuppress, {});
    _pendingOutputLength = 0;
    for (qsizetype i = 0; i < chunks.size(); ++i)
        writeTerminalChunk(chunks[i], flags.value(i));
}

QCoro::Task<std::optional<QString>> TerminalModel::within(QCoro::Task<> call, std::chrono::milliseconds limit,
                                                          QString timeoutText) {
    // Shared, because on a timeout this coroutine returns while the call goes on: a timeout
    // cancels nothing, and the late result lands in a waiter nobody reads.
    auto waiter = std::make_shared<TerminalCallWaiter>();
    auto run = [](std::shared_ptr<TerminalCallWaiter> waiter, QCoro::Task<> call) -> QCoro::Task<> {
        try {
            co_await std::move(call);
        } catch (...) {
            // Kept as text so the caller gets a failure as a return value, not as an exception.
            waiter->error = currentExceptionText();
        }
        waiter->finished = true;
        emit waiter->done();
    };
    detach(run(waiter, std::move(call)), u"[TerminalModel] "_qs);
    // The call may have finished already inside detach. Its done() would then be past, and waiting
    // for it would last the whole limit.
    if (!waiter->finished) {
        co_await qCoro(waiter.get(), &TerminalCallWaiter::done, limit);
        // The wait also ends when time runs out, so `finished` decides which of the two happened.
        if (!waiter->finished) co_return timeoutText;
    }
    co_return waiter->error;
}

QCoro::Task<> TerminalModel::openTerminal(bool force) {
    // Does nothing when already open unless forced. A successful call does not set _opened; that
    // is left to the "opened" event.
    if (_disposed || (_opened && !force) || !_parent || !_parent->context()) co_return;
    QPointer<TerminalModel> self = this;
    // Without a size yet, the shell starts at 80 columns by 24 rows.
    const int rows = _terminal->rows() < 1 ? 24 : _terminal->rows();
    const int columns = _terminal->columns() < 1 ? 80 : _terminal->columns();
    qvLog(u"[TerminalModel] Opening terminal "_qs + QString::number(_terminalId) + u", sessionId: "_qs +
          sessionIdText() + u", size: "_qs + QString::number(columns) + u'x' + QString::number(rows));
    auto call = _parent->context()->platformFFI().bind().sessionOpenTerminal(
        _parent->sessionId(), _terminalId, std::uint32_t(rows), std::uint32_t(columns));
    const auto failure =
        co_await within(std::move(call), kOpenTimeout, u"sessionOpenTerminal timed out after 5 seconds"_qs);
    // The model may have been deleted during the wait, so no member may be touched before this
    // test.
    if (!self) co_return;
    if (!failure) {
        qvLog(u"[TerminalModel] sessionOpenTerminal called successfully"_qs);
        co_return;
    }
    qvLog(u"[TerminalModel] Error calling sessionOpenTerminal: "_qs + logText(*failure));
    // Recognised by its text, so this literal must stay identical to the one given to within().
    // Other failures are just logged.
    if (*failure == u"sessionOpenTerminal timed out after 5 seconds"_qs)
        writeToTerminal(u"Failed to open terminal: Connection timeout\r\n"_qs);
}

void TerminalModel::onReady() {
    if (_parent)
        if (auto* prompts = _parent->ffiModel().prompts()) prompts->dismissAll();
    // Passing _opened as `force` makes a terminal that is already open send its open request
    // again; otherwise openTerminal would return at once.
    detach(openTerminal(_opened), u"[TerminalModel] Error opening terminal: "_qs);
}

QCoro::Task<> TerminalModel::closeTerminal() {
    if (!_opened || !_parent || !_parent->context()) co_return;
    QPointer<TerminalModel> self = this;
    auto call =
        _parent->context()->platformFFI().bind().sessionCloseTerminal(_parent->sessionId(), _terminalId);
    const auto failure =
        co_await within(std::move(call), kCloseTimeout, u"sessionCloseTerminal timed out after 3 seconds"_qs);
    if (!self) co_return;
    if (failure)
        qvLog(u"[TerminalModel] Error calling sessionCloseTerminal: "_qs + logText(*failure));
    else
        qvLog(u"[TerminalModel] sessionCloseTerminal called successfully"_qs);
    // Counts as closed even after an error or timeout, without waiting for a "closed" event. Input
    // from here on is buffered again.
    _opened = false;
    emit changed();
}

void TerminalModel::dispose() {
    if (_disposed) return;
    // Set first, so that calls arriving during the rest of the cleanup return early. A second
    // dispose, such as the destructor's after an explicit one, does nothing.
    _disposed = true;
    disconnect(_outputConnection);
    // Dropping the callbacks also releases whatever they captured.
    onResize = nullptr;
    onClosed = nullptr;
    onClipboardWriteBlocked = nullptr;
    onClipboardWriteSucceeded = nullptr;
    onRestoreRequest = nullptr;
    _pendingInput.clear();
    _pendingInputLength = 0;
    _pendingOutput.clear();
    _pendingOutputSuppress.clear();
    _pendingOutputLength = 0;
    _markViewReadyScheduled = false;
    _replayPending = false;
    // Comes after _disposed is set, which makes the queue count as 0 and takes this terminal's
    // share off the session's backlog.
    holdQueuedOutput();
}
