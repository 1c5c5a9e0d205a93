#include "desktop/pages/connection_page.h"

#include "common/formatter/id_formatter.h"
#include "common/formatter/peer_id_check.h"
#include "common/my_theme.h"
#include "common/widgets/connection_page_title.h"
#include "common/widgets/hair_line.h"
#include "common/widgets/peer_autocomplete.h"
#include "common/widgets/svg_icon.h"
#include "common/widgets/tag_painter.h"
#include "common/widgets/text_update.h"
#include "common/widgets/translated_text.h"
#include "desktop/pages/online_status_widget.h"
#include "desktop/pages/peer_tab_page.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "detach.h"
#include "engine.h"
#include "main_window_manager.h"
#include "models/all_peers_loader.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"
#include "window_ui.h"

#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

struct ConnectionPageStyle {
    static constexpr int kIndent = 12;
    static constexpr int kTopGap = 22;
    static constexpr int kDividerGap = 12;
    static constexpr int kPanelWidth = 360;
    static constexpr int kPanelMaxWidth = 600;
    static constexpr int kPanelPadding = 20;
    static constexpr int kPanelRadius = 13;
    static constexpr int kTitleGap = 15;
    static constexpr int kButtonGap = 8;
    static constexpr int kFieldFontPx = 22;
    static constexpr int kControlHeight = 32;
    static constexpr int kChevronSize = 18;
    // The connection-kinds menu: rows a pointer and a finger hit, a gap below the buttons.
    static constexpr int kMenuRowHeight = 32;
    static constexpr int kMenuRowPadding = 16;
    static constexpr int kMenuGap = 4;
};

// The ID panel's rounded box, bordered in the theme's window background over the card colour.
class IdPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& theme = MyTheme::theme(MyTheme::brightnessOf(this));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ConnectionPageStyle::kPanelRadius,
                            ConnectionPageStyle::kPanelRadius);
        painter.fillPath(path, theme.card);
        painter.setPen(QPen(theme.color.windowBorder, 1));
        painter.drawPath(path);
    }
};

// The square menu button with the chevron; it reports where a press went down.
class MoreButton : public QPushButton {
public:
    MoreButton(SvgIcon* chevron, std::function<void(QPointF)> onTapDown, QWidget* parent)
        : QPushButton(parent), _onTapDown(std::move(onTapDown)) {
        setObjectName(u"moreConnectionKinds"_qs);
        setProperty("kind", u"filled"_qs);
        setFixedSize(ConnectionPageStyle::kControlHeight, ConnectionPageStyle::kControlHeight);
        auto layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(chevron, 0, Qt::AlignCenter);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && _onTapDown) _onTapDown(event->globalPosition());
        QPushButton::mousePressEvent(event);
    }

private:
    std::function<void(QPointF)> _onTapDown;
};

// Groups the ID as typed and refuses at once a paste or keystroke that no ID or address can hold,
// telling `onRejected` why (the field itself says nothing about a refused paste).
class PeerIdValidator : public IDTextInputFormatter {
public:
    PeerIdValidator(QObject* parent, std::function<void(PeerTextProblem)> onRejected)
        : IDTextInputFormatter(parent), _onRejected(std::move(onRejected)) {}

    State validate(QString& input, int& pos) const override {
        if (const auto problem = peerTextInputProblem(input); problem != PeerTextProblem::none) {
            _onRejected(problem);
            return Invalid;
        }
        return IDTextInputFormatter::validate(input, pos);
    }

private:
    std::function<void(PeerTextProblem)> _onRejected;
};

// A ring in the text colour while the button has the keyboard; transparent otherwise, so the
// button keeps its size.
void styleFocusMark(QPushButton* button, WindowUi* ui, const QString& padding) {
    const auto apply = [button, padding](Brightness brightness) {
        button->setStyleSheet(u"QPushButton { padding: %1; border: 2px solid transparent; }"
                              " QPushButton:focus { border-color: %2; }"_qs.arg(
                                  padding, cssColor(MyTheme::theme(brightness).text)));
    };
    apply(ui->brightness());
    QObject::connect(ui, &WindowUi::brightnessChanged, button, apply);
}

QWidget* menuLabel(const QString& text, const MenuTextStyle& style) {
    auto label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    style.applyTo(label);
    return label;
}

} // namespace

ConnectionPage::ConnectionPage(WindowContext* context, QWidget* parent) : QWidget(parent), _context(context) {
    setObjectName(u"ConnectionPage"_qs);
    auto& registry = context->registry();
    // Registered under their types: `connect` writes the ID of every session it starts into both.
    _fieldController = &registry.put(std::make_unique<TextEditingController>());
    _idController = &registry.put(std::make_unique<IDTextEditingController>());

    auto page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto column = new QVBoxLayout;
    column->setContentsMargins(ConnectionPageStyle::kIndent, ConnectionPageStyle::kTopGap, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildRemoteIdPanel(), 0, Qt::AlignLeft);
    column->addSpacing(ConnectionPageStyle::kDividerGap);
    auto dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(0, 0, ConnectionPageStyle::kIndent, 0);
    dividerRow->addWidget(HairLine::border(Qt::Horizontal));
    column->addLayout(dividerRow);
    _peerTabsSlot = new QWidget;
    _peerTabsSlot->setObjectName(u"peerTabsSlot"_qs);
    auto slotLayout = new QVBoxLayout(_peerTabsSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_peerTabsSlot, 1);
    page->addLayout(column, 1);
    if (!context->platformFFI().bind().isOutgoingOnly()) {
        page->addWidget(HairLine::border(Qt::Horizontal));
        _status = new OnlineStatusWidget(context);
        page->addWidget(_status);
    }

    _peersLoader = new AllPeersLoader(context, this);
    _peersLoader->init();
    connect(_peersLoader, &AllPeersLoader::changed, this, [this] {
        if (!_autocomplete) return; // none shown yet
        // A list that waited for the first load shows what it brought.
        if (_autocomplete->isVisible() && _autocomplete->isLoading())
            updateAutocomplete();
        else
            _autocomplete->refresh();
    });
    connect(_idController, &TextEditingController::textChanged, this, &ConnectionPage::showIdInField);
    connect(_fieldController, &TextEditingController::textChanged, this, [this](const QString& text) {
        if (_syncing || text == _field->text()) return;
        const QScopedValueRollback guard(_syncing, true);
        updateTextAndPreserveSelection(_field, text);
    });
    connect(&_moreMenuOpen, &ObservableBase::changed, this,
            [this] { _chevron->setFlipped(_moreMenuOpen.value()); });
    if (auto window = MainWindowManager::of(context->engine()))
        connect(window, &TopLevelWindow::windowEvent, this, &ConnectionPage::onWindowEvent);
    if (_idController->text().isEmpty())
        QTimer::singleShot(0, this, [this] { detach(fillLastRemoteId(), u"last remote id: "_qs); });
    // The keyboard starts in the ID field, once the page sits in its window. A window activated
    // before that gave the first stop of its chain (a title bar button) the focus: that is no choice
    // to keep, while another text field is.
    QTimer::singleShot(0, _field, [field = _field] {
        const QWidget* current = field->window()->focusWidget();
        if (!current || !current->testAttribute(Qt::WA_InputMethodEnabled)) field->setFocus(Qt::OtherFocusReason);
    });
    _connect->setFocusPolicy(Qt::TabFocus);
    _more->setFocusPolicy(Qt::TabFocus);
}

ConnectionPage::~ConnectionPage() {
    _peersLoader->clear();
    if (!_context) return;
    auto& registry = _context->registry();
    if (_idController && registry.findOrNull<IDTextEditingController>() == _idController)
        registry.remove<IDTextEditingController>();
    if (_fieldController && registry.findOrNull<TextEditingController>() == _fieldController)
        registry.remove<TextEditingController>();
}

QWidget* ConnectionPage::buildRemoteIdPanel() {
    auto* ui = _context->ui();
    // Made in the page: its fields and buttons have style sheets of their own, and such a widget is
    // styled again each time it or a parent of it is moved into another.
    auto panel = new IdPanel(this);
    panel->setObjectName(u"remoteIdPanel"_qs);
    panel->setMinimumWidth(ConnectionPageStyle::kPanelWidth);
    panel->setMaximumWidth(ConnectionPageStyle::kPanelMaxWidth);
    panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto column = new QVBoxLayout(panel);
    const int padding = ConnectionPageStyle::kPanelPadding;
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(0);
    column->addWidget(getConnectionPageTitle(ui));
    column->addSpacing(ConnectionPageStyle::kTitleGap);

    _field = new QLineEdit(panel);
    _field->setObjectName(u"remoteIdField"_qs);
    QFont font(u"WorkSans"_qs);
    font.setPixelSize(ConnectionPageStyle::kFieldFontPx);
    _field->setFont(font);
    _field->setFixedHeight(int(ConnectionPageStyle::kFieldFontPx * 1.4) + 12);
    _field->setValidator(new PeerIdValidator(_field, [this](PeerTextProblem problem) { showIdError(problem); }));
    // An underlined field on the panel, the underline in the accent colour while it has the focus.
    const auto styleField = [field = _field](Brightness brightness) {
        const auto& theme = MyTheme::theme(brightness);
        field->setStyleSheet(u"QLineEdit { background: transparent; border: none; border-radius: 0px;"
                             " border-bottom: 1px solid %1; padding: 0px 2px; }"
                             " QLineEdit:focus { border-bottom: 2px solid %2; }"_qs
                                 .arg(cssColor(theme.color.controlBorder), cssColor(theme.primary)));
    };
    styleField(ui->brightness());
    connect(ui, &WindowUi::brightnessChanged, _field, styleField);
    // The hint shows only while the field does not have the focus, in the window's language.
    bindTranslated(_field, ui, u"Enter Remote ID"_qs, [field = _field](const QString& text) {
        field->setPlaceholderText(field->hasFocus() ? QString() : text);
    });
    // For a screen reader the hint stays the field's name, focused or not.
    bindTranslated(_field, ui, u"Enter Remote ID"_qs, [field = _field](const QString& text) {
        field->setAccessibleName(text);
    });
    bindTranslated(_field, ui, u"id_input_tip"_qs, [field = _field](const QString& text) {
        field->setAccessibleDescription(text);
    });
    // No completion, no spelling help: the ID is taken exactly as typed.
    _field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    _field->installEventFilter(this);
    connect(_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (_syncing) return;
        const QScopedValueRollback guard(_syncing, true);
        _fieldController->setText(text);
        _idController->setText(formatID(text));
        showIdError(PeerTextProblem::none);
        updateAutocomplete();
    });
    connect(_field, &QLineEdit::returnPressed, this, [this] { onConnect(); });
    column->addWidget(_field);
    _idError = new QLabel(panel);
    _idError->setObjectName(u"remoteIdError"_qs);
    _idError->setTextFormat(Qt::PlainText);
    _idError->setWordWrap(true);
    _idError->hide();
    const auto styleError = [label = _idError](Brightness brightness) {
        label->setStyleSheet(u"color: %1; padding-top: 4px;"_qs.arg(cssColor(MyTheme::theme(brightness).error)));
    };
    styleError(ui->brightness());
    connect(ui, &WindowUi::brightnessChanged, _idError, styleError);
    column->addWidget(_idError);
    column->addSpacing(ConnectionPageStyle::kTitleGap);

    auto buttons = new QHBoxLayout;
    buttons->setSpacing(ConnectionPageStyle::kButtonGap);
    buttons->addStretch();
    _connect = new QPushButton(panel);
    bindTrText(_connect, ui, u"Connect"_qs);
    _connect->setObjectName(u"connectButton"_qs);
    _connect->setProperty("kind", u"filled"_qs);
    _connect->setFixedHeight(ConnectionPageStyle::kControlHeight);
    styleFocusMark(_connect, ui, u"0px 18px"_qs);
    connect(_connect, &QPushButton::clicked, this, [this] { onConnect(); });
    buttons->addWidget(_connect);
    _chevron = new SvgIcon(u":/assets/icons/expand_more.svg"_qs, ConnectionPageStyle::kChevronSize,
                           MyTheme::theme(ui->brightness()).filledForeground);
    connect(ui, &WindowUi::brightnessChanged, _chevron,
            [chevron = _chevron](Brightness brightness) { chevron->setColor(MyTheme::theme(brightness).filledForeground); });
    auto more = new MoreButton(_chevron, {}, panel);
    // Below the buttons, not over them at the pointer (a press by the keyboard has no pointer).
    connect(more, &QPushButton::clicked, this, [this] {
        _moreTapPosition = _connect->mapToGlobal(QPointF(0, _connect->height() + ConnectionPageStyle::kMenuGap));
        detach(openMoreMenu(_moreTapPosition), u"connection kinds menu: "_qs);
    });
    styleFocusMark(more, ui, u"0px"_qs);
    bindTranslated(more, ui, u"More"_qs, [more](const QString& text) { more->setAccessibleName(text); });
    _more = more;
    buttons->addWidget(_more);
    column->addLayout(buttons);
    return panel;
}

QWidget* ConnectionPage::peerTabs() {
    buildPeerTabs();
    return _peerTabs;
}

namespace {

// Moves the Tab stops inside `subtree`, in their order, right after `after`. (setTabOrder takes
// only widgets that have a focus policy, which a container often has not.)
void moveTabStopsAfter(QWidget* after, QWidget* subtree) {
    QList<QWidget*> stops;
    for (QWidget* at = subtree->nextInFocusChain(); at != subtree && subtree->isAncestorOf(at); at = at->nextInFocusChain())
        if (at->focusPolicy() != Qt::NoFocus) stops << at;
    for (QWidget* stop : stops) {
        QWidget::setTabOrder(after, stop);
        after = stop;
    }
}

} // namespace

bool ConnectionPage::event(QEvent* event) {
    // The turn after the first paint: by then the window shows the page's frame.
    if (event->type() == QEvent::Paint && !_peerTabs && !std::exchange(_peerTabsQueued, true))
        QTimer::singleShot(0, this, &ConnectionPage::buildPeerTabs);
    return QWidget::event(event);
}

void ConnectionPage::buildPeerTabs() {
    if (_peerTabs) return;
    if (_context && _context->registry().findOrNull<FFI>())
        _peerTabs = new PeerTabPage(_context);
    else
        _peerTabs = new QWidget;
    _peerTabs->setObjectName(u"peerTabs"_qs);
    _peerTabsSlot->layout()->addWidget(_peerTabs);
    // A late child joins the end of the window's Tab chain; it belongs after the ID panel.
    moveTabStopsAfter(moreButton(), _peerTabs);
    _peerTabs->show(); // now, not in the layout's next turn
}

void ConnectionPage::onConnect(ConnectOptions kind) {
    if (!_context || !_idController) return;
    // Nothing that cannot name a peer reaches the core, a window title or the log.
    const QString typed = _idController->text();
    if (typed.isEmpty()) return;
    const auto problem = peerTextProblem(typed);
    showIdError(problem);
    if (problem != PeerTextProblem::none) return;
    const QString id = trimID(typed);
    ConnectOptions options;
    options.isFileTransfer = kind.isFileTransfer;
    options.isViewCamera = kind.isViewCamera;
    options.isTerminal = kind.isTerminal;
    options.isTcpTunneling = kind.isTcpTunneling;
    detach(::connect(_context, this, id, options), u"connect: "_qs);
}

void ConnectionPage::showIdError(PeerTextProblem problem) {
    if (!_idError) return;
    const QString message = peerTextProblemMessage(problem);
    _idError->setText(message.isEmpty() ? QString() : _context->ui()->tr(message));
    _idError->setVisible(!message.isEmpty());
}

QList<std::shared_ptr<MenuEntryBase>> ConnectionPage::moreMenuEntries() {
    auto* ui = _context->ui();
    const MenuEntryBase::Options closing{true, {}, {}};
    const QMargins padding(ConnectionPageStyle::kMenuRowPadding, 0, ConnectionPageStyle::kMenuRowPadding, 0);
    QPointer<ConnectionPage> self = this;
    const auto entry = [&](const QString& text, ConnectOptions kind) {
        return std::make_shared<MenuEntryButton>(
            [text](const MenuTextStyle& style) { return menuLabel(text, style); },
            [self, kind] {
                if (self) self->onConnect(kind);
            },
            closing, padding);
    };
    return {
        entry(ui->tr(u"Transfer file"_qs), ConnectOptions{.isFileTransfer = true}),
        entry(ui->tr(u"View camera"_qs), ConnectOptions{.isViewCamera = true}),
        entry(ui->tr(u"Terminal"_qs) + u" (beta)"_qs, ConnectOptions{.isTerminal = true}),
        entry(ui->tr(u"TCP tunneling"_qs), ConnectOptions{.isTcpTunneling = true}),
    };
}

QCoro::Task<> ConnectionPage::openMoreMenu(QPointF position) {
    QPointer<ConnectionPage> self = this;
    _moreMenuOpen.set(true);
    MenuConfig config;
    config.rowHeight = ConnectionPageStyle::kMenuRowHeight;
    config.dividerHeight = 3;
    config.accentColor = QColor(0xFF0071FFu);
    auto rows = buildMenuRows(moreMenuEntries(), this, config);
    co_await showMenu(this, std::move(rows), QRectF(position, QSizeF()), 8.0);
    if (!self) co_return;
    _moreMenuOpen.set(false);
}

void ConnectionPage::showIdInField() {
    if (_syncing || !_idController) return;
    const QScopedValueRollback guard(_syncing, true);
    const QString text = _idController->text();
    if (_field->text() != text) updateTextAndPreserveSelection(_field, text);
    _fieldController->setText(text);
}

QCoro::Task<> ConnectionPage::fillLastRemoteId() {
    if (!_context) co_return;
    QPointer<ConnectionPage> self = this;
    const QString lastId = co_await _context->platformFFI().bind().mainGetLastRemoteId();
    if (!self || !_idController) co_return;
    // What the user typed (or a connection wrote) while the answer was on its way is kept.
    if (!_idController->text().isEmpty()) co_return;
    if (lastId != trimID(_idController->text())) _idController->setText(formatID(lastId));
}

PeerAutocomplete* ConnectionPage::autocomplete() {
    // Made when first needed: until the field has text to complete it is hidden, so the window's
    // start does without it.
    if (!_autocomplete) {
        _autocomplete = new PeerAutocomplete(this);
        _autocomplete->hide();
        if (auto* ffi = _context ? _context->registry().findOrNull<FFI>() : nullptr)
            _autocomplete->setTagColor(currentAbTagColors(ffi->abModel()));
        if (_context) _autocomplete->setTagsLabel(_context->ui()->tr(u"Tags"_qs));
        connect(_autocomplete, &PeerAutocomplete::chosen, this, &ConnectionPage::choosePeer);
    }
    return _autocomplete;
}

void ConnectionPage::updateAutocomplete() {
    const PeerList options = _field->hasFocus() ? _peersLoader->options(_field->text()) : PeerList{};
    if (options.isEmpty()) {
        if (_autocomplete) _autocomplete->hide();
        return;
    }
    autocomplete()->setOptions(options);
    const QPoint corner = _field->mapTo(this, QPoint(0, _field->height()));
    _autocomplete->setFixedWidth(std::min(PeerAutocomplete::kMaxWidth, std::max(_field->width(), 200)));
    _autocomplete->move(corner);
    _autocomplete->show();
    _autocomplete->raise();
}

void ConnectionPage::choosePeer(const std::shared_ptr<Peer>& peer) {
    if (!peer || peer->id.isEmpty()) return;
    if (_autocomplete) _autocomplete->hide();
    _idController->setText(formatID(peer->id));
    _field->clearFocus();
}

bool ConnectionPage::handleAutocompleteKey(QKeyEvent* event) {
    if (!_autocomplete || !_autocomplete->isVisible()) return false;
    switch (event->key()) {
    case Qt::Key_Down:
        _autocomplete->moveHighlight(1);
        return true;
    case Qt::Key_Up:
        _autocomplete->moveHighlight(-1);
        return true;
    case Qt::Key_Escape:
        _autocomplete->hide();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto peer = _autocomplete->highlightedPeer()) {
            _autocomplete->hide();
            _idController->setText(formatID(peer->id));
            onConnect();
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool ConnectionPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _field) {
        if (event->type() == QEvent::KeyPress && handleAutocompleteKey(static_cast<QKeyEvent*>(event))) return true;
        if (event->type() == QEvent::FocusIn) onFocusChanged(true);
        if (event->type() == QEvent::FocusOut) onFocusChanged(false);
    }
    return QWidget::eventFilter(watched, event);
}

void ConnectionPage::onFocusChanged(bool focused) {
    _fieldFocused.set(focused);
    // The hint shows only while the field does not have the focus.
    _field->setPlaceholderText(focused ? QString() : _context->ui()->tr(u"Enter Remote ID"_qs));
    if (!focused && _autocomplete) _autocomplete->hide();
    // Only the first focus finds the loader idle.
    if (focused) _peersLoader->getAllPeers();
    if (focused) {
        // After the click that gave the focus has placed the caret.
        QTimer::singleShot(0, _field, [field = _field] {
            if (field->hasFocus()) field->selectAll();
        });
    }
}

void ConnectionPage::onWindowEvent(WindowEvent event) {
    if (!_context) return;
    auto& state = _context->stateGlobal();
    switch (event) {
    case WindowEvent::minimized:
        _wasMinimized = true;
        break;
    case WindowEvent::maximized:
    case WindowEvent::restored:
        if (_wasMinimized) reloadCurrentWindow(_context);
        _wasMinimized = false;
        break;
    case WindowEvent::enteredFullscreen:
        state.resizeEdgeSize.set(0);
        break;
    case WindowEvent::leftFullscreen:
        state.resizeEdgeSize.set(state.maximized().value() ? 0 : StateGlobal::kResizeEdgeSize);
        break;
    case WindowEvent::closeRequested:
        detach(_context->platformFFI().bind().mainOnMainWindowClose(), u"main_on_main_window_close: "_qs);
        break;
    default:
        break;
    }
}
