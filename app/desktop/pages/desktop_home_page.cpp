/*
 * Builds the home page of the main window and keeps it current. The constructor reads the core's
 * build flags and from them chooses a support page, a left pane alone, or a left pane beside a
 * connection page, all inside one block widget that can shut out input. A periodic coroutine asks
 * for the ID, the error text and the stopped flag in turn, while the fields follow the server
 * model through its signals. In the incoming-only build the height of the left column also decides
 * the window's size, through refitLater and updateWindowSize. Callbacks that may run late hold the
 * context or the page by QPointer and test it first.
 */
#include "desktop/pages/desktop_home_page.h"

#include "common/my_theme.h"
#include "common/option_wrappers.h"
#include "common/widgets/elided_label.h"
#include "common/widgets/hair_line.h"
#include "common/widgets/images.h"
#include "common/widgets/preset_password_warning.h"
#include "common/widgets/remote_block.h"
#include "common/widgets/svg_icon.h"
#include "common/widgets/toast.h"
#include "common/widgets/translated_text.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/home_constants.h"
#include "desktop/pages/home_help_cards.h"
#include "desktop/pages/online_status_widget.h"
#include "desktop/pages/security_settings.h"
#include "desktop/pages/support_home_page.h"
#include "desktop/widgets/animated_rotation_widget.h"
#include "desktop/widgets/menu_button.h"
#include "desktop/widgets/update_progress.h"
#include "detach.h"
#include "engine.h"
#include "main_window_manager.h"
#include "models/desktop_tab_controller.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "models/server_model.h"
#include "utils/periodic_immediate.h"
#include "window_context.h"
#include "window_ui.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The registry key under which the page publishes its flag. Constructor and destructor must use
// the same key, or the flag would stay registered after the page is gone.
const QString kStopServiceTag = u"stop-service"_qs;

struct HomeStyle {
    static constexpr int kLeftPaneWidth = 200;
    static constexpr int kIncomingOnlyLeftPaneWidth = 280;
    static constexpr int kPaneMargin = 12;
    static constexpr int kSectionGap = 16;
    static constexpr int kBoardGap = 12;
    static constexpr int kTitlePx = 19;
    static constexpr int kTipPx = 13;
    static constexpr int kLabelPx = 13;
    static constexpr int kValuePx = 22;
    static constexpr int kIconSize = 16;
    static constexpr int kIconBox = 24;
    // Grey at an alpha of 48 out of 255, about 19 percent, so the pane's colour still shows
    // through the hover mark.
    inline static const QColor kHover{128, 128, 128, 48};
};

// The left pane's background: the theme's card colour.
class LeftPane : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The brightness is looked up at each paint, so no colour is cached that could go stale. The
    // temporary painter ends with the statement, before the paint event returns.
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), MyTheme::theme(MyTheme::brightnessOf(this)).card);
    }
};

// The builders below make each widget in its final parent: one moved into the styled window later
// is styled again, with all its children.

// A label in the theme's text colour at `opacity`, following the window's theme.
// `label` (new QLabel when none) in plain text, the pixel size and the text colour at `opacity`.
QLabel* textLabel(QWidget* parent, WindowUi* ui, const QString& text, int pixelSize, double opacity = 1.0,
                  bool bold = false, QLabel* label = nullptr) {
    // `parent` and `text` count only when the label is made here; a label handed in keeps its own.
    if (!label) label = new QLabel(text, parent);
    // Left to detect the format itself, a QLabel would render a text that looks like markup as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    // Only a faded label gets a style sheet of its own; at full opacity it keeps the inherited
    // colour and needs no connection.
    if (opacity < 1.0) {
        auto apply = [label, opacity](Brightness brightness) {
            QColor color = MyTheme::theme(brightness).text;
            // The opacity scales the theme's own alpha and does not replace it: a theme alpha of
            // 0.9 at an opacity of 0.6 gives 0.54.
            color.setAlphaF(color.alphaF() * opacity);
            label->setStyleSheet(u"color: %1;"_qs.arg(cssColor(color)));
        };
        // Applied once by hand, because the signal tells only of later changes. With the label as
        // the connection's context, the raw pointer in the lambda is not used after the label is
        // destroyed.
        apply(ui->brightness());
        QObject::connect(ui, &WindowUi::brightnessChanged, label, apply);
    }
    return label;
}

// A read-only value in large type, without a frame.
QLineEdit* valueField(QWidget* parent, const QString& name) {
    auto field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    // A click can focus the field to select its text, but Tab passes over it.
    field->setFocusPolicy(Qt::ClickFocus);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    QFont font = field->font();
    font.setPixelSize(HomeStyle::kValuePx);
    field->setFont(font);
    field->setStyleSheet(u"QLineEdit, QLineEdit:focus { background: transparent; border: none; padding: 0px; }"_qs);
    field->setTextMargins(-2, 0, 0, 0); // the line edit's own inner margin: the value aligns with its label
    return field;
}

// The application logo, scaled down to the pane's width.
QWidget* fittedLogo(QWidget* parent, WindowUi* ui, int width) {
    auto logo = new Logo(ui, QString::fromLatin1(kAssetRoot), parent);
    const QPixmap pixmap = logo->pixmap();
    // Without an image there is no ratio to scale by, so the logo keeps its own size.
    if (pixmap.isNull()) return logo;
    // Flush with the text of the pane, on the same left edge.
    logo->setContentsMargins(0, 0, 0, 0);
    logo->setScaledContents(true);
    // Multiplies before dividing, as integer division first would lose the ratio: a 600 by 150
    // pixmap at width 176 gives 176 * 150 / 600 = 44, while 150 / 600 alone is 0. A pixmap
    // narrower than `width` is stretched up to it.
    logo->setFixedSize(width, width * pixmap.height() / std::max(1, pixmap.width()));
    return logo;
}

// A label whose text key follows the window's language.
QLabel* trLabel(QWidget* parent, WindowUi* ui, const QString& source, int pixelSize, double opacity = 1.0,
                bool bold = false) {
    auto label = textLabel(parent, ui, QString(), pixelSize, opacity, bold);
    bindTrText(label, ui, source);
    return label;
}

// A one-line field title: a translation longer than the pane is elided, the whole text in its tooltip.
QLabel* trTitle(QWidget* parent, WindowUi* ui, const QString& source, int pixelSize, double opacity) {
    auto label = new ElidedLabel(QString(), parent);
    // Called for its effect on `label` only: format, font and colour. The text comes from the
    // binding below.
    textLabel(parent, ui, QString(), pixelSize, opacity, false, label);
    bindTranslated(label, ui, source, [label](const QString& text) { label->setFullText(text); });
    return label;
}

// `tooltip` is used as given, so callers translate it before the call. They capture the context as
// a QPointer, since a press can come at any later time.
MenuButton* iconButton(QWidget* parent, const QString& icon, const QString& tooltip,
                       std::function<void()> onPressed) {
    auto button = new MenuButton(new SvgIcon(icon, HomeStyle::kIconSize), Qt::transparent, HomeStyle::kHover,
                                 tooltip, std::move(onPressed), {}, parent);
    button->setFixedSize(HomeStyle::kIconBox, HomeStyle::kIconBox);
    // Reached by Tab; a click leaves the keyboard where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

// `context` must not be null here, although later uses test the guarded member. Both build flags
// are read first because buildLeftPane and its helpers decide by them what to create, and they are
// not read again.
DesktopHomePage::DesktopHomePage(WindowContext* context, QWidget* parent) : QWidget(parent), _context(context) {
    setObjectName(u"DesktopHomePage"_qs);
    auto& core = context->platformFFI().bind();
    _incomingOnly = core.isIncomingOnly();
    _outgoingOnly = core.isOutgoingOnly();

    // The support edition's page keeps its own refresh (it has no connection page to do part of it).
    if (!isSupportEdition())
        _refreshTimer =
            periodic_immediate(home::kRefreshPeriod, this, [this] { detach(refresh(), u"home refresh: "_qs); });
    // Registered before the connection page is built: its status line looks it up.
    _serviceStopped =
        &context->registry().put(std::make_unique<Observable<bool>>(false), kStopServiceTag);

    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<WindowContext> guard = context;
    // The check runs as a detached coroutine that is handed `_blocked`; its answer reaches the
    // widget through the second connection below.
    _block = new RemoteBlock(nullptr, true, [this, guard](RemoteBlock&) {
        if (guard) detach(shouldBeBlocked(guard, &_blocked, [guard] { return canBeBlocked(guard); }),
                          u"shouldBeBlocked: "_qs);
    }, this);
    // The widget and `_blocked` mirror each other: a change of the widget is written to the flag,
    // and a change of the flag is applied to the widget. Code that holds blocked() can thus switch
    // the block without knowing the widget.
    connect(_block, &RemoteBlock::blockedChanged, this, [this](bool blocked) { _blocked.set(blocked); });
    connect(&_blocked, &ObservableBase::changed, this, [this] { _block->setBlocked(_blocked.value()); });
    layout->addWidget(_block);

    // Parented inside the block from the start, in keeping with the rule for the builders above,
    // and handed to setChild only once it is filled.
    auto row = new QWidget(_block->childParent());
    auto rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    // Built before the left pane: Tab goes from the title bar to the ID field first.
    if (!_incomingOnly && !isSupportEdition()) _connectionPage = new ConnectionPage(context, row);
    // The page has either the support page or the left pane, not both. In the support edition the
    // pane's pointers, such as `_idField` and `_helpCards`, therefore stay null, and no refresh
    // timer is started that would need them.
    if (isSupportEdition()) {
        _supportHome = new SupportHomePage(context, _serviceStopped, row);
        rowLayout->addWidget(_supportHome, 1);
    } else {
        // In the incoming-only build the pane takes the whole width. Otherwise it stays at its
        // fixed 200 pixels and the connection page gets the rest through its stretch of 1.
        rowLayout->addWidget(buildLeftPane(row), _incomingOnly ? 1 : 0);
    }
    if (_connectionPage) {
        rowLayout->addWidget(HairLine::border(Qt::Vertical, row));
        rowLayout->addWidget(_connectionPage, 1);
    }
    _block->setChild(row);

    // The check is repeated when the application becomes active, so the block is decided afresh
    // when the user comes back from another program.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this, guard](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && guard)
            detach(shouldBeBlocked(guard, &_blocked, [guard] { return canBeBlocked(guard); }), u"shouldBeBlocked: "_qs);
    });
}

// Removes the flag only while the registry still holds this page's own object. If another page has
// put its flag under the same tag, removal by tag alone would take that one away.
DesktopHomePage::~DesktopHomePage() {
    if (_context && _serviceStopped &&
        _context->registry().findOrNull<Observable<bool>>(kStopServiceTag) == _serviceStopped.data())
        _context->registry().remove<Observable<bool>>(kStopServiceTag);
}

// Looks the model up at each call and caches nothing. The result is null without a context or a
// registered FFI, so callers test it.
ServerModel* DesktopHomePage::serverModel() const {
    auto* ffi = _context ? _context->registry().findOrNull<FFI>() : nullptr;
    return ffi ? &ffi->serverModel() : nullptr;
}

// Empty when no help cards were built, as in the support edition.
QString DesktopHomePage::errorText() const {
    return _helpCards ? _helpCards->errorText() : QString();
}

// Fills the column from top to bottom, with a stretch that pushes the help cards and the status
// line to the lower edge. The outgoing-only build leaves out what serves being reached: the preset
// password warning, the ID and the password. It gets a settings button of its own, as the one on
// the ID board is missing there.
QWidget* DesktopHomePage::buildLeftPane(QWidget* parent) {
    auto* ui = _context->ui();
    const int width = _incomingOnly ? HomeStyle::kIncomingOnlyLeftPaneWidth : HomeStyle::kLeftPaneWidth;
    auto pane = new LeftPane(parent);
    pane->setObjectName(u"homeLeftPane"_qs);
    // Incoming-only: the pane is the whole window, at least its measured width.
    if (_incomingOnly)
        pane->setMinimumWidth(width);
    else
        pane->setFixedWidth(width);
    auto scroll = new QScrollArea(pane);
    (new QVBoxLayout(pane))->addWidget(scroll);
    pane->layout()->setContentsMargins(0, 0, 0, 0);
    // The pane paints the background; the scroll area (by the window's style sheet: a sheet of its
    // own would style it and its scroll bars again) and its content stay transparent.
    scroll->setObjectName(u"homeLeftScroll"_qs);
    scroll->setFocusPolicy(Qt::NoFocus); // its controls are the stops, not the area
    scroll->viewport()->setAutoFillBackground(false);
    // The column takes the viewport's width and may grow in height. With the horizontal bar off, a
    // long column scrolls only up and down.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);

    // The column is in the scroll area before it is filled: filled first, it would be measured and
    // styled outside the window.
    _leftColumn = new QWidget;
    _leftColumn->setObjectName(u"homeLeftColumn"_qs);
    scroll->setWidget(_leftColumn);
    _leftColumn->setAutoFillBackground(false); // setWidget turned it on
    auto column = new QVBoxLayout(_leftColumn);
    column->setContentsMargins(HomeStyle::kPaneMargin, HomeStyle::kPaneMargin, HomeStyle::kPaneMargin,
                               HomeStyle::kPaneMargin);
    column->setSpacing(HomeStyle::kBoardGap);
    if (!_outgoingOnly) {
        auto warning = buildPresetPasswordWarning(ui, _leftColumn);
        column->addWidget(warning);
        // The builder returns a plain QWidget. Only a real PresetPasswordWarning has this signal,
        // and its change of state can alter the column's height.
        if (auto preset = qobject_cast<PresetPasswordWarning*>(warning))
            connect(preset, &PresetPasswordWarning::stateChanged, this, [this] { refitLater(); });
    }
    if (_context->platformFFI().bind().isCustomClient()) column->addWidget(loadPowered(ui));
    // The margin is taken off on both sides: 200 - 24 leaves 176 pixels for the logo, and 280 - 24
    // leaves 256 in the incoming-only build.
    column->addWidget(fittedLogo(_leftColumn, ui, width - 2 * HomeStyle::kPaneMargin));
    column->addWidget(buildTip(_leftColumn));
    if (!_outgoingOnly) {
        // The layout already puts its 12 pixels between two widgets; the 4 added here make up the
        // section gap of 16.
        column->addSpacing(HomeStyle::kSectionGap - HomeStyle::kBoardGap);
        column->addWidget(buildIdBoard(_leftColumn));
        column->addWidget(buildPasswordBoard(_leftColumn));
    }
    column->addStretch(1);
    _helpCards = new HomeHelpCards(_context, _leftColumn);
    QPointer<WindowContext> context = _context;
    _helpCards->handleUpdate = [context](const QString& updateUrl) {
        if (context) handleUpdate(context, updateUrl);
    };
    // A rebuild can change the column's height, which the window follows in the incoming-only
    // build. In the other builds refitLater returns at once.
    connect(_helpCards, &HomeHelpCards::rebuilt, this, [this] { refitLater(); });
    column->addWidget(_helpCards);
    if (_incomingOnly) {
        column->addWidget(HairLine::border(Qt::Horizontal, _leftColumn));
        _statusLine = new OnlineStatusWidget(_context, [this] { refitLater(); }, _leftColumn);
        column->addWidget(_statusLine);
    }
    if (_outgoingOnly) column->addWidget(buildSettingsIcon(_leftColumn), 0, Qt::AlignLeft);
    return pane;
}

// The outgoing-only build shows no ID, so the title is left out and the text comes from another
// key.
QWidget* DesktopHomePage::buildTip(QWidget* parent) {
    auto* ui = _context->ui();
    auto tip = new QWidget(parent);
    tip->setObjectName(u"homeTip"_qs);
    auto column = new QVBoxLayout(tip);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!_outgoingOnly) {
        auto title = trLabel(tip, ui, u"Your Desktop"_qs, HomeStyle::kTitlePx, 1.0, true);
        title->setObjectName(u"yourDesktop"_qs);
        column->addWidget(title);
    }
    auto text = trLabel(tip, ui, _outgoingOnly ? u"outgoing_only_desk_tip"_qs : u"desk_tip"_qs, HomeStyle::kTipPx, 0.7);
    text->setObjectName(u"deskTip"_qs);
    text->setWordWrap(true);
    column->addWidget(text);
    return tip;
}

QWidget* DesktopHomePage::buildIdBoard(QWidget* parent) {
    auto* ui = _context->ui();
    auto board = new QWidget(parent);
    board->setObjectName(u"idBoard"_qs);
    auto column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(trTitle(board, ui, u"ID"_qs, HomeStyle::kLabelPx, 0.6));
    header->addStretch();
    QPointer<WindowContext> context = _context;
    auto settings = iconButton(board, u":/assets/icons/more.svg"_qs, ui->tr(u"Settings"_qs), [context] {
        if (context) DesktopTabPage::onAddSetting(context);
    });
    settings->setObjectName(u"idBoardSettings"_qs);
    header->addWidget(settings);
    column->addLayout(header);
    _idField = valueField(board, u"ownIdField"_qs);
    _idField->setAccessibleName(ui->tr(u"ID"_qs));
    _idField->setAccessibleDescription(ui->tr(u"Your Desktop"_qs));
    // Double clicks on the field go through this page's eventFilter first, which copies the ID in
    // place of the line edit's own word selection.
    _idField->installEventFilter(this);
    column->addWidget(_idField);
    if (auto* model = serverModel()) {
        auto show = [this, model] { _idField->setText(model->serverId().text()); };
        // The field follows the model's text alone: refresh only asks the model to fetch and does
        // not write here. The call after the connection shows the value that is already there.
        connect(&model->serverId(), &TextEditingController::textChanged, _idField, show);
        show();
    }
    return board;
}

QWidget* DesktopHomePage::buildPasswordBoard(QWidget* parent) {
    auto* ui = _context->ui();
    auto board = new QWidget(parent);
    board->setObjectName(u"passwordBoard"_qs);
    auto column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(trTitle(board, ui, u"One-time Password"_qs, HomeStyle::kLabelPx, 0.6));
    auto row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    _passwordField = valueField(board, u"passwordField"_qs);
    _passwordField->setAccessibleName(ui->tr(u"One-time Password"_qs));
    _passwordField->installEventFilter(this);
    row->addWidget(_passwordField, 1);
    QPointer<WindowContext> context = _context;
    auto refreshIcon = new SvgIcon(u":/assets/icons/refresh.svg"_qs, HomeStyle::kIconSize);
    // A press only asks the core for a new password. The field is filled elsewhere, by
    // updatePasswordBoard, when the model reports a change.
    auto refresh = new AnimatedRotationWidget(refreshIcon, [context] {
        if (context)
            detach(context->platformFFI().bind().mainUpdateTemporaryPassword(), u"main_update_temporary_password: "_qs);
    }, {}, board);
    refresh->setObjectName(u"refreshPassword"_qs);
    bindTrToolTip(refresh, ui, u"Refresh Password"_qs);
    // The button shows an icon and no text, so its accessible name has to be set, and set again
    // when the language changes.
    bindTranslated(refresh, ui, u"Refresh Password"_qs,
                   [refresh](const QString& text) { refresh->setAccessibleName(text); });
    _refreshPassword = refresh;
    row->addWidget(refresh);
    // The edit button leads into the settings page, so it is left out where settings are disabled.
    if (!_context->platformFFI().bind().isDisableSettings()) {
        auto edit = iconButton(board, u":/assets/icons/edit.svg"_qs, ui->tr(u"Change Password"_qs), [context] {
            if (context)
                DesktopSettingPage::switch2page(context, SettingsTabKey::safety,
                                                QString::fromLatin1(SecuritySettings::kPasswordSection));
        });
        edit->setObjectName(u"editPassword"_qs);
        row->addWidget(edit);
    }
    column->addLayout(row);
    if (auto* model = serverModel()) connect(model, &ServerModel::changed, this, &DesktopHomePage::updatePasswordBoard);
    // Sets the first state by hand. It has to come after both `_passwordField` and
    // `_refreshPassword` are assigned, because the method uses the button without testing it.
    updatePasswordBoard();
    return board;
}

// False without a model, with the approve mode "click" whatever the method is, and with the method
// "use-permanent-password". The refresh button's visibility and copying by double click both
// depend on it.
bool DesktopHomePage::isOneTimePasswordShown() const {
    const auto* model = serverModel();
    return model && model->approveMode() != u"click"_qs &&
           model->verificationMethod() != u"use-permanent-password"_qs;
}

// Copies the model's text into the field whether or not the password counts as shown; only the
// refresh button is hidden. The button is tested with isVisibleTo, since isVisible would be false
// for as long as the page itself is not on screen.
void DesktopHomePage::updatePasswordBoard() {
    auto* model = serverModel();
    if (!model || !_passwordField) return;
    _passwordField->setText(model->passwordController().text());
    // Not shown again while it is to be shown: that would lay it out and style it before the window.
    if (const bool shown = isOneTimePasswordShown(); _refreshPassword->isVisibleTo(this) != shown)
        _refreshPassword->setVisible(shown);
}

QWidget* DesktopHomePage::buildSettingsIcon(QWidget* parent) {
    QPointer<WindowContext> context = _context;
    auto icon = iconButton(parent, u":/assets/icons/settings.svg"_qs, _context->ui()->tr(u"Settings"_qs), [context] {
        if (!context) return;
        // The tabs are asked for at the press. The first one is opened, and an empty list makes
        // the press do nothing.
        const auto keys = DesktopSettingPage::tabKeys(context);
        if (!keys.isEmpty()) DesktopSettingPage::switch2page(context, keys.first());
    });
    icon->setObjectName(u"outgoingOnlySettings"_qs);
    return icon;
}

void DesktopHomePage::showEvent(QShowEvent* event) {
    // In the incoming-only build exchange returns false on the first show and true on later ones,
    // so the window is fitted once from here. The zero timer puts the measuring off until this
    // event has been handled.
    QWidget::showEvent(event);
    // The first frame: the window has its restored frame by now, and the pane its first layout.
    if (_incomingOnly && !std::exchange(_shownOnce, true))
        QTimer::singleShot(0, this, [this] { updateWindowSize(); });
}

// Returning true consumes the double click, so the line edit does not see it; other events pass
// through.
bool DesktopHomePage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == _idField) {
            copyField(_idField);
            return true;
        }
        if (watched == _passwordField) {
            // Consumed even when nothing is copied, so a double click does not select the text of
            // a password that does not count as shown.
            if (isOneTimePasswordShown()) copyField(_passwordField);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopHomePage::copyField(QLineEdit* field) {
    copyWithToast(_context->ui(), field->text());
}

// The page or the context may be destroyed during an await, so both are tested after it, before a
// member is touched. `self` is tested first, because reading `_context` is itself an access to the
// page.
QCoro::Task<> DesktopHomePage::refresh() {
    QPointer<DesktopHomePage> self = this;
    if (!_context) co_return;
    if (auto* model = serverModel()) {
        co_await model->fetchID();
        if (!self || !_context) co_return;
    }
    const QString error = co_await _context->platformFFI().bind().mainGetError();
    if (!self || !_context) co_return;
    _helpCards->setErrorText(error);
    const bool stopped = co_await mainGetBoolOption(_context, u"stop-service"_qs);
    // The flag belongs to the registry, which may have dropped it during the await, so its pointer
    // is tested here as well.
    if (!self || !_serviceStopped) co_return;
    // The cards are rebuilt only when set reports true, not at each run of the timer.
    if (_serviceStopped->set(stopped)) _helpCards->rebuild();
}

// The delay gives the changed content time to be laid out before it is measured. Calls in quick
// succession each start a timer, but the later ones end early in updateWindowSize when the size
// has stayed the same.
void DesktopHomePage::refitLater() {
    if (!_incomingOnly || !_context || !isInHomePage(_context)) return;
    QTimer::singleShot(home::kRefitDelay, this, [this] { updateWindowSize(); });
}

void DesktopHomePage::updateWindowSize() {
    if (!_context || !_leftColumn || !_leftColumn->layout()) return;
    // The width is fixed and only the height is measured: a size hint 410 high gives 280 by 410.
    const QSize measured(HomeStyle::kIncomingOnlyLeftPaneWidth, _leftColumn->layout()->sizeHint().height());
    // A height of zero or less means there is nothing usable to fit the window to.
    if (measured.isEmpty()) return;
    auto& stored = _context->stateGlobal().incomingOnlyHomeSize;
    if (measured == stored) return;
    // Stored before the window is resized, so a call that comes in during the resize finds an
    // equal size and returns.
    stored = measured;
    if (auto window = MainWindowManager::of(_context->engine())) window->setSize(getIncomingOnlyHomeSize(measured));
}
