/*
 * Builds the security settings page as a column of cards whose rows show values read from the core
 * and write back to it. The card methods read the current options while building and decide from
 * them which rows exist and which are enabled, so a change that affects other rows ends in
 * rebuild() instead of patching widgets. Rows also hand watchOption() a reader of the core's
 * value, which is how changes made elsewhere are noticed. Writes run as detached coroutines or
 * through dialogs that hold the page, window or server model by QPointer, because these may be
 * gone when the wait ends.
 */
#include "desktop/pages/security_settings.h"

#include "common/option_helpers.h"
#include "common/option_wrappers.h"
#include "common/widgets/id_dialogs.h"
#include "common/widgets/security_dialogs.h"
#include "common/widgets/set_password_dialog.h"
#include "common/widgets/trusted_devices_dialog.h"
#include "desktop/widgets/combo_box.h"
#include "detach.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "models/server_model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// This is an option key, while the next three are values stored under `verification-method`.
const QString kAccessMode = u"access-mode"_qs;
const QString kTemporary = u"use-temporary-password"_qs;
const QString kPermanent = u"use-permanent-password"_qs;
const QString kBoth = u"use-both-passwords"_qs;
// The timeout field has this width too, since portRow() builds both.
constexpr int kPortFieldWidth = 95;

// A row whose whole surface acts like its check box.
class TapRow : public QWidget {
public:
    // Stays empty on a disabled row, so a tap there does nothing.
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QWidget::mouseReleaseEvent(event);
        // The widget that got the press also gets the release, wherever the pointer is by then.
        // The rect test therefore lets the user cancel by dragging off the row before letting go.
        // The callback comes last because it may lead to a rebuild of the page that holds this
        // row.
        if (onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap();
    }
};

} // namespace

// The second text is the caption for unlocking; the card methods ask unlocked() to decide whether
// their controls can be used.
SecuritySettings::SecuritySettings(WindowContext* context, QWidget* parent)
    : SettingPage(context, u"SecuritySettings"_qs, u"Unlock Security Settings"_qs, parent) {
    // A change in the model rebuilds the page, so the cards can read the model once and keep no
    // copies to update. Without a model there is nothing to follow, and the page still builds.
    if (auto* model = serverModel()) connect(model, &ServerModel::changed, this, [this] { rebuild(); });
}

// Looked up on each call and not cached. The result is null without a window context or when its
// registry holds no FFI, so callers must test it.
ServerModel* SecuritySettings::serverModel() const {
    auto* ffi = context() ? context()->registry().findOrNull<FFI>() : nullptr;
    return ffi ? &ffi->serverModel() : nullptr;
}

// Returns a closure that asks the core again at each call, for widgets that compare what they show
// with what is stored. It holds the window and not the page, and gives an empty string once the
// window is gone.
std::function<QString()> SecuritySettings::mainOptionReader(const QString& key) const {
    return [window = QPointer<WindowContext>(context()), key] {
        return window ? window->core().mainGetOptionSync(key) : QString();
    };
}

// The order here is the order on screen. permissionsCard() picks out the privacy mode row by its
// key text, so that key must stay the same in both places.
QList<OptionRow> SecuritySettings::permissionRows() {
    return {
        {u"Enable keyboard/mouse"_qs, u"enable-keyboard"_qs},
        {u"Enable remote printer"_qs, u"enable-remote-printer"_qs},
        {u"Enable clipboard"_qs, u"enable-clipboard"_qs},
        {u"Enable file transfer"_qs, u"enable-file-transfer"_qs},
        {u"Enable audio"_qs, u"enable-audio"_qs},
        {u"Enable camera"_qs, u"enable-camera"_qs},
        {u"Enable terminal"_qs, u"enable-terminal"_qs},
        {u"Enable TCP tunneling"_qs, u"enable-tunnel"_qs},
        {u"Enable remote restart"_qs, u"enable-remote-restart"_qs},
        {u"Enable recording session"_qs, u"enable-record-session"_qs},
        {u"Enable blocking user input"_qs, u"enable-block-input"_qs},
        {u"Enable privacy mode"_qs, u"enable-privacy-mode"_qs},
        {u"Enable remote configuration modification"_qs, u"allow-remote-config-modification"_qs},
    };
}

void SecuritySettings::build(QVBoxLayout* column, const SettingFacts& facts) {
    column->addWidget(permissionsCard(facts));
    column->addWidget(passwordCard(facts));
    column->addWidget(twoFactorCard());
    // The change button is the only content of this card, so the card goes when changing the ID is
    // disabled.
    if (!isChangeIdDisabled(context())) column->addWidget(idCard());
    column->addWidget(securityCard(facts));
}

// Shows the access mode above the single permissions. The mode is read once here and governs both
// the selection in the combo box and what the check boxes below display.
QWidget* SecuritySettings::permissionsCard(const SettingFacts& facts) {
    auto* ui = context()->ui();
    auto& core = context()->core();
    auto card = new SettingCard(ui, u"Permissions"_qs);
    const QString mode = core.mainGetOptionSync(kAccessMode);
    // This is what choosing Custom stores; it depends on whether this is a custom client.
    const QString customValue = defaultOptionAccessMode(facts.customClient);
    const QString shownKey = mode == u"full"_qs || mode == u"view"_qs ? mode : QString();
    QPointer<SecuritySettings> self = this;
    auto combo = new ComboBox(
        {customValue, u"full"_qs, u"view"_qs}, {ui->tr(u"Custom"_qs), ui->tr(u"Full Access"_qs), ui->tr(u"Screen Share"_qs)},
        shownKey,
        [self](const QString& key) {
            if (!self) return;
            // The page and key go in as coroutine parameters, not as lambda captures. The lambda
            // is a temporary that dies at the end of this statement, while the coroutine frame
            // keeps its own copies of parameters across the wait.
            detach(
                [](QPointer<SecuritySettings> page, QString chosen) -> QCoro::Task<> {
                    co_await page->context()->core().mainSetOption(kAccessMode, chosen);
                    // The page may have been closed during the write, hence the second test. The
                    // rebuild is needed because the mode changes what the permission boxes below
                    // show.
                    if (page) page->rebuild();
                }(self, key),
                u"access-mode: "_qs);
        },
        unlocked() && !isOptionFixed(context(), kAccessMode));
    combo->setObjectName(u"accessModeCombo"_qs);
    watchOption(combo, mainOptionReader(kAccessMode));
    auto comboRow = new QWidget;
    auto comboLayout = new QHBoxLayout(comboRow);
    comboLayout->setContentsMargins(SettingsStyle::kRowIndent, 0, 0, 0);
    comboLayout->addWidget(combo, 1);
    card->addRow(comboRow);
    // The core answers with a list in text form, and `[]` is the empty list: no privacy mode
    // implementation, so no row for it.
    const bool hasPrivacyMode = core.mainSupportedPrivacyModeImpls().trimmed() != u"[]"_qs;
    for (const auto& row : permissionRows()) {
        if (row.key == u"enable-privacy-mode"_qs && !hasPrivacyMode) continue;
        OptionCheckBox::Options options;
        options.enabled = unlocked();
        // Under `full` the boxes get a fixed true and under `view` a fixed false, apart from the
        // stored options. With `full`, for example, the audio row is given true even if
        // `enable-audio` is off. In any other mode fakeValue stays unset.
        if (mode == u"full"_qs) options.fakeValue = true;
        if (mode == u"view"_qs) options.fakeValue = false;
        card->addRow(new OptionCheckBox(context(), row.label, row.key, std::move(options)));
    }
    return card;
}

// Has two early exits: without a server model the card holds just its title, and with approval by
// click it ends after the combo box. Otherwise it lists the three password methods, with the
// settings of the one-time and the permanent password under their radios.
QWidget* SecuritySettings::passwordCard(const SettingFacts& facts) {
    auto* ui = context()->ui();
    auto card = new SettingCard(ui, u"Password"_qs);
    card->setObjectName(QString::fromLatin1(SecuritySettings::kPasswordSection));
    auto* model = serverModel();
    if (!model) return card;
    const QString method = model->verificationMethod();
    // Both flags test by exclusion. `use-temporary-password` gives true and false,
    // `use-permanent-password` gives false and true, and `use-both-passwords` gives true twice, as
    // does a value not known here.
    const bool temporaryInUse = method != kPermanent;
    const bool permanentInUse = method != kTemporary;
    const QString both = defaultOptionApproveMode(facts.customClient);
    const QStringList approveKeys{u"password"_qs, u"click"_qs, both};
    // Read from the core: the model learns of a change made elsewhere only at its next poll.
    const QString stored = context()->core().mainGetOptionSync(u"approve-mode"_qs);
    // A stored value outside the three keys is shown as acceptance by both, so the combo box has a
    // valid selection in each case.
    const QString approve = approveKeys.contains(stored) ? stored : both;
    QPointer<ServerModel> server = model;
    auto combo = new ComboBox(
        approveKeys,
        {ui->tr(u"Accept sessions via password"_qs), ui->tr(u"Accept sessions via click"_qs),
         ui->tr(u"Accept sessions via both"_qs)},
        approve,
        [server](const QString& key) {
            if (server) detach(server->setApproveMode(key), u"setApproveMode: "_qs);
        },
        unlocked() && !isOptionFixed(context(), u"approve-mode"_qs));
    combo->setObjectName(u"approveModeCombo"_qs);
    watchOption(combo, mainOptionReader(u"approve-mode"_qs));
    auto comboRow = new QWidget;
    auto comboLayout = new QHBoxLayout(comboRow);
    comboLayout->setContentsMargins(SettingsStyle::kRowIndent, 0, 0, 0);
    comboLayout->addWidget(combo, 1);
    card->addRow(comboRow);
    // Passwords play no part when sessions are accepted by click alone, so their rows are left
    // out.
    if (approve == u"click"_qs) return card;

    QPointer<SecuritySettings> self = this;
    std::function<void(const QString&)> chooseMethod;
    // Remains empty while the page is locked, which leaves the radios without anything to call.
    if (unlocked())
        chooseMethod = [self](const QString& value) {
            if (self) self->chooseVerificationMethod(value);
        };
    // Captures the locals by reference, so this helper must not be kept or called after
    // passwordCard() returns.
    const auto methodRadio = [ui, &method, &chooseMethod, this](const QString& value, const QString& label) {
        auto radio = new SettingRadio(ui, value, method, label, chooseMethod);
        radio->setReader(mainOptionReader(u"verification-method"_qs));
        return radio;
    };
    card->addRow(methodRadio(kTemporary, u"Use one-time password"_qs));

    auto lengths = new QWidget;
    auto lengthsLayout = new QHBoxLayout(lengths);
    lengthsLayout->setContentsMargins(0, 0, 0, 0);
    // The length matters only where one-time passwords are in use: with `use-permanent-password`
    // the radios and their label are disabled even on an unlocked page.
    const bool lengthEnabled = temporaryInUse && unlocked();
    std::function<void(const QString&)> chooseLength;
    if (lengthEnabled)
        chooseLength = [server](const QString& value) {
            if (!server) return;
            detach(
                [](QPointer<ServerModel> s, QString length) -> QCoro::Task<> {
                    // The length is stored before the model is refreshed, so that the refresh can
                    // pick up the new value. The model can be destroyed during the first wait and
                    // is therefore tested again.
                    co_await s->setTemporaryPasswordLength(length);
                    if (s) co_await s->updatePasswordModel();
                }(server, value),
                u"setTemporaryPasswordLength: "_qs);
        };
    for (const QString& length : {u"6"_qs, u"8"_qs, u"10"_qs}) {
        auto radio = new SettingRadio(ui, length, model->temporaryPasswordLength(), length, chooseLength);
        radio->setObjectName(u"length:"_qs + length);
        // A bare number says nothing to a screen reader, so the accessible name puts the caption
        // in front, as in "One-time password length 8".
        radio->setAccessibleName(ui->tr(u"One-time password length"_qs) + u' ' + length);
        radio->setReader(mainOptionReader(u"temporary-password-length"_qs));
        lengthsLayout->addWidget(radio);
    }
    card->addRow(subLabeledWidget(ui, u"One-time password length"_qs, lengths, lengthEnabled));

    OptionCheckBox::Options numeric;
    // Follows the same condition as the length radios, since it also concerns only the one-time
    // password.
    numeric.enabled = temporaryInUse && unlocked();
    QPointer<WindowContext> window = context();
    // Reads through the window, not the page, and reports false once the window is gone.
    numeric.optGetter = [window] {
        return window && mainGetBoolOptionSync(window, u"allow-numeric-one-time-password"_qs);
    };
    // Stores the value asked for: the model's copy may not know of a change made elsewhere yet.
    numeric.optSetter = [window, server](QString key, bool value) -> QCoro::Task<> {
        if (!window) co_return;
        co_await mainSetBoolOption(window, key, value);
        if (server) co_await server->updatePasswordModel();
    };
    card->addRow(new OptionCheckBox(context(), u"Numeric one-time password"_qs, u"allow-numeric-one-time-password"_qs,
                                    std::move(numeric)));
    card->addRow(methodRadio(kPermanent, u"Use permanent password"_qs));
    // The button is usable with the permanent method and with both. It is left out, not just
    // disabled, when changing the permanent password is disabled.
    if (!isChangePermanentPasswordDisabled(context())) card->addRow(subButton(context(), permanentInUse && unlocked()));
    card->addRow(methodRadio(kBoth, u"Use both passwords"_qs));
    return card;
}

// Stores the chosen method, but for the permanent one first makes sure that a password exists. The
// radios in passwordCard() end up here.
void SecuritySettings::chooseVerificationMethod(const QString& method) {
    QPointer<SecuritySettings> self = this;
    // Finds the model when it runs, not when it is created, because a password dialog may have
    // been open in between and the page or model may be gone by then.
    const auto apply = [self, method] {
        auto* model = self ? self->serverModel() : nullptr;
        if (!model) return;
        detach(
            [](QPointer<ServerModel> s, QString chosen) -> QCoro::Task<> {
                co_await s->setVerificationMethod(chosen);
                if (s) co_await s->updatePasswordModel();
            }(model, method),
            u"setVerificationMethod: "_qs);
    };
    // The other two methods leave the one-time password usable, so they need no check for a
    // permanent one and are stored at once.
    if (method != kPermanent) {
        apply();
        return;
    }
    detach(
        [](QPointer<SecuritySettings> page, std::function<void()> then) -> QCoro::Task<> {
            const QString set = co_await page->context()->core().mainGetCommon(u"permanent-password-set"_qs);
            if (!page) co_return;
            // Without a permanent password the method changes only once the dialog stored one.
            if (set != u"true"_qs && !isChangePermanentPasswordDisabled(page->context())) {
                co_await setPasswordDialog(page->context(), then);
                if (page) page->rebuild(); // the radio shows the unchanged method until then
                co_return;
            }
            // Reached when a permanent password is already set, or when changing it is disabled
            // and the dialog is therefore not offered.
            then();
        }(self, apply),
        u"verification-method: "_qs);
}

// Builds a check box row whose state can change only through `change`, which typically opens a
// dialog. `read` is called once now for the shown state and again later by the watch, so it must
// stay callable for as long as the row lives. `change` receives the state the user asks for, which
// is the opposite of the one shown.
QWidget* SecuritySettings::dialogSwitch(const QString& label, const QString& name, std::function<bool()> read,
                                        bool enabled, std::function<void(bool)> change, const QString& tip) {
    auto* ui = context()->ui();
    const bool checked = read();
    auto row = new TapRow;
    row->setObjectName(name);
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(SettingsStyle::kRowIndent, 0, 0, 0);
    layout->setSpacing(SettingsStyle::kRowSpacing);
    row->setMinimumHeight(SettingsStyle::kRowHeight);
    auto box = new QCheckBox;
    box->setObjectName(name + u"Box"_qs);
    box->setChecked(checked);
    box->setEnabled(enabled);
    auto text = new QLabel(ui->tr(label));
    box->setAccessibleName(text->text());
    // Keeps characters such as `<` in a translation from being taken as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    greySettingLabel(ui, text, enabled);
    layout->addWidget(box);
    layout->addWidget(text, 1);
    if (!tip.isEmpty()) row->setToolTip(ui->tr(tip));
    // The box follows the core, not the click: the dialog decides.
    connect(box, &QCheckBox::clicked, row, [box, checked, change](bool on) {
        // The click has already flipped the box, so the old state is put back first. If it was
        // off, `on` is true, the tick is removed again and change(true) runs. setChecked() does
        // not emit clicked, so this slot is not entered twice.
        box->setChecked(checked);
        change(on);
    });
    // Passes the same value a click on the box would. It depends on `enabled` and not on the box,
    // so a caller may disable the box later and keep the row open to taps.
    if (enabled) row->onTap = [checked, change] { change(!checked); };
    // The dialogs rebuild the page when they are done; a change made elsewhere does the same.
    watchOption(row, [read] { return read() ? u"Y"_qs : u"N"_qs; });
    return row;
}

// Shows the switch for 2FA and, only while a valid 2FA setup exists, the bot and trusted device
// rows that build on it.
QWidget* SecuritySettings::twoFactorCard() {
    auto* ui = context()->ui();
    auto card = new SettingCard(ui, u"2FA"_qs);
    auto& core = context()->core();
    const bool has2fa = core.mainHasValid2FaSync();
    QPointer<SecuritySettings> self = this;
    QPointer<WindowContext> window = context();
    const auto refresh = [self] {
        if (self) self->rebuild();
    };
    // Turning on goes straight to `change`, while turning off asks for confirmation first and then
    // runs the same function. `change` is not told the direction, so it has to find out from the
    // current state. The window is tested again after the confirmation because it may close while
    // the question is open.
    const auto viaDialog = [window, refresh](bool on, QCoro::Task<> (*change)(WindowContext*, std::function<void()>),
                                             QString confirm) {
        if (!window) return;
        if (on) {
            detach(change(window, refresh), u"2FA: "_qs);
            return;
        }
        CommonConfirmDialog(window->ui()->dialogManager(), window->ui()->tr(confirm), [window, change, refresh] {
            if (window) detach(change(window, refresh), u"2FA: "_qs);
        });
    };
    // Turns a yes or no query of the core into a reader for dialogSwitch(), with false as the
    // answer once the window is gone.
    const auto coreReader = [window](bool (QuorvaneImpl::*query)()) {
        return [window, query] { return window && (window->core().*query)(); };
    };
    card->addRow(dialogSwitch(u"enable-2fa-title"_qs, u"twoFactorSwitch"_qs,
                              coreReader(&QuorvaneImpl::mainHasValid2FaSync), unlocked(),
                              [viaDialog](bool on) { viaDialog(on, &change2fa, u"cancel-2fa-confirm-tip"_qs); }));
    if (!has2fa) return card;
    auto bot = dialogSwitch(
        u"Telegram bot"_qs, u"botSwitch"_qs, coreReader(&QuorvaneImpl::mainHasValidBotSync), unlocked(),
        [viaDialog](bool on) { viaDialog(on, &changeBot, u"cancel-bot-confirm-tip"_qs); }, u"enable-bot-tip"_qs);
    indentUnderCheckBox(bot);
    card->addRow(bot);
    OptionRow trusted{u"Enable trusted devices"_qs, u"enable-trusted-devices"_qs};
    trusted.tip = u"enable-trusted-devices-tip"_qs;
    // The manage button below exists only while this option is on, so a toggle has to rebuild the
    // page to add or remove it.
    trusted.update = [refresh](bool) { refresh(); };
    auto line = new QWidget;
    auto lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    for (auto* box : optionRows(context(), {trusted}, {}, unlocked())) {
        indentUnderCheckBox(box);
        lineLayout->addWidget(box, 1);
    }
    if (mainGetBoolOptionSync(context(), trusted.key)) {
        auto manage = new QPushButton(ui->tr(u"Manage trusted devices"_qs));
        manage->setObjectName(u"manageTrustedDevices"_qs);
        manage->setProperty("kind", u"filled"_qs);
        manage->setAutoDefault(false);
        manage->setEnabled(unlocked());
        connect(manage, &QPushButton::clicked, this, [window] {
            if (window) detach(manageTrustedDeviceDialog(window), u"manageTrustedDeviceDialog: "_qs);
        });
        lineLayout->addWidget(manage);
    }
    card->addRow(line);
    return card;
}

QWidget* SecuritySettings::idCard() {
    auto* ui = context()->ui();
    auto card = new SettingCard(ui, u"ID"_qs);
    auto* model = serverModel();
    QPointer<WindowContext> window = context();
    // The button is enabled only on an unlocked page with a server model whose statusNum() is
    // above zero: 1 enables it, while 0, a negative number or a missing model disables it.
    card->addRow(settingButton(
        ui, u"Change ID"_qs,
        [window] {
            if (window) changeIdDialog(window);
        },
        {.enabled = unlocked() && model && model->statusNum() > 0, .name = u"changeIdButton"_qs}));
    return card;
}

// A number field with its own Apply button, used for the direct access port and for the disconnect
// timeout in minutes. Typing stores nothing; only Apply writes to the core.
QWidget* SecuritySettings::portRow(const QString& label, const QString& key, const QString& switchKey,
                                   const QString& hint) {
    auto* ui = context()->ui();
    // The field follows its switch option as well as the lock and a fixed value. For the port that
    // switch is `direct-server`.
    const bool enabled = mainGetBoolOptionSync(context(), switchKey) && unlocked() && !isOptionFixed(context(), key);
    auto control = new QWidget;
    auto layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString stored = context()->core().mainGetOptionSync(key);
    auto field = new QLineEdit(stored);
    field->setObjectName(u"field:"_qs + key);
    field->setPlaceholderText(hint);
    field->setFixedWidth(kPortFieldWidth);
    field->setEnabled(enabled);
    auto apply = new QPushButton(ui->tr(u"Apply"_qs));
    apply->setObjectName(u"apply:"_qs + key);
    apply->setProperty("kind", u"filled"_qs);
    apply->setAutoDefault(false);
    // There is nothing to apply until the user edits the text.
    apply->setEnabled(false);
    layout->addWidget(field);
    layout->addWidget(apply);
    // A change made elsewhere replaces the text only while the user has not edited it.
    auto shownText = std::make_shared<QString>(field->text());
    // This watch has its own handler, so an outside change updates the field in place and text
    // being typed is not lost. `shownText` is the last value known from the core, shared because
    // both this handler and the Apply slot set it.
    auto* watch = watchOption(
        field, mainOptionReader(key),
        [field, shownText, read = mainOptionReader(key)] {
            const QString now = read();
            // With 21118 shown and untouched, a change to 3000 elsewhere replaces the text. If the
            // user has already typed 40, the text stays and only the remembered value moves to
            // 3000.
            if (field->text() == *shownText) field->setText(now);
            *shownText = now;
        },
        stored);
    // Anything but a whole number 0..65535 without leading zeros empties the field.
    connect(field, &QLineEdit::textEdited, field, [field, apply, enabled](const QString& text) {
        // Typing 70000 passes up to 7000 and is cleared by the last digit. clear() does not emit
        // textEdited, so the slot is not entered again. Apply is enabled even then, which lets the
        // user store an empty value.
        if (!text.isEmpty() && !isPortText(text)) field->clear();
        apply->setEnabled(enabled);
    });
    QPointer<WindowContext> window = context();
    // The watch is told of the new value before it is written, so that it does not take the page's
    // own write for a change made elsewhere. Apply then stays disabled until the next edit.
    connect(apply, &QPushButton::clicked, field, [window, field, apply, key, watch, shownText] {
        apply->setEnabled(false);
        watch->expect(field->text());
        *shownText = field->text();
        if (window) detach(window->core().mainSetOption(key, field->text()), u"main_set_option: "_qs);
    });
    return subLabeledWidget(ui, label, control, enabled);
}

// A switch that is on while the list has entries. A click in either direction opens the list's
// dialog, so the requested state is ignored; `idList` picks the dialog for IDs or for IP
// addresses.
QWidget* SecuritySettings::whitelistRow(const QString& label, const QString& key, const QString& tip, bool idList) {
    const auto option = mainOptionReader(key);
    const bool set = isWhitelistSet(option());
    QPointer<SecuritySettings> self = this;
    QPointer<WindowContext> window = context();
    auto row = dialogSwitch(
        label, u"whitelist:"_qs + key, [option] { return isWhitelistSet(option()); }, unlocked(),
        [window, self, idList](bool) {
            if (!window) return;
            const auto refresh = [self] {
                if (self) self->rebuild();
            };
            detach(idList ? changeIdWhiteList(window, refresh) : changeWhiteList(window, refresh),
                   u"whitelist: "_qs);
        },
        tip);
    // A fixed list still opens read-only by a tap on the row; the box itself stays disabled.
    if (auto* box = row->findChild<QCheckBox*>()) box->setEnabled(unlocked() && !isOptionFixed(context(), key));
    // Marks a list in force with a warning icon, since it restricts who can connect.
    if (set) {
        auto warning = new QLabel;
        warning->setPixmap(settingIcon(this, u"warning.svg"_qs, 16));
        // The cast holds because dialogSwitch() gives its rows a QHBoxLayout. Index 1 lies between
        // the check box at 0 and the label.
        static_cast<QHBoxLayout*>(row->layout())->insertWidget(1, warning);
    }
    return row;
}

// Gathers the remaining access options. Some rows depend on the value of another row or on the
// program being installed, so the options that control a further row carry `refresh` as their
// update callback.
QWidget* SecuritySettings::securityCard(const SettingFacts& facts) {
    auto* ui = context()->ui();
    auto& core = context()->core();
    auto card = new SettingCard(ui, u"Security"_qs);
    QPointer<SecuritySettings> self = this;
    QPointer<WindowContext> window = context();
    // Takes a bool only to fit the update callback of an option row; the new value is read again
    // during the rebuild.
    const auto refresh = [self](bool) {
        if (self) self->rebuild();
    };
    if (facts.installed) {
        // Kept for the click, which writes the opposite of the state shown when the row was built.
        const bool shared = core.mainIsShareRdp();
        const auto readShared = [window] { return window && window->core().mainIsShareRdp(); };
        card->addRow(dialogSwitch(u"Enable RDP session sharing"_qs, u"shareRdp"_qs, readShared, unlocked(),
                                  [window, self, shared](bool) {
                                      if (!window) return;
                                      detach(
                                          [](QPointer<WindowContext> w, QPointer<SecuritySettings> page,
                                             bool enable) -> QCoro::Task<> {
                                              // The page is rebuilt after the write has finished,
                                              // so the switch then reads the new state.
                                              co_await w->core().mainSetShareRdp(enable);
                                              if (page) page->rebuild();
                                          }(window, self, !shared),
                                          u"main_set_share_rdp: "_qs);
                                  }));
    }
    OptionRow lan{u"Deny LAN discovery"_qs, u"enable-lan-discovery"_qs};
    // The label says deny while the key says enable, so the box shows the inverse: ticked means
    // that discovery is off.
    lan.reverse = true;
    OptionRow direct{u"Enable direct IP access"_qs, u"direct-server"_qs};
    direct.update = refresh;
    card->addRows(optionRows(context(), {lan, direct}, facts, unlocked()));
    // The port row is present only while direct access is on; the update callback above makes it
    // come and go.
    if (mainGetBoolOptionSync(context(), direct.key))
        card->addRow(portRow(u"Port"_qs, u"direct-access-port"_qs, direct.key, u"21118"_qs));
    card->addRow(whitelistRow(u"Use IP Whitelisting"_qs, u"whitelist"_qs, u"whitelist_tip"_qs, false));
    card->addRow(whitelistRow(u"Use ID whitelisting"_qs, u"id-whitelist"_qs, u"id_whitelist_tip"_qs, true));
    OptionRow disconnect{u"auto_disconnect_option_tip"_qs, u"allow-auto-disconnect"_qs};
    disconnect.update = refresh;
    card->addRows(optionRows(context(), {disconnect}, facts, unlocked()));
    // Built by portRow(), so the timeout is held to the same number format and limit of 65535 as a
    // port.
    if (mainGetBoolOptionSync(context(), disconnect.key))
        card->addRow(portRow(u"Timeout in minutes"_qs, u"auto-disconnect-timeout"_qs, disconnect.key, u"10"_qs));
    // Ties the second option below to an installed program; the first one has no such condition.
    const auto installedOnly = [](const SettingFacts& f) { return f.installed; };
    card->addRows(optionRows(
        context(),
        {{u"keep-awake-during-incoming-sessions-label"_qs, u"keep-awake-during-incoming-sessions"_qs},
         {u"allow-only-conn-window-open-tip"_qs, u"allow-only-conn-window-open"_qs, OptionStore::main, installedOnly}},
        facts, unlocked()));
    if (facts.installed && !isUnlockPinDisabled(context())) {
        // The switch counts as on when the stored PIN is not empty.
        const auto hasPin = [window] { return window && !window->core().mainGetUnlockPin().isEmpty(); };
        auto row = dialogSwitch(u"Unlock with PIN"_qs, u"unlockPinSwitch"_qs, hasPin, unlocked(),
                                [window, self](bool) {
                                    if (!window) return;
                                    // The PIN is read at the click and not when the row is built,
                                    // so the dialog starts from the current one.
                                    changeUnlockPinDialog(window, window->core().mainGetUnlockPin(), [self] {
                                        if (self) self->rebuild();
                                    });
                                });
        card->addRow(row);
    }
    return card;
}
