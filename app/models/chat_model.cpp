/*
 * Stores chat conversations, passes typed text to the core, and files incoming text under the peer
 * and side it came from. Typed text goes from the key handler through `send` to `insertMessage`;
 * received text goes through `receive`, which first opens the chat page, then updates tabs and
 * unread counts, and ends in the same `insertMessage`. The selected key decides where `send`
 * delivers, so a conversation must be selected before anything can be sent. The rest switches the
 * manager's side page and the floating chat window, which shares its input blocking with the
 * remote image through the overlay state.
 */
#include "models/chat_model.h"

#include "common/shared_state.h"
#include "detach.h"
#include "engine.h"
#include "main_window_manager.h"
#include "models/cm_constants.h"
#include "models/cm_window_control.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/server_model.h"
#include "multi_window.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"
#include "window_ui.h"

#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace {

// This window's own top-level window: the multi-window layer's for a sub-window, else the main one.
TopLevelWindow* ownWindow(WindowContext* context) {
    if (!context || !context->engine()) return nullptr;
    if (auto* controller = MultiWindowController::of(context->engine()))
        if (auto* window = controller->window()) return window;
    return MainWindowManager::of(context->engine());
}

// Null when no client has this id. The shared pointer keeps a found client alive for the caller
// even if the model drops it meanwhile.
std::shared_ptr<Client> clientOf(const ServerModel& model, int id) {
    for (const auto& client : model.clients())
        if (client->id == id) return client;
    return nullptr;
}

} // namespace

ChatModel::ChatModel(FFI* parent) : _parent(parent), _overlayState(&_ownOverlayState) {
    _localUser.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto* window = context();
    _localUser.name = window && window->ui() ? window->ui()->tr(u"Me"_qs) : u"Me"_qs;
    // The initializer has already set the pointer; this call adds the connection that follows
    // `middleBlocked`.
    setOverlayState(&_ownOverlayState);
}

ChatModel::~ChatModel() = default;

WindowContext* ChatModel::context() const {
    return _parent ? _parent->context() : nullptr;
}

// The connection manager's conversations live in the window-wide session object's model.
ChatModel& ChatModel::windowChatModel() {
    // Without a registered session object this model serves as its own window-wide model.
    auto* window = context();
    auto* ffi = window ? window->registry().findOrNull<FFI>() : nullptr;
    return ffi ? ffi->chatModel() : *this;
}

const MessageBody* ChatModel::conversation(const MessageKey& key) const {
    // Matches by peer and side only: a key with connection id 5 finds the entry stored under 9 for
    // the same peer, but not the one under -1.
    const auto it = std::find_if(_messages.begin(), _messages.end(),
                                 [&key](const auto& entry) { return entry.first == key; });
    return it == _messages.end() ? nullptr : &it->second;
}

MessageBody* ChatModel::find(const MessageKey& key) {
    return const_cast<MessageBody*>(std::as_const(*this).conversation(key));
}

std::optional<ChatAuthor> ChatModel::currentUser() const {
    if (const auto* body = conversation(_currentKey)) return body->chatUser;
    return std::nullopt;
}

QString ChatModel::peerUserName() const {
    return _parent ? _parent->ffiModel().peerInfo().username : QString();
}

bool ChatModel::handleInputKey(bool isEnter, bool isLeftShiftHeld) {
    // Enter in an empty field is consumed even with Shift held, so the field never starts with a
    // line break typed this way.
    if (isEnter && _inputController.text().isEmpty()) return true;
    if (!isEnter || isLeftShiftHeld) return false;
    send(ChatLine{_inputController.text(), _localUser, QDateTime::currentDateTime()});
    _inputController.setText(QString());
    return true;
}

void ChatModel::send(ChatLine line) {
    line.text = line.text.trimmed();
    if (line.text.isEmpty()) return;
    // Without a selected conversation there is no one to send to; the text would reach no peer.
    if (_currentKey.peerId.isEmpty()) {
        qvLog(u"Failed to send msg, no conversation is selected"_qs);
        return;
    }
    // Both copies are needed below: `insertMessage` moves the line away and may cut its text,
    // while the peer is sent the whole trimmed text.
    const auto key = _currentKey;
    const auto text = line.text;
    insertMessage(key, std::move(line));
    if (auto* window = context()) {
        auto& bind = window->core();
        // A non-null window implies a non-null `_parent`, since `context()` gets the window from
        // it; hence no separate check.
        if (key.isOut())
            detach(bind.sessionSendChat(_parent->sessionId(), text), u"sessionSendChat: "_qs);
        else
            detach(bind.cmSendChat(key.connId, text), u"cmSendChat: "_qs);
    } else {
        qvLog(u"Failed to send msg, session state is null"_qs);
    }
    notify();
    _inputNode.requestFocus();
}

void ChatModel::insertMessage(const MessageKey& key, ChatLine line) {
    // Only the stored copy is shortened. If the cut at 8,000 falls between the two halves of a
    // surrogate pair, the lone first half goes too and 7,999 remain.
    if (line.text.size() > kMaxChatTextLength) {
        line.text.truncate(kMaxChatTextLength);
        // Not in the middle of a surrogate pair.
        if (line.text.back().isHighSurrogate()) line.text.chop(1);
        line.text.squeeze(); // a cut text keeps no room for the rest
        line.truncated = true;
    }
    line.serial = ++_lastSerial;
    // Must come before `find`: it can erase and append entries, which would leave an earlier
    // pointer into the vector dangling.
    updateConnIdOfKey(key);
    auto* body = find(key);
    if (!body) {
        _messages.emplace_back(key, MessageBody{line.author, {}});
        body = &_messages.back().second;
    }
    body->insert(std::move(line));
}

// Only client conversations can be moved here, because two equal outgoing keys both have
// connection id -1. If a peer stored under 5 returns under 8, its entry is erased and appended
// again under 8 with its lines intact, so it becomes the last in the list. No signal is emitted;
// callers notify.
void ChatModel::updateConnIdOfKey(const MessageKey& key) {
    const auto it = std::find_if(_messages.begin(), _messages.end(), [&key](const auto& entry) {
        return entry.first == key && entry.first.connId != key.connId;
    });
    if (it != _messages.end()) {
        auto body = std::move(it->second);
        _messages.erase(it);
        _messages.emplace_back(key, std::move(body));
    }
    // The selection takes the new connection id as well, otherwise `send` would address the old
    // one. An empty selection adopts the key.
    if (_currentKey == key || _currentKey.peerId.isEmpty()) _currentKey = key;
}

QCoro::Task<> ChatModel::receive(int id, QString text) {
    // The model can be destroyed while the coroutine is suspended, so after each await this
    // pointer is tested before any member is touched.
    QPointer<ChatModel> self = this;
    if (!_parent) {
        qvLog(u"Failed to receive msg, session state is null"_qs);
        co_return;
    }
    if (text.isEmpty()) co_return;
    QPointer<WindowContext> window = context();
    if (auto* cm = isCmWindow ? cmWindowControl(window) : nullptr) {
        co_await cm->show();
        if (!self || !_parent) co_return;
    }

    QString peerId;
    if (id == clientModeID) {
        peerId = _parent->id();
    } else if (const auto client = clientOf(_parent->serverModel(), id)) {
        peerId = client->peerId;
    }
    if (peerId.isEmpty()) {
        qvLog(u"Failed to receive msg, peerId is null"_qs);
        co_return;
    }

    const MessageKey key{peerId, id};
    co_await showChatPage(key);
    if (!self || !_parent || !window) co_return;

    ChatAuthor author;
    if (id == clientModeID) {
        author = ChatAuthor{peerId, peerUserName()};
        if (auto* tabs = window->registry().findOrNull<DesktopTabController>()) {
            const int index = tabs->indexOf(peerId);
            // A peer without a tab has index -1 and does not count as hidden.
            const bool hidden = index >= 0 && index != tabs->state().selected;
            auto* own = ownWindow(window);
            if (own && own->isMinimized()) {
                // A minimized window is raised and switched to the peer's tab; otherwise a hidden
                // tab only has its unread count increased.
                detach(windowOnTop(window, window->stateGlobal().windowId), u"windowOnTop: "_qs);
                if (hidden) tabs->jumpTo(index);
            } else if (hidden) {
                if (auto* unread = window->registry().findOrNull<UnreadChatCountState::Value>(
                        UnreadChatCountState::tag(peerId)))
                    unread->set(unread->value() + 1);
            }
        }
    } else {
        auto& server = _parent->serverModel();
        // Looked up again because the client may have left during the awaits above.
        const auto client = clientOf(server, id);
        if (!client) {
            qvLog(u"Failed to receive msg, client is null"_qs);
            co_return;
        }
        raiseCmWindowLater();
        const auto& tabs = server.tabController().state();
        const bool selected = tabs.selected >= 0 && tabs.selected < tabs.tabs.size() &&
                              tabs.tabs[tabs.selected].key == QString::number(id);
        // A selected tab stays as it is: selecting it again redraws the tab strip, once per message of a flood.
        if (!selected && !_inputNode.hasFocus())
            server.jumpTo(id);
        else if (!selected)
            client->unreadCount.set(client->unreadCount.value() + 1);
        author = ChatAuthor{client->peerId, client->name};
    }

    insertMessage(key, ChatLine{text, author, QDateTime::currentDateTime()});
    // On the controlling side the selection moves to the sender; in the manager this line leaves
    // an existing selection alone.
    if (id == clientModeID || _currentKey.peerId.isEmpty()) _currentKey = key;
    notify();
}

void ChatModel::raiseCmWindowLater() {
    if (_raisePending) return;
    _raisePending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before raising, so a message that arrives afterwards can schedule the next
        // raise.
        _raisePending = false;
        if (auto* window = context()) detach(windowOnTop(window, std::nullopt), u"windowOnTop: "_qs);
    });
}

void ChatModel::changeCurrentKey(const MessageKey& key) {
    // Runs first so that `find` and the stored key agree on the connection id.
    updateConnIdOfKey(key);
    QString name;
    if (_parent) {
        if (key.connId == clientModeID) {
            name = peerUserName();
        } else {
            for (const auto& client : _parent->serverModel().clients()) {
                if (client->peerId == key.peerId) {
                    name = client->name;
                    break;
                }
            }
        }
    }
    if (auto* body = find(key)) {
        // An empty name means the lookup found nothing, and the name already stored is kept.
        if (!name.isEmpty()) body->chatUser.name = name;
    } else {
        _messages.emplace_back(key, MessageBody{ChatAuthor{key.peerId, name}, {}});
    }
    _currentKey = key;
    notify();
}

QCoro::Task<> ChatModel::showChatPage(MessageKey key) {
    if (isCmWindow) {
        // The toggle would close an open page, so it is called only while the page is closed.
        if (!_isShowCMSidePage) co_await toggleCMChatPage(key);
    } else if (!isChatWindowShown()) {
        toggleChatOverlay();
    }
}

QCoro::Task<> ChatModel::toggleCMChatPage(MessageKey key) {
    auto& model = windowChatModel();
    // Equality ignores the connection id, so the same peer and side is not selected anew.
    if (!(model.currentKey() == key)) model.changeCurrentKey(key);
    co_await toggleCMSidePage();
}

QCoro::Task<> ChatModel::toggleCMFilePage() {
    co_await toggleCMSidePage();
}

QCoro::Task<> ChatModel::toggleCMSidePage() {
    // Nothing below suspends, so a second call can only come from within, such as from a handler
    // of `changed`; it is dropped.
    if (_sidePageToggling) co_return;
    _sidePageToggling = true;
    auto* window = context();
    auto* manager = window ? MainWindowManager::of(window->engine()) : nullptr;
    const auto resize = [manager](QSize size) {
        if (!manager) return;
        manager->show();
        manager->setSizeAndAlignment(size, Qt::AlignTop | Qt::AlignRight);
    };
    if (_isShowCMSidePage) {
        _isShowCMSidePage = false;
        notify();
        resize(kCmWindowSize);
    } else {
        if (_parent) {
            // Opening the page marks the selected client's messages as read. A tab key that is not
            // a number yields no client.
            const auto& tabs = _parent->serverModel().tabController().state();
            if (tabs.selected >= 0 && tabs.selected < tabs.tabs.size()) {
                bool ok = false;
                const int id = tabs.tabs[tabs.selected].key.toInt(&ok);
                if (const auto client = ok ? clientOf(_parent->serverModel(), id) : nullptr)
                    client->unreadCount.set(0);
            }
        }
        requestChatInputFocus();
        // The window grows before the page shows, and shrinks after it has gone.
        resize(kCmWindowSizeWithSidePage);
        _isShowCMSidePage = true;
        notify();
    }
    _sidePageToggling = false;
    co_return;
}

void ChatModel::requestChatInputFocus() {
    QTimer::singleShot(kFocusDelayMs, this, [this] {
        // The input may not be built yet, or may be gone again, when the timer fires.
        if (_inputNode.isAttached()) _inputNode.requestFocus();
    });
}

void ChatModel::toggleChatOverlay(std::optional<QPointF> chatInitPos) {
    if (!isChatWindowShown())
        showChatWindowOverlay(chatInitPos);
    else
        hideChatWindowOverlay();
}

void ChatModel::showChatWindowOverlay(std::optional<QPointF> position) {
    if (isChatWindowShown()) return;
    _chatWindowActive.set(true);
    if (!_overlayState) return;
    _overlayState->middleBlocked.set(true);
    // Without an attached overlay the window does not open and `isChatWindowShown` stays false.
    if (!_overlayState->isAttached) return;
    // A given position applies to this opening only; the remembered position is unchanged.
    _chatWindowEntry = position.value_or(_chatWindowPosition);
    emit chatWindowChanged();
    requestChatInputFocus();
}

void ChatModel::hideChatWindowOverlay() {
    if (!isChatWindowShown()) return;
    // Unblocking also marks the chat window inactive, through the handler connected in
    // `setOverlayState`.
    if (_overlayState) _overlayState->middleBlocked.set(false);
    _chatWindowEntry.reset();
    emit chatWindowChanged();
}

void ChatModel::onChatWindowPressed() {
    if (_chatWindowActive.value()) return;
    _chatWindowActive.set(true);
    if (_overlayState) _overlayState->middleBlocked.set(true);
}

void ChatModel::setOverlayState(BlockableOverlayState* state) {
    // Otherwise the previous overlay could still deactivate the chat window.
    disconnect(_overlayConnection);
    _overlayState = state ? state : &_ownOverlayState;
    auto* overlay = _overlayState.data();
    // Capturing the plain pointer works because the sender is a member of the overlay, so the
    // connection ends with it.
    _overlayConnection = connect(&overlay->middleBlocked, &ObservableBase::changed, this, [this, overlay] {
        // The user went back to the remote image.
        if (!overlay->middleBlocked.value()) _chatWindowActive.set(false);
    });
}

void ChatModel::setChatWindowPosition(QPointF position) {
    _chatWindowPosition = position;
    notify();
}

void ChatModel::onVoiceCallIncoming() {
    if (isCmWindow) _voiceCallStatus.set(VoiceCallStatus::incoming);
}

void ChatModel::resetClientMode() {
    // Client conversations keep their lines, and `changed` is not emitted here.
    for (auto& [key, body] : _messages)
        if (key.isOut()) body.clear();
}

void ChatModel::close() {
    hideChatWindowOverlay();
    notify();
}
