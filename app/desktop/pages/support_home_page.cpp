/*
 * Builds a home page for receiving support: an ID and password card, an info card with a status
 * row, sometimes an install button, and a footer that stays put below the scrolling part. Data
 * goes one way round. The timed refresh() writes only to the server model and two observables, and
 * their change signals bring updateFields() and updateStatus() to copy the values into the labels.
 * The constructor must therefore build both cards before it connects the signals or starts the
 * timer, because the update methods use the label pointers without testing them. Asynchronous work
 * and button callbacks hold guarded pointers and test them again, since the page or window can go
 * away in between.
 */
#include "desktop/pages/support_home_page.h"

#include "common/my_theme.h"
#include "common/option_wrappers.h"
#include "common/widgets/button_icon.h"
#include "common/widgets/images.h"
#include "common/widgets/svg_icon.h"
#include "common/widgets/toast.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/home_constants.h"
#include "desktop/widgets/menu_button.h"
#include "detach.h"
#include "edition.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "models/server_model.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "utils/periodic_immediate.h"
#include "window_context.h"
#include "window_ui.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace {

// The three status colours are the same in both themes. Page, card and border colours are
// functions of the brightness, so the painting code can ask for them anew at each paint.
struct SupportStyle {
    static constexpr int kLogoHeight = 150;
    static constexpr int kMargin = 24;
    static constexpr int kCardRadius = 16;
    static constexpr int kCardPadding = 20;
    static constexpr int kCardGap = 16;
    static constexpr int kFooterHeight = 62;
    static constexpr int kHeadingPx = 13;
    static constexpr int kIdPx = 30;
    static constexpr int kPasswordPx = 24;
    static constexpr int kTitlePx = 16;
    static constexpr int kTextPx = 13;
    static constexpr int kIcon = 18;
    static constexpr int kDot = 10;
    inline static const QColor kRed{0xE0, 0x4F, 0x5F};
    inline static const QColor kAmber{0xFF, 0xA0, 0x00};
    inline static const QColor kGreen{0x16, 0xC6, 0x0C};
    // The light page of the branding; the dark theme keeps its structure in dark colours.
    static QColor page(Brightness b) { return b == Brightness::dark ? QColor(0x1E, 0x1F, 0x22) : QColor(0xF2, 0xF3, 0xF5); }
    static QColor card(Brightness b) { return b == Brightness::dark ? QColor(0x2B, 0x2D, 0x31) : QColor(Qt::white); }
    static QColor border(Brightness b) { return b == Brightness::dark ? QColor(0x3C, 0x3F, 0x44) : QColor(0xE3, 0xE5, 0xE8); }
};

// Paints its own background and looks up the brightness on each paint. It stores no colour, so a
// repaint is enough after a theme change.
class Filled : public QWidget {
public:
    enum class Kind { page, card, footer };
    explicit Filled(Kind kind, QWidget* parent = nullptr) : QWidget(parent), _kind(kind) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto brightness = MyTheme::brightnessOf(this);
        switch (_kind) {
        case Kind::page:
            painter.fillRect(rect(), SupportStyle::page(brightness));
            break;
        case Kind::card:
            painter.setPen(QPen(SupportStyle::border(brightness), 1));
            painter.setBrush(SupportStyle::card(brightness));
            // A 1 px pen is centred on the outline. The half-pixel inset keeps the stroke inside
            // the widget: at a width of 100 the outline runs from 0.5 to 99.5 and the line covers
            // exactly the first and last pixel column. Without it half of the line would be
            // clipped.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), SupportStyle::kCardRadius,
                                    SupportStyle::kCardRadius);
            break;
        case Kind::footer:
            painter.fillRect(rect(), SupportStyle::card(brightness));
            // The one-pixel top border has to come after the fill, which would otherwise paint
            // over it.
            painter.fillRect(QRect(0, 0, width(), 1), SupportStyle::border(brightness));
            break;
        }
    }

private:
    Kind _kind;
};

// Starts red, so that before the first updateStatus() it never suggests a connection that is
// ready.
class Dot : public QWidget {
public:
    Dot() { setFixedSize(SupportStyle::kDot, SupportStyle::kDot); }
    void setColour(const QColor& colour) {
        _colour = colour;
        // The colour is a plain field that Qt knows nothing about, so the repaint has to be
        // requested here.
        update();
    }
    QColor colour() const { return _colour; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_colour);
        painter.drawEllipse(rect());
    }

private:
    QColor _colour = SupportStyle::kRed;
};

// Plain text format matters because passwords pass through these labels: with automatic detection,
// characters such as < could be taken for markup. An opacity below 1.0 gives the label a text
// colour of its own, for example 0.7 for an alpha of 70 percent. At 1.0 the palette is left alone
// and stays inherited.
QLabel* text(const QString& content, int pixelSize, bool bold = false, double opacity = 1.0) {
    auto label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    if (opacity < 1.0) {
        QPalette palette = label->palette();
        QColor colour = palette.color(QPalette::WindowText);
        colour.setAlphaF(opacity);
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

// With a fixed colour the icon ignores the theme and no connection is made. Otherwise it takes the
// theme's text colour now and again at each brightness change. The widget is the connection's
// context object, so the raw pointer in the lambda is not used after the widget is destroyed.
SvgIcon* icon(WindowUi* ui, const QString& name, std::optional<QColor> fixed = std::nullopt) {
    auto widget = new SvgIcon(u":/assets/icons/"_qs + name, SupportStyle::kIcon,
                              fixed ? *fixed : MyTheme::theme(ui->brightness()).text);
    if (!fixed)
        QObject::connect(ui, &WindowUi::brightnessChanged, widget,
                         [widget](Brightness b) { widget->setColor(MyTheme::theme(b).text); });
    return widget;
}

MenuButton* iconButton(WindowUi* ui, const QString& name, const QString& objectName, const QString& tooltip,
                       std::function<void()> onPressed) {
    auto button = new MenuButton(icon(ui, name), Qt::transparent, QColor(128, 128, 128, 48), tooltip,
                                 std::move(onPressed));
    button->setObjectName(objectName);
    button->setFixedSize(28, 28);
    return button;
}

// The icon is a pixmap rendered in one colour, so it has to be rendered again for each brightness.
// The tint runs once by hand because the signal reports only later changes. It reads the device
// pixel ratio on each run to render at the button's current scale.
QPushButton* footerButton(WindowUi* ui, const QString& label, const QString& iconName, const QString& name) {
    auto button = new QPushButton(label);
    button->setObjectName(name);
    button->setProperty("kind", u"outlined"_qs);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    const auto tint = [button, iconName](Brightness b) {
        setButtonIcon(button,
                      QIcon(svgPixmap(u":/assets/icons/"_qs + iconName, QSize(SupportStyle::kIcon, SupportStyle::kIcon),
                                      MyTheme::theme(b).outlinedForeground, button->devicePixelRatioF())),
                      QSize(SupportStyle::kIcon, SupportStyle::kIcon));
    };
    tint(ui->brightness());
    QObject::connect(ui, &WindowUi::brightnessChanged, button, tint);
    return button;
}

// The leading widget is aligned to the top so that it stays beside the first line when the text
// wraps. The returned layout has no parent yet: the caller's addLayout() takes ownership of it and
// gives its widgets their parent.
QHBoxLayout* noteRow(WindowUi* ui, QWidget* leading, const QString& content) {
    auto row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(leading, 0, Qt::AlignTop);
    auto label = text(content, SupportStyle::kTextPx);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    Q_UNUSED(ui);
    return row;
}

} // namespace

// A stopped service outranks the connection status: stopped together with ready still gives the
// red "not started" row. A status other than connecting or ready falls through to the last row.
SupportHomePage::StatusRow SupportHomePage::statusRow(bool serviceStopped, SvcStatus status) {
    if (serviceStopped) return {u"Dienst ist nicht gestartet"_qs, SupportStyle::kRed};
    if (status == SvcStatus::connecting) return {u"Verbindung wird vorbereitet \u2026"_qs, SupportStyle::kAmber};
    if (status == SvcStatus::ready) return {u"Bereit für Fernwartung"_qs, SupportStyle::kGreen};
    return {u"Nicht bereit"_qs, SupportStyle::kRed};
}

// An empty result means the answer could not be read and the caller should keep what it has, which
// differs from notReady. {"status_num":1} gives ready, 0 gives connecting and -1 gives notReady,
// while {"status_num":"1"}, 1.0 or a missing key gives no value.
std::optional<SvcStatus> SupportHomePage::svcStatusFromConnectStatus(const QString& json) {
    // The false turns parse exceptions off. Malformed text then yields a discarded value, which is
    // not an object and leaves at the next test.
    const auto status = nlohmann::ordered_json::parse(json.toStdString(), nullptr, false);
    if (!status.is_object()) return std::nullopt;
    const auto number = status.find("status_num");
    if (number == status.end() || !number->is_number_integer()) return std::nullopt;
    switch (number->get<std::int64_t>()) {
    case 1:
        return SvcStatus::ready;
    case 0:
        return SvcStatus::connecting;
    default:
        return SvcStatus::notReady;
    }
}

// The context must not be null here. serviceStopped may be: the page then never counts the service
// as stopped, and refresh() ends without storing that option.
SupportHomePage::SupportHomePage(WindowContext* context, Observable<bool>* serviceStopped, QWidget* parent)
    : QWidget(parent), _context(context), _serviceStopped(serviceStopped) {
    setObjectName(u"SupportHomePage"_qs);
    auto* ui = context->ui();
    auto outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no sideways scrolling the page is held to the viewport's width, so long notes have to
    // wrap.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Built where the scroll area shows it: measured outside the styled window first, the whole page
    // would be laid out twice.
    auto page = new Filled(Filled::Kind::page, scroll->viewport());
    auto column = new QVBoxLayout(page);
    column->setContentsMargins(SupportStyle::kMargin, 0, SupportStyle::kMargin, SupportStyle::kMargin);
    column->setSpacing(SupportStyle::kCardGap);

    auto logo = new QLabel;
    logo->setObjectName(u"supportLogo"_qs);
    logo->setAlignment(Qt::AlignCenter);
    logo->setFixedHeight(SupportStyle::kLogoHeight);
    const QImage& image = editionLogo();
    // A null image leaves the label blank at its fixed height, so the cards below keep their
    // position.
    if (!image.isNull())
        logo->setPixmap(QPixmap::fromImage(image.scaledToHeight(SupportStyle::kLogoHeight, Qt::SmoothTransformation)));
    column->addWidget(logo);

    auto cards = new QHBoxLayout;
    cards->setSpacing(SupportStyle::kCardGap);
    // The stretch factors 10 and 11 share the width left after the gap: 420 px become about 200
    // and 220, as far as the minimum widths allow.
    cards->addWidget(buildIdCard(), 10);
    cards->addWidget(buildInfoCard(), 11);
    column->addLayout(cards);
    // A null result means there is nothing to offer, and no row is added.
    if (auto install = buildInstallButton()) column->addWidget(install, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    outer->addWidget(buildFooter());

    if (_serviceStopped) connect(_serviceStopped.data(), &ObservableBase::changed, this, &SupportHomePage::updateStatus);
    connect(&context->stateGlobal().svcStatus, &ObservableBase::changed, this, &SupportHomePage::updateStatus);
    if (auto* model = serverModel()) connect(model, &ServerModel::changed, this, &SupportHomePage::updateFields);
    // The ID lives in a controller with a signal of its own, so it is watched in addition to the
    // model.
    if (auto* model = serverModel())
        connect(&model->serverId(), &TextEditingController::textChanged, this, &SupportHomePage::updateFields);
    // The signals report only changes, so the values that exist already are copied once here.
    updateFields();
    updateStatus();
    Q_UNUSED(ui);
    // Comes last because a refresh can set off both update methods, which need the finished
    // labels.
    _refreshTimer = periodic_immediate(home::kRefreshPeriod, this, [this] { detach(refresh(), u"support home refresh: "_qs); });
}

// Looked up on each call and not cached. It is null once the context is gone or when no FFI is
// registered, so callers must test it.
ServerModel* SupportHomePage::serverModel() const {
    auto* ffi = _context ? _context->registry().findOrNull<FFI>() : nullptr;
    return ffi ? &ffi->serverModel() : nullptr;
}

// Reads the label, not the model, so that copying gives exactly what the user sees.
QString SupportHomePage::idText() const {
    return _id->text();
}

QString SupportHomePage::passwordText() const {
    return _password->text();
}

// Both value labels start empty and are filled by updateFields() through _id and _password. The
// copy buttons read the labels when pressed, so they take the current text.
QWidget* SupportHomePage::buildIdCard() {
    auto* ui = _context->ui();
    auto card = new Filled(Filled::Kind::card);
    card->setObjectName(u"supportIdCard"_qs);
    auto column = new QVBoxLayout(card);
    column->setContentsMargins(SupportStyle::kCardPadding, SupportStyle::kCardPadding, SupportStyle::kCardPadding,
                               SupportStyle::kCardPadding);
    column->setSpacing(6);
    QPointer<SupportHomePage> self = this;
    auto idHeader = new QHBoxLayout;
    idHeader->addWidget(text(u"Ihre ID"_qs, SupportStyle::kHeadingPx, true, 0.7));
    idHeader->addStretch(1);
    idHeader->addWidget(iconButton(ui, u"content_copy.svg"_qs, u"copyId"_qs, u"ID kopieren"_qs, [self] {
        if (self) self->copy(self->idText());
    }));
    column->addLayout(idHeader);
    _id = text(QString(), SupportStyle::kIdPx, true);
    _id->setObjectName(u"supportId"_qs);
    _id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_id);
    column->addSpacing(10);
    column->addWidget(text(u"Einmaliges Kennwort"_qs, SupportStyle::kHeadingPx, true, 0.7));
    auto passwordRow = new QHBoxLayout;
    _password = text(QString(), SupportStyle::kPasswordPx);
    _password->setObjectName(u"supportPassword"_qs);
    _password->setTextInteractionFlags(Qt::TextSelectableByMouse);
    passwordRow->addWidget(_password, 1);
    passwordRow->addWidget(iconButton(ui, u"content_copy.svg"_qs, u"copyPassword"_qs, u"Kennwort kopieren"_qs, [self] {
        if (self) self->copy(self->passwordText());
    }));
    QPointer<WindowContext> context = _context;
    // Needs only the window, so it guards the context and not the page. It starts the renewal and
    // leaves the label alone; the new text appears when updateFields() next runs.
    passwordRow->addWidget(iconButton(ui, u"refresh.svg"_qs, u"newPassword"_qs, u"Neues Einmal-Kennwort"_qs, [context] {
        if (context)
            detach(context->platformFFI().bind().mainUpdateTemporaryPassword(), u"main_update_temporary_password: "_qs);
    }));
    column->addLayout(passwordRow);
    column->addStretch(1);
    return card;
}

// The text is fixed except for the status row, whose dot and label are kept in members for
// updateStatus().
QWidget* SupportHomePage::buildInfoCard() {
    auto* ui = _context->ui();
    auto card = new Filled(Filled::Kind::card);
    card->setObjectName(u"supportInfoCard"_qs);
    auto column = new QVBoxLayout(card);
    column->setContentsMargins(SupportStyle::kCardPadding, SupportStyle::kCardPadding, SupportStyle::kCardPadding,
                               SupportStyle::kCardPadding);
    column->setSpacing(10);
    auto titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(icon(ui, u"headset.svg"_qs));
    auto title = text(u"Fernwartung durch Pellmarsh-Design"_qs, SupportStyle::kTitlePx, true);
    title->setWordWrap(true);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    auto lead = text(u"Teilen Sie Ihre ID und Ihr Kennwort ausschließlich mit einem Mitarbeiter von Pellmarsh-Design."_qs,
                     SupportStyle::kTextPx);
    lead->setWordWrap(true);
    column->addWidget(lead);
    // The tick has a fixed green in both themes, while the shield in the next row follows the
    // theme's text colour.
    column->addLayout(noteRow(ui, icon(ui, u"check_circle.svg"_qs, SupportStyle::kGreen),
                              u"Keine ausgehenden Fernwartungsverbindungen möglich"_qs));
    column->addLayout(noteRow(ui, icon(ui, u"shield.svg"_qs), u"Fernzugriff nur mit Ihrer Freigabe bzw. Ihrem Kennwort"_qs));
    auto status = new QHBoxLayout;
    status->setSpacing(8);
    auto dot = new Dot;
    dot->setObjectName(u"supportStatusDot"_qs);
    _statusDot = dot;
    status->addWidget(dot);
    _statusText = text(QString(), SupportStyle::kTextPx, true);
    _statusText->setObjectName(u"supportStatus"_qs);
    status->addWidget(_statusText, 1);
    column->addSpacing(4);
    column->addLayout(status);
    column->addStretch(1);
    return card;
}

// Decided once, when the page is built: null if installation is disabled or the program is already
// installed.
QWidget* SupportHomePage::buildInstallButton() {
    auto& core = _context->platformFFI().bind();
    if (core.isDisableInstallation() || core.mainIsInstalled()) return nullptr;
    auto button = footerButton(_context->ui(), u"Kestrune für vollständigen Fernzugriff installieren"_qs, u"admin.svg"_qs,
                               u"supportInstall"_qs);
    // Overrides the outlined kind that footerButton() has set.
    button->setProperty("kind", u"filled"_qs);
    QPointer<WindowContext> context = _context;
    connect(button, &QPushButton::clicked, this, [context] {
        if (!context) return;
        // The window is passed as a parameter, not captured. Parameters are copied into the
        // coroutine's frame, whereas captures live in the temporary lambda object, which is gone
        // by the time the coroutine resumes after a suspension.
        detach(
            [](QPointer<WindowContext> window) -> QCoro::Task<> {
                // The sub-windows are closed before the install step begins. The main window may
                // vanish during that wait, so the pointer is tested again afterwards.
                co_await window->multiWindowManager().closeAllSubWindows();
                if (window) window->platformFFI().bind().mainGotoInstall();
            }(context),
            u"install: "_qs);
    });
    return button;
}

// Both buttons call static functions with the window's context, so they use nothing of the page
// itself. The stretch between them pushes them to opposite edges.
QWidget* SupportHomePage::buildFooter() {
    auto* ui = _context->ui();
    auto footer = new Filled(Filled::Kind::footer);
    footer->setObjectName(u"supportFooter"_qs);
    footer->setFixedHeight(SupportStyle::kFooterHeight);
    auto row = new QHBoxLayout(footer);
    row->setContentsMargins(SupportStyle::kMargin, 0, SupportStyle::kMargin, 0);
    QPointer<WindowContext> context = _context;
    auto settings = footerButton(ui, u"Einstellungen"_qs, u"settings.svg"_qs, u"supportSettings"_qs);
    connect(settings, &QPushButton::clicked, this, [context] {
        if (context) DesktopTabPage::onAddSetting(context);
    });
    row->addWidget(settings);
    row->addStretch(1);
    auto about = footerButton(ui, u"Über Kestrune"_qs, u"info_outlined.svg"_qs, u"supportAbout"_qs);
    connect(about, &QPushButton::clicked, this, [context] {
        if (context) DesktopSettingPage::switch2page(context, SettingsTabKey::about);
    });
    row->addWidget(about);
    return footer;
}

// Copies both values whichever signal arrived. Without a model the labels keep their last text.
void SupportHomePage::updateFields() {
    auto* model = serverModel();
    if (!model) return;
    _id->setText(model->serverId().text());
    _password->setText(model->passwordController().text());
}

// Runs when either input changes and always works the row out from both, so the order in which the
// two signals arrive does not matter.
void SupportHomePage::updateStatus() {
    if (!_context) return;
    const auto row = statusRow(_serviceStopped && _serviceStopped->value(), _context->stateGlobal().svcStatus.value());
    _statusText->setText(row.text);
    // The cast is valid because buildInfoCard() stores a Dot in this member. Dot has no Q_OBJECT
    // macro, so qobject_cast is not available for it.
    static_cast<Dot*>(_statusDot)->setColour(row.colour);
}

void SupportHomePage::copy(const QString& value) {
    if (!_context) return;
    copyWithToast(_context->ui(), value);
}

// The page can be destroyed during each co_await, so self is tested after every one before a
// member is touched. Only the status query is inside the try block: an exception from fetching the
// ID or reading the option ends this run.
QCoro::Task<> SupportHomePage::refresh() {
    QPointer<SupportHomePage> self = this;
    if (!_context) co_return;
    if (auto* model = serverModel()) {
        co_await model->fetchID();
        if (!self || !_context) co_return;
    }
    try {
        const QString status = co_await _context->platformFFI().bind().mainGetConnectStatus();
        if (!self || !_context) co_return;
        // Setting the observable is what updates the row, through its changed signal. Without a
        // value the last status stays.
        if (const auto svc = svcStatusFromConnectStatus(status)) _context->stateGlobal().svcStatus.set(*svc);
    } catch (...) {
        // An unreadable status keeps the row as it is; the next run asks again.
    }
    // Repeats the test inside the try block because an exception skips that one, and the page may
    // have gone during the failed wait.
    if (!self || !_context) co_return;
    const bool stopped = co_await mainGetBoolOption(_context, u"stop-service"_qs);
    // The observable belongs to someone else and may be null or gone by now, so it is tested
    // together with the page.
    if (!self || !_serviceStopped) co_return;
    _serviceStopped->set(stopped);
}
