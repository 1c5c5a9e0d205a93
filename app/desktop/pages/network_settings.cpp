/*
 * Builds the Network page of the settings and the proxy dialog that it opens. build() reads three
 * hide options, puts a tile for each remaining entry into a card, and starts a coroutine that adds
 * further switches once the core says that the servers are private. A switch takes its state from
 * the core, and a click stores the new value and rebuilds the page, so the tiles show what is
 * stored. changeSocks5Proxy() reads the stored proxy and fills a dialog whose edits live in a
 * ProxyState; submitProxy() then tests the address, stores the values and closes. The coroutines
 * hold the window and widgets by QPointer, because either may be gone when a reply arrives.
 */
#include "desktop/pages/network_settings.h"

#include "consts.h"

#include "common/option_wrappers.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/dialog_text_field.h"
#include "common/widgets/hair_line.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/password_widget.h"
#include "common/widgets/server_settings_dialog.h"
#include "common/widgets/setting_widgets.h"
#include "detach.h"
#include "models/platform_model.h"
#include "observable.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kTileIconSize = 20;

class Tile : public QFrame {
public:
    std::function<void()> onTap;

protected:
    // A tap counts only when the left button is released inside the tile, so pressing and then
    // sliding off the tile cancels it.
    void mouseReleaseEvent(QMouseEvent* event) override {
        QFrame::mouseReleaseEvent(event);
        if (onTap && isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onTap();
    }
};

// What the proxy dialog keeps while it is open.
class ProxyState : public QObject {
public:
    // submitProxy() takes what it stores from these three values and not from the fields, so it
    // needs no pointer to the user name and password widgets.
    Observable<QString> address;
    Observable<QString> userName;
    Observable<QString> password;
    // True from a submit until a failed test, and a second submit in that time is ignored. A
    // success leaves it true, since the dialog closes then.
    bool testing = false;
};

QWidget* divider() {
    auto line = new HairLine(Qt::Horizontal, &settingDividerColor);
    line->setObjectName(u"settingDivider"_qs);
    return line;
}

// Tests the address, then stores all three values. An empty address skips the test and goes
// straight to storing, so a proxy can be cleared. The guards come by value because the coroutine
// goes on after the click that started it has returned.
QCoro::Task<> submitProxy(QPointer<WindowContext> window, QPointer<ProxyState> state,
                          QPointer<DialogTextField> addressField, QPointer<QProgressBar> progress, DialogClose close) {
    const QString address = state->address.value().trimmed();
    const QString user = state->userName.value().trimmed();
    const QString password = state->password.value().trimmed();
    if (!address.isEmpty()) {
        QString error;
        try {
            // The core answers with an empty text when the address passed, otherwise with a
            // message that is translated and shown at the field.
            error = co_await window->core().mainTestIfValidServer(proxyHostToTest(address), false);
        } catch (...) {
            // A thrown error counts as a failed test: the user sees this short key translated, and
            // the details go to the log.
            error = u"Failed"_qs;
            qvLog(u"changeSocks5Proxy: "_qs + currentExceptionLogText());
        }
        // The state dies with the dialog, so a null state means that the dialog went away during
        // the test; the address is then not stored.
        if (!window || !state) co_return;
        error = window->ui()->tr(error);
        if (!error.isEmpty()) {
            // Lets the user correct the address and submit again in the same dialog.
            state->testing = false;
            if (progress) progress->hide();
            if (addressField) addressField->setErrorText(error);
            co_return;
        }
    }
    // With an empty address this is the first look at the window, as the check after the test was
    // skipped.
    if (!window) co_return;
    co_await window->core().mainSetSocks(address, user, password);
    close({});
}

} // namespace

QString proxyHostToTest(const QString& address) {
    const qsizetype start = address.indexOf(u"://"_qs);
    if (start < 0) return address;
    const qsizetype from = start + 3;
    const qsizetype end = address.indexOf(u"://"_qs, from);
    return end < 0 ? address.mid(from) : address.mid(from, end - from);
}

// The stored values are read before the dialog is made, so its fields start filled. The builder
// lambda copies all it needs and does not refer to this coroutine's locals.
QCoro::Task<> changeSocks5Proxy(WindowContext* context) {
    QPointer<WindowContext> window = context;
    QStringList stored;
    try {
        stored = co_await window->core().mainGetSocks();
    } catch (...) {
        // A failed read is logged and no more: the list stays empty, and the dialog opens with
        // blank fields.
        qvLog(u"main_get_socks: "_qs + currentExceptionLogText());
    }
    if (!window) co_return;
    // The builder indexes 0 to 2, so a list of any other length is replaced as a whole.
    if (stored.size() != 3) stored = {QString(), QString(), QString()};
    // A fixed proxy option disables the three fields and takes away OK, which leaves the dialog
    // for looking only.
    const bool fixed = isOptionFixed(window, u"proxy-url"_qs);
    // The limit is compared as 64 bits before it is narrowed, so a huge value becomes 32767 and
    // not a cut-off number. That is also the default of QLineEdit, while a limit of 128 stays 128.
    const int maxLength = int(qMin<std::uint64_t>(window->core().mainMaxEncryptLen(), 32767));
    WindowUi* ui = window->ui();
    ui->dialogManager()->showDetached([window, ui, stored, fixed, maxLength](DialogClose close, QWidget*) -> QWidget* {
        auto state = new ProxyState;
        state->address.set(stored[0]);
        state->userName.set(stored[1]);
        state->password.set(stored[2]);
        auto body = new QWidget;
        auto layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        reserveContentWidth(layout, 400);
        auto address = new DialogTextField(state->address,
                                           {.title = ui->tr(u"Server"_qs), .titleTip = ui->tr(u"default_proxy_tip"_qs)});
        address->setObjectName(u"proxyAddress"_qs);
        auto user = new DialogTextField(state->userName, {.title = ui->tr(u"Username"_qs) + u":"_qs});
        user->setObjectName(u"proxyUserName"_qs);
        auto password = new PasswordWidget(ui, state->password, {.title = ui->tr(u"Password"_qs) + u":"_qs});
        password->setObjectName(u"proxyPassword"_qs);
        password->field()->lineEdit()->setMaxLength(maxLength);
        // The casts give the list one element type; three different pointer types in braces would
        // not compile here.
        for (QWidget* field : {static_cast<QWidget*>(address), static_cast<QWidget*>(user),
                               static_cast<QWidget*>(password)}) {
            field->setEnabled(!fixed);
            layout->addWidget(field);
        }
        auto progress = dialogProgressBar();
        layout->addWidget(progress);
        QPointer<ProxyState> holder = state;
        QPointer<DialogTextField> addressGuard = address;
        QPointer<QProgressBar> progressGuard = progress;
        auto cancel = [close] { close({}); };
        // Stays empty when the option is fixed; the test further down then leaves out the OK
        // button, and onSubmit has nothing to run.
        std::function<void()> submit;
        if (!fixed)
            submit = [window, holder, addressGuard, progressGuard, close] {
                // A second submit during a test would start another one, and both could store and
                // close.
                if (!window || !holder || holder->testing) return;
                // Takes away the message of the last attempt, so that it does not stand beside the
                // running test.
                if (addressGuard) addressGuard->setErrorText(std::nullopt);
                holder->testing = true;
                if (progressGuard) progressGuard->show();
                detach(submitProxy(window, holder, addressGuard, progressGuard, close), u"changeSocks5Proxy: "_qs);
            };
        CustomAlertDialog::Params params;
        params.title = dialogTitle(ui, u"Socks5/Http(s) Proxy"_qs);
        params.content = body;
        params.actions = {dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true})};
        if (submit) params.actions << dialogButton(ui, u"OK"_qs, submit);
        params.onSubmit = submit;
        params.onCancel = cancel;
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"socks5ProxyDialog"_qs);
        // The state has no parent, so this connection is what frees it. The QPointers to it turn
        // null at that point, which stops a submitProxy() still waiting for its test.
        QObject::connect(dialog, &QObject::destroyed, state, &QObject::deleteLater);
        return dialog;
    });
}

NetworkSettings::NetworkSettings(WindowContext* context, QWidget* parent)
    : SettingPage(context, u"NetworkSettings"_qs, u"Unlock Network Settings"_qs, parent) {}

// Lays out icon, title, help mark and trailing widget. The lock is read only while the tile is
// built, so a tile made while locked stays grey and disabled until the page is built again.
QWidget* NetworkSettings::tile(const QString& icon, const QString& title, const QString& name, const QString& help,
                               QWidget* trailing, std::function<void()> onTap) {
    auto* ui = context()->ui();
    auto row = new Tile;
    row->setObjectName(name);
    // The extra 8 matches the margins below, 4 above and 4 under the content.
    row->setMinimumHeight(SettingsStyle::kRowHeight + 8);
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(SettingsStyle::kRowIndent, 4, 0, 4);
    auto iconLabel = new QLabel;
    iconLabel->setObjectName(u"tileIcon"_qs);
    iconLabel->setPixmap(settingIcon(this, icon, kTileIconSize, unlocked()));
    layout->addWidget(iconLabel);
    auto text = new QLabel(ui->tr(title));
    // Keeps characters such as < in a translated title from being read as markup.
    text->setTextFormat(Qt::PlainText);
    greySettingLabel(ui, text, unlocked());
    layout->addWidget(text);
    if (!help.isEmpty()) {
        auto mark = new QLabel;
        mark->setObjectName(u"helpMark"_qs);
        mark->setPixmap(settingIcon(this, u"help.svg"_qs, 14, unlocked()));
        mark->setToolTip(help);
        layout->addWidget(mark);
    }
    layout->addStretch(1);
    if (trailing) layout->addWidget(trailing);
    // Disabling the row disables its children too, so a trailing switch stops along with it.
    row->setEnabled(unlocked());
    // Switch tiles pass no handler: they keep the normal cursor, and a press beside the box does
    // nothing.
    if (onTap) {
        row->setCursor(Qt::PointingHandCursor);
        row->onTap = std::move(onTap);
    }
    return row;
}

QWidget* NetworkSettings::switchTile(const QString& title, const QString& key, const QString& help, const QString& on,
                                     std::function<void(bool)> change) {
    // Serves for the first state and again for the watcher later on, hence the guarded window and
    // the copied key. With `on` set to "Y" an unset option reads as off, because only that exact
    // text counts.
    const auto read = [window = QPointer<WindowContext>(context()), key, on] {
        if (!window) return false;
        return on.isEmpty() ? mainGetBoolOptionSync(window, key) : window->core().mainGetOptionSync(key) == on;
    };
    auto box = new QCheckBox;
    box->setObjectName(u"switch:"_qs + key);
    box->setAccessibleName(context()->ui()->tr(title));
    box->setChecked(read());
    // Every change rebuilds the page: one made elsewhere does the same.
    watchOption(box, [read] { return read() ? u"Y"_qs : u"N"_qs; });
    // The row knows only the page's lock, so a fixed option has to be handled at the box itself.
    box->setEnabled(unlocked() && !isOptionFixed(context(), key));
    // clicked() comes from the user and not from setChecked(), so setting the first state stores
    // nothing.
    connect(box, &QCheckBox::clicked, this, [change](bool on) { change(on); });
    return tile(u"link.svg"_qs, title, u"tile:"_qs + key, help, box, {});
}

void NetworkSettings::build(QVBoxLayout* column, const SettingFacts& facts) {
    auto& core = context()->core();
    auto* ui = context()->ui();
    const auto hidden = [&core](const QString& key) { return core.mainGetBuildinOption(key) == u"Y"_qs; };
    // The support edition never offers the ID/relay server entry, whatever the build option says.
    const bool hideServer = isSupportEdition() || hidden(u"hide-server-settings"_qs);
    const bool hideProxy = hidden(u"hide-proxy-settings"_qs);
    const bool hideWebSocket = hidden(u"hide-websocket-settings"_qs);
    // With all three entries hidden no card is added, and the switches for private servers do not
    // appear either.
    if (hideServer && hideProxy && hideWebSocket) return;
    auto card = new SettingCard(ui, u"Network"_qs);
    QPointer<NetworkSettings> self = this;
    QPointer<WindowContext> window = context();
    QList<QWidget*> tiles;
    if (!hideServer)
        tiles << tile(u"settings.svg"_qs, u"ID/Relay Server"_qs, u"serverSettingsButton"_qs, {}, nullptr, [self, window] {
            if (window && self) detach(showServerSettings(window, self->rebuilder()), u"showServerSettings: "_qs);
        });
    if (!hideProxy)
        tiles << tile(u"link.svg"_qs, u"Socks5/Http(s) Proxy"_qs, u"proxyButton"_qs, {}, nullptr, [window] {
            if (window) detach(changeSocks5Proxy(window), u"changeSocks5Proxy: "_qs);
        });
    // Makes the click handler for a boolean option. The page is rebuilt only after the core has
    // taken the value, so the new switch reads the stored state.
    const auto boolSwitch = [self, window](const QString& key) {
        return [self, window, key](bool on) {
            if (!window) return;
            // The inner lambda captures nothing and gets everything as parameters. Parameters are
            // copied into the coroutine's frame, while captures would be gone with the lambda
            // object at the end of this statement.
            detach(
                [](QPointer<WindowContext> w, QPointer<NetworkSettings> page, QString option, bool value)
                    -> QCoro::Task<> {
                    co_await mainSetBoolOption(w, option, value);
                    if (page) page->rebuild();
                }(window, self, key, on),
                u"network option: "_qs);
        };
    };
    const QString ossTip = ui->tr(u"server-oss-not-support-tip"_qs);
    if (!hideWebSocket)
        tiles << switchTile(u"Use WebSocket"_qs, u"allow-websocket"_qs, ui->tr(u"websocket_tip"_qs) + u"\n\n"_qs + ossTip,
                            {}, boolSwitch(u"allow-websocket"_qs));
    // Dividers stand between tiles, so three tiles get two of them.
    for (int i = 0; i < tiles.size(); ++i) {
        if (i > 0) card->addRow(divider());
        card->addRow(tiles[i]);
    }
    // Shown once the core says whether the public servers are in use.
    auto privateRows = new QWidget;
    privateRows->setObjectName(u"privateServerRows"_qs);
    auto privateLayout = new QVBoxLayout(privateRows);
    privateLayout->setContentsMargins(0, 0, 0, 0);
    privateLayout->setSpacing(SettingsStyle::kCardRowGap); // the same pitch as the card's rows
    privateRows->hide();
    card->addRow(privateRows);
    // The servers decide whether these rows show: a server set elsewhere builds the page again.
    QPointer<WindowContext> servers = context();
    watchOption(privateRows, [servers] {
        return servers ? servers->core().mainGetOptionSync(u"custom-rendezvous-server"_qs) : QString();
    });
    // `facts` is a reference and the coroutine below may run on after build() has returned, so the
    // flag is copied.
    const bool outgoingOnly = facts.outgoingOnly;
    const bool afterTiles = !tiles.isEmpty();
    detach(
        [](QPointer<NetworkSettings> page, QPointer<QWidget> target, bool noUdp, bool needDivider,
           std::function<void(bool)> tls) -> QCoro::Task<> {
            const bool isPublic = co_await page->context()->core().mainIsUsingPublicServer();
            // If the page or these rows are gone when the reply comes, there is nothing left to
            // fill. With public servers the rows stay empty and hidden.
            if (!page || !target || isPublic) co_return;
            auto* u = page->context()->ui();
            auto* layout = target->layout();
            if (needDivider) layout->addWidget(divider());
            layout->addWidget(page->switchTile(u"Allow insecure TLS fallback"_qs, u"allow-insecure-tls-fallback"_qs,
                                               u->tr(u"allow-insecure-tls-fallback-tip"_qs), {}, tls));
            // A copy that only makes outgoing connections gets the TLS switch alone.
            if (!noUdp) {
                QPointer<NetworkSettings> guard = page;
                layout->addWidget(divider());
                // Unlike the other switches this one compares with "Y" and writes "Y" or "N"
                // itself, without the boolean option helpers; both sides have to use the same
                // text.
                layout->addWidget(page->switchTile(
                    u"Disable UDP"_qs, u"disable-udp"_qs,
                    u->tr(u"disable-udp-tip"_qs) + u"\n\n"_qs + u->tr(u"server-oss-not-support-tip"_qs),
                    u"Y"_qs, [guard](bool on) {
                        if (!guard) return;
                        detach(
                            [](QPointer<NetworkSettings> p, bool value) -> QCoro::Task<> {
                                co_await p->context()->core().mainSetOption(u"disable-udp"_qs,
                                                                            value ? u"Y"_qs : u"N"_qs);
                                if (p) p->rebuild();
                            }(guard, on),
                            u"disable-udp: "_qs);
                    }));
            }
            target->show();
        }(self, privateRows, outgoingOnly, afterTiles, boolSwitch(u"allow-insecure-tls-fallback"_qs)),
        u"main_is_using_public_server: "_qs);
    column->addWidget(card);
}
