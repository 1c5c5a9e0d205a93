#pragma once

#include "models/chat_model.h"

#include <QDate>
#include <QElapsedTimer>
#include <QWidget>

#include <deque>
#include <optional>

class QLabel;
class ChatInput;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class ServerModel;

enum class ChatPageType { mobileMain, desktopCM };

// Characters a bubble shows of one message: a selectable label lays its whole text out as a document
// on every size question, and a few thousand characters stalled the window. Its menu copies it all.
inline constexpr qsizetype kMaxShownChatTextLength = 1'000;

// One conversation of a chat model and, unless the page is read-only, its input. Message texts
// are plain, isolated text and selectable. A new message adds its own bubble; the others stay. New
// bubbles are shown from the next event-loop turn on, and a turn builds and shows them for a short
// slice of time (one at least): a flood of messages goes on over the following turns instead of
// freezing the window. In the connection manager (`desktopCM`) the page is read-only
// while the selected client has disconnected; `server` is then the model that lists the clients.
class ChatPage : public QWidget {
    Q_OBJECT
public:
    ChatPage(ChatModel* chatModel, std::optional<ChatPageType> type = std::nullopt, ServerModel* server = nullptr,
             QWidget* parent = nullptr);

    bool isReadOnly() const;
    // The shown bubbles' texts, oldest first.
    QStringList shownTexts() const;
    // The mark over the list while older messages were dropped from the conversation.
    QLabel* historyMark() const { return _historyMark; }
    ChatInput* input() const { return _input; }
    QPushButton* sendButton() const { return _send; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A shown message: its model serial, its day and its row (day separator and bubble).
    struct ShownLine {
        quint64 serial;
        QDate day;
        QWidget* row;
        QLabel* separator;
    };

    // Brings the list up to the model: new lines are appended, dropped ones removed; anything
    // else (another conversation, a cleared one) shows the conversation anew.
    void sync();
    // A flood: reveal() goes on with the sync on the next turn.
    void deferSync();
    void rebuild();
    void append(const ChatLine& line);
    void removeOldest();
    // The next turn: the rest of a deferred sync, then the bubbles still hidden, oldest first.
    void reveal();
    // Whether this turn's slice for building and showing bubbles is spent; the first call of a
    // turn starts its clock.
    bool turnSpent();
    QLabel* daySeparator(QDate day, QWidget* parent) const;
    void updateReadOnly();
    void sendInput();
    QWidget* bubble(const ChatLine& line, bool own);
    int bubbleMaxWidth() const;

    ChatModel* _chatModel;
    std::optional<ChatPageType> _type;
    ServerModel* _server;
    QScrollArea* _scroll;
    QWidget* _list;
    QVBoxLayout* _listLayout;
    QLabel* _historyMark;
    QWidget* _inputBar;
    ChatInput* _input;
    QPushButton* _send;
    std::optional<MessageKey> _shownKey;
    std::deque<ShownLine> _shown;
    std::size_t _hiddenRows = 0; // the newest rows of `_shown`, not shown yet
    QElapsedTimer _turn;         // since the turn's first bubble
    bool _turnOpen = false;      // whether _turn runs for this turn
    bool _syncPending = false;
    bool _atEnd = true; // whether the list is scrolled to its newest message
    QTimer* _reveal;
};
