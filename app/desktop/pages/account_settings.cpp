/*
 * Builds the Account, Printer and About settings pages from the current state of the models and
 * the core, rather than updating widgets in place. A changed user field, an install event or a
 * saved printer choice calls rebuild(), so what must outlive a build, such as the install error,
 * is kept in the page and not in its widgets. Work that waits for the core runs in detached
 * coroutines that hold QPointers, because the page or the window can be gone when they resume.
 */
#include "desktop/pages/account_settings.h"

#include "consts.h"
#include "edition.h"

#include "common/core_facts_cache.h"
#include "common/my_theme.h"
#include "common/option_wrappers.h"
#include "common/widgets/avatar.h"
#include "common/widgets/elided_label.h"
#include "common/widgets/login.h"
#include "common/widgets/security_dialogs.h"
#include "desktop/widgets/combo_box.h"
#include "detach.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "models/printer_model.h"
#include "models/user_model.h"
#include "qv_log.h"
#include "utils/text_formats.h"
#include "window_context.h"
#include "window_ui.h"

#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kAvatarSize = 44;
// In pixels of the page's font. The limit covers the name alone, so the button also needs room for
// the translated word and the brackets.
constexpr int kMaxAccountLabelWidth = 300; // of the name in "Logout (name)"
const QString kInstallPrinterTag = u"install-printer-res"_qs;

// The product's web addresses and publisher: build settings, overridable by build-in options.
struct AboutLinks {
    static constexpr const char16_t* kWebsite = u"https://kestrune.org";
    static constexpr const char16_t* kPrivacy = u"https://kestrune.org/privacy";
    static constexpr const char16_t* kPublisher = u"Kestrune";
};

struct AboutStyle {
    static constexpr QRgb kSloganBackground = 0xFF0071FF; // white text on it reads in both themes
    // Fixed along with the background, since a theme's own text colour could be too dark to read
    // on it.
    static constexpr QRgb kSloganText = 0xFFFFFFFF;
    static constexpr int kSloganRadius = 8;
    static constexpr int kSloganPadding = 12;
    static constexpr int kSloganLineGap = 4;
};

// An empty option counts as unset and yields the fallback, so an option can replace a text but not
// blank it.
QString buildSetting(WindowContext* context, const QString& key, const char16_t* fallback) {
    const QString value = context->core().mainGetBuildinOption(key);
    return value.isEmpty() ? QString::fromUtf16(fallback) : value;
}

// QLabel guesses the format by default. Plain text is forced so that a translation, build setting
// or error message containing "<b>" is shown as written instead of being rendered.
QLabel* plain(const QString& text) {
    auto label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The blue box at the foot of the About card: the copyright line and, in bold, the slogan.
QWidget* sloganBox(const QString& copyright, const QString& slogan) {
    auto box = new QFrame;
    box->setObjectName(u"aboutSloganBox"_qs);
    // The selectors use the object name, so the background and the rounding stay on the frame and
    // do not repeat on the labels inside; those get only the text colour.
    box->setStyleSheet(u"#aboutSloganBox { background: %1; border-radius: %2px; } #aboutSloganBox QLabel { color: %3; }"_qs
                           .arg(cssColor(QColor::fromRgba(AboutStyle::kSloganBackground)))
                           .arg(AboutStyle::kSloganRadius)
                           .arg(cssColor(QColor::fromRgba(AboutStyle::kSloganText))));
    auto column = new QVBoxLayout(box);
    column->setContentsMargins(AboutStyle::kSloganPadding, AboutStyle::kSloganPadding, AboutStyle::kSloganPadding,
                               AboutStyle::kSloganPadding);
    column->setSpacing(AboutStyle::kSloganLineGap);
    auto first = plain(copyright);
    first->setObjectName(u"aboutCopyright"_qs);
    auto second = plain(slogan);
    second->setObjectName(u"aboutSlogan"_qs);
    QFont bold = second->font();
    bold.setBold(true);
    second->setFont(bold);
    column->addWidget(first);
    column->addWidget(second);
    // Indented as the rows above it.
    auto row = new QWidget;
    // The margins of the box's own layout lie inside its background, so the indent has to come
    // from a widget around it.
    auto indent = new QVBoxLayout(row);
    indent->setContentsMargins(SettingsStyle::kRowIndent, AboutStyle::kSloganLineGap, 0, 0);
    indent->addWidget(box);
    return row;
}

QLabel* selectable(const QString& text) {
    auto label = plain(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Null when there is no context or its registry holds no FFI; the Account page then builds as
// logged out and follows no user fields.
UserModel* userModelOf(WindowContext* context) {
    auto* ffi = context ? context->registry().findOrNull<FFI>() : nullptr;
    return ffi ? &ffi->userModel() : nullptr;
}

} // namespace

// A window that is already gone counts as not logged in, and so does a dialog result other than
// true.
QCoro::Task<bool> openLoginDialog(QPointer<WindowContext> context) {
    if (!context) co_return false;
    const auto loggedIn = co_await loginDialog(context);
    co_return loggedIn == true;
}

AccountSettings::AccountSettings(WindowContext* context, QWidget* parent)
    : SettingPage(context, u"AccountSettings"_qs, {}, parent) {
    if (auto* user = userModelOf(context)) {
        // With the page as the receiver, Qt drops these connections when the page is destroyed, so
        // the captured pointer is not used after that.
        for (auto* field : {&user->userName, &user->displayName, &user->avatar})
            connect(field, &ObservableBase::changed, this, [this] { rebuild(); });
    }
}

void AccountSettings::build(QVBoxLayout* column, const SettingFacts&) {
    auto* ui = context()->ui();
    auto card = new SettingCard(ui, u"Account"_qs);
    auto* user = userModelOf(context());
    const bool loggedIn = user && user->isLogin();
    QPointer<AccountSettings> self = this;
    QPointer<WindowContext> window = context();
    if (loggedIn) {
        // The name is cut, not "Logout": a long account name neither hides the action nor widens
        // the page. "&" is no shortcut mark here.
        const QString account = user->accountLabelWithHandle();
        // Cut before "&" is doubled, so the extra characters do not count towards the width and no
        // pair is split: "a&b" is measured as it will look and goes to the button as "a&&b".
        const QString shown = QFontMetrics(font()).elidedText(account, Qt::ElideRight, kMaxAccountLabelWidth);
        auto logout = settingButton(
            ui, ui->tr(u"Logout"_qs) + u" ("_qs + QString(shown).replace(u'&', u"&&"_qs) + u")"_qs,
            [self] {
                if (self) self->logOut();
            },
            {.name = u"accountButton"_qs});
        // The full name is offered only when something was cut off. The button is looked up by its
        // object name inside the widget that settingButton() returned.
        if (shown != account)
            if (auto* button = logout->findChild<QPushButton*>(u"accountButton"_qs))
                button->setToolTip(plainToolTip(account));
        card->addRow(logout);
        auto panel = new QFrame;
        panel->setObjectName(u"userPanel"_qs);
        auto row = new QHBoxLayout(panel);
        // On the card's row grid, under the button above it.
        row->setContentsMargins(SettingsStyle::kRowIndent, SettingsStyle::kRowSpacing, 0, SettingsStyle::kRowSpacing);
        const QString avatarUrl = context()->core().mainResolveAvatarUrl(user->avatar.value());
        // The picture is left out when the address is empty or no widget comes back; the names
        // then start at the row's indent.
        if (!avatarUrl.isEmpty())
            if (auto* avatar = buildAvatarWidget(avatarUrl, kAvatarSize)) row->addWidget(avatar);
        auto names = new QVBoxLayout;
        auto name = new ElidedLabel(user->displayNameOrUserName());
        name->setObjectName(u"userDisplayName"_qs);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        auto handle = new ElidedLabel(u"@"_qs + user->userName.value());
        handle->setTextInteractionFlags(Qt::TextSelectableByMouse);
        handle->setObjectName(u"userHandle"_qs);
        QFont small = handle->font();
        small.setPixelSize(12);
        handle->setFont(small);
        names->addWidget(name);
        names->addWidget(handle);
        // The stretch gives the names all the width the picture leaves.
        row->addLayout(names, 1);
        card->addRow(panel);
    } else {
        // The coroutine takes the window as a parameter, not as a capture. Captures live in the
        // lambda object, which is destroyed while the login dialog is still open; parameters are
        // copied into the coroutine's own frame and last as long as it does.
        card->addRow(settingButton(
            ui, u"Login"_qs, [window] { detach([](QPointer<WindowContext> w) -> QCoro::Task<> {
                                               co_await openLoginDialog(w);
                                           }(window),
                                           u"login: "_qs); },
            {.name = u"accountButton"_qs}));
    }
    column->addWidget(card);
}

// Nothing is rebuilt here: when a logout changes the user's fields, the connections made in the
// constructor do that.
void AccountSettings::logOut() {
    logOutConfirmDialog(context());
}

PrinterSettings::PrinterSettings(WindowContext* context, QWidget* parent)
    : SettingPage(context, u"PrinterSettings"_qs, {}, parent) {}

void PrinterSettings::build(QVBoxLayout* column, const SettingFacts& facts) {
    column->addWidget(outgoingCard(facts));
    column->addWidget(incomingCard());
}

// The first case that applies decides the card: no driver support, the application not installed,
// or the printer already there each leave one tip and return. Only the remaining case, a printer
// that could be installed but is not, registers the event handler and gets the button.
QWidget* PrinterSettings::outgoingCard(const SettingFacts& facts) {
    auto* ui = context()->ui();
    auto& core = context()->core();
    auto card = new SettingCard(ui, u"Outgoing Print Jobs"_qs);
    const QString app = appName(context());
    const auto line = [card, ui](const QString& key, const QString& name) {
        auto label = plain(ui->tr(key));
        label->setObjectName(name);
        label->setContentsMargins(SettingsStyle::kRowIndent, 0, 0, 0);
        card->addRow(label);
    };
    // The core answers in text, so exactly "true" means yes and an empty or different answer means
    // no.
    if (core.mainGetCommonSync(u"is-support-printer-driver"_qs) != u"true"_qs) {
        line(u"printer-os-requirement-tip"_qs, u"printerTip"_qs);
        return card;
    }
    if (!facts.installed) {
        // The braces belong to the key passed to tr(): an application named "Demo" gives
        // "printer-requires-installed-{Demo}-client-tip".
        line(u"printer-requires-installed-{"_qs + app + u"}-client-tip"_qs, u"printerTip"_qs);
        return card;
    }
    if (core.mainGetCommonSync(u"is-printer-installed"_qs) == u"true"_qs) {
        line(u"printer-{"_qs + app + u"}-ready-tip"_qs, u"printerTip"_qs);
        return card;
    }
    QPointer<PrinterSettings> self = this;
    // The outcome of an install arrives as this event, apart from the call that starts it. The
    // handler holds a QPointer, so an event that comes after the page is gone is ignored.
    context()->platformFFI().registerEventHandler(
        kInstallPrinterTag, kInstallPrinterTag,
        [self](GlobalEvent event) -> QCoro::Task<> {
            if (!self) co_return;
            // Only a boolean true is a success; a missing field, false or the text "true" is
            // handled as a failure.
            const auto success = event.find("success");
            if (success != event.end() && success->is_boolean() && success->get<bool>()) {
                // No result is stored, because the new build asks the core again whether the
                // printer is installed.
                self->rebuild();
                co_return;
            }
            // Without a text in "msg" the error stays empty, and the rebuilt card shows the
            // not-installed tip instead of an error.
            const auto msg = event.find("msg");
            self->_installError = QString::fromStdString(msg != event.end() && msg->is_string() ? msg->get<std::string>()
                                                                                                 : std::string());
            self->rebuild();
        },
        true);
    if (_installError.isEmpty()) {
        line(u"printer-{"_qs + app + u"}-not-installed-tip"_qs, u"printerTip"_qs);
    } else {
        auto error = plain(_installError);
        error->setObjectName(u"printerError"_qs);
        error->setStyleSheet(u"color: #E53935;"_qs);
        error->setContentsMargins(SettingsStyle::kRowIndent, 0, 0, 0);
        card->addRow(error);
    }
    QPointer<WindowContext> window = context();
    card->addRow(settingButton(
        ui, u"Install {"_qs + app + u"} Printer"_qs,
        [self, window] {
            if (!self || !window) return;
            // Cleared and rebuilt before the install starts, so the failure of an earlier attempt
            // is not on display while the new one runs.
            self->_installError.clear();
            self->rebuild();
            detach(window->core().mainSetCommon(u"install-printer"_qs, QString()), u"install-printer: "_qs);
        },
        {.name = u"installPrinter"_qs}));
    return card;
}

QWidget* PrinterSettings::incomingCard() {
    auto* ui = context()->ui();
    auto card = new SettingCard(ui, u"Incoming Print Jobs"_qs);
    const PrinterOptions options = PrinterOptions::load(context());
    QPointer<PrinterSettings> self = this;
    // Makes the change handler for one option. The rebuild follows the finished write, because the
    // new build loads the options again and could otherwise still show the old choice.
    const auto store = [self](const char* key) {
        return [self, key](const QString& value) {
            if (!self) return;
            detach(
                [](QPointer<PrinterSettings> page, QString option, QString chosen) -> QCoro::Task<> {
                    co_await page->context()->core().mainSetLocalOption(option, chosen);
                    // Checked again because the page can be closed while the option is being
                    // written.
                    if (page) page->rebuild();
                }(self, QString::fromLatin1(key), value),
                u"printer option: "_qs);
        };
    };
    const auto chooseAction = store(kPrinterIncomingJobAction);
    card->addRow(new SettingRadio(ui, u"dismiss"_qs, options.action, u"Dismiss"_qs, chooseAction));
    // The default printer has no word of its own: choosing it stores an empty text.
    card->addRow(new SettingRadio(ui, QString(), options.action, u"use-the-default-printer-tip"_qs, chooseAction));
    card->addRow(new SettingRadio(ui, u"selected"_qs, options.action, u"use-the-selected-printer-tip"_qs,
                                  chooseAction));
    // Without printers the drop-down is left out. Otherwise it is present under each action, but
    // its last argument is true only for "selected", the one action that uses the chosen name.
    if (!options.printerNames.isEmpty()) {
        auto combo = new ComboBox(options.printerNames, options.printerNames, options.printerName,
                                  store(kPrinterSelectedName), options.action == u"selected"_qs);
        combo->setObjectName(u"printerCombo"_qs);
        auto row = new QWidget;
        auto layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        indentUnderCheckBox(row);
        layout->addWidget(combo, 1);
        card->addRow(row);
    }
    // The radios and the drop-down decide each other's state: a change made elsewhere builds again.
    QPointer<WindowContext> window = context();
    // The stored texts only: loading the options may correct them, which is no read for a watch.
    watchOption(card, [window] {
        if (!window) return QString();
        auto& core = window->core();
        // Joined into one text so that a change to either option makes it differ: action
        // "selected" with printer "A" reads as "selected", a line break and "A".
        return core.mainGetLocalOption(QString::fromLatin1(kPrinterIncomingJobAction)) + u'\n' +
               core.mainGetLocalOption(QString::fromLatin1(kPrinterSelectedName));
    });
    OptionRow autoPrint{u"auto-print-tip"_qs, QString::fromLatin1(kAllowPrinterAutoPrint), OptionStore::local};
    // The last argument is false while jobs are dismissed, as there is then nothing to print
    // automatically.
    card->addRows(optionRows(context(), {autoPrint}, {}, options.action != u"dismiss"_qs));
    return card;
}

AboutSettings::AboutSettings(WindowContext* context, QWidget* parent)
    : SettingPage(context, u"AboutSettings"_qs, {}, parent) {}

void AboutSettings::build(QVBoxLayout* column, const SettingFacts&) {
    // The holder takes its place in the column at once and stays empty until the core has answered
    // all four requests; the card is then added to it.
    auto holder = new QWidget;
    holder->setObjectName(u"aboutHolder"_qs);
    auto layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(holder);
    detach(
        [](QPointer<QWidget> target, QPointer<WindowContext> window) -> QCoro::Task<> {
            const QString version = co_await window->core().mainGetVersion();
            // The window is checked after each answer because the next request goes through it.
            // The holder is first needed when the card is added, so its check can wait until the
            // last answer.
            if (!window) co_return;
            const QString buildDate = co_await window->core().mainGetBuildDate();
            if (!window) co_return;
            const QString fingerprint = co_await window->core().mainGetFingerprint();
            if (!window) co_return;
            const QString id = co_await window->core().mainGetMyId();
            if (!target || !window) co_return;
            WindowUi* ui = window->ui();
            // The support edition brands the card and leads to the maker's pages.
            const bool support = isSupportEdition();
            // Created after the last co_await, so no early return can leave a card without a
            // parent; addWidget() at the end hands it to the holder.
            auto card = new SettingCard(ui, support ? u"Über Kestrune"_qs : ui->tr(u"About"_qs) + u" "_qs + appName(window));
            card->setObjectName(u"aboutCard"_qs);
            // Only the label is translated: "ID" with the value "123" reads "ID: 123" in English.
            const auto fact = [card, ui](const QString& label, const QString& value, const QString& name) {
                auto text = selectable(ui->tr(label) + u": "_qs + value);
                text->setObjectName(name);
                text->setContentsMargins(SettingsStyle::kRowIndent, 0, 0, 0);
                text->setMinimumHeight(SettingsStyle::kRowHeight);
                card->addRow(text);
            };
            fact(u"Version"_qs, version, u"aboutVersion"_qs);
            fact(u"Build Date"_qs, buildDate, u"aboutBuildDate"_qs);
            fact(u"Fingerprint"_qs, fingerprint, u"aboutFingerprint"_qs);
            fact(u"ID"_qs, id, u"aboutId"_qs);
            const auto link = [card, ui](const QString& label, const QString& url, const QString& name) {
                if (!WindowUi::isWebLink(url)) return; // a build setting that is no web address is left out
                const QString accent = cssColor(MyTheme::theme(ui->brightness()).primary);
                // Address and label are escaped because this is rich text, where a quote or "<"
                // would be read as markup. All three values go into one arg() call, which fills
                // the markers in a single pass; with chained calls a "%2F" in the address would be
                // taken for the marker %2. The colour is the third argument although its marker
                // comes second.
                auto text = new QLabel(u"<a href=\"%1\" style=\"color: %3;\">%2</a>"_qs.arg(
                    url.toHtmlEscaped(), ui->tr(label).toHtmlEscaped(), accent));
                text->setMinimumHeight(SettingsStyle::kRowHeight);
                text->setObjectName(name);
                text->setTextFormat(Qt::RichText);
                text->setCursor(Qt::PointingHandCursor);
                text->setContentsMargins(SettingsStyle::kRowIndent, 0, 0, 0);
                // QLabel does not open links by itself unless told to, so a click arrives here as
                // a signal and goes through the window's openLink().
                QObject::connect(text, &QLabel::linkActivated, text, [ui](const QString& href) { ui->openLink(href); });
                card->addRow(text);
            };
            // The support edition does not read the build settings for its addresses and
            // publisher; otherwise each setting is read, with the constant in AboutLinks as its
            // fallback.
            link(u"Privacy Statement"_qs,
                 support ? editionPrivacyUrl() : buildSetting(window, u"privacy-url"_qs, AboutLinks::kPrivacy),
                 u"aboutPrivacy"_qs);
            link(u"Website"_qs,
                 support ? editionWebsiteUrl() : buildSetting(window, u"website-url"_qs, AboutLinks::kWebsite),
                 u"aboutWebsite"_qs);
            const QString publisher =
                support ? u"Pellmarsh-Design"_qs : buildSetting(window, u"publisher"_qs, AboutLinks::kPublisher);
            // The year comes from the system clock whenever the card is built, so it needs no
            // yearly change in the code.
            card->addRow(sloganBox(u"Copyright \u00A9 %1 %2"_qs.arg(QDate::currentDate().year()).arg(publisher),
                                   support ? u"Kestrune \u2013 Remote Support von Pellmarsh-Design"_qs
                                           : ui->tr(u"Slogan_tip"_qs)));
            target->layout()->addWidget(card);
        }(holder, context()),
        u"about: "_qs);
}
