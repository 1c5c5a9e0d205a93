// Renders the settings pages and their dialogs to PNG files, in light and dark theme, to look at
// them: every settings page, the permanent password, proxy, server settings, ID change, whitelists,
// PIN, two-factor, bot, trusted devices and the address-book dialogs. Runs on the stand-in core of
// the build. With QT_SCALE_FACTOR set, the files carry the scale in their names.
// Usage: settings-dialogs-shots <output folder>
#include "shot_sections.h"
#include "common/widgets/ab_dialogs.h"
#include "common/widgets/dialog_text_field.h"
#include "common/widgets/id_dialogs.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/security_dialogs.h"
#include "common/widgets/set_password_dialog.h"
#include "common/widgets/server_settings_dialog.h"
#include "common/widgets/trusted_devices_dialog.h"
#include "window_ui.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/network_settings.h"
#include "models/model.h"
#include "detach.h"
#include "engine.h"
#include "shot_support.h"
#include "models/ab_model.h"
#include "models/platform_model.h"
#include "window_context.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLibrary>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Two books with tags, enough for every address-book dialog.
class SampleAb : public AbModel {
public:
    // The current name matches both the snapshot's name and one of the writable books, so the
    // dialogs that ask for them get one consistent book.
    SampleAb() { currentName.set(u"Team"_qs); }
    int addressBookCount() const override { return 2; }
    AbSnapshot currentSnapshot() const override { return {u"Team"_qs, {u"ops"_qs, u"dev"_qs, u"qa"_qs, u"office"_qs}}; }
    QStringList addressBooksCanWrite() const override { return {u"My address book"_qs, u"Team"_qs}; }
    QString getPeerNote(const QString&) const override { return u"Reception desk, first floor"_qs; }
};

// Looks the setter up by its exported name at run time and passes the value as JSON text. If the
// library or the symbol can't be found, it does nothing and prints nothing. A flag stays set until
// it is overwritten, so the callers put theirs back to "null" when done.
void setStandinFlag(const char* name, const char* json) {
    QLibrary library(QStringLiteral(KESTRUNE_BUNDLE_DIR "/libquorvane.so"));
    if (auto set = reinterpret_cast<int (*)(const char*, const char*)>(library.resolve("quorvane_standin_set_flag")))
        set(name, json);
}

// Runs once per theme within one process, so what one run leaves in the core can reach the next.
// The steps depend on their order: options and flags are set before the page or dialog that is to
// show them is opened.
void shoot(Brightness brightness, const QDir& out) {
    Engine engine{{}};
    auto context = shots::startWindow(engine, brightness, u"main"_qs);
    context->registry().put(std::make_unique<FFI>(context), {}, true);
    QWidget* view = engine.view();
    view->resize(800, 600); // the main window's default size
    auto settings = new DesktopSettingPage(SettingsTabKey::general, view);
    settings->setGeometry(view->rect());
    view->show();
    // The scale becomes part of the theme suffix: with QT_SCALE_FACTOR=2 in the dark theme the
    // proxy shot is proxy-dark-x2.png, and without the variable it is proxy-dark.png.
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
    const QString theme = shots::themeName(brightness) + (scale.isEmpty() ? QString() : u"-x"_qs + scale);
    auto* manager = context->ui()->dialogManager();
    // By default closes the open dialogs after the shot and waits 50 ms for that to take effect,
    // so the next dialog is not pictured on top of the last. Page shots pass false because they
    // open no dialog.
    const auto save = [view, manager, &out, &theme](const QString& name, bool close = true) {
        shots::saveShot(view, out, name, theme, 400);
        if (close) {
            manager->dismissAll();
            QTest::qWait(50);
        }
    };
    // Waits first so that a dialog just opened can build its field. The text goes in as key
    // events, which pass through the field's input handling as a user's typing would; a name that
    // is not found is skipped without a message.
    const auto type = [view](const QString& name, const QString& text, bool submit) {
        QTest::qWait(100);
        if (auto edit = view->findChild<QLineEdit*>(name)) {
            QTest::keyClicks(edit, text);
            if (submit) QTest::keyClick(edit, Qt::Key_Return);
        }
    };
    const std::pair<SettingsTabKey, const char*> pages[] = {
        {SettingsTabKey::general, "general"}, {SettingsTabKey::safety, "security"},
        {SettingsTabKey::network, "network"}, {SettingsTabKey::display, "display"},
        {SettingsTabKey::account, "account"}, {SettingsTabKey::printer, "printer"},
        {SettingsTabKey::about, "about"}};
    // The direct-access port field shows only with direct access on.
    shots::run(context->core().mainSetOption(u"direct-server"_qs, u"Y"_qs));
    // And the Display page's edge thickness and custom quality rows with their choices.
    shots::run(context->core().mainSetUserDefaultOption(u"scroll_style"_qs, u"scrolledge"_qs));
    shots::run(context->core().mainSetUserDefaultOption(u"image_quality"_qs, u"custom"_qs));
    // And the Network page's rows of a private server.
    shots::run(context->core().mainSetOption(u"custom-rendezvous-server"_qs, u"rs.example.org"_qs));
    // Each page gives a shot of the window and, if it is a scroll area, one of its full content:
    // for network in the light theme, page-network-light.png and page-network-whole-light.png.
    for (const auto& [key, name] : pages) {
        settings->selectPage(key);
        save(u"page-"_qs + QString::fromLatin1(name), false);
        // The whole page, also what lies below the window's height.
        if (auto* page = settings->pageOf(key))
            if (auto* scroll = qobject_cast<QScrollArea*>(page); scroll && scroll->widget()) {
                const QString path = out.filePath(u"page-"_qs + QString::fromLatin1(name) + u"-whole-"_qs + theme + u".png"_qs);
                // Grabs the widget inside the scroll area rather than the area itself, so the
                // picture has the content's full size and is not cut at the viewport.
                scroll->widget()->grab().save(path);
                std::printf("%s\n", qPrintable(path));
            }
    }
    shots::run(context->core().mainSetOption(u"custom-rendezvous-server"_qs, QString()));
    // On an installed copy Security and Network start locked.
    setStandinFlag("main_is_installed", "true");
    for (const auto& [key, name] : {std::pair{SettingsTabKey::safety, "security"}, {SettingsTabKey::network, "network"}}) {
        // A new page is built after the flag is set, since the one in settings was created before
        // it. It covers that page and is deleted after its shot to uncover it again.
        auto locked = new DesktopSettingPage(key, view);
        locked->setGeometry(view->rect());
        locked->show();
        save(u"page-"_qs + QString::fromLatin1(name) + u"-locked"_qs, false);
        delete locked;
    }
    // Must come before the remaining shots and the next theme's run, which would otherwise still
    // see an installed copy.
    setStandinFlag("main_is_installed", "null");
    settings->selectPage(SettingsTabKey::safety);
    // run returns once the task is finished, while the dialog is still open for the typing and the
    // shot below.
    shots::run(setPasswordDialog(context));
    QTest::qWait(100);
    if (auto field = view->findChild<DialogTextField*>(u"permanentPasswordField"_qs))
        QTest::keyClicks(field->lineEdit(), u"abcdefgh"_qs);
    save(u"set-password"_qs);
    shots::run(changeSocks5Proxy(context));
    save(u"proxy"_qs);

    shots::run(showServerSettings(context));
    QTest::qWait(100);
    if (auto api = view->findChild<QLineEdit*>(u"apiServerField"_qs)) api->setText(u"api.example.net"_qs);
    // Compares with the translated label, so the button is found in any interface language, and
    // skips hidden OK buttons. The shot is taken after the click and shows what the dialog does
    // with the address entered.
    for (auto button : view->findChildren<QPushButton*>())
        if (button->text() == context->ui()->tr(u"OK"_qs) && button->isVisible()) button->click();
    save(u"server-settings"_qs);

    changeIdDialog(context);
    // Submits an ID that begins with a digit, so the shot shows the dialog's state after Return.
    type(u"newIdField"_qs, u"1abc"_qs, true);
    save(u"change-id"_qs);
    shots::run(context->core().mainSetOption(u"whitelist"_qs, u"10.0.0.1,192.168.1.0/24,::1"_qs));
    shots::run(changeWhiteList(context));
    save(u"ip-whitelist"_qs);
    shots::run(changeIdWhiteList(context));
    save(u"id-whitelist"_qs);

    // No PIN is entered in this dialog or the next, so their last argument is left empty; save
    // dismisses both.
    changeUnlockPinDialog(context, QString(), {});
    save(u"set-pin"_qs);
    checkUnlockPinDialog(context, u"1234"_qs, {});
    save(u"check-pin"_qs);
    shots::run(change2fa(context));
    save(u"enable-2fa"_qs);
    shots::run(changeBot(context));
    save(u"bot"_qs);
    CommonConfirmDialog(manager, context->ui()->tr(u"cancel-2fa-confirm-tip"_qs), {});
    save(u"confirm"_qs);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The times are milliseconds counted back from now, 3 and 80 days, so the ages shown don't
    // depend on the day of the run. The LL suffix matters: 80 * 86400000 is 6912000000, too large
    // for a 32-bit int. The temporary UTF-8 buffer lives until the call returns.
    setStandinFlag("trusted_devices",
                   QStringLiteral(R"([{"hwid":[1],"time":%1,"id":"123456789","name":"ann","platform":"Windows"},
                                    {"hwid":[2],"time":%2,"id":"987654321","name":"bob","platform":"Linux"}])")
                       .arg(now - 3 * 86400000LL)
                       .arg(now - 80 * 86400000LL)
                       .toUtf8()
                       .constData());
    shots::run(manageTrustedDeviceDialog(context));
    save(u"trusted-devices"_qs);

    // Lives on the stack until shoot returns, so a dialog that is given it must be closed by then;
    // the save after each one does that.
    SampleAb ab;
    auto peer = std::make_shared<Peer>();
    peer->id = u"123456789"_qs;
    peer->setPassword(u"x"_qs);
    // Detached instead of passed to run: nothing here answers the dialog, and a task that ends
    // only with its dialog would hold run for its full ten seconds.
    detach(addPeersToAbDialog(context, ab, 0, {peer}), u"add: "_qs);
    save(u"ab-add"_qs);
    // Passes one of SampleAb's four tags. The callback does nothing, as the dialog is dismissed
    // without being confirmed.
    editAbTagDialog(context, ab, {u"dev"_qs}, [](QStringList) -> QCoro::Task<> { co_return; });
    save(u"ab-tags"_qs);
    detach(renameDialog(context, u"office"_qs, [](QString) {}), u"rename: "_qs);
    save(u"ab-rename"_qs);
    editAbPeerNoteDialog(context, ab, peer->id);
    save(u"ab-note"_qs);
    setSharedAbPasswordDialog(context, ab, u"Team"_qs, *peer);
    save(u"ab-shared-password"_qs);
    detach(deleteConfirmDialog(
               context, []() -> QCoro::Task<> { co_return; },
               context->ui()->tr(u"Delete"_qs) + u" \"123 456 789\"?"_qs),
           u"delete: "_qs);
    save(u"ab-delete"_qs);
    // Removes the sample devices so that the next theme's run starts without them.
    setStandinFlag("trusted_devices", "null");
}

} // namespace

// The whole tool; the screenshot tool all-shots calls it as one of its sections.
int settingsDialogsShots(int argc, char** argv) {
    return shots::shootBothThemes(argc, argv, shoot);
}

#ifndef KESTRUNE_ALL_SHOTS
// Left out when KESTRUNE_ALL_SHOTS is defined, because a program that links several of these tools
// together can have only one main.
int main(int argc, char** argv) {
    return settingsDialogsShots(argc, argv);
}
#endif
