/*
 * Keeps the list of connected clients, their tabs and the password settings in step with the core.
 * A repeating timer reads the status, checks the client count in a connection manager window and
 * refreshes the password options, while pushed client events pass through one queue and are
 * applied in time slices. updateClientState reloads the full list and uses the _clientEvents
 * counter to notice events that overtook its read. _clients and the tabs must keep the same order,
 * since removal uses one index for both. Coroutines check after a wait that the model and its
 * context still exist.
 */
#include "models/server_model.h"

#include "common/option_wrappers.h"
#include "detach.h"
#include "engine.h"
#include "main_window_manager.h"
#include "models/chat_model.h"
#include "models/cm_window_control.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"
#include "window_ui.h"

#include <QHash>
#include <QTimer>

#include <vector>

namespace {

using Json = nlohmann::ordered_json;

const QString kGenerating = u"Generating ..."_qs;

// Guards against an option text outside the known set: a stored length of "7" is reported as "6".
// The stored field itself is not corrected, so later comparisons still see what the core returned.
QString orDefault(const QString& value, std::initializer_list<const char16_t*> known,
                  const QString& fallback) {
    for (const auto* candidate : known)
        if (value == QStringView(candidate)) return value;
    return fallback;
}

} // namespace

QString getLoginDialogTag(int id) {
    return u"LOGIN"_qs + QString::number(id);
}

ServerModel::ServerModel(FFI* parent)
    : _parent(parent), _context(parent ? parent->context() : nullptr),
      _tabController(new DesktopTabController(DesktopTabType::cm, {}, this)), _poll(new QTimer(this)) {
    // Placeholders until the first real values arrive. An empty password from the core leaves this
    // text in place, as updatePasswordModel skips empty answers.
    _serverId.setText(tr(kGenerating));
    _passwordController.setText(tr(kGenerating));
    // Deferred to the event loop, so the constructor has finished before the first tick touches
    // the model.
    QTimer::singleShot(0, this, [this] { detach(firstTick(), u"ServerModel first tick: "_qs); });
    // Never stopped by the model: it ends with the model's window.
    connect(_poll, &QTimer::timeout, this, [this] { detach(timerCallback(), u"ServerModel tick: "_qs); });
    _poll->start(_timings.serverPoll);
}

ServerModel::~ServerModel() = default;

WindowContext* ServerModel::context() const {
    return _context.data();
}

bool ServerModel::isCm() const {
    return _context && _context->currentDesktopType == DesktopType::cm;
}

// Without a context or its UI the text comes back untranslated, which lets the constructor call
// this for a model that has no parent.
QString ServerModel::tr(const QString& text) const {
    return _context && _context->ui() ? _context->ui()->tr(text) : text;
}

QString ServerModel::verificationMethod() const {
    return orDefault(_verificationMethod,
                     {u"use-temporary-password", u"use-permanent-password", u"use-both-passwords"},
                     u"use-both-passwords"_qs);
}

QString ServerModel::temporaryPasswordLength() const {
    return orDefault(_temporaryPasswordLength, {u"6", u"8", u"10"}, u"6"_qs);
}

void ServerModel::setShowElevation(bool show) {
    if (_showElevation == show) return;
    _showElevation = show;
    emit controlsChanged();
    emit changed();
}

void ServerModel::setTimings(CmTimings timings) {
    _timings = timings;
    // Starting a running QTimer restarts it, so the new interval counts from now and not from the
    // last tick.
    _poll->start(_timings.serverPoll);
}

void ServerModel::cancelCmHiddenTimer() {
    if (_cmHiddenTimer) _cmHiddenTimer->deleteLater();
    _cmHiddenTimer.clear();
}

QCoro::Task<> ServerModel::firstTick() {
    // A model of a window whose core is not open yet has nothing to ask.
    if (!_context || !_context->platformFFI().hasBind()) co_return;
    // The model can be destroyed while the coroutine is suspended. This guarded pointer becomes
    // null then, so it has to be tested after a co_await and before any member is used; the other
    // coroutines follow the same pattern.
    QPointer<ServerModel> self = this;
    const bool synced = co_await _context->core().optionSynced();
    // When the options are not synced, just this early tick is skipped; the repeating timer runs
    // regardless.
    if (!self || !synced) co_return;
    co_await timerCallback();
}

QCoro::Task<> ServerModel::timerCallback() {
    if (!_context || !_context->platformFFI().hasBind()) co_return;
    QPointer<ServerModel> self = this;

    const auto statusText = co_await _context->core().mainGetConnectStatus();
    if (!self || !_context) co_return;
    // Parsing without exceptions gives a discarded value for bad text, which is not an object and
    // so ends in the same error as a missing or non-integer status_num. That throw leaves the tick
    // before the client check and the password refresh.
    const auto status = Json::parse(statusText.toStdString(), nullptr, false);
    const auto number = status.is_object() ? status.find("status_num") : status.end();
    if (!status.is_object() || number == status.end() || !number->is_number_integer())
        throw std::runtime_error("no integer status_num in " + statusText.toStdString());
    if (const int statusNum = number->get<int>(); statusNum != _statusNum) {
        _statusNum = statusNum;
        emit changed();
    }

    if (isCm()) {
        const auto answer = co_await _context->core().cmCheckClientsLength(std::uint64_t(_clients.size()));
        // _closing is tested as well, because another tick may have decided to close the window
        // while this one was waiting for its answer.
        if (!self || !_context || _closing) co_return;
        if (!_pendingClientEvents.isEmpty()) {
            // Events are still being applied: the counts are compared once they are in.
        } else if (answer && !answer->isEmpty()) {
            // A non-empty answer means that the core's clients differ from ours, so the whole list
            // is read again instead of being patched.
            qvLog(u"clients not match!"_qs);
            co_await updateClientState();
            if (!self || !_context) co_return;
        } else if (!_clients.isEmpty()) {
            _emptyClientTicks = 0;
            if (!_cmHiddenByConfig) showCmWindowLater();
        } else {
            hideCmWindowLater();
            // The count is compared before it is incremented: with a limit of 2, the empty ticks
            // see 0, 1 and 2, and the third one closes the window. A tick that finds clients sets
            // the count back to zero.
            if (_emptyClientTicks++ == kEmptyClientTicksBeforeClose) {
                // The close ends this model with its window: nothing more to read.
                closeWindowLater();
                co_return;
            }
        }
    }
    // Reached on ticks of other window types too, and after a client check that did not end in a
    // close.
    co_await updatePasswordModel();
}

void ServerModel::closeWindowLater() {
    // Set before anything is deferred, so that a tick still waiting for the core gives up when it
    // resumes and does not ask for a second close.
    _closing = true;
    _poll->stop();
    // Closing destroys this model's window; never from inside the model's own running task.
    QTimer::singleShot(0, _context, [context = _context] {
        // The context is tested again when the callback runs, as the window may have gone in the
        // meantime.
        if (auto window = context ? MainWindowManager::of(context->engine()) : nullptr) window->close();
    });
}

// Reads all values first and applies them afterwards without suspending, so that observers never
// see a half-updated set and get at most one changed signal per refresh.
QCoro::Task<> ServerModel::updatePasswordModel() {
    if (!_context) co_return;
    QPointer<ServerModel> self = this;
    const auto password = co_await _context->core().mainGetTemporaryPassword();
    if (!self || !_context) co_return;
    const auto method = co_await _context->core().mainGetOption(u"verification-method"_qs);
    if (!self || !_context) co_return;
    const auto length = co_await _context->core().mainGetOption(u"temporary-password-length"_qs);
    if (!self || !_context) co_return;
    const auto approveMode = co_await _context->core().mainGetOption(u"approve-mode"_qs);
    if (!self || !_context) co_return;
    const bool numeric = co_await mainGetBoolOption(_context, u"allow-numeric-one-time-password"_qs);
    if (!self || !_context) co_return;
    const bool stopService = co_await mainGetBoolOption(_context, u"stop-service"_qs);
    if (!self || !_context) co_return;

    bool dirty = false;
    if (approveMode != _approveMode) {
        // Stored before the password text is chosen, because the condition further down reads the
        // field and must see the new mode.
        _approveMode = approveMode;
        emit controlsChanged();
        dirty = true;
    }
    const auto before = _passwordController.text();
    // A dash stands in when a one-time password is of no use: the service is stopped, only the
    // permanent password counts, or access is approved by click. Once none of these holds, the
    // next non-empty password differs from "-" and is shown again.
    if (stopService || method == u"use-permanent-password" || _approveMode == u"click") {
        _passwordController.setText(u"-"_qs);
    } else if (!password.isEmpty() && password != _passwordController.text()) {
        _passwordController.setText(password);
    }
    if (_passwordController.text() != before) dirty = true;
    if (method != _verificationMethod) {
        _verificationMethod = method;
        dirty = true;
    }
    if (length != _temporaryPasswordLength) {
        // The first read after start only records the length; a change regenerates the password.
        if (!_temporaryPasswordLength.isEmpty())
            detach(_context->core().mainUpdateTemporaryPassword(), u"main_update_temporary_password: "_qs);
        _temporaryPasswordLength = length;
        dirty = true;
    }
    if (numeric != _allowNumericOneTimePassword) {
        _allowNumericOneTimePassword = numeric;
        dirty = true;
    }
    if (dirty) emit changed();
}

QCoro::Task<> ServerModel::fetchID() {
    if (!_context) co_return;
    QPointer<ServerModel> self = this;
    const auto id = co_await _context->core().mainGetMyId();
    if (!self || id == _serverId.id()) co_return;
    _serverId.setId(id);
    emit changed();
}

// Writes the option and leaves the model's own field alone; the field and the changed signal
// follow when updatePasswordModel next reads the value back. The length and approve mode setters
// work the same way.
QCoro::Task<> ServerModel::setVerificationMethod(QString method) {
    if (!_context) co_return;
    co_await _context->core().mainSetOption(u"verification-method"_qs, method);
}

QCoro::Task<> ServerModel::setTemporaryPasswordLength(QString length) {
    if (!_context) co_return;
    co_await _context->core().mainSetOption(u"temporary-password-length"_qs, length);
}

QCoro::Task<> ServerModel::setApproveMode(QString mode) {
    if (!_context) co_return;
    co_await _context->core().mainSetOption(u"approve-mode"_qs, mode);
}

QCoro::Task<> ServerModel::switchAllowNumericOneTimePassword() {
    if (!_context) co_return;
    // Negates the value that was last read from the core, so the result depends on the most recent
    // refresh.
    co_await mainSetBoolOption(_context, u"allow-numeric-one-time-password"_qs,
                               !_allowNumericOneTimePassword);
}

QCoro::Task<> ServerModel::startService() {
    emit changed();
    QPointer<ServerModel> self = this;
    if (!_parent || !_context) co_return;
    // The shared pointer keeps the model alive while its coroutine is suspended, even if the
    // session that owns it goes away.
    const auto model = _parent->ffiModel().shared_from_this();
    // The listener is in place before the service starts, so events sent right after the start
    // find a receiver.
    co_await model->updateEventListener(_parent->sessionId(), QString());
    if (!self || !_context) co_return;
    co_await _context->core().mainStartService();
    if (!self || !_context) co_return;
    detach(updateClientState(), u"updateClientState: "_qs);
}

QCoro::Task<> ServerModel::updateClientState() {
    if (!_context) co_return;
    QPointer<ServerModel> self = this;
    // A list read that an event overtook may predate what the event applied: read again, in a loop
    // rather than a nested call per overtaking (a flood of clients would nest thousands).
    QString text;
    // Starting one above the counter forces the first pass. With the counter at 5, the loop stores
    // 5 and reads; if an event raises it to 6 during the read, 5 differs from 6 and the list is
    // read again.
    for (auto eventsBefore = _clientEvents + 1; eventsBefore != _clientEvents;) {
        eventsBefore = _clientEvents;
        text = co_await _context->core().cmGetClientsState();
        if (!self || !_context) co_return;
    }
    const auto list = Json::parse(text.toStdString(), nullptr, false);
    // An answer that is not a list leaves the current clients and tabs as they are.
    if (!list.is_array()) {
        qvLog(u"Failed to decode clientsJson: '"_qs + logText(text) + u"', error "_qs +
              (list.is_discarded() ? u"not JSON"_qs : u"not a list"_qs));
        co_return;
    }
    const auto before = _clients.size();
    QList<std::shared_ptr<Client>> fresh;
    for (const auto& element : list) {
        // Decoded one by one, so that a single bad record is logged and left out while the others
        // are still listed.
        try {
            fresh.append(Client::fromJson(element));
        } catch (const std::exception& error) {
            qvLog(u"Failed to decode clientJson '"_qs + logText(QString::fromStdString(element.dump())) +
                  u"', error "_qs + currentExceptionLogText());
        }
    }
    const auto idsOf = [](const QList<std::shared_ptr<Client>>& clients) {
        QList<int> ids;
        for (const auto& client : clients) ids.append(client->id);
        return ids;
    };
    bool updated = false;
    // The order counts too: [3, 5] against [5, 3] takes the rebuilding branch, which brings the
    // tabs back into the core's order. Equal ids guarantee that index i means the same client in
    // both lists below.
    if (idsOf(fresh) == idsOf(_clients) && !fresh.isEmpty()) {
        // The same connections: their records take the core's values in place, so that their tabs
        // and panels (a click of which may be waiting for its guard) stay.
        for (int i = 0; i < fresh.size(); ++i) {
            if (_clients[i]->toJson() == fresh[i]->toJson()) continue;
            _clients[i]->updateFrom(*fresh[i]);
            emit clientChanged(_clients[i]->id);
            updated = true;
        }
    } else {
        // The core's records replace ours; what only the window knows (unread counts) stays. A
        // reload may answer after chats have arrived.
        // A client already listed keeps its counted time, and its tab coming back is no arrival:
        // the window neither comes to the front nor minimises for it.
        QHash<int, std::shared_ptr<Client>> known;
        // Filled before the clear, since it holds the last references through which the old counts
        // can be read.
        for (const auto& client : std::as_const(_clients)) known.insert(client->id, client);
        _clients.clear();
        _tabController->clear();
        for (const auto& client : std::as_const(fresh)) {
            const auto old = known.value(client->id);
            if (old) {
                client->unreadCount.set(old->unreadCount.value());
                client->connectedSeconds = old->connectedSeconds;
            }
            _clients.append(client);
            addTab(client, !old);
        }
    }
    if (isCm()) {
        if (_clients.isEmpty())
            hideCmWindowLater();
        else if (!_cmHiddenByConfig)
            showCmWindowLater();
    }
    if (_clients.size() != before || updated) emit changed();
}

// The client must already be in _clients at the position its tab will have, as removeAt relies on
// matching indexes. `arrived` separates a new connection from a tab that is merely rebuilt.
void ServerModel::addTab(const std::shared_ptr<Client>& client, bool arrived) {
    TabInfo tab;
    tab.key = QString::number(client->id);
    tab.label = client->name;
    tab.closable = false;
    // A listed key only gets selected: no page is built for it.
    if (clientPageBuilder && _tabController->indexOf(tab.key) < 0) clientPageBuilder(tab, client);
    _tabController->add(std::move(tab));
    if (arrived) bringToFrontLater();
    // An authorised arrival brings the window forward and minimises it again after cmHiddenDelay;
    // one still waiting for approval leaves it in front. Whether the configuration hides the
    // window is checked when the timer fires, not when it starts.
    if (arrived && client->authorized) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            if (!_cmHiddenByConfig && _context) {
                if (auto window = MainWindowManager::of(_context->engine())) window->minimize();
            }
            // A later arrival may have stored its own timer here by now, and an older one must not
            // erase that pointer.
            if (_cmHiddenTimer == timer) _cmHiddenTimer.clear();
            timer->deleteLater();
        });
        timer->start(_timings.cmHiddenDelay);
        _cmHiddenTimer = timer;
    }
    // A client that reconnects keeps its conversation.
    if (_parent) _parent->chatModel().updateConnIdOfKey(MessageKey{client->peerId, client->id});
}

int ServerModel::indexOf(int id) const {
    for (int i = 0; i < _clients.size(); ++i)
        if (_clients[i]->id == id) return i;
    return -1;
}

// Both lists shrink together, which keeps a client's index equal to the index of its tab.
void ServerModel::removeAt(int index) {
    _clients.removeAt(index);
    _tabController->remove(index);
}

void ServerModel::dismissLoginDialog(int id) {
    if (_context && _context->ui()) _context->ui()->dismissDialog(getLoginDialogTag(id));
}

// Does nothing when the context has no window control. The call does not wait for the window, so
// callers carry on at once.
void ServerModel::showCmWindowLater() {
    if (auto* window = cmWindowControl(_context)) detach(window->show(), u"showCmWindow: "_qs);
}

void ServerModel::hideCmWindowLater() {
    if (auto* window = cmWindowControl(_context)) detach(window->hide(), u"hideCmWindow: "_qs);
}

void ServerModel::bringToFrontLater() {
    // Runs on a later turn of the event loop and reads the hiding setting then, so a change made
    // in between is respected.
    QTimer::singleShot(0, this, [this] {
        if (!_cmHiddenByConfig && _context) detach(windowOnTop(_context, std::nullopt), u"windowOnTop: "_qs);
    });
}

void ServerModel::addConnection(const GlobalEvent& event) {
    queueClientEvent(&ServerModel::applyAddConnection, event);
}

void ServerModel::onClientRemove(const GlobalEvent& event) {
    queueClientEvent(&ServerModel::applyClientRemove, event);
}

void ServerModel::updateVoiceCallState(const GlobalEvent& event) {
    queueClientEvent(&ServerModel::applyVoiceCallState, event);
}

// All three kinds of event share this queue and keep their arrival order, so a removal cannot
// overtake the addition of the same client.
void ServerModel::queueClientEvent(void (ServerModel::*apply)(const GlobalEvent&), const GlobalEvent& event) {
    _pendingClientEvents.append({apply, event});
    applyClientEvents();
}

void ServerModel::applyClientEvents() {
    // The call that opens a slice applies at least one event however short the slice is, so the
    // queue always moves on. Calls during an open slice add to the same time budget and may apply
    // nothing; the timer set below picks up what they leave.
    bool first = !_sliceOpen;
    if (first) {
        _sliceOpen = true;
        _slice.start();
        // Runs on the next turn: what is left then gets a slice of its own.
        QTimer::singleShot(0, this, [this] {
            _sliceOpen = false;
            if (!_pendingClientEvents.isEmpty()) applyClientEvents();
        });
    }
    while (!_pendingClientEvents.isEmpty() && (first || _slice.elapsed() < _timings.clientEventSlice.count())) {
        first = false;
        // Taken off the queue before it is applied, so a handler that leads back into this method
        // cannot apply the same event twice.
        const auto [apply, event] = _pendingClientEvents.takeFirst();
        (this->*apply)(event);
    }
}

void ServerModel::applyAddConnection(const GlobalEvent& event) {
    // Counted before decoding, so even an event that fails makes a list read in progress start
    // over.
    ++_clientEvents;
    try {
        const auto client = Client::fromJsonText(eventText(event, "client"));
        const int index = indexOf(client->id);
        if (client->authorized) {
            dismissLoginDialog(client->id);
            if (index < 0) {
                _clients.append(client);
            } else if (const auto& known = _clients[index]; known->authorized) {
                // A repeated notice for an authorised client refreshes its privacy mode and
                // returns, without selecting its tab or raising the window.
                known->privacyMode = client->privacyMode;
                emit clientChanged(client->id);
                emit changed();
                return;
            } else {
                // The listed record is changed in place and not replaced, so whatever already
                // holds it sees the approval. The flow then goes on to addTab, which treats the
                // client as an arrival.
                known->authorized = true;
                known->privacyMode = client->privacyMode;
                emit clientChanged(client->id);
            }
        } else if (index >= 0) {
            // Likewise, a repeated request from a client that is already listed causes no second
            // entry.
            _clients[index]->privacyMode = client->privacyMode;
            emit clientChanged(client->id);
            emit changed();
            return;
        } else {
            _clients.append(client);
        }
        addTab(client);
        // A peer that reconnects replaces its ended entry (never the new connection itself).
        for (int i = 0; i < _clients.size(); ++i) {
            const auto& old = _clients[i];
            if (old->disconnected && old->peerId == client->peerId && old->id != client->id) {
                removeAt(i);
                // The loop has to end here: the removal shifts the indexes, and `old` refers into
                // the list that was just changed.
                break;
            }
        }
        if (isCm() && !_cmHiddenByConfig) showCmWindowLater();
        emit changed();
    } catch (...) {
        // The failed event is dropped, and the queue continues with the next one.
        qvLog(u"Failed to call loginRequest,error:"_qs + currentExceptionLogText());
    }
}

// With close set to "true" the entry and its tab disappear. With another value the client stays
// listed as disconnected, which is the state applyAddConnection looks for when the same peer
// returns.
void ServerModel::applyClientRemove(const GlobalEvent& event) {
    ++_clientEvents;
    try {
        bool ok = false;
        const auto idText = eventText(event, "id");
        const int id = idText.toInt(&ok);
        if (!ok) throw std::invalid_argument("invalid connection id '" + idText.toStdString() + "'");
        const bool close = eventText(event, "close") == u"true";
        if (const int index = indexOf(id); index >= 0) {
            if (close) {
                removeAt(index);
            } else {
                _clients[index]->disconnected = true;
                emit clientChanged(id);
            }
            dismissLoginDialog(id);
        }
        if (isCm() && _clients.isEmpty()) hideCmWindowLater();
        emit changed();
    } catch (...) {
        qvLog(u"onClientRemove failed,error:"_qs + currentExceptionLogText());
    }
}

void ServerModel::applyVoiceCallState(const GlobalEvent& event) {
    ++_clientEvents;
    try {
        const auto client = Client::fromJsonText(eventText(event, "client"));
        const int index = indexOf(client->id);
        if (index < 0) return;
        // Copies the two voice call flags alone; other differences in the event's record are
        // ignored, and so is a client that is not listed.
        _clients[index]->inVoiceCall = client->inVoiceCall;
        _clients[index]->incomingVoiceCall = client->incomingVoiceCall;
        emit clientChanged(client->id);
        // An incoming call raises the window even when the configuration hides it, unlike
        // bringToFrontLater.
        if (client->incomingVoiceCall) {
            QTimer::singleShot(0, this, [this] {
                if (_context) detach(windowOnTop(_context, std::nullopt), u"windowOnTop: "_qs);
            });
        }
        emit changed();
    } catch (...) {
        qvLog(u"updateVoiceCallState failed: "_qs + currentExceptionLogText());
    }
}

void ServerModel::sendLoginResponse(const std::shared_ptr<Client>& client, bool response) {
    if (!client || !_context) return;
    // The answer is sent without waiting for the core, so the signals below go out before it is
    // known to have arrived. A refusal leaves the entry listed.
    detach(_context->core().cmLoginRes(client->id, response), u"cm_login_res: "_qs);
    // Only an accepted client counts as authorised.
    if (response) client->authorized = true;
    emit clientChanged(client->id);
    emit changed();
}

void ServerModel::jumpTo(int id) {
    _tabController->jumpTo(indexOf(id));
}

QCoro::Task<> ServerModel::closeAll(bool byOperator) {
    Q_UNUSED(byOperator) // every caller closes as the operator
    if (!_context) co_return;
    QPointer<ServerModel> self = this;
    std::vector<QCoro::Task<>> closing;
    for (const auto& client : _clients)
        closing.push_back(_context->core().cmCloseConnection(client->id)); // tasks run at once: in parallel
    // Every task is awaited inside its own try block, so one failed close does not keep the rest
    // from being waited for. No member is used in this loop, which is why the check for a
    // destroyed model can follow it.
    for (auto& task : closing) {
        try {
            co_await std::move(task);
        } catch (...) {
            qvLog(u"cm_close_connection failed: "_qs + currentExceptionLogText());
        }
    }
    if (!self || !_context) co_return;
    // Cleared after all the waits, so the entries stay visible until then; clients whose close
    // failed are removed as well.
    _clients.clear();
    _tabController->clear();
    emit changed();
}
