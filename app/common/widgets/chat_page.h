#pragma once

#include <QWidget>

#include <optional>

class ChatModel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ServerModel;

enum class ChatPageType { mobileMain, desktopCM };

// One conversation of a chat model and, unless the page is read-only, its input. Message texts
// are plain text and selectable. In the connection manager (`desktopCM`) the page is read-only
// while the selected client has disconnected; `server` is then the model that lists the clients.
class ChatPage : public QWidget {
    Q_OBJECT
public:
    ChatPage(ChatModel* chatModel, std::optional<ChatPageType> type = std::nullopt, ServerModel* server = nullptr,
             QWidget* parent = nullptr);

    bool isReadOnly() const;
    // The shown bubbles' texts, oldest first.
    QStringList shownTexts() const;
    QLineEdit* input() const { return _input; }
    QPushButton* sendButton() const { return _send; }

private:
    void rebuild();
    void sendInput();
    QWidget* bubble(const QString& text, const QString& time);

    ChatModel* _chatModel;
    std::optional<ChatPageType> _type;
    ServerModel* _server;
    QScrollArea* _scroll;
    QWidget* _list;
    QVBoxLayout* _listLayout;
    QWidget* _inputBar;
    QLineEdit* _input;
    QPushButton* _send;
};
