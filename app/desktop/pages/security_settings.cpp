#include "desktop/pages/security_settings.h"

#include "common/option_wrappers.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/id_dialogs.h"
#include "common/widgets/security_dialogs.h"
#include "common/widgets/trusted_devices_dialog.h"
#include "common/widgets/window_ui.h"
#include "desktop/pages/settings_page_frame.h"
#include "detach.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* button(WindowUi* ui, const QString& key, const QString& name) {
    auto result = new QPushButton(ui->tr(key));
    result->setObjectName(name);
    result->setProperty("kind", u"outlined"_qs);
    result->setCursor(Qt::PointingHandCursor);
    result->setAutoDefault(false);
    return result;
}

QGroupBox* section(WindowUi* ui, const QString& key, QVBoxLayout*& layout) {
    auto box = new QGroupBox(ui->tr(key));
    layout = new QVBoxLayout(box);
    layout->setSpacing(8);
    return box;
}

QCoro::Task<> unlockBySuperUser(QPointer<SecuritySettings> page, QPointer<WindowContext> context,
                                std::function<void()> unlock) {
    const bool allowed = co_await callMainCheckSuperUserPermission(context);
    if (page && allowed) unlock();
}

} // namespace

SecuritySettings::SecuritySettings(WindowContext* context, QWidget* parent)
    : QWidget(parent), _context(context) {
    setObjectName(u"SecuritySettings"_qs);
    WindowUi* ui = context->ui();
    auto page = settings_page::frame(this, ui->tr(u"Security"_qs));
    _unlock = button(ui, u"Unlock Security Settings"_qs, u"unlockSecuritySettings"_qs);
    page->addWidget(_unlock, 0, Qt::AlignLeft);

    _content = new QWidget;
    auto content = new QVBoxLayout(_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(settings_page::kSectionGap);
    QVBoxLayout* layout = nullptr;

    auto idBox = section(ui, u"ID"_qs, layout);
    _changeId = button(ui, u"Change ID"_qs, u"changeIdButton"_qs);
    layout->addWidget(_changeId, 0, Qt::AlignLeft);
    content->addWidget(idBox);

    auto pinBox = section(ui, u"Unlock with PIN"_qs, layout);
    _setPin = button(ui, u"Set PIN"_qs, u"setPinButton"_qs);
    layout->addWidget(_setPin, 0, Qt::AlignLeft);
    content->addWidget(pinBox);

    auto twoFactorBox = section(ui, u"2FA"_qs, layout);
    _twoFactor = new QCheckBox(ui->tr(u"enable-2fa-title"_qs));
    _twoFactor->setObjectName(u"twoFactorSwitch"_qs);
    layout->addWidget(_twoFactor);
    _trustedDevices = button(ui, u"Manage trusted devices"_qs, u"manageTrustedDevices"_qs);
    layout->addWidget(_trustedDevices, 0, Qt::AlignLeft);
    _bot = new QCheckBox(ui->tr(u"Telegram bot"_qs));
    _bot->setObjectName(u"botSwitch"_qs);
    layout->addWidget(_bot);
    content->addWidget(twoFactorBox);

    auto whitelistBox = section(ui, u"Whitelist"_qs, layout);
    _ipWhitelist = button(ui, u"IP Whitelisting"_qs, u"ipWhitelistButton"_qs);
    _ipWhitelistState = new QLabel;
    _idWhitelist = button(ui, u"ID whitelisting"_qs, u"idWhitelistButton"_qs);
    _idWhitelistState = new QLabel;
    for (auto [edit, state] : {std::pair{_ipWhitelist, _ipWhitelistState}, std::pair{_idWhitelist, _idWhitelistState}}) {
        auto row = new QHBoxLayout;
        row->addWidget(edit);
        row->addWidget(state);
        row->addStretch(1);
        layout->addLayout(row);
    }
    content->addWidget(whitelistBox);
    page->addWidget(_content);
    page->addStretch(1);

    QPointer<WindowContext> window = context;
    connect(_unlock, &QPushButton::clicked, this, &SecuritySettings::unlock);
    connect(_changeId, &QPushButton::clicked, this, [window] {
        if (window) changeIdDialog(window);
    });
    connect(_setPin, &QPushButton::clicked, this, [this, window] {
        if (!window) return;
        QPointer<SecuritySettings> self = this;
        changeUnlockPinDialog(window, window->core().mainGetUnlockPin(), [self] {
            if (self) self->refresh();
        });
    });
    connect(_twoFactor, &QCheckBox::clicked, this, &SecuritySettings::toggle2fa);
    connect(_bot, &QCheckBox::clicked, this, &SecuritySettings::toggleBot);
    connect(_trustedDevices, &QPushButton::clicked, this, [window] {
        if (window) detach(manageTrustedDeviceDialog(window), u"manageTrustedDeviceDialog: "_qs);
    });
    const auto refresher = [self = QPointer<SecuritySettings>(this)] {
        if (self) self->refresh();
    };
    connect(_ipWhitelist, &QPushButton::clicked, this, [window, refresher] {
        if (window) detach(changeWhiteList(window, refresher), u"changeWhiteList: "_qs);
    });
    connect(_idWhitelist, &QPushButton::clicked, this, [window, refresher] {
        if (window) detach(changeIdWhiteList(window, refresher), u"changeIdWhiteList: "_qs);
    });
    setLocked(true);
    refresh();
}

void SecuritySettings::setLocked(bool locked) {
    _locked = locked;
    _unlock->setVisible(locked);
    _content->setEnabled(!locked);
}

void SecuritySettings::unlock() {
    if (!_context) return;
    QPointer<SecuritySettings> self = this;
    const auto unlocked = [self] {
        if (self) self->setLocked(false);
    };
    const QString pin = _context->core().mainGetUnlockPin();
    if (!pin.isEmpty() && !isUnlockPinDisabled(_context)) {
        checkUnlockPinDialog(_context, pin, unlocked);
        return;
    }
    detach(unlockBySuperUser(self, _context, unlocked), u"unlock: "_qs);
}

void SecuritySettings::refresh() {
    if (!_context) return;
    try {
        auto& core = _context->core();
        const bool twoFactor = core.mainHasValid2FaSync();
        _twoFactor->setChecked(twoFactor);
        _trustedDevices->setVisible(twoFactor);
        _bot->setVisible(twoFactor);
        _bot->setChecked(core.mainHasValidBotSync());
        _changeId->setEnabled(!isChangeIdDisabled(_context));
        _setPin->setEnabled(!isUnlockPinDisabled(_context));
        WindowUi* ui = _context->ui();
        _ipWhitelistState->setText(whitelistNotEmpty(_context) ? ui->tr(u"On"_qs) : ui->tr(u"Off"_qs));
        _idWhitelistState->setText(idWhitelistNotEmpty(_context) ? ui->tr(u"On"_qs) : ui->tr(u"Off"_qs));
    } catch (...) {
        qvLog(u"SecuritySettings: "_qs + currentExceptionText());
    }
}

void SecuritySettings::toggle2fa(bool on) {
    toggleWithDialog(on, &change2fa, u"cancel-2fa-confirm-tip"_qs, u"change2fa: "_qs);
}

void SecuritySettings::toggleBot(bool on) {
    toggleWithDialog(on, &changeBot, u"cancel-bot-confirm-tip"_qs, u"changeBot: "_qs);
}

void SecuritySettings::toggleWithDialog(bool on, ChangeDialog change, const QString& confirmKey,
                                        const QString& logPrefix) {
    refresh(); // the switch follows the core, not the click
    if (!_context) return;
    QPointer<SecuritySettings> self = this;
    QPointer<WindowContext> window = _context;
    const auto done = [self] {
        if (self) self->refresh();
    };
    if (on) {
        detach(change(_context, done), logPrefix);
        return;
    }
    // Turning it off is asked first.
    CommonConfirmDialog(_context->ui()->dialogManager(), _context->ui()->tr(confirmKey),
                        [window, done, change, logPrefix] {
                            if (window) detach(change(window, done), logPrefix);
                        });
}
