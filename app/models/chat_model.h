#pragma once

#include "common/formatter/id_formatter.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

class FFI;
class WindowContext;

// The key of one conversation: a peer and a side. The connection id is carried along but does not
// take part in equality, so a client that returns under a new connection id finds its conversation.
struct MessageKey {
    QString peerId;
    int connId = -2;

    bool isOut() const { return connId == -1; }
    bool operator==(const MessageKey& other) const {
        return peerId == other.peerId && isOut() == other.isOut();
    }
};

inline size_t qHash(const MessageKey& key, size_t seed = 0) {
    return qHash(key.peerId, seed) ^ (key.isOut() ? 1231u : 1237u);
}

struct ChatAuthor {
    QString id;
    QString name;
};

// A peer can send any amount: what a conversation keeps is bounded, and a cut is marked.
inline constexpr qsizetype kMaxChatTextLength = 8'000; // characters of one message
inline constexpr qsizetype kMaxKeptChatLines = 500;    // lines of one conversation

// One message. Its text is shown as plain text.
struct ChatLine {
    QString text;
    ChatAuthor author;
    QDateTime createdAt;
    // Set when the text was longer than kMaxChatTextLength and cut there.
    bool truncated = false;
    // Increases with each line a model stores, so that a view can tell new lines from shown ones.
    quint64 serial = 0;
};

// One conversation, newest line first, at most kMaxKeptChatLines; `dropped` counts the oldest lines
// that made room for newer ones.
struct MessageBody {
    ChatAuthor chatUser;
    QList<ChatLine> messages;
    qsizetype dropped = 0;

    void insert(ChatLine line) {
        messages.prepend(std::move(line));
        while (messages.size() > kMaxKeptChatLines) {
            messages.removeLast();
            ++dropped;
        }
    }
    void clear() { messages.clear(); }
};

enum class VoiceCallStatus { notStarted, waitingForResponse, connected, incoming };

// The focus of the chat input, as a model: the chat view mirrors its field's focus into it and
// gives the field the focus on `focusRequested`.
class ChatInputFocus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether a shown input takes the requests; each input attaches while it is shown.
    bool isAttached() const { return _attached > 0; }
    void attach() { ++_attached; }
    void detach() { _attached = std::max(0, _attached - 1); }
    bool hasFocus() const { return _hasFocus; }
    void setHasFocus(bool hasFocus) { _hasFocus = hasFocus; }
    void requestFocus() { emit focusRequested(); }

signals:
    void focusRequested();

private:
    int _attached = 0;
    bool _hasFocus = false;
};

// A session page's blockable overlay: while `middleBlocked` is set the remote image takes no input.
// The page marks it attached while its overlay is in the window's tree.
class BlockableOverlayState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Observable<bool> middleBlocked{false};
    bool isAttached = false;
};

// The text chat of a session (one conversation with its peer) or of the connection manager (one
// conversation per client), and the state of the voice call. Messages leave through the core;
// views listen to `changed` and to the floating chat window's state.
class ChatModel : public QObject {
    Q_OBJECT
public:
    static constexpr int clientModeID = -1;
    static constexpr QPointF kDefaultChatWindowPosition{20, 80};

    explicit ChatModel(FFI* parent);
    ~ChatModel() override;

    // Set by the connection manager's page when it is created.
    bool isCmWindow = false;

    const ChatAuthor& localUser() const { return _localUser; }
    TextEditingController& inputController() { return _inputController; }
    ChatInputFocus& inputNode() { return _inputNode; }
    const MessageKey& currentKey() const { return _currentKey; }
    // The conversations in insertion order.
    const std::vector<std::pair<MessageKey, MessageBody>>& messages() const { return _messages; }
    const MessageBody* conversation(const MessageKey& key) const;
    // The author of the selected conversation, or none.
    std::optional<ChatAuthor> currentUser() const;
    bool isShowCMSidePage() const { return _isShowCMSidePage; }
    Observable<VoiceCallStatus>& voiceCallStatus() { return _voiceCallStatus; }
    Observable<bool>& chatWindowActive() { return _chatWindowActive; }

    // The input's key handler: whether the key was consumed. Enter alone sends the input's text;
    // Enter with the left Shift key is left to the field (a line break).
    bool handleInputKey(bool isEnter, bool isLeftShiftHeld);
    // Trims the text; a blank line is neither stored nor sent.
    void send(ChatLine line);
    void insertMessage(const MessageKey& key, ChatLine line);
    // The conversation of the key's peer and side continues under the key's connection id.
    void updateConnIdOfKey(const MessageKey& key);
    QCoro::Task<> receive(int id, QString text);
    void changeCurrentKey(const MessageKey& key);

    QCoro::Task<> showChatPage(MessageKey key);
    QCoro::Task<> toggleCMChatPage(MessageKey key);
    QCoro::Task<> toggleCMFilePage();
    QCoro::Task<> toggleCMSidePage();
    void requestChatInputFocus();

    // The floating chat window of a session page: shown (with its position) or not.
    bool isChatWindowShown() const { return _chatWindowEntry.has_value(); }
    std::optional<QPointF> chatWindowEntry() const { return _chatWindowEntry; }
    QPointF chatWindowPosition() const { return _chatWindowPosition; }
    void toggleChatOverlay(std::optional<QPointF> chatInitPos = std::nullopt);
    void showChatWindowOverlay(std::optional<QPointF> position);
    void hideChatWindowOverlay();
    // A press in the floating window takes the input back from the remote image.
    void onChatWindowPressed();
    BlockableOverlayState* overlayState() const { return _overlayState; }
    void setOverlayState(BlockableOverlayState* state);
    void setChatWindowPosition(QPointF position);

    void onVoiceCallWaiting() { _voiceCallStatus.set(VoiceCallStatus::waitingForResponse); }
    void onVoiceCallStarted() { _voiceCallStatus.set(VoiceCallStatus::connected); }
    void onVoiceCallClosed() { _voiceCallStatus.set(VoiceCallStatus::notStarted); }
    void onVoiceCallIncoming();
    void setVoiceCallNotStarted() { _voiceCallStatus.set(VoiceCallStatus::notStarted); }

    // Empties the controlling side's conversation; the conversation stays.
    void resetClientMode();
    void close();

    // How long a focus request waits for the input to be built.
    static constexpr int kFocusDelayMs = 100;

signals:
    void changed();
    void chatWindowChanged();

private:
    WindowContext* context() const;
    ChatModel& windowChatModel();
    MessageBody* find(const MessageKey& key);
    QString peerUserName() const;
    void notify() { emit changed(); }
    // Raises the manager's window on the next turn, once for all the messages of a burst.
    void raiseCmWindowLater();

    QPointer<FFI> _parent;
    ChatAuthor _localUser;
    TextEditingController _inputController;
    ChatInputFocus _inputNode;
    MessageKey _currentKey{QString(), -2};
    quint64 _lastSerial = 0;
    std::vector<std::pair<MessageKey, MessageBody>> _messages;
    bool _isShowCMSidePage = false;
    bool _sidePageToggling = false;
    bool _raisePending = false;
    std::optional<QPointF> _chatWindowEntry;
    QPointF _chatWindowPosition = kDefaultChatWindowPosition;
    Observable<bool> _chatWindowActive{true};
    BlockableOverlayState _ownOverlayState;
    QPointer<BlockableOverlayState> _overlayState;
    QMetaObject::Connection _overlayConnection;
    Observable<VoiceCallStatus> _voiceCallStatus{VoiceCallStatus::notStarted};
};
