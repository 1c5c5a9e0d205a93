#include "common/widgets/chat_page.h"

#include "common/widgets/chat_bubble_text.h"
#include "common/widgets/chat_input.h"
#include "common/widgets/icons/icon_provider.h"

#include "models/chat_model.h"
#include "models/server_model.h"
#include "utils/text_formats.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kSendIconPx = 18;
constexpr double kBubbleWidthShare = 0.7;
// What one event-loop turn spends building and showing bubbles; at least one is done per turn.
constexpr qint64 kTurnBudgetMs = 12;
// Set once on the list: a style sheet of each bubble's own was parsed and polished anew for each.
const QString kListStyle =
    u"QFrame#chatBubble { background: #5B7083; border-top-left-radius: 2px; border-top-right-radius: 8px;"
    " border-bottom-left-radius: 8px; border-bottom-right-radius: 8px; }"
    // This side's own messages: the accent blue, pointed towards the right where they stand.
    " QFrame#chatBubble[own=\"true\"] { background: #0071FF; border-top-left-radius: 8px; border-top-right-radius: 2px; }"
    " QTextEdit#chatText { color: white; background: transparent; border: none;"
    " selection-background-color: rgba(255,255,255,90); selection-color: white; }"
    " QLabel#chatTruncated { color: rgba(255,255,255,200); font-style: italic; background: transparent; }"
    " QLabel#chatTime { color: rgba(255,255,255,200); font-size: 10px; background: transparent; }"_qs;
// The input's fill and its focus outline come from the window's theme, as a line edit's do.
const QString kInputBarStyle =
    u"QPlainTextEdit#chatInput { padding: 2px 4px; } QPlainTextEdit#chatInput:!focus { border-color: palette(mid); }"
    " QPushButton#chatSend { border: none; border-radius: 16px; background: #0071FF; }"
    " QPushButton#chatSend:hover { background: #2F8AFF; }"
    " QPushButton#chatSend:focus { border: 2px solid palette(text); }"_qs;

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

    _reveal = new QTimer(this);
    _reveal->setSingleShot(true);
    _reveal->setInterval(0);
    connect(_reveal, &QTimer::timeout, this, &ChatPage::reveal);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _list = new QWidget;
    _list->setStyleSheet(kListStyle);
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(10, 10, 10, 10);
    _listLayout->setSpacing(6);
    _historyMark = new QLabel(u"Earlier messages were truncated"_qs, _list);
    _historyMark->setObjectName(u"chatHistoryMark"_qs);
    _historyMark->setAlignment(Qt::AlignCenter);
    _historyMark->setStyleSheet(u"color: palette(mid); font-size: 11px; font-style: italic;"_qs);
    _historyMark->hide();
    _listLayout->addWidget(_historyMark);
    _listLayout->addStretch(1);
    _scroll->setWidget(_list);
    _list->setAutoFillBackground(false); // the themed scroll area shows through
    layout->addWidget(_scroll, 1);

    _inputBar = new QWidget(this);
    _inputBar->setStyleSheet(kInputBarStyle);
    auto* bar = new QHBoxLayout(_inputBar);
    bar->setContentsMargins(8, 6, 8, 8);
    bar->setSpacing(6);
    _input = new ChatInput(_chatModel, _inputBar);
    _input->setScrolled(_scroll);
    _send = new QPushButton(_inputBar);
    _send->setObjectName(u"chatSend"_qs);
    _send->setAccessibleName(u"Send"_qs);
    _send->setIcon(IconProvider::icon(u"send"_qs, Qt::white));
    _send->setIconSize(QSize(kSendIconPx, kSendIconPx));
    _send->setFixedSize(32, 32);
    _send->setCursor(Qt::PointingHandCursor);
    bar->addWidget(_input, 1, Qt::AlignBottom);
    bar->addWidget(_send, 0, Qt::AlignBottom);
    layout->addWidget(_inputBar);
    _scroll->setFocusPolicy(Qt::NoFocus); // the input scrolls the list by page
    // A list shown to its end stays there while the input grows by a line or the page resizes.
    auto* scrollBar = _scroll->verticalScrollBar();
    connect(scrollBar, &QScrollBar::valueChanged, this,
            [this, scrollBar](int value) { _atEnd = value >= scrollBar->maximum(); });
    connect(scrollBar, &QScrollBar::rangeChanged, this, [this, scrollBar](int, int maximum) {
        if (_atEnd) scrollBar->setValue(maximum);
    });

    if (_chatModel) {
        connect(_send, &QPushButton::clicked, this, [this] { sendInput(); });
        connect(_chatModel, &ChatModel::changed, this, [this] {
            // While a sync is cut short, the next reveal() takes the new lines in with its slice.
            if (_syncPending)
                deferSync();
            else
                sync();
            updateReadOnly();
        });
    }
    // Only whether the selected client has gone matters here.
    if (_server) connect(_server, &ServerModel::changed, this, [this] { updateReadOnly(); });
    sync();
    updateReadOnly();
}

void ChatPage::updateReadOnly() {
    _inputBar->setVisible(!isReadOnly());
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
    _chatModel->inputController().setText(QString()); // empties the input too
    _input->setFocus(Qt::OtherFocusReason);
}

int ChatPage::bubbleMaxWidth() const {
    return std::max(120, int(std::max(_scroll->viewport()->width(), 200) * kBubbleWidthShare));
}

QWidget* ChatPage::bubble(const ChatLine& line, bool own) {
    auto* frame = new QFrame;
    frame->setObjectName(u"chatBubble"_qs);
    frame->setProperty("own", own); // before it is polished: the list's sheet picks its colours by it
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(2);
    QString shown = line.text;
    const bool shortened = shown.size() > kMaxShownChatTextLength;
    if (shortened) {
        shown.truncate(kMaxShownChatTextLength);
        if (shown.back().isHighSurrogate()) shown.chop(1); // not in the middle of a pair
    }
    auto* body = new ChatBubbleText(displayPeerText(shown, true), frame);
    if (shortened) {
        // The whole kept text stays reachable: its menu copies all of it.
        auto* copy = new QAction(u"Copy"_qs, body);
        copy->setObjectName(u"chatCopyWhole"_qs);
        connect(copy, &QAction::triggered, body, [text = line.text] { QGuiApplication::clipboard()->setText(text); });
        body->addAction(copy);
        body->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    column->addWidget(body);
    if (line.truncated || shortened) {
        auto* mark = new QLabel(u"\u2026 (truncated)"_qs, frame);
        mark->setObjectName(u"chatTruncated"_qs);
        column->addWidget(mark);
    }
    const QTime time = line.createdAt.time();
    auto* stamp = new QLabel(QString::number(time.hour()) + u':' + QString::asprintf("%02d", time.minute()), frame);
    stamp->setObjectName(u"chatTime"_qs);
    stamp->setTextFormat(Qt::PlainText);
    if (own) stamp->setAlignment(Qt::AlignRight);
    column->addWidget(stamp);
    frame->setMaximumWidth(bubbleMaxWidth());
    return frame;
}

QLabel* ChatPage::daySeparator(QDate day, QWidget* parent) const {
    auto* separator = new QLabel(QLocale().toString(day, QLocale::ShortFormat), parent);
    separator->setObjectName(u"chatDaySeparator"_qs);
    separator->setAlignment(Qt::AlignCenter);
    separator->setStyleSheet(u"color: palette(mid); font-size: 11px;"_qs);
    return separator;
}

void ChatPage::append(const ChatLine& line) {
    const QDate day = line.createdAt.date();
    auto* row = new QWidget(_list);
    row->setObjectName(u"chatRow"_qs);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel* separator = nullptr;
    if (_shown.empty() || _shown.back().day != day) {
        separator = daySeparator(day, row);
        column->addWidget(separator);
    }
    auto* bubbleRow = new QHBoxLayout;
    bubbleRow->setContentsMargins(0, 0, 0, 0);
    const bool own = _chatModel && line.author.id == _chatModel->localUser().id;
    if (own) bubbleRow->addStretch(1);
    bubbleRow->addWidget(bubble(line, own));
    if (!own) bubbleRow->addStretch(1);
    column->addLayout(bubbleRow);
    row->hide(); // until reveal()
    _listLayout->insertWidget(_listLayout->count() - 1, row); // above the closing stretch
    _shown.push_back({line.serial, day, row, separator});
    ++_hiddenRows;
    if (!_reveal->isActive()) _reveal->start();
}

bool ChatPage::turnSpent() {
    if (!_turnOpen) {
        _turnOpen = true;
        _turn.start();
        QTimer::singleShot(0, this, [this] { _turnOpen = false; }); // the next turn has a slice of its own
        return false;
    }
    return _turn.elapsed() >= kTurnBudgetMs;
}

void ChatPage::reveal() {
    _turnOpen = false;
    // What was built is shown first, then the rest of a deferred sync is built.
    // One layout of the list for the turn's bubbles, not one for each.
    _listLayout->setEnabled(false);
    turnSpent(); // opens this turn's clock
    // A row laid out first at the width it will have: showing it lays its text out once, not once
    // at a default width and again when the list places it.
    const int rowWidth = _listLayout->contentsRect().width();
    for (bool first = true; _hiddenRows > 0 && (first || !turnSpent()); first = false) {
        QWidget* row = _shown[_shown.size() - _hiddenRows--].row;
        if (rowWidth > 0) row->resize(rowWidth, row->height());
        row->show();
    }
    _listLayout->setEnabled(true);
    _listLayout->invalidate();
    if (_syncPending && !turnSpent()) sync();
    if (_hiddenRows > 0 || _syncPending) {
        _reveal->start();
        return;
    }
    QTimer::singleShot(0, _scroll, [scroll = _scroll] {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    });
}

void ChatPage::removeOldest() {
    delete _shown.front().row;
    _shown.pop_front();
    _hiddenRows = std::min(_hiddenRows, _shown.size());
    // The new first line opens its day.
    if (_shown.empty()) return;
    if (auto& first = _shown.front(); !first.separator) {
        first.separator = daySeparator(first.day, first.row);
        static_cast<QVBoxLayout*>(first.row->layout())->insertWidget(0, first.separator);
    }
}

void ChatPage::rebuild() {
    for (const auto& line : _shown) delete line.row;
    _shown.clear();
    _hiddenRows = 0;
    _shownKey.reset();
    sync();
}

void ChatPage::sync() {
    _syncPending = false;
    const MessageKey key = _chatModel ? _chatModel->currentKey() : MessageKey{};
    if (_shownKey && !(*_shownKey == key)) return rebuild();
    _shownKey = key;
    const MessageBody* body = _chatModel ? _chatModel->conversation(key) : nullptr;
    const auto& lines = body ? body->messages : QList<ChatLine>(); // newest first
    if (lines.isEmpty()) {
        if (!_shown.empty()) return rebuild();
    } else {
        // Lines the conversation no longer keeps go from the top.
        while (!_shown.empty() && _shown.front().serial < lines.last().serial) {
            if (turnSpent()) return deferSync();
            removeOldest();
        }
        if (!_shown.empty() && _shown.front().serial != lines.last().serial) return rebuild();
        const quint64 lastShown = _shown.empty() ? 0 : _shown.back().serial;
        qsizetype fresh = 0;
        while (fresh < lines.size() && lines[fresh].serial > lastShown) ++fresh;
        if (qsizetype(_shown.size()) + fresh != lines.size()) return rebuild();
        for (qsizetype i = fresh - 1; i >= 0; --i) {
            if (turnSpent()) {
                deferSync();
                break;
            }
            append(lines[i]);
        }
    }
    _historyMark->setVisible(body && body->dropped > 0);
}

void ChatPage::deferSync() {
    _syncPending = true;
    if (!_reveal->isActive()) _reveal->start();
}

void ChatPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int width = bubbleMaxWidth();
    for (const auto& line : _shown)
        if (auto* frame = line.row->findChild<QFrame*>(u"chatBubble"_qs)) frame->setMaximumWidth(width);
}

QStringList ChatPage::shownTexts() const {
    QStringList texts;
    for (const auto& line : _shown)
        if (auto* text = line.row->findChild<ChatBubbleText*>()) texts << text->text();
    return texts;
}
