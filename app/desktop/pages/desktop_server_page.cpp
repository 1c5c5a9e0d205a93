/*
 * Makes up the content of the connection manager's window: a waiting view while no client is
 * connected, otherwise a tab for each client and a side page with the chat or the file transfer
 * log. ConnectionManager hooks callbacks into the server model, its tab controller and the chat
 * model; their changes lead through update and updateSidePage to layoutRow, which divides the
 * width. Selecting a tab moves the chat, the window title and the file log to that client.
 * DesktopServerPage hosts the manager, closes the window after the last tab and shuts down the
 * clients and the session when the window closes.
 */
#include "desktop/pages/desktop_server_page.h"

#include "common/option_wrappers.h"
#include "common/widgets/chat_page.h"
#include "common/widgets/icons/icon_provider.h"
#include "common/widgets/images.h"
#include "common/widgets/remote_block.h"
#include "common/widgets/unread_badge.h"
#include "desktop/cm_window.h"
#include "desktop/pages/cm_click_guard.h"
#include "desktop/pages/cm_client_pages.h"
#include "desktop/pages/cm_client_panel.h"
#include "desktop/pages/cm_file_transfer_log_page.h"
#include "desktop/widgets/close_confirm_dialog.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/window_drag.h"
#include "detach.h"
#include "engine.h"
#include "generated_bridge.h"
#include "main_window_manager.h"
#include "models/chat_model.h"
#include "models/cm_file_model.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/server_model.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"
#include "window_ui.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

namespace {
constexpr int kCardWidth = 300;
constexpr int kWideWidth = 700;
// A window up to this much narrower than 300 or 700 pixels is taken to have lost the difference to
// its border.
constexpr int kMaxBorder = 50;

// Returns a shared pointer, so the client stays alive for the caller even if it leaves the list
// meanwhile. Null when no client has this id.
std::shared_ptr<Client> clientOf(const ServerModel& server, int id) {
    for (const auto& client : server.clients())
        if (client->id == id) return client;
    return nullptr;
}

// The waiting view's title row: a press on it and a move drag the window.
class CmTitleBar : public QWidget {
public:
    // The window is looked up at each use and not kept. The first callback reports whether the
    // window took the drag over itself; the second moves the frame by `delta`.
    explicit CmTitleBar(WindowContext* context)
        : _drag({[context = QPointer(context)] {
                     auto* window = context ? MainWindowManager::of(context->engine()) : nullptr;
                     return window && window->startDragging();
                 },
                 [context = QPointer(context)](QPoint delta) {
                     if (auto* window = context ? MainWindowManager::of(context->engine()) : nullptr)
                         window->setFrame(window->frame().translated(delta));
                 },
                 {}}) {}

protected:
    // In this handler and the two below, an event that the drag does not claim goes to the base
    // class, whose default is to ignore it, so it travels on to the parent.
    void mousePressEvent(QMouseEvent* event) override {
        if (!_drag.press(event)) QWidget::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!_drag.move(event)) QWidget::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!_drag.release(event)) QWidget::mouseReleaseEvent(event);
    }

private:
    WindowDrag _drag;
};
} // namespace

// Splits the width into card and side page, with the card absorbing a missing border. A width of
// 300 gives 300 and 0; 290 has a border of 10 and gives 290 and 0; 690 also has a border of 10 and
// gives 290 and 400.
CmPageWidths cmPageWidths(int windowWidth) {
    int border = windowWidth > kCardWidth ? kWideWidth - windowWidth : kCardWidth - windowWidth;
    // A difference outside 0 to 50 is no border, and the card keeps its full 300: a width of 500
    // is 200 short and gives 300 and 200, and 720 comes to -20 and gives 300 and 420.
    if (border < 0 || border > kMaxBorder) border = 0;
    const int card = kCardWidth - border;
    return {card, windowWidth > kCardWidth ? windowWidth - card : 0};
}

// --- ConnectionManager ------------------------------------------------------------------------------

ConnectionManager::ConnectionManager(WindowContext* context, FFI* ffi, QWidget* parent)
    : QWidget(parent), _context(context), _ffi(ffi) {
    setObjectName(u"ConnectionManager"_qs);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(this);
    layout->addWidget(_stack);

    _waiting = new QWidget(_stack);
    _waiting->setObjectName(u"cmWaiting"_qs);
    auto* waitingColumn = new QVBoxLayout(_waiting);
    waitingColumn->setContentsMargins(0, 0, 0, 0);
    waitingColumn->addWidget(buildTitleBar());
    auto* waitingText = new QLabel(_context && _context->ui() ? _context->ui()->tr(u"Waiting"_qs) : u"Waiting"_qs);
    waitingText->setObjectName(u"cmWaitingText"_qs);
    waitingText->setAlignment(Qt::AlignCenter);
    waitingColumn->addWidget(waitingText, 1);
    _stack->addWidget(_waiting);

    // Without a session only the waiting view exists. `_tabs`, `_side` and `_card` then stay null,
    // which is why the methods below test them or `_ffi`.
    if (!_ffi) return;
    auto& server = _ffi->serverModel();
    auto& chat = _ffi->chatModel();
    chat.isCmWindow = true;
    auto& controller = server.tabController();
    // The controller and the server model belong to the session and may outlive this widget, so
    // the callbacks stored in them hold QPointers. Those in the tab options below go to a child of
    // this widget and capture `this` directly.
    controller.onSelected = [self = QPointer(this)](const QString& key) {
        if (self) self->onSelected(key);
    };
    // Each client's tab shows its panel, built while it is shown.
    _pages = new CmClientPages(_context, &server, this);
    server.clientPageBuilder = [pages = QPointer(_pages)](TabInfo& tab, const std::shared_ptr<Client>& client) {
        if (pages) tab.page = pages->createPage(client);
    };

    DesktopTabOptions options;
    options.showMaximize = false;
    options.maxLabelWidth = 100;
    options.selectedBorderColor = QColor(0xFF0071FF);
    options.onWindowCloseButton = [this]() { return handleWindowCloseButton(); };
    options.pageViewBuilder = [this](QWidget* pageView) { return wrapPageView(pageView); };
    // A tab's key is its client's id in decimal: "42" finds client 42. A key that is no number, or
    // an id not in the list, gives the tab no badge.
    options.tabTail = [this](const QString& key) -> QWidget* {
        bool ok = false;
        const int id = key.toInt(&ok);
        const auto client = ok && _ffi ? clientOf(_ffi->serverModel(), id) : nullptr;
        if (!client) return nullptr;
        auto* badge = new UnreadBadge(16, 10);
        badge->setObjectName(u"cmUnreadBadge"_qs);
        observe(client->unreadCount, badge, [badge](int count) { badge->setCount(count); });
        return badge;
    };
    _tabs = new DesktopTab(_context, &controller, std::move(options), _stack);
    _tabs->installEventFilter(this);
    // Makes Qt send hover events while no button is held; without it the event filter would not
    // see the pointer merely moving over the tabs.
    _tabs->setAttribute(Qt::WA_Hover);
    _stack->addWidget(_tabs);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) reevaluateBlocks();
    });
    // Only the server model can change whether there are clients at all, so it alone leads to
    // update. The chat and the tab controller affect just the side page.
    connect(&server, &ServerModel::changed, this, [this] { update(); });
    connect(&chat, &ChatModel::changed, this, [this] { updateSidePage(); });
    connect(&controller, &DesktopTabController::stateChanged, this, [this] { updateSidePage(); });
    update();
    // Asked for after the connections are in place, so the change it brings is not missed.
    detach(server.updateClientState(), u"updateClientState: "_qs);
}

bool ConnectionManager::isWaiting() const {
    return _stack->currentWidget() == _waiting;
}

QWidget* ConnectionManager::buildTitleBar() {
    auto* bar = new CmTitleBar(_context);
    bar->setObjectName(u"cmTitleBar"_qs);
    bar->setFixedHeight(28);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(0);
    auto* icon = loadIcon(30);
    icon->setObjectName(u"cmAppIcon"_qs);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents); // a press on it drags as well
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addStretch(1); // the blank area that drags the window
    row->addSpacing(4);
    auto* close = new QToolButton(bar);
    close->setObjectName(u"cmCloseButton"_qs);
    // The icon is drawn in the button text colour that the palette has at this moment.
    close->setIcon(IconProvider::icon(u"close"_qs, close->palette().color(QPalette::ButtonText)));
    close->setAccessibleName(u"Close"_qs);
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus); // the keyboard may be the remote controller's
    close->setStyleSheet(u"QToolButton { border: none; font-size: 14px; padding: 2px 6px; }"_qs);
    // Only the window is closed here. The teardown is left to DesktopServerPage, which listens to
    // the window's close events, so it is the same whichever way the window closes.
    connect(close, &QToolButton::clicked, this, [this] {
        if (auto* window = _context ? MainWindowManager::of(_context->engine()) : nullptr) window->close();
    });
    row->addWidget(close);
    return bar;
}

// Puts the side page to the left of the tabs' page view. It needs `_ffi`, which holds because the
// option that leads here is set after the constructor's null test. Until it has run, `_side` and
// `_card` are null, and updateSidePage and layoutRow do nothing.
QWidget* ConnectionManager::wrapPageView(QWidget* pageView) {
    _row = new QWidget;
    _row->setObjectName(u"cmRow"_qs);
    // The window's width is fixed and decides the card's and the side page's (layoutRow); the
    // card's fixed width must not widen the window in turn.
    _row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _side = new QWidget(_row);
    _side->setObjectName(u"cmSidePage"_qs);
    auto* sideLayout = new QHBoxLayout(_side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->setSpacing(0);
    _sideStack = new QStackedWidget(_side);
    sideLayout->addWidget(_sideStack);
    _chat = new ChatPage(&_ffi->chatModel(), ChatPageType::desktopCM, &_ffi->serverModel());
    _fileLog = new FileTransferLogPage(_context, &_ffi->cmFileModel());
    _sideStack->addWidget(_chat);
    _sideStack->addWidget(_fileLog);
    auto* divider = new QFrame(_side);
    divider->setObjectName(u"cmSideDivider"_qs);
    divider->setFixedWidth(1);
    // A neutral grey that reads on either theme's background.
    divider->setStyleSheet(u"background: rgba(128, 128, 128, 90);"_qs);
    sideLayout->addWidget(divider);
    _card = pageView;
    // The page view is wrapped twice, with separate switches: the inner block stops keys and is
    // set by layoutRow from the option, the outer one follows `_cardBlocked`.
    _cardKeys = new KeyEventBlock(_card);
    _cardBlock = remoteBlock(_cardKeys, false, _cardBlocked);
    _cardBlock->setObjectName(u"cmCardBlock"_qs);
    _sideBlock = remoteBlock(_side, true, _sidePageBlocked);
    _sideBlock->setObjectName(u"cmSidePageBlock"_qs);
    // The side page stretches over whatever the card's fixed width leaves.
    row->addWidget(_sideBlock, 1);
    row->addWidget(_cardBlock);
    // Hidden until layoutRow finds both the room and the wish to show it.
    _sideBlock->setVisible(false);
    return _row;
}

// Ties a block and its flag together in both directions. `blocked` is kept by address in the
// callbacks, so it has to be a member that lives as long as the block, not a local. The check is
// skipped while the option allows remote changes.
RemoteBlock* ConnectionManager::remoteBlock(QWidget* child, bool mask, Observable<bool>& blocked) {
    QPointer<WindowContext> context = _context;
    auto* block = buildRemoteBlock(child, mask, [context, flag = &blocked](RemoteBlock&) {
        if (context && !allowRemoteCMModification(context))
            detach(shouldBeBlocked(context, flag), u"shouldBeBlocked: "_qs);
    });
    connect(block, &RemoteBlock::blockedChanged, this, [flag = &blocked](bool value) { flag->set(value); });
    connect(&blocked, &ObservableBase::changed, block, [block, flag = &blocked] {
        block->setBlocked(flag->value());
    });
    return block;
}

// Asks again for both parts when the application becomes active. Nothing needs asking while remote
// changes are allowed, as layoutRow clears the flags in that case.
void ConnectionManager::reevaluateBlocks() {
    if (!_context || allowRemoteCMModification(_context)) return;
    for (auto* flag : {&_cardBlocked, &_sidePageBlocked})
        detach(shouldBeBlocked(_context, flag), u"shouldBeBlocked: "_qs);
}

// Hides QWidget::update: a call on a ConnectionManager chooses the view and does not ask for a
// repaint. The cast gives both branches of the conditional the same pointer type.
void ConnectionManager::update() {
    if (!_ffi) return;
    const bool empty = _ffi->serverModel().clients().isEmpty();
    _stack->setCurrentWidget(empty || !_tabs ? _waiting : static_cast<QWidget*>(_tabs));
    updateSidePage();
}

void ConnectionManager::updateSidePage() {
    if (!_ffi || !_side) return;
    auto& server = _ffi->serverModel();
    // The index of the selected tab is used as an index into the client list, so this relies on
    // tabs and clients being in the same order. The range test covers having no selection and a
    // list that is shorter for a moment: index 2 with two clients is not valid, and the side stack
    // is hidden.
    const int selected = server.tabController().state().selected;
    const auto& clients = server.clients();
    const bool valid = selected >= 0 && selected < clients.size();
    if (valid && clients[selected]->type() == ClientType::file)
        _sideStack->setCurrentWidget(_fileLog);
    else
        _sideStack->setCurrentWidget(_chat);
    _sideStack->setVisible(valid);
    layoutRow();
}

void ConnectionManager::layoutRow() {
    if (!_card || !_side) return;
    // This is the manager's own width, not the page's. In a page 700 wide its 1-pixel margins
    // leave 698, which counts as a border of 2 and gives 298 for the card and 400 for the side
    // page.
    const auto widths = cmPageWidths(width());
    _cardBlock->setFixedWidth(widths.card);
    // Read at each layout, as the option may change while the window is open.
    const bool blockRemote = !allowRemoteCMModification(_context);
    _cardKeys->setActive(blockRemote);
    // Once remote changes are allowed the blocks no longer ask for their state, so a flag still
    // set from before has to be cleared here or the block would stay.
    if (!blockRemote) {
        _cardBlocked.set(false);
        _sidePageBlocked.set(false);
    }
    // Needs both room and the chat model's wish: at a width of 300 or less the side gets 0 pixels
    // and stays hidden whatever the model says.
    _sideBlock->setVisible(widths.side > 0 && _ffi && _ffi->chatModel().isShowCMSidePage());
}

void ConnectionManager::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutRow();
}

// The filter only looks on: the event still reaches the tabs.
bool ConnectionManager::eventFilter(QObject* watched, QEvent* event) {
    // Pointer activity over the tabs keeps the window from minimising after a client's arrival.
    if (watched == _tabs && _ffi &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::HoverMove)) {
        auto& server = _ffi->serverModel();
        // Tested first, so that a stream of hover events cancels and logs once for a running
        // timer, not at each movement.
        if (server.hasCmHiddenTimer()) {
            server.cancelCmHiddenTimer();
            qvLog(u"CM hidden timer has been canceled"_qs);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Runs when the controller selects a tab. A key that is no number, or one whose client has already
// left the list, changes nothing.
void ConnectionManager::onSelected(const QString& key) {
    if (!_ffi) return;
    bool ok = false;
    const int id = key.toInt(&ok);
    if (!ok) return;
    const auto client = clientOf(_ffi->serverModel(), id);
    if (!client) return;
    const MessageKey messageKey{client->peerId, client->id};
    _ffi->chatModel().changeCurrentKey(messageKey);
    if (client->unreadCount.value() > 0) {
        // Put off to the next turn of the event loop, so the count and the chat page do not change
        // within the selection callback. The captured shared pointer keeps the client alive until
        // then, and the timer drops the call if the manager is destroyed first.
        QTimer::singleShot(0, this, [this, client, messageKey] {
            client->unreadCount.set(0);
            if (_ffi) detach(_ffi->chatModel().showChatPage(messageKey), u"showChatPage: "_qs);
        });
    }
    if (_context) {
        if (auto* window = MainWindowManager::of(_context->engine()))
            window->setTitle(getWindowNameWithId(_context, client->peerId));
    }
    _ffi->cmFileModel().updateCurrentClientId(client->id);
    updateSidePage();
}

// Gives true once the window has been asked to close, and false when the user declines or the
// manager is gone after the dialog. With at most one tab it closes without asking; with two or
// more it asks unless the option is "N".
QCoro::Task<std::optional<bool>> ConnectionManager::handleWindowCloseButton() {
    QPointer<ConnectionManager> self = this;
    const auto close = [self] {
        if (self && self->_context)
            if (auto* window = MainWindowManager::of(self->_context->engine())) window->close();
    };
    if (!_ffi || _ffi->serverModel().tabController().length() <= 1) {
        close();
        co_return true;
    }
    if (_context && _context->core().mainGetLocalOption(u"enable-confirm-closing-tabs"_qs) != u"N") {
        const bool confirmed = co_await closeConfirmDialog(_context);
        // The dialog may stay open for long, so `self` is tested before anything else of the
        // manager is used.
        if (!self || !confirmed) co_return false;
    }
    close();
    co_return true;
}

// --- DesktopServerPage -------------------------------------------------------------------------------

DesktopServerPage::DesktopServerPage(WindowContext* context, QWidget* parent) : QWidget(parent), _context(context) {
    setObjectName(u"DesktopServerPage"_qs);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    // The selector names this object, so the border is not passed on to child widgets. The
    // layout's 1-pixel margin leaves the room in which it is drawn.
    setStyleSheet(u"#DesktopServerPage { border: 1px solid palette(mid); }"_qs);
    auto* ffi = context ? context->registry().findOrNull<FFI>() : nullptr;
    _manager = new ConnectionManager(context, ffi, this);
    layout->addWidget(_manager);
    if (auto* window = context ? MainWindowManager::of(context->engine()) : nullptr) {
        // Both events start the same teardown, whichever comes first; the `_closed` flag makes the
        // second call return at once.
        connect(window, &TopLevelWindow::windowEvent, this, [this](WindowEvent event) {
            if (event == WindowEvent::closed || event == WindowEvent::closeRequested)
                detach(onWindowClosed(), u"onWindowClosed: "_qs);
        });
    }
    if (ffi) {
        // The connection manager's events reach the window-wide session object's dispatcher.
        const auto route = [](std::shared_ptr<FfiModel> model, QUuid sessionId) -> QCoro::Task<> {
            // The model comes in as a parameter, which the coroutine's frame keeps alive over the
            // await. A captured pointer would be gone with the lambda when the constructor ends.
            co_await model->updateEventListener(sessionId, QString());
        };
        detach(route(ffi->ffiModel().shared_from_this(), ffi->sessionId()), u"updateEventListener: "_qs);
        // The session object may outlive this page (its callbacks are then left alone).
        ffi->serverModel().tabController().onRemoved = [self = QPointer(this)](int, const QString&) {
            // The session is looked up afresh, not captured, as it may be gone by then. After the
            // last tab the window closes on the next turn of the event loop, when the controller
            // has finished its removal.
            auto* found = self && self->_context ? self->_context->registry().findOrNull<FFI>() : nullptr;
            if (found && found->serverModel().tabController().length() == 0)
                QTimer::singleShot(0, self, [self] {
                    if (auto* window = self->_context ? MainWindowManager::of(self->_context->engine()) : nullptr)
                        window->close();
                });
        };
    }
}

QCoro::Task<> DesktopServerPage::onWindowClosed() {
    if (_closed || !_context) co_return;
    // Set before the first await, so a second close event during the teardown finds it already
    // true.
    _closed = true;
    QPointer<DesktopServerPage> self = this;
    QPointer<FFI> ffi = _context->registry().findOrNull<FFI>();
    if (!ffi) co_return;
    // Both start here (tasks run at once) and are awaited together.
    auto closing = ffi->serverModel().closeAll(true);
    auto closingSession = ffi->close();
    // Each task has its own try block: a failure in one is logged and keeps neither the other from
    // being awaited nor the window from closing.
    for (auto* task : {&closing, &closingSession}) {
        try {
            co_await std::move(*task);
        } catch (...) {
            qvLog(u"Closing the connection manager: "_qs + currentExceptionLogText());
        }
    }
    if (!self || !self->_context) co_return;
    if (auto* window = MainWindowManager::of(self->_context->engine())) {
        // The prevention is lifted before close is called, so that this close is not held back
        // like the first request. Any close event it brings ends at the `_closed` test above.
        window->setPreventClose(false);
        if (window->isVisible()) window->close();
    }
}
