/*
 * Draws one client's record as a header above two replaceable parts, a permission board and a
 * column of buttons, and turns clicks into calls on the core or the server model. The header is
 * built once and then refreshed by updateStatus, while rebuild discards the other two parts and
 * makes them again from the record. A click's action goes through guarded, so it may start later
 * or not at all, and it reads the record as it stands at that time. Calls to the core are handed
 * to detach, and the coroutines written here hold the panel or the window context weakly, since
 * either can go away while they wait.
 */
#include "desktop/pages/cm_client_panel.h"

#include "common/my_theme.h"
#include "common/widgets/audio_input.h"
#include "common/widgets/avatar.h"
#include "common/widgets/button_icon.h"
#include "common/widgets/icons/icon_provider.h"
#include "common/widgets/msg_box.h"
#include "desktop/pages/cm_click_guard.h"
#include "detach.h"
#include "engine.h"
#include "generated_bridge.h"
#include "main_window_manager.h"
#include "models/chat_model.h"
#include "models/client.h"
#include "models/desktop_tab_controller.h"
#include "models/model.h"
#include "models/server_model.h"
#include "qv_log.h"
#include "utils/text_formats.h"
#include "window_context.h"
#include "window_ui.h"

#include <QActionGroup>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUuid>

#include <algorithm>

namespace {
constexpr int kAvatarSize = 70;
constexpr int kBoardHeight = 160;
constexpr int kButtonHeight = 28;
constexpr int kButtonIconSize = 16;
const QString kBlue = u"#0071FF"_qs;
const QString kGreen = u"#388E3C"_qs;
const QString kRed = u"#E53935"_qs;
const QString kPurple = u"#7E57C2"_qs;
const QString kGrey = u"#616161"_qs;
const QColor kOffIcon(255, 255, 255, 110);

// One row of the board: the name selects the record's field and is what the core is told, while
// the label is translated only when the tile is built.
struct Permission {
    const char* name;
    const char* label;
    const char16_t* icon;
    bool forCamera;
};

// In board order; a camera client gets the rows marked for it.
constexpr Permission kPermissions[] = {
    {"keyboard", "Enable keyboard/mouse", u"keyboard", false},
    {"clipboard", "Enable clipboard", u"clipboard", false},
    {"audio", "Enable audio", u"volume_up", true},
    {"file", "Enable file copy and paste", u"file_copy", false},
    {"restart", "Enable remote restart", u"restart", false},
    {"recording", "Enable recording session", u"videocam", true},
    {"block_input", "Enable blocking user input", u"block", false},
    {"privacy_mode", "Enable privacy mode", u"privacy", false},
};

// Returns a reference, so the same lookup serves for reading and for flipping a flag. A name
// without a branch falls through to privacyMode, so a new row in kPermissions needs its own branch
// here, or its tile would show and switch the privacy mode.
bool& flagOf(Client& client, const QString& name) {
    if (name == u"keyboard") return client.keyboard;
    if (name == u"clipboard") return client.clipboard;
    if (name == u"audio") return client.audio;
    if (name == u"file") return client.file;
    if (name == u"restart") return client.restart;
    if (name == u"recording") return client.recording;
    if (name == u"block_input") return client.blockInput;
    return client.privacyMode;
}

// Plain text makes markup in a peer's name or id appear as typed instead of being rendered. The
// style passed in has to end with a semicolon, because another rule is appended to it.
QLabel* label(const QString& text, const QString& style, QWidget* parent) {
    auto* result = new QLabel(text, parent);
    result->setTextFormat(Qt::PlainText);
    result->setStyleSheet(style + u" background: transparent;"_qs);
    return result;
}
} // namespace

// The header has to exist before rebuild runs: rebuild calls updateStatus, which writes to the
// header's label and button, and it inserts the board at index 1, directly below the header.
CmClientPanel::CmClientPanel(WindowContext* context, ServerModel* server, std::shared_ptr<Client> client,
                             QWidget* parent)
    : QWidget(parent), _context(context), _server(server), _client(std::move(client)) {
    setObjectName(u"CmClientPanel"_qs);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(8, 4, 8, 8);
    _layout->setSpacing(8);
    _layout->addWidget(buildHeader());
    rebuild();
    if (_server) {
        // Another client's event leaves this page alone; with thousands of clients a redraw of every
        // page per event would stall the window.
        connect(_server, &ServerModel::clientChanged, this, [this](int id) {
            if (id == _client->id) rebuild();
        });
        // This change concerns every panel, so only a visible one redraws now. A hidden one sets a
        // flag and redraws once in showEvent, however many changes came in between.
        connect(_server, &ServerModel::controlsChanged, this, [this] {
            if (isVisible())
                rebuild();
            else
                _stale = true; // redrawn when shown
        });
    }
}

int CmClientPanel::connectedSeconds() const {
    return _client->connectedSeconds;
}

// Gives the text back untranslated when there is no window context or no UI, so a panel can be
// built without either.
QString CmClientPanel::tr(const QString& text) const {
    return _context && _context->ui() ? _context->ui()->tr(text) : text;
}

// Both branches refresh the status line, since rebuild calls updateStatus too. This is needed
// because the once-a-second tick passes over hidden panels, which leaves their shown time behind.
void CmClientPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_stale)
        rebuild();
    else
        updateStatus();
    if (_selectedOnce || !_server) return;
    // Set before the timer fires, so that hiding and showing the panel again within the same turn
    // does not queue a second selection. The timer is bound to the panel and is dropped with it.
    _selectedOnce = true;
    // The first showing selects like a tab click: window title, chat key and file log follow.
    QTimer::singleShot(0, this, [this] {
        if (_server && _server->tabController().onSelected)
            _server->tabController().onSelected(QString::number(_client->id));
    });
}

// Handlers capture a bare this, which holds only because of the weak pointer tested here: the
// guard may wait 120 ms or more, and the panel can be dropped in that time. When remote
// modification is allowed, the action runs inside the click itself, so it may rebuild the panel
// while the clicked button is still emitting. Without a context no action runs.
void CmClientPanel::guarded(std::function<void()> action) {
    if (!_context) return;
    QPointer<CmClientPanel> self = this;
    detach(checkClickTime(_context, _client->id,
                          [self, action = std::move(action)] {
                              if (self) action();
                          }),
           u"checkClickTime: "_qs);
}

// Runs once per panel, so the name, avatar, id and kind stay as they were at construction. Only
// the status line and the side button follow later changes of the record.
QWidget* CmClientPanel::buildHeader() {
    auto* box = new QFrame(this);
    box->setObjectName(u"cmHeader"_qs);
    box->setStyleSheet(u"QFrame#cmHeader { border-radius: 10px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                       " stop:0 #1E63D6, stop:1 #3E9BFF); }"_qs);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 6, 10);
    row->setSpacing(10);

    const QString name = _client->name;
    // The first character that draws something: a control character makes no initial.
    const auto printable = std::find_if(name.cbegin(), name.cend(), [](QChar c) { return c.isPrint(); });
    // A tab followed by "bob" gives "B"; an empty name, or one with nothing printable in it, gives
    // "?".
    auto* initial = new QLabel(printable == name.cend() ? u"?"_qs : QString(*printable).toUpper());
    initial->setTextFormat(Qt::PlainText);
    initial->setAlignment(Qt::AlignCenter);
    initial->setFixedSize(kAvatarSize, kAvatarSize);
    initial->setStyleSheet(u"color: white; font-weight: bold; font-size: 40px; border-radius: 15px; background: "_qs +
                           str2color(name).name() + u";"_qs);
    // Without an avatar the initial stands alone.
    QWidget* avatar = initial;
    if (!_client->avatar.isEmpty()) avatar = new Avatar(parseAvatar(_client->avatar), kAvatarSize, 15, initial, box);
    avatar->setFixedSize(kAvatarSize, kAvatarSize);
    row->addWidget(avatar, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* nameLabel = label(displayPeerText(name), u"color: white; font-weight: bold; font-size: 18px;"_qs, box);
    nameLabel->setObjectName(u"cmClientName"_qs);
    nameLabel->setMinimumWidth(0);
    // Ignored takes the name's length out of the width calculation, so a long name is cut at the
    // space left instead of widening the whole panel.
    nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The side-page button shares the name's line, so the lines below it (the status with its
    // connected time) have the panel's full width.
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(4);
    nameRow->addWidget(nameLabel, 1);
    column->addLayout(nameRow);
    column->addWidget(label(u"("_qs + displayPeerText(_client->peerId) + u")"_qs, u"color: white; font-size: 13px;"_qs, box));
    const QString kindStyle = u"color: rgba(255,255,255,215); font-size: 12px;"_qs;
    // A remote client falls into the default branch and gets no line for its kind.
    switch (_client->type()) {
    case ClientType::terminal:
        column->addWidget(label(tr(u"Terminal"_qs), kindStyle, box));
        break;
    case ClientType::file:
        column->addWidget(label(tr(u"Transfer file"_qs), kindStyle, box));
        break;
    case ClientType::camera:
        column->addWidget(label(tr(u"View camera"_qs), kindStyle, box));
        break;
    default:
        break;
    }
    if (!_client->portForward.isEmpty())
        column->addWidget(label(u"Port Forward: "_qs + displayPeerText(_client->portForward), kindStyle, box));
    column->addSpacing(6);
    _status = label(QString(), u"color: white; font-size: 12px;"_qs, box);
    _status->setObjectName(u"cmStatus"_qs);
    _status->setWordWrap(true); // a long state wraps rather than losing its end
    column->addWidget(_status);
    column->addStretch(1);
    row->addLayout(column, 1);

    _sideButton = new QToolButton(box);
    _sideButton->setObjectName(u"cmSidePageButton"_qs);
    _sideButton->setAutoRaise(true);
    _sideButton->setCursor(Qt::PointingHandCursor);
    _sideButton->setStyleSheet(u"QToolButton { color: white; font-size: 20px; border: none; border-radius: 6px;"
                               " padding: 0px 4px; } QToolButton:hover { background: rgba(255,255,255,40); }"_qs);
    // As tall as the name, so the button does not push the lines below it down.
    _sideButton->setFixedHeight(nameLabel->sizeHint().height());
    nameRow->addWidget(_sideButton, 0, Qt::AlignTop);
    // The type and the chat model are looked up inside the guarded action, after the wait. A file
    // client toggles the file page; the others toggle the chat page under a key made of peer id
    // and connection id, so two connections of one peer have different keys.
    connect(_sideButton, &QToolButton::clicked, this, [this] {
        guarded([this] {
            auto* ffi = _context ? _context->registry().findOrNull<FFI>() : nullptr;
            if (!ffi) return;
            if (_client->type() == ClientType::file)
                detach(ffi->chatModel().toggleCMFilePage(), u"toggleCMFilePage: "_qs);
            else
                detach(ffi->chatModel().toggleCMChatPage(MessageKey{_client->peerId, _client->id}),
                       u"toggleCMChatPage: "_qs);
        });
    });
    // Comes after both the label and the button are made: updateStatus tests only _status for null
    // and then uses _sideButton without a test.
    updateStatus();
    return box;
}

void CmClientPanel::updateStatus() {
    if (!_status) return;
    // A client that left before being accepted also takes this branch and reads as disconnected,
    // not as still asking. The time stands still after a disconnect, because the page clock counts
    // only clients that are authorized and connected.
    if (_client->authorized || _client->disconnected) {
        const QString state = tr(_client->disconnected ? u"Disconnected"_qs : u"Connected"_qs);
        _status->setText(state + u"  "_qs + formatDurationToTime(std::chrono::seconds(_client->connectedSeconds)));
    } else {
        _status->setText(tr(u"Request access to your device"_qs) + u"..."_qs);
    }
    const auto type = _client->type();
    // A terminal client has no side page, and neither has a client still waiting for approval. The
    // disconnected flag is not part of the test, so leaving does not by itself hide the button.
    const bool withSide = _client->authorized && (type == ClientType::remote || type == ClientType::file ||
                                                  type == ClientType::camera);
    _sideButton->setVisible(withSide);
    _sideButton->setIcon(IconProvider::icon(type == ClientType::file ? u"swap_vert"_qs : u"chat"_qs, Qt::white));
    _sideButton->setToolTip(tr(type == ClientType::file ? u"Transfer file"_qs : u"Chat"_qs));
    // The button shows only an icon, so the tooltip's text doubles as the name a screen reader
    // speaks.
    _sideButton->setAccessibleName(_sideButton->toolTip());
}

// Brings the whole panel in line with the record, whatever changed in it. The flag is cleared
// first, as this redraw covers any change noted while the panel was hidden.
void CmClientPanel::rebuild() {
    _stale = false;
    updateStatus();
    // Goes through the addresses of the members so that each can be set to null here. On the first
    // call both are null and nothing is removed. Taking the old part out of the panel at once,
    // ahead of its deferred deletion, leaves one board and one set of controls among the panel's
    // children.
    for (auto** part : {&_board, &_controls}) {
        if (*part) {
            // A button of the old part may be running its click: it goes once that is over.
            _layout->removeWidget(*part);
            (*part)->hide();
            (*part)->setParent(nullptr);
            (*part)->deleteLater();
            *part = nullptr;
        }
    }
    _board = buildBoard();
    // Index 1 is the place below the header. The controls are then appended with the only stretch,
    // so they take the height the header and board leave.
    _layout->insertWidget(1, _board);
    _controls = buildControls();
    _layout->addWidget(_controls, 1);
}

QWidget* CmClientPanel::buildBoard() {
    const auto type = _client->type();
    auto* board = new QWidget(this);
    board->setObjectName(u"cmPermissionBoard"_qs);
    // Returns an empty widget of no height instead of null, so rebuild can insert and later remove
    // a board without a special case for clients that have no permissions to show.
    if (_client->disconnected || !(type == ClientType::remote || type == ClientType::camera)) {
        board->setFixedHeight(0);
        return board;
    }
    board->setFixedHeight(kBoardHeight);
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    auto* title = new QLabel(tr(u"Permissions"_qs), board);
    title->setStyleSheet(u"font-weight: bold; font-size: 15px;"_qs);
    column->addWidget(title);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    // Only an exact "N" locks the board; an unset option or a missing context leaves the tiles
    // clickable, though guarded does nothing without a context.
    const bool changeable =
        !_context || _context->core().mainGetBuildinOption(u"enable-perm-change-in-accept-window"_qs) != u"N";
    // The core answers with a list as text, so "[]" means that there is no implementation and the
    // privacy tile is left out.
    const bool privacySupported =
        _context && _context->core().mainSupportedPrivacyModeImpls() != u"[]";
    // Counts the tiles placed, not the rows looked at, so that skipped permissions leave no holes
    // in the grid.
    int index = 0;
    for (const auto& permission : kPermissions) {
        const QString name = QString::fromLatin1(permission.name);
        if (type == ClientType::camera && !permission.forCamera) continue;
        if (name == u"privacy_mode" && !privacySupported) continue;
        const bool on = flagOf(*_client, name);
        auto* tile = new QToolButton(board);
        tile->setObjectName(u"perm_"_qs + name);
        // Off is told apart by more than the colour: its icon is dimmed.
        tile->setIcon(IconProvider::icon(QString::fromUtf16(permission.icon), on ? QColor(Qt::white) : kOffIcon));
        tile->setIconSize(QSize(24, 24));
        tile->setText(tr(QString::fromLatin1(permission.label))); // the name a screen reader reads; the tile shows the icon
        // Checked while on, so that a screen reader says on or off; a click asks the core, and the
        // rebuilt tile shows what it holds.
        tile->setCheckable(true);
        tile->setChecked(on);
        tile->setProperty("on", on);
        tile->setFixedSize(56, 44);
        tile->setToolTip(tr(QString::fromLatin1(permission.label)) + u": "_qs + (on ? u"ON"_qs : u"OFF"_qs));
        // A permission that is on but cannot be changed is drawn at 60 percent opacity, which sets
        // it apart from one that a click would switch off. An off tile has the same grey in both
        // cases.
        QColor fill(on ? kBlue : kGrey);
        if (on && !changeable) fill.setAlphaF(0.6);
        tile->setStyleSheet(u"QToolButton { color: white; font-size: 22px; border: none; border-radius: 8px; background: "_qs +
                            cssColor(fill) + u"; } QToolButton:hover { border: 2px solid rgba(255,255,255,90); }"_qs);
        tile->setCursor(changeable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (changeable)
            connect(tile, &QToolButton::clicked, this, [this, name] { guarded([this, name] { switchPermission(name); }); });
        // Four tiles to a row. With all eight shown, recording has index 5 and lands in row 1,
        // column 1; for a camera client audio is 0 and recording is 1, so both sit in row 0.
        grid->addWidget(tile, index / 4, index % 4);
        ++index;
    }
    column->addLayout(grid);
    column->addStretch(1);
    return board;
}

// Writes the new value into the record and redraws before the core has answered, so the tile
// reacts at once. The core is then asked in a coroutine, which takes the value back if the call
// throws.
void CmClientPanel::switchPermission(const QString& name) {
    if (!_context) return;
    const bool enabled = !flagOf(*_client, name);
    flagOf(*_client, name) = enabled;
    rebuild();
    // Everything the coroutine needs comes in as a parameter and nothing is captured: parameters
    // are copied into the coroutine's frame, while captures would live in this local lambda, which
    // is gone once the function returns. The client is held by shared pointer, so the record can
    // be put back even after the panel was deleted.
    const auto apply = [](QPointer<CmClientPanel> self, std::shared_ptr<Client> client, QString name,
                          bool enabled) -> QCoro::Task<> {
        try {
            co_await self->_context->core().cmSwitchPermission(client->id, name, enabled);
        } catch (const std::exception&) {
            qvLog(u"cm_switch_permission: "_qs + currentExceptionLogText());
            // The core keeps the old value: show that one again.
            if (flagOf(*client, name) == enabled) flagOf(*client, name) = !enabled;
            if (self) self->rebuild();
        }
    };
    detach(apply(this, _client, name, enabled), u"switchPermission: "_qs);
}

// The context and server tests come first because the calls after them use those pointers. The
// show flag belongs to the server model, not to a client, so once handleElevate clears it, no
// panel built on that model offers elevation until it is set again.
bool CmClientPanel::elevationOffered() const {
    return _context && _server && _context->core().cmCanElevate() && _server->showElevation() &&
           _client->type() == ClientType::remote;
}

// Takes untranslated texts and translates them here. An empty colour gives an outlined button, an
// empty icon none, and an empty action leaves the click unconnected for a caller that attaches its
// own handler. The button has no parent yet, so the caller must put it into a layout, which adopts
// it.
QPushButton* CmClientPanel::button(const QString& text, const QString& color, const QString& icon,
                                   std::function<void()> action, const QString& tooltip) {
    auto* result = new QPushButton(tr(text));
    if (!icon.isEmpty()) {
        setButtonIcon(result,
                      IconProvider::icon(icon, color.isEmpty() ? result->palette().color(QPalette::ButtonText) : QColor(Qt::white)),
                      QSize(kButtonIconSize, kButtonIconSize));
    }
    result->setObjectName(u"cmButton"_qs);
    // Keeps the untranslated text on the button, so it can be identified in any language.
    result->setProperty("label", text);
    result->setFixedHeight(kButtonHeight);
    result->setCursor(Qt::PointingHandCursor);
    if (!tooltip.isEmpty()) result->setToolTip(tr(tooltip));
    const bool outlined = color.isEmpty();
    result->setStyleSheet(
        outlined ? u"QPushButton { border: 1px solid #9E9E9E; border-radius: 10px; background: transparent; padding: 0 8px; }"
                   " QPushButton:hover { background: rgba(128,128,128,40); }"_qs
                 : u"QPushButton { color: white; border: none; border-radius: 10px; padding: 0 8px; background: "_qs +
                       color + u"; } QPushButton:hover { background: "_qs + QColor(color).lighter(115).name() + u"; }"_qs);
    // Wraps the handler in guarded at this one place, so callers pass the bare action and cannot
    // forget the guard.
    if (action) connect(result, &QPushButton::clicked, this, [this, action = std::move(action)] { guarded(action); });
    return result;
}

// Picks the buttons from the record in a fixed order: disconnected first, then waiting for
// approval, then accepted. The order matters because a client that left may still have its
// authorized flag set and must not be offered Disconnect.
QWidget* CmClientPanel::buildControls() {
    auto* panel = new QWidget(this);
    panel->setObjectName(u"cmControls"_qs);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The stretch comes before the rows and pushes them to the bottom of the panel.
    column->addStretch(1);
    const auto addRow = [column](std::initializer_list<QPushButton*> buttons) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // Equal stretch gives the buttons of a row equal shares of the width, and a lone button
        // the full width.
        for (auto* b : buttons) row->addWidget(b, 1);
        column->addLayout(row);
    };
    // A client who left, accepted or not, can only be closed.
    if (_client->disconnected) {
        addRow({button(u"Close"_qs, kBlue, QString(), [this] { handleClose(); })});
    } else if (!_client->authorized) {
        // When approval is by password alone there is nothing to accept by hand, so both accept
        // buttons are left out and Cancel stands alone.
        const bool passwordOnly = _server && _server->approveMode() == u"password";
        // elevationOffered has to be tested first: it is false without a context, and the next
        // condition uses the context unchecked.
        if (elevationOffered() &&
            _context->core().mainGetBuildinOption(u"hide-elevate-button-in-accept-window"_qs) != u"Y" && !passwordOnly)
            addRow({button(u"Accept and Elevate"_qs, kGreen, u"admin"_qs, [this] { handleAccept(true); },
                           u"accept_and_elevate_btn_tooltip"_qs)});
        auto* cancel = button(u"Cancel"_qs, QString(), QString(), [this] { handleDisconnect(); });
        if (passwordOnly)
            addRow({cancel});
        else
            addRow({button(u"Accept"_qs, kBlue, QString(), [this] { handleAccept(false); }), cancel});
    } else {
        // The rows for an accepted client are independent of each other, so a call in progress, a
        // switch of sides and an elevation offer can all show at once, with Disconnect below them.
        if (_client->inVoiceCall) {
            auto* audio = button(u"Audio input"_qs, kBlue, u"mic"_qs, {});
            // The menu's position is worked out at the click, before the guard's wait, because a
            // rebuild during that wait deletes this button. That is also why the button is made
            // without an action of its own.
            connect(audio, &QPushButton::clicked, this, [this, audio] {
                const QPoint at = audio->mapToGlobal(QPoint(0, audio->height()));
                guarded([this, at] { showAudioInputMenu(at); });
            });
            addRow({audio, button(u"Stop voice call"_qs, kRed, u"call_end"_qs, [this] { closeVoiceCall(); })});
        }
        if (_client->incomingVoiceCall)
            addRow({button(u"Accept"_qs, kBlue, u"call"_qs, [this] { handleVoiceCall(true); }),
                    button(u"Dismiss"_qs, kRed, u"call_end"_qs, [this] { handleVoiceCall(false); })});
        if (_client->fromSwitch)
            addRow({button(u"Switch Sides"_qs, kPurple, u"swap_horiz"_qs, [this] { handleSwitchBack(); })});
        if (elevationOffered()) addRow({button(u"Elevate"_qs, kBlue, u"admin"_qs, [this] { handleElevate(); })});
        addRow({button(u"Disconnect"_qs, kRed, QString(), [this] { handleDisconnect(); })});
    }
    return panel;
}

void CmClientPanel::minimizeWindow() {
    if (!_context) return;
    if (auto* window = MainWindowManager::of(_context->engine())) window->minimize();
}

// Answers the login before asking for elevation. Without a server it returns early and the window
// stays open, as nothing was accepted.
void CmClientPanel::handleAccept(bool elevate) {
    if (!_server) return;
    _server->sendLoginResponse(_client, true);
    if (elevate) handleElevate();
    minimizeWindow();
}

void CmClientPanel::handleElevate() {
    if (!_server || !_context) return;
    // Cleared before the request is sent, so the offer is withdrawn without waiting for the
    // outcome.
    _server->setShowElevation(false);
    detach(_context->core().cmElevatePortable(_client->id), u"cm_elevate_portable: "_qs);
    minimizeWindow();
}

// Serves Cancel for a waiting client as well as Disconnect for an accepted one; to the core both
// are the closing of a connection.
void CmClientPanel::handleDisconnect() {
    if (_context) detach(_context->core().cmCloseConnection(_client->id), u"cm_close_connection: "_qs);
}

void CmClientPanel::handleSwitchBack() {
    if (_context) detach(_context->core().cmSwitchBack(_client->id), u"cm_switch_back: "_qs);
}

// Leaves the record alone, unlike switchPermission: the two buttons stay until a rebuild finds
// incomingVoiceCall cleared.
void CmClientPanel::handleVoiceCall(bool accept) {
    if (_context)
        detach(_context->core().cmHandleIncomingVoiceCall(_client->id, accept), u"cm_handle_incoming_voice_call: "_qs);
}

void CmClientPanel::closeVoiceCall() {
    if (_context) detach(_context->core().cmCloseVoiceCall(_client->id), u"cm_close_voice_call: "_qs);
}

void CmClientPanel::handleClose() {
    if (!_context) return;
    // Holds the window context and not the panel, because removing the connection may take this
    // panel away before the count comes back. The window closes only when the core has no clients
    // left: with three clients the count after the removal is two and it stays open.
    const auto close = [](QPointer<WindowContext> context, int id) -> QCoro::Task<> {
        co_await context->core().cmRemoveDisconnectedConnection(id);
        if (!context) co_return;
        const auto left = co_await context->core().cmGetClientsLength();
        if (!context || left != 0) co_return;
        if (auto* window = MainWindowManager::of(context->engine())) window->close();
    };
    detach(close(_context, _client->id), u"handleClose: "_qs);
}

void CmClientPanel::showAudioInputMenu(QPoint globalPosition) {
    if (!_context) return;
    // The panel is alive up to the first wait, so it is tested only afterwards, together with its
    // context. Without devices a message box is shown in place of an empty menu.
    const auto open = [](QPointer<CmClientPanel> self, QPoint at) -> QCoro::Task<> {
        const auto info = co_await AudioInput::getDevicesInfo(self->_context, true, true);
        if (!self || !self->_context) co_return;
        if (info.devices.isEmpty()) {
            msgBox(QUuid(), u"custom-nocancel-info"_qs, u"Prompt"_qs, u"no_audio_input_device_tip"_qs, QString(),
                   self->_context->ui()->dialogManager());
            co_return;
        }
        auto* menu = new QMenu(self);
        // The menu deletes itself when closed, so each opening builds a new one from the current
        // device list.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setObjectName(u"cmAudioInputMenu"_qs);
        auto* group = new QActionGroup(menu);
        const QFontMetrics metrics(menu->font());
        for (const auto& device : info.devices) {
            // Only the shown text is shortened to 220 pixels; the handler below captures the full
            // device name, which is what setDevice needs.
            auto* action = menu->addAction(metrics.elidedText(device, Qt::ElideRight, 220));
            action->setCheckable(true);
            action->setChecked(device == info.current);
            // An action group is exclusive by default, so the check mark moves and never stands at
            // two devices.
            group->addAction(action);
            QObject::connect(action, &QAction::triggered, self, [context = self->_context, device] {
                if (context) detach(AudioInput::setDevice(context, device, true, true), u"setDevice: "_qs);
            });
        }
        // popup returns at once where exec would run a nested event loop inside the coroutine.
        menu->popup(at);
    };
    detach(open(this, globalPosition), u"showAudioInputMenu: "_qs);
}
