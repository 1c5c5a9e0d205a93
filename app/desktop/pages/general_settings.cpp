/*
 * Builds the general settings page as a column of cards. build() asks one method per card, and a
 * null return means that card does not apply to this client. Cards whose content depends on an
 * asynchronous answer return at once, hidden or empty, and a detached coroutine fills them later,
 * which is why guarded pointers are passed around. Changes are written to the option stores; where
 * a choice affects which widgets exist, the handler calls rebuild(), so state that must outlive
 * the widgets sits in the page object, not in a card.
 */
#include "desktop/pages/general_settings.h"

#include "desktop/pages/desktop_setting_page.h"

#include "common/my_theme.h"
#include "common/option_wrappers.h"
#include "common/widgets/audio_input.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/msg_box.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "desktop/pages/account_settings.h"
#include "desktop/widgets/combo_box.h"
#include "detach.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "models/user_model.h"
#include "observable.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"
#include "window_ui.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace {

// Registry tag under which the constructor looks up the shared flag telling whether the service is
// stopped.
const QString kStopServiceTag = u"stop-service"_qs;
// This key and the others with a constant here are used in more than one place: the option table
// lists them and otherCard() compares against them to attach special behaviour. A key that
// differed between the two would silently get the plain row.
const QString kWallpaperKey = u"allow-remove-wallpaper"_qs;
const QString kWebrtcKey = u"enable-webrtc"_qs;
const QString kRelayDelayKey = u"relay-fallback-delay"_qs;
const QString kAskForNoteKey = u"allow-ask-for-note"_qs;
const QString kMonitorMainKey = u"allow-monitor-switch-main-toolbar"_qs;
const QString kMonitorMinKey = u"allow-monitor-switch-min-toolbar"_qs;
// Given both to the core's test call and to the countdown button, so the two run for the same five
// seconds.
constexpr int kWallpaperTestSeconds = 5;
constexpr int kServiceButtonPauseMs = 1000;

// Makes a closure that reads a local option afresh on each call. It holds the window through a
// guarded pointer and the key by value, so it may outlive the caller; once the window is gone it
// yields an empty string.
std::function<QString()> localOptionReader(QPointer<WindowContext> window, const QString& key) {
    return [window, key] { return window ? window->core().mainGetLocalOption(key) : QString(); };
}

// This predicate and the next fill the `shown` slot of option rows: settings about outgoing
// sessions disappear on an incoming-only client, and settings about incoming sessions on an
// outgoing-only one.
bool notIncomingOnly(const SettingFacts& facts) {
    return !facts.incomingOnly;
}
bool notOutgoingOnly(const SettingFacts& facts) {
    return !facts.outgoingOnly;
}

// QLabel guesses the format by default, so a path or translation that looks like HTML would be
// rendered as markup. Forcing plain text shows the characters as they are.
QLabel* plainLabel(const QString& text) {
    auto label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A folder path; underlined and opening the folder when it exists.
QLabel* folderLink(WindowUi* ui, const QString& path) {
    auto label = plainLabel(path);
    label->setObjectName(u"folderPath"_qs);
    label->setWordWrap(true);
    // Existence is tested once, while the label is built. A folder created later stays plain text
    // until the card is built again.
    if (!QDir(path).exists()) return label;
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
    // QLabel has no click signal; a link-activation over the whole text does the same.
    label->setTextFormat(Qt::RichText);
    // The path is escaped because the label now parses HTML: a folder named "a&b <1>" would
    // otherwise be shown wrongly. The href is a dummy, since the handler ignores it and uses the
    // captured path.
    label->setText(u"<a href=\"open\" style=\"color: inherit;\">%1</a>"_qs.arg(path.toHtmlEscaped()));
    QObject::connect(label, &QLabel::linkActivated, label, [ui, path](const QString&) {
        // fromLocalFile builds a proper file URL from spaces, drive letters and other special
        // characters, which parsing the raw path as a URL would not do reliably.
        const QUrl url = QUrl::fromLocalFile(path);
        // A launchUrl hook, when set, replaces the desktop's own opener entirely; QDesktopServices
        // is used only without one.
        if (ui->hooks.launchUrl)
            ui->hooks.launchUrl(url);
        else
            QDesktopServices::openUrl(url);
    });
    return label;
}

// Stores the ask-for-note option, but turning it on first requires a login. Turning it off goes
// straight to the store. The parameters are taken by value because the coroutine can outlive its
// caller, and references would dangle after the first suspension.
QCoro::Task<> askForNoteSetter(QPointer<WindowContext> context, QString key, bool value) {
    if (!context) co_return;
    if (value) {
        auto* ffi = context->registry().findOrNull<FFI>();
        // Without an FFI in the registry the user counts as logged out, so the login dialog is
        // opened in that case too.
        const bool loggedIn = ffi && ffi->userModel().isLogin();
        if (!loggedIn) {
            const bool done = co_await openLoginDialog(context);
            if (!done || !context) co_return; // nothing stored; the box reads the option again
        }
    }
    co_await mainSetLocalBoolOption(context, key, value);
}

} // namespace

// The stop flag is optional: without it in the registry there is no Service card at all. With it,
// each change rebuilds the page, because the card's button text and even its presence depend on
// the value.
GeneralSettings::GeneralSettings(WindowContext* context, QWidget* parent)
    : SettingPage(context, u"GeneralSettings"_qs, {}, parent) {
    _serviceStopped = context->registry().findOrNull<Observable<bool>>(kStopServiceTag);
    if (_serviceStopped) connect(_serviceStopped.data(), &ObservableBase::changed, this, [this] { rebuild(); });
}

// Lists the rows of the Other card in display order, each as label, key, store, an optional
// condition for showing it and an optional tip. The order matters: the minimized-toolbar row must
// follow the main-toolbar row it is indented under. The wallpaper entry supplies only its position
// and condition, as wallpaperRow() builds the actual widget.
QList<OptionRow> GeneralSettings::otherOptionRows() {
    const auto notCustom = [](const SettingFacts& facts) { return !facts.customClient; };
    const auto installed = [](const SettingFacts& facts) { return facts.installed; };
    const auto withAccount = [](const SettingFacts& facts) { return !facts.disableAccount; };
    return {
        {u"Confirm before closing multiple tabs"_qs, u"enable-confirm-closing-tabs"_qs, OptionStore::local,
         notIncomingOnly},
        {u"allow-remote-toolbar-docking-any-edge"_qs, u"allow-multi-edge-toolbar-dock"_qs, OptionStore::local,
         notIncomingOnly},
        {u"Adaptive bitrate"_qs, u"enable-abr"_qs, OptionStore::main, notOutgoingOnly},
        {u"Remove wallpaper during incoming sessions"_qs, kWallpaperKey, OptionStore::main, notOutgoingOnly},
        {u"Open connection in new tab"_qs, u"enable-open-new-connections-in-tabs"_qs, OptionStore::local,
         notIncomingOnly},
        {u"Reuse one connection for port forwarding"_qs, u"enable-port-forward-mux"_qs, OptionStore::local,
         notIncomingOnly, u"port-forward-mux-tip"_qs},
        {u"Use texture rendering"_qs, u"use-texture-render"_qs, OptionStore::local, notIncomingOnly,
         u"texture_render_tip"_qs},
        {u"Use D3D rendering"_qs, u"allow-d3d-render"_qs, OptionStore::local, notIncomingOnly, u"d3d_render_tip"_qs},
        {u"Check for software update on startup"_qs, u"enable-check-update"_qs, OptionStore::local, notCustom},
        {u"Auto update"_qs, u"allow-auto-update"_qs, OptionStore::main, installed},
        {u"Capture screen using DirectX"_qs, u"enable-directx-capture"_qs, OptionStore::main, notOutgoingOnly},
        {u"Enable TCP hole punching"_qs, u"enable-tcp-punch"_qs, OptionStore::local, notIncomingOnly},
        {u"Enable UDP hole punching"_qs, u"enable-udp-punch"_qs, OptionStore::local, notIncomingOnly},
        {u"Enable IPv6 P2P connection"_qs, u"enable-ipv6-punch"_qs, OptionStore::local, notIncomingOnly},
        {u"Enable WebRTC P2P connection"_qs, kWebrtcKey, OptionStore::local, notIncomingOnly},
        {u"Sync clipboard between sessions"_qs, u"allow-sync-clipboard-between-sessions"_qs, OptionStore::local,
         notIncomingOnly, u"sync-clipboard-between-sessions-tip"_qs},
        {u"keep-awake-during-outgoing-sessions-label"_qs, u"keep-awake-during-outgoing-sessions"_qs,
         OptionStore::local, notIncomingOnly},
        {u"note-at-conn-end-tip"_qs, kAskForNoteKey, OptionStore::local, withAccount},
        {u"Show monitor switch button on the main toolbar"_qs, kMonitorMainKey, OptionStore::local},
        {u"Show on the minimized toolbar"_qs, kMonitorMinKey, OptionStore::local},
    };
}

// Decides whether the Apply button may store the typed delay. Empty text is allowed and stores an
// empty option. "2.5" passes; "2." is refused as half typed; "0" and "0.0" are refused because
// they parse to zero. Text that is not a number passes here, so keeping it out is left to the
// field's validator.
bool GeneralSettings::isRelayFallbackDelayApplicable(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return true;
    if (trimmed.endsWith(u'.')) return false;
    bool number = false;
    const double value = trimmed.toDouble(&number);
    return !number || value != 0;
}

// All cards are created, in the order listed, before the first is added to the column. A new card
// method must therefore return either a widget or null, and null simply leaves no gap.
void GeneralSettings::build(QVBoxLayout* column, const SettingFacts& facts) {
    for (auto* card : {serviceCard(facts), themeCard(), languageCard(), hwcodecCard(), audioInputCard(facts),
                       recordingCard(facts), waylandCard(), otherCard(facts)})
        if (card) column->addWidget(card);
}

// Offers a single Start or Stop button, and returns null for outgoing-only clients or when the
// stop flag is not registered.
QWidget* GeneralSettings::serviceCard(const SettingFacts& facts) {
    if (facts.outgoingOnly || !_serviceStopped) return nullptr;
    const bool stopped = _serviceStopped->value();
    // The build option hides the card only while the service runs. Once stopped, the card comes
    // back so that the user can still start it.
    if (context()->core().mainGetBuildinOption(u"hide-stop-service"_qs) == u"Y"_qs && !stopped) return nullptr;
    auto card = new SettingCard(context()->ui(), u"Service"_qs);
    QPointer<GeneralSettings> self = this;
    card->addRow(settingButton(
        context()->ui(), stopped ? u"Start"_qs : u"Stop"_qs,
        [self, stopped] {
            // The flag lives on the page because rebuild() replaces the button. It has to be
            // cleared before the rebuild, so that the new button is already drawn disabled;
            // otherwise a second click could start another request during the pause.
            if (!self || !self->_serviceButtonEnabled) return;
            self->_serviceButtonEnabled = false;
            self->rebuild();
            // The captured state doubles as the request: when the service was stopped the button
            // reads Start and passes true, otherwise it passes false.
            detach(start_service(self->context(), stopped), u"start_service: "_qs);
            // The page is the timer's context object, so Qt drops the callback if the page is
            // destroyed within the second, and no check is needed inside.
            QTimer::singleShot(kServiceButtonPauseMs, self, [self] {
                self->_serviceButtonEnabled = true;
                self->rebuild();
            });
        },
        {.enabled = _serviceButtonEnabled, .name = u"serviceButton"_qs}));
    return card;
}

// Shows light, dark and system as radio buttons. The stored text is converted to a theme mode and
// back to its short name, so the value compared with the radios has been normalised first.
QWidget* GeneralSettings::themeCard() {
    auto* ui = context()->ui();
    auto card = new SettingCard(ui, u"Theme"_qs);
    const QString group = toShortString(MyTheme::themeModeFromOption(context()->core().mainGetLocalOption(u"theme"_qs)));
    const bool fixed = isOptionFixed(context(), u"theme"_qs);
    QPointer<GeneralSettings> self = this;
    std::function<void(const QString&)> choose;
    // When the option is fixed, `choose` stays an empty function and the radios receive no
    // handler.
    if (!fixed) {
        choose = [self](const QString& value) {
            if (!self) return;
            const ThemeMode mode = MyTheme::themeModeFromOption(value);
            // The coroutine lambda captures nothing and takes its values as parameters, which are
            // copied into the coroutine frame. Captures would live in the temporary lambda, which
            // is destroyed at the end of this statement, while the body may still be waiting.
            detach(
                [](QPointer<GeneralSettings> page, ThemeMode chosen) -> QCoro::Task<> {
                    co_await MyTheme::changeDarkMode(page->context(), chosen);
                    if (page) page->rebuild();
                }(self, mode),
                u"changeDarkMode: "_qs);
        };
    }
    QPointer<WindowContext> window = context();
    // Repeats the conversion used for `group`, so that later reads yield the same kind of value as
    // the one the radios were built with.
    const auto read = [window] {
        return window ? toShortString(MyTheme::themeModeFromOption(window->core().mainGetLocalOption(u"theme"_qs)))
                      : QString();
    };
    for (const auto& [value, label] : {std::pair{u"light"_qs, u"Light"_qs}, std::pair{u"dark"_qs, u"Dark"_qs},
                                       std::pair{u"system"_qs, u"Follow System"_qs}}) {
        auto radio = new SettingRadio(ui, value, group, label, choose);
        radio->setReader(read);
        card->addRow(radio);
    }
    return card;
}

// Returns a card with an empty holder, since the language list arrives asynchronously; the combo
// box is added to the holder when it does.
QWidget* GeneralSettings::languageCard() {
    auto* ui = context()->ui();
    auto card = new SettingCard(ui, u"Language"_qs);
    auto holder = new QWidget;
    holder->setObjectName(u"languageHolder"_qs);
    auto layout = new QVBoxLayout(holder);
    layout->setContentsMargins(SettingsStyle::kRowIndent, 0, 0, 0);
    card->addRow(holder);
    detach(
        [](QPointer<QWidget> target, QPointer<WindowContext> window) -> QCoro::Task<> {
            const QString text = co_await window->core().mainGetLangs();
            // Either the holder or the window may have gone during the wait, for example because
            // the page was rebuilt meanwhile. The new build starts its own request, so this one
            // can just end.
            if (!target || !window) co_return;
            QStringList keys;
            QStringList names;
            const auto list = nlohmann::ordered_json::parse(text.toStdString());
            for (const auto& pair : list) {
                // Entries that are not a pair of strings are skipped, because get<std::string>()
                // throws on another type and one bad entry would then cost the whole list.
                if (!pair.is_array() || pair.size() < 2 || !pair[0].is_string() || !pair[1].is_string()) continue;
                const QString code = QString::fromStdString(pair[0].get<std::string>());
                const QString name = QString::fromStdString(pair[1].get<std::string>());
                // `keys` and `names` are parallel lists, so each change must be made to both. For
                // [["en","English"],["de","Deutsch"],["en","Eng"]] the result is keys en, de with
                // names Eng, Deutsch.
                const qsizetype at = keys.indexOf(code);
                if (at >= 0) {
                    names[at] = name; // a repeated code keeps its place and takes the later name
                } else {
                    keys << code;
                    names << name;
                }
            }
            // The default entry goes in after the loop, so it is always first and does not take
            // part in the duplicate search.
            const QString defaultKey = defaultOptionLang(window);
            keys.prepend(defaultKey);
            names.prepend(window->ui()->tr(u"Default"_qs));
            const QString stored = window->core().mainGetLocalOption(u"lang"_qs);
            // A stored language that is absent from the list, or none stored, selects the default
            // entry, so the combo box has a valid selection.
            const QString selected = keys.contains(stored) ? stored : defaultKey;
            auto combo = new ComboBox(
                keys, names, selected,
                [window](const QString& key) {
                    detach(
                        [](QPointer<WindowContext> w, QString lang) -> QCoro::Task<> {
                            // The three steps run strictly one after another: the option is stored
                            // before the windows reload, so they can read the new language. The
                            // window is checked again after each wait, as it may close in between.
                            co_await w->core().mainSetLocalOption(u"lang"_qs, lang);
                            if (!w) co_return;
                            co_await reloadAllWindows(w);
                            if (!w) co_return;
                            co_await w->core().mainChangeLanguage(lang);
                        }(window, key),
                        u"change language: "_qs);
                },
                !isOptionFixed(window, u"lang"_qs));
            combo->setObjectName(u"languageCombo"_qs);
            watchOption(combo, localOptionReader(window, u"lang"_qs), {}, stored);
            target->layout()->addWidget(combo);
        }(holder, context()),
        u"main_get_langs: "_qs);
    return card;
}

// Returns null when the core reports neither a hardware codec nor VRAM support. One of the two is
// enough for the card.
QWidget* GeneralSettings::hwcodecCard() {
    auto& core = context()->core();
    if (!core.mainHasHwcodec() && !core.mainHasVram()) return nullptr;
    auto card = new SettingCard(context()->ui(), u"Hardware Codec"_qs);
    QPointer<WindowContext> window = context();
    OptionRow row{u"Enable hardware codec"_qs, u"enable-hwcodec"_qs};
    // Switching the option on also starts a codec check, which is not awaited here; switching it
    // off starts nothing.
    row.update = [window](bool on) {
        if (on && window) detach(window->core().mainCheckHwcodec(), u"main_check_hwcodec: "_qs);
    };
    card->addRows(optionRows(context(), {row}, {}));
    return card;
}

// Hands AudioInput a function that builds the row once the devices are known. The card is revealed
// from inside that function, so without a call to it the card stays hidden.
QWidget* GeneralSettings::audioInputCard(const SettingFacts& facts) {
    if (facts.outgoingOnly) return nullptr;
    auto card = new SettingCard(context()->ui(), u"Audio Input Device"_qs);
    card->hide(); // until there is a device to choose
    QPointer<SettingCard> cardGuard = card;
    QPointer<GeneralSettings> self = this;
    auto input = new AudioInput(
        context(),
        [cardGuard, self](const QStringList& devices, const QString& current,
                          std::function<void(const QString&)> setDevice) -> QWidget* {
            if (cardGuard) cardGuard->show();
            // The device list is passed as both keys and names, so the text shown is also the
            // value given to setDevice. The page is rebuilt after the choice has been handed over.
            auto combo = new ComboBox(devices, devices, current, [setDevice, self](const QString& device) {
                setDevice(device);
                if (self) self->rebuild();
            });
            combo->setObjectName(u"audioInputCombo"_qs);
            if (self)
                watchOption(combo, [window = QPointer<WindowContext>(self->context())] {
                    return window ? window->core().mainGetOptionSync(u"audio-input"_qs) : QString();
                });
            auto row = new QWidget;
            auto layout = new QHBoxLayout(row);
            layout->setContentsMargins(SettingsStyle::kRowIndent, 0, 0, 0);
            layout->addWidget(combo, 1);
            return row;
        },
        false, false);
    card->addRow(input);
    return card;
}

// Shows the recording switches and one or two folder rows. An installed client with both
// directions gets Incoming (system folder, no button) and Outgoing (user folder, with Change). An
// installed incoming-only client gets just the system folder. An installed outgoing-only client,
// or one that is not installed, gets just the user folder. A lone row is labelled Directory.
QWidget* GeneralSettings::recordingCard(const SettingFacts& facts) {
    auto& core = context()->core();
    auto* ui = context()->ui();
    const QString userDir = core.mainVideoSaveDirectory(false);
    const QString systemDir = facts.installed ? core.mainVideoSaveDirectory(true) : QString();
    auto card = new SettingCard(ui, u"Recording"_qs);
    QList<OptionRow> rows{
        {u"Automatically record incoming sessions"_qs, u"allow-auto-record-incoming"_qs, OptionStore::main,
         notOutgoingOnly},
        {u"Automatically record outgoing sessions"_qs, u"allow-auto-record-outgoing"_qs, OptionStore::local,
         notIncomingOnly},
    };
    card->addRows(optionRows(context(), rows, facts));
    const auto directoryRow = [ui](const QString& label, const QString& path, QWidget* extra) {
        auto row = new QWidget;
        auto layout = new QHBoxLayout(row);
        layout->setContentsMargins(SettingsStyle::kRowIndent, 0, 0, 0);
        layout->addWidget(plainLabel(ui->tr(label) + u":"_qs));
        layout->addWidget(folderLink(ui, path), 1);
        if (extra) layout->addWidget(extra);
        return row;
    };
    if (facts.installed && !facts.outgoingOnly)
        card->addRow(directoryRow(facts.incomingOnly ? u"Directory"_qs : u"Incoming"_qs, systemDir, nullptr));
    // The Change button affects only the user folder, which an installed incoming-only client does
    // not show, so the card is finished here.
    if (facts.installed && facts.incomingOnly) return card;
    auto change = new QPushButton(ui->tr(u"Change"_qs));
    change->setObjectName(u"changeRecordingDirectory"_qs);
    change->setProperty("kind", u"filled"_qs);
    change->setAutoDefault(false);
    change->setEnabled(!isOptionFixed(context(), u"video-save-directory"_qs));
    watchOption(change, localOptionReader(context(), u"video-save-directory"_qs));
    QPointer<GeneralSettings> self = this;
    connect(change, &QPushButton::clicked, this, [self, userDir] {
        if (!self) return;
        const QString folder = QFileDialog::getExistingDirectory(self, {}, userDir);
        // The folder is empty when the user cancels. The page is checked again because events keep
        // being processed while the dialog is open, and it may have been destroyed by then.
        if (folder.isEmpty() || !self) return;
        detach(
            [](QPointer<GeneralSettings> page, QString chosen) -> QCoro::Task<> {
                co_await page->context()->core().mainSetLocalOption(u"video-save-directory"_qs, chosen);
                if (page) page->rebuild();
            }(self, folder),
            u"video-save-directory: "_qs);
    });
    card->addRow(directoryRow(facts.installed && !facts.outgoingOnly ? u"Outgoing"_qs : u"Directory"_qs, userDir,
                              change));
    return card;
}

// Lets the user clear a saved screen selection. The card starts hidden and appears only if the
// core returns a non-empty token for "get".
QWidget* GeneralSettings::waylandCard() {
    auto* ui = context()->ui();
    auto card = new SettingCard(ui, u"Wayland"_qs);
    card->setObjectName(u"waylandCard"_qs);
    card->hide();
    QPointer<GeneralSettings> self = this;
    const QString errorBackground = cssColor([ui] {
        QColor color = MyTheme::theme(ui->brightness()).error;
        color.setAlphaF(0.75);
        return color;
    }());
    card->addRow(settingButton(
        ui, u"Clear Wayland screen selection"_qs,
        [self, ui] {
            if (!self) return;
            auto* manager = ui->dialogManager();
            auto text = new QLabel(ui->tr(u"confirm_clear_Wayland_screen_selection_tip"_qs));
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            msgBoxCommon(manager, ui->tr(u"Confirmation"_qs), text,
                         {dialogButton(ui, u"OK"_qs,
                                       [self, ui] {
                                           detach(
                                               [](QPointer<GeneralSettings> page, WindowUi* u) -> QCoro::Task<> {
                                                   const QString answer =
                                                       co_await page->context()
                                                           ->core()
                                                           .mainHandleWaylandScreencastRestoreToken(u"clear"_qs);
                                                   if (!page) co_return;
                                                   // The confirmation is dismissed before any error is
                                                   // shown; in the reverse order dismissAll() would
                                                   // close the error box as well.
                                                   u->dialogManager()->dismissAll();
                                                   // An empty answer means success. The rebuild then
                                                   // asks for the token again, and with none left the
                                                   // card stays hidden. Any other answer is shown as
                                                   // the error text.
                                                   if (!answer.isEmpty())
                                                       msgBox(QUuid(), u"custom-nocancel"_qs, u"Error"_qs, answer, QString(),
                                                              u->dialogManager());
                                                   else
                                                       page->rebuild();
                                               }(self, ui),
                                               u"clear Wayland selection: "_qs);
                                       }),
                          dialogButton(ui, u"Cancel"_qs, [ui] { ui->dialogManager()->dismissAll(); },
                                       {.isOutline = true})});
        },
        {.style = u"background: %1; color: white;"_qs.arg(errorBackground),
         .tip = u"clear_Wayland_screen_selection_tip"_qs,
         .name = u"clearWaylandSelection"_qs}));
    QPointer<SettingCard> guard = card;
    detach(
        [](QPointer<SettingCard> target, QPointer<WindowContext> window) -> QCoro::Task<> {
            const QString token = co_await window->core().mainHandleWaylandScreencastRestoreToken(u"get"_qs);
            if (target) target->setVisible(!token.isEmpty());
        }(guard, context()),
        u"Wayland selection: "_qs);
    return card;
}

// Turns the option table into rows, attaching extra behaviour by key. Most entries go through
// optionRows() unchanged; the special cases either replace how a value is read or stored, or react
// after a change.
QWidget* GeneralSettings::otherCard(const SettingFacts& facts) {
    auto* ui = context()->ui();
    auto card = new SettingCard(ui, u"Other"_qs);
    QPointer<GeneralSettings> self = this;
    QPointer<WindowContext> window = context();
    const auto rebuildAll = [window](bool) {
        if (window) detach(reloadAllWindows(window), u"reloadAllWindows: "_qs);
    };
    // Read once for this build. Changing the WebRTC option rebuilds the page, which is what makes
    // the delay row appear or disappear.
    const bool webrtcOn = mainGetLocalBoolOptionSync(context(), kWebrtcKey);
    for (auto row : otherOptionRows()) {
        // A row without a condition, such as the two monitor ones, is shown on every kind of
        // client.
        if (row.shown && !row.shown(facts)) continue;
        if (row.key == kWallpaperKey) {
            card->addRow(wallpaperRow());
            continue;
        }
        if (row.key == u"allow-multi-edge-toolbar-dock"_qs) row.update = rebuildAll;
        if (row.key == u"use-texture-render"_qs) {
            // The state comes from the core's own call instead of the option's text, and the
            // setter writes an explicit Y or N, so switching it off stores "N" and not an empty
            // value.
            row.getter = [window] { return window && window->core().mainGetUseTextureRender(); };
            row.setter = [window](QString key, bool value) -> QCoro::Task<> {
                if (window) co_await window->core().mainSetLocalOption(key, value ? u"Y"_qs : u"N"_qs);
            };
        }
        if (row.key == kAskForNoteKey)
            row.setter = [window](QString key, bool value) { return askForNoteSetter(window, key, value); };
        if (row.key == kMonitorMainKey) {
            row.update = [self, window](bool on) {
                detach(
                    [](QPointer<GeneralSettings> page, QPointer<WindowContext> w, bool stillOn) -> QCoro::Task<> {
                        // Turning the main option off also clears the dependent one, and waits for
                        // that before rebuilding and reloading, so no window reads the old value.
                        // Turning it on leaves the dependent option alone. The jump to the new row
                        // comes last, since the row exists only after the rebuild.
                        if (!stillOn && w) co_await mainSetLocalBoolOption(w, kMonitorMinKey, false);
                        if (page) page->rebuild();
                        if (w) co_await reloadAllWindows(w);
                        // The row that appeared under it is brought into view, on the page shown now.
                        if (w && stillOn)
                            DesktopSettingPage::switch2page(w, SettingsTabKey::general, u"option:"_qs + kMonitorMinKey);
                    }(self, window, on),
                    u"monitor switch: "_qs);
            };
        }
        if (row.key == kMonitorMinKey) {
            // The dependent row is left out while the main toolbar option is off, and its own
            // change reloads all windows.
            if (!mainGetLocalBoolOptionSync(context(), kMonitorMainKey)) continue;
            row.update = rebuildAll;
        }
        if (row.key == kWebrtcKey)
            row.update = [self](bool) {
                if (self) self->rebuild();
            };
        auto widgets = optionRows(context(), {row}, facts);
        if (row.key == kMonitorMinKey)
            for (auto* widget : widgets)
                indentUnderCheckBox(widget);
        card->addRows(widgets);
        if (row.key == kWebrtcKey && webrtcOn) card->addRow(relayFallbackDelayRow());
    }
    return card;
}

// Returns a hidden, empty holder to keep the row's place among the others. It is filled and shown
// only if the core says that removing the wallpaper is supported.
QWidget* GeneralSettings::wallpaperRow() {
    auto holder = new QWidget;
    holder->setObjectName(u"wallpaperRow"_qs);
    auto layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    holder->hide();
    QPointer<GeneralSettings> self = this;
    detach(
        [](QPointer<QWidget> target, QPointer<GeneralSettings> page) -> QCoro::Task<> {
            const bool supported = co_await page->context()->core().mainSupportRemoveWallpaper();
            if (!target || !page || !supported) co_return;
            OptionRow row{u"Remove wallpaper during incoming sessions"_qs, kWallpaperKey};
            // The Test button exists only if the option was on at build time, so each toggle needs
            // a rebuild to add or remove it.
            row.update = [page](bool) {
                if (page) page->rebuild();
            };
            auto line = new QWidget;
            auto lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(0, 0, 0, 0);
            // Empty facts are enough here, because otherCard() has already applied the condition
            // from the table and this row carries none.
            for (auto* box : optionRows(page->context(), {row}, {}))
                lineLayout->addWidget(box, 1);
            if (mainGetBoolOptionSync(page->context(), kWallpaperKey)) {
                QPointer<WindowContext> window = page->context();
                auto test = new SettingCountDownButton(
                    window->ui(), u"Test"_qs,
                    [window] {
                        if (window)
                            detach(window->core().mainTestWallpaper(kWallpaperTestSeconds), u"main_test_wallpaper: "_qs);
                    },
                    kWallpaperTestSeconds);
                lineLayout->addWidget(test);
            }
            target->layout()->addWidget(line);
            target->show();
        }(holder, self),
        u"main_support_remove_wallpaper: "_qs);
    return holder;
}

// Builds the delay field with an Apply button that is visible only while the text differs from the
// stored value. Nothing is written until Apply is clicked. With "3" stored, typing "3." shows the
// button disabled, and "3.5" enables it.
QWidget* GeneralSettings::relayFallbackDelayRow() {
    auto* ui = context()->ui();
    const QString saved = context()->core().mainGetLocalOption(kRelayDelayKey);
    const bool enabled = mainGetLocalBoolOptionSync(context(), kWebrtcKey) && !isOptionFixed(context(), kRelayDelayKey);
    auto control = new QWidget;
    auto layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    auto field = new QLineEdit(saved);
    field->setObjectName(u"relayFallbackDelay"_qs);
    field->setAccessibleName(ui->tr(u"Relay fallback delay in seconds"_qs));
    field->setPlaceholderText(u"2.5"_qs);
    field->setFixedWidth(64);
    // Accepts 0 to 99 with at most one decimal digit: "2.5" and "99.9" can be typed, "100" and
    // "05" cannot. A trailing dot has to be allowed or no decimal could be entered, so the check
    // for "2." is made when enabling Apply.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"^([0-9]|[1-9][0-9])(\\.[0-9]?)?$"_qs), field));
    field->setEnabled(enabled);
    auto apply = new QPushButton(ui->tr(u"Apply"_qs));
    apply->setObjectName(u"applyRelayFallbackDelay"_qs);
    apply->setProperty("kind", u"filled"_qs);
    apply->setAutoDefault(false);
    layout->addWidget(field);
    layout->addWidget(apply);
    // Holds the trimmed text last known to be stored. It is shared because the watcher, the text
    // handler and the Apply coroutine all need the same current value, and the last of these can
    // outlive this function.
    auto savedText = std::make_shared<QString>(saved.trimmed());
    // A change made elsewhere replaces the text only while the user has not edited it.
    const auto read = localOptionReader(context(), kRelayDelayKey);
    auto* watch = watchOption(
        field, read,
        [field, savedText, read] {
            const QString now = read().trimmed();
            if (field->text().trimmed() == *savedText) field->setText(now);
            *savedText = now;
        },
        saved);
    const auto follow = [apply, savedText, enabled](const QString& text) {
        apply->setVisible(text.trimmed() != *savedText);
        apply->setEnabled(enabled && isRelayFallbackDelayApplicable(text));
    };
    // Called once by hand, as no textChanged signal comes for the initial text and the button
    // would otherwise start out visible.
    follow(saved);
    connect(field, &QLineEdit::textChanged, apply, follow);
    QPointer<WindowContext> window = context();
    connect(apply, &QPushButton::clicked, field, [window, field, savedText, follow, watch] {
        const QString text = field->text().trimmed();
        watch->expect(text);
        detach(
            [](QPointer<WindowContext> w, QPointer<QLineEdit> edit, QString value, std::shared_ptr<QString> store,
               std::function<void(const QString&)> after) -> QCoro::Task<> {
                co_await w->core().mainSetLocalOption(kRelayDelayKey, value);
                // The field also stands for the Apply button, which `after` uses through a plain
                // pointer: both belong to the same control and go away together.
                if (!edit) co_return;
                *store = value;
                // The stored text is updated first, so the handler that setText() triggers
                // compares with the new value. Anything typed while the write was pending is
                // replaced by the value that was applied.
                if (edit->text() != value) edit->setText(value);
                // Needed even when the field already holds the value, since no textChanged is
                // emitted then and the Apply button would stay visible.
                after(value);
            }(window, field, text, savedText, follow),
            u"relay-fallback-delay: "_qs);
    });
    auto row = subLabeledWidget(ui, u"Relay fallback delay in seconds"_qs, control, enabled);
    row->setToolTip(ui->tr(u"relay-fallback-delay-tip"_qs));
    return row;
}
