#include "common/widgets/chat_page.h"

#include "models/chat_model.h"
#include "models/server_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kInputFontPx = 14;
constexpr double kBubbleWidthShare = 0.7;
const QString kBubbleStyle =
    u"QFrame#chatBubble { background: #5B7083; border-top-left-radius: 2px; border-top-right-radius: 8px;"
    " border-bottom-left-radius: 8px; border-bottom-right-radius: 8px; }"_qs;

// The client of a connection id in the window's list, or none.
std::shared_ptr<Client> clientOf(const ServerModel* server, int connId) {
    if (!server) return nullptr;
    for (const auto& client : server->clients())
        if (client->id == connId) return client;
    return nullptr;
}

} // namespace

ChatPage::ChatPage(ChatModel* chatModel, std::optional<ChatPageType> type, ServerModel* server, QWidget* parent)
    : QWidget(parent), _chatModel(chatModel), _type(type), _server(server) {
    setObjectName(u"ChatPage"_qs);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _list = new QWidget;
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(10, 10, 10, 10);
    _listLayout->setSpacing(6);
    _scroll->setWidget(_list);
    _list->setAutoFillBackground(false); // the themed scroll area shows through
    layout->addWidget(_scroll, 1);

    _inputBar = new QWidget(this);
    auto* bar = new QHBoxLayout(_inputBar);
    bar->setContentsMargins(8, 6, 8, 8);
    bar->setSpacing(6);
    _input = new QLineEdit(_inputBar);
    _input->setObjectName(u"chatInput"_qs);
    _input->setLayoutDirection(Qt::LeftToRight);
    QFont font = _input->font();
    font.setPixelSize(kInputFontPx);
    _input->setFont(font);
    _input->setMinimumHeight(32);
    // The fill comes from the window's theme.
    _input->setStyleSheet(u"QLineEdit#chatInput { border: 1px solid palette(mid); border-radius: 8px;"
                          " padding: 4px 10px; }"_qs);
    _send = new QPushButton(_inputBar);
    _send->setObjectName(u"chatSend"_qs);
    _send->setText(u"\u27A4"_qs);
    _send->setFixedSize(32, 32);
    _send->setCursor(Qt::PointingHandCursor);
    _send->setStyleSheet(u"QPushButton#chatSend { border: none; border-radius: 16px; background: #0071FF;"
                         " color: white; font-size: 15px; } QPushButton#chatSend:hover { background: #2F8AFF; }"_qs);
    bar->addWidget(_input, 1);
    bar->addWidget(_send);
    layout->addWidget(_inputBar);

    if (_chatModel) {
        auto& controller = _chatModel->inputController();
        _input->setText(controller.text());
        connect(_input, &QLineEdit::textEdited, &controller, [model = _chatModel](const QString& text) {
            model->inputController().setText(text);
        });
        connect(&controller, &TextEditingController::textChanged, _input, [input = _input](const QString& text) {
            if (input->text() != text) input->setText(text);
        });
        connect(_input, &QLineEdit::returnPressed, this, [this] { sendInput(); });
        connect(_send, &QPushButton::clicked, this, [this] { sendInput(); });
        connect(&_chatModel->inputNode(), &ChatInputFocus::focusRequested, _input,
                [input = _input] { input->setFocus(); });
        connect(_chatModel, &ChatModel::changed, this, [this] { rebuild(); });
    }
    if (_server) connect(_server, &ServerModel::changed, this, [this] { rebuild(); });
    rebuild();
}

bool ChatPage::isReadOnly() const {
    if (!_chatModel || !_type) return false;
    const int connId = _chatModel->currentKey().connId;
    const auto client = clientOf(_server, connId);
    if (*_type == ChatPageType::desktopCM) return client && client->disconnected;
    return !(connId != -1 && client && _chatModel->currentUser());
}

void ChatPage::sendInput() {
    if (!_chatModel || isReadOnly()) return;
    const QString text = _input->text();
    if (text.isEmpty()) return;
    _chatModel->send(ChatLine{text, _chatModel->localUser(), QDateTime::currentDateTime()});
    _input->clear();
    _chatModel->inputController().setText(QString());
}

QWidget* ChatPage::bubble(const QString& text, const QString& time) {
    auto* frame = new QFrame;
    frame->setObjectName(u"chatBubble"_qs);
    frame->setStyleSheet(kBubbleStyle);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(2);
    auto* body = new QLabel(text, frame);
    body->setObjectName(u"chatText"_qs);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->setStyleSheet(u"color: white; background: transparent;"_qs);
    auto* stamp = new QLabel(time, frame);
    stamp->setTextFormat(Qt::PlainText);
    stamp->setStyleSheet(u"color: rgba(255,255,255,200); font-size: 10px; background: transparent;"_qs);
    column->addWidget(body);
    column->addWidget(stamp);
    const int width = std::max(120, int(std::max(_scroll->viewport()->width(), 200) * kBubbleWidthShare));
    frame->setMaximumWidth(width);
    return frame;
}

void ChatPage::rebuild() {
    while (auto* item = _listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _inputBar->setVisible(!isReadOnly());
    const MessageBody* body = _chatModel ? _chatModel->conversation(_chatModel->currentKey()) : nullptr;
    QDate lastDay;
    if (body) {
        // Stored newest first; drawn oldest at the top.
        for (auto it = body->messages.crbegin(); it != body->messages.crend(); ++it) {
            const QDate day = it->createdAt.date();
            if (day != lastDay) {
                auto* separator = new QLabel(QLocale().toString(day, QLocale::ShortFormat), _list);
                separator->setObjectName(u"chatDaySeparator"_qs);
                separator->setAlignment(Qt::AlignCenter);
                separator->setStyleSheet(u"color: palette(mid); font-size: 11px;"_qs);
                _listLayout->addWidget(separator);
                lastDay = day;
            }
            const QTime time = it->createdAt.time();
            const QString stamp = QString::number(time.hour()) + u':' + QString::asprintf("%02d", time.minute());
            auto* row = new QHBoxLayout;
            const bool own = _chatModel && it->author.id == _chatModel->localUser().id;
            if (own) row->addStretch(1);
            row->addWidget(bubble(it->text, stamp));
            if (!own) row->addStretch(1);
            auto* holder = new QWidget(_list);
            holder->setLayout(row);
            row->setContentsMargins(0, 0, 0, 0);
            _listLayout->addWidget(holder);
        }
    }
    _listLayout->addStretch(1);
    QTimer::singleShot(0, _scroll, [scroll = _scroll] {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    });
}

QStringList ChatPage::shownTexts() const {
    QStringList texts;
    for (auto* label : _list->findChildren<QLabel*>(u"chatText"_qs)) texts << label->text();
    return texts;
}
