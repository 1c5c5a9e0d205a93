// Renders the account login to PNG files, in light and dark theme, against an account server of
// its own on 127.0.0.1: the login form with two providers, a refused password, the e-mail code and
// two-factor steps, a provider login's status line (collapsed and expanded), the Account page
// once logged in, the group tab, and the home page's address-book and group tabs.
// Usage: login-shots <output folder>
#include "shot_sections.h"
#include "common/widgets/login.h"
#include "common/widgets/login_providers.h"
#include "common/widgets/my_group.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/oidc_auth_status.h"
#include "window_ui.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/peer_tab_page.h"
#include "models/peer_tab_model.h"
#include "detach.h"
#include "engine.h"
#include "fake_account_server.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "shot_support.h"
#include "window_context.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

// The value is JSON text, so a string has to bring its own quotes: "\"50\"" sets the string 50.
// Nothing happens when the library lacks the hook.
void setStandinFlag(const char* name, const char* json) {
    QLibrary library(QStringLiteral(KESTRUNE_BUNDLE_DIR "/libquorvane.so"));
    if (auto set = reinterpret_cast<int (*)(const char*, const char*)>(library.resolve("quorvane_standin_set_flag")))
        set(name, json);
}

// Awaits the dialog and drops its result, which gives detach() a task without a value.
QCoro::Task<> openLogin(WindowContext* context) {
    co_await loginDialog(context);
}

void shoot(Brightness brightness, const QDir& out, FakeAccountServer& server) {
    Engine engine{{}};
    auto context = shots::startWindow(engine, brightness, u"main"_qs);
    context->registry().put(std::make_unique<FFI>(context), {}, true);
    // A provider login would open its address in the browser; this replaces the opening with
    // nothing for the whole run.
    context->ui()->hooks.launchUrl = [](const QUrl&) {};
    // The first pass ends logged in as ann. Clearing the token and the user data before the
    // settings page is built lets the second pass begin with the login form again.
    shots::run(context->core().mainSetOption(u"api-server"_qs, QString::fromStdString(server.base())));
    shots::run(context->core().mainSetLocalOption(u"access_token"_qs, QString()));
    shots::run(context->core().mainSetLocalOption(u"user_info"_qs, QString()));
    QWidget* view = engine.view();
    view->resize(1000, 760);
    auto settings = new DesktopSettingPage(SettingsTabKey::account, view);
    settings->setGeometry(view->rect());
    view->show();
    const QString theme = shots::themeName(brightness);
    auto* manager = context->ui()->dialogManager();
    const auto save = [view, &out, &theme](const QString& name) {
        // The wait also gives the server's answer to the click before it time to arrive and show,
        // which is why most steps call save() straight after login().
        QTest::qWait(400);
        const QString path = out.filePath(name + u'-' + theme + u".png"_qs);
        view->grab().save(path);
        std::printf("%s\n", qPrintable(path));
    };
    // The name belongs to a surrounding widget and the line edit is found inside it. Gives null
    // when the dialog is not open or shows another step.
    const auto edit = [view](const QString& fieldName) -> QLineEdit* {
        auto* field = view->findChild<QWidget*>(fieldName);
        return field ? field->findChild<QLineEdit*>() : nullptr;
    };
    // The same dialog is filled more than once, so the old text is selected and deleted first;
    // otherwise "eve" would be added to the "ann" of the refused attempt. The keys are sent as
    // events, as if typed.
    const auto fill = [&edit](const QString& user, const QString& password) {
        QTest::qWait(100);
        for (const auto& [name, text] : {std::pair{u"loginUserName"_qs, user}, std::pair{u"loginPassword"_qs, password}})
            if (auto* e = edit(name)) {
                e->selectAll();
                QTest::keyClick(e, Qt::Key_Backspace);
                QTest::keyClicks(e, text);
            }
    };
    const auto login = [view] {
        if (auto* button = view->findChild<QPushButton*>(u"loginButton"_qs)) button->click();
    };
    // Detached because the login task lasts as long as its dialog: waiting for it here would keep
    // the script from filling in the form.
    const auto open = [context] { detach(openLogin(context), u"login: "_qs); };

    open();
    save(u"login"_qs);
    fill(u"ann"_qs, u"wrong"_qs);
    login();
    save(u"login-error"_qs);
    // Reuses the dialog that shows the refused password. Eve's password is right, but her account
    // has emailCheck set, so the answer is the step that asks for the code.
    fill(u"eve"_qs, u"shot-pass"_qs);
    login();
    QTest::qWait(300);
    // Only three characters, where the server's code has six, so the picture shows the step partly
    // filled in.
    if (auto* code = view->findChild<QWidget*>(u"verificationCode"_qs))
        if (auto* e = code->findChild<QLineEdit*>()) QTest::keyClicks(e, u"zz9"_qs);
    save(u"login-email-code"_qs);
    // Gives up the unfinished login, so that the next open() begins with a new dialog at its first
    // step.
    manager->dismissAll();
    QTest::qWait(100);

    open();
    // Tom has a tfaCode and no e-mail check, so the same form leads to the two-factor step.
    fill(u"tom"_qs, u"shot-pass"_qs);
    login();
    save(u"login-2fa"_qs);
    manager->dismissAll();
    QTest::qWait(100);

    open();
    QTest::qWait(300);
    if (auto* provider = view->findChild<OidcProviderWidget*>()) {
        // Set before the click that starts the login. With 50 ms between polls, the approval given
        // further down is noticed well within the 500 ms allowed for it.
        provider->setPollInterval(50ms);
        provider->click();
        // The address comes from the server after the click, and the status line needs it. A
        // timeout is only reported.
        if (!QTest::qWaitFor([provider] { return !provider->url().isEmpty(); }, 5000))
            std::fprintf(stderr, "login-shots: the provider gave no address\n");
        save(u"login-provider-status"_qs);
        provider->status()->fallback()->urlButton()->click();
        save(u"login-provider-status-expanded"_qs);
        // Approves the login on the server's side, as ann would in the browser. It comes after
        // both status pictures because success ends that step. No code is there when no provider
        // login has begun.
        if (const auto code = server.latestProviderCode()) server.authorizeProvider(*code, "ann");
        QTest::qWait(500);
    }
    save(u"account-logged-in"_qs);
    manager->dismissAll();

    // The group tab of the logged-in account: three groups, its users and 50 devices.
    auto group = new MyGroup(context, view);
    group->setGeometry(view->rect());
    group->show();
    group->raise();
    save(u"group-tab"_qs);
    // Servers holds the devices whose number leaves 1 when divided by 3, which is 17 of the 50. If
    // the row is missing, the picture is taken without a selection.
    if (auto* row = group->row(true, u"Servers"_qs)) QTest::mouseClick(row, Qt::LeftButton);
    save(u"group-tab-selected"_qs);
    delete group;

    // The home page's account tabs: the personal book's peers and the groups' devices as cards.
    // Over the window's own background, as on the connection page.
    settings->hide();
    QTest::qWait(3000); // the toasts of the login steps are gone
    auto tabs = new PeerTabPage(context, view);
    tabs->setGeometry(view->rect());
    tabs->show();
    tabs->raise();
    tabs->handleTabSelection(int(PeerTabIndex::ab));
    save(u"peer-tabs-address-book"_qs);
    tabs->handleTabSelection(int(PeerTabIndex::group));
    save(u"peer-tabs-group"_qs);
    delete tabs;
    // Ends what may be left of the provider login before the page goes and the next pass begins
    // one of its own.
    shots::run(context->core().mainAccountAuthCancel());
    delete settings;
}

} // namespace

// The whole tool; the screenshot tool all-shots calls it as one of its sections.
int loginShots(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: login-shots <output folder>\n");
        return 2;
    }
    QTemporaryDir home;
    // Set before the core is first used, so that the run keeps its data in a folder that is
    // removed at the end.
    qputenv("QUORVANE_STANDIN_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(u"."_qs);
    // One server serves both passes, so accounts, groups and books are set up once, before
    // start().
    FakeAccountServer server;
    server.addUser({.name = "ann", .password = "shot-pass", .displayName = "Ann Example", .admin = true});
    server.addUser({.name = "eve", .password = "shot-pass", .email = "eve@example.test", .emailCheck = true,
                    .emailCode = "ab12cd"});
    server.addUser({.name = "tom", .password = "shot-pass", .tfaCode = "246810"});
    // These three only own devices and are never logged in, so they get no password. The login
    // name comes from the first three letters: "Sam Support" becomes sam, "Lee Servers" lee, and
    // the remaining one kim.
    for (const char* name : {"Sam Support", "Lee Servers", "Kim Office"})
        server.addUser({.name = std::string(name).substr(0, 3) == "Sam" ? "sam" : std::string(name).substr(0, 3) == "Lee" ? "lee" : "kim",
                        .displayName = name});
    const char* groups[] = {"Office", "Servers", "Support"};
    for (const char* group : groups) server.addDeviceGroup(group);
    const char* owners[] = {"ann", "sam", "lee", "kim"};
    // Owners repeat every 4 devices and groups every 3, so each owner has devices in all three
    // groups. Device 7 is 500000007, owned by kim, in "Servers", with host name desk-7.
    for (int i = 0; i < 50; ++i)
        server.addDevice({.id = std::to_string(500000000 + i), .userName = owners[i % 4], .deviceGroupName = groups[i % 3],
                          .os = "windows / Windows 11", .username = "user", .hostname = "desk-" + std::to_string(i)});
    auto& books = server.addressBooks();
    const std::string book = books.personalBook("ann");
    const char* tags[] = {"Home", "Work", "Lab"};
    const std::uint32_t colors[] = {0xFF2E7D32u, 0xFF1565C0u, 0xFFEF6C00u};
    for (int t = 0; t < 3; ++t) books.addTag(book, tags[t], colors[t]);
    const char* platforms[] = {"Windows", "Linux", "Mac OS"};
    // Aliases are set on even numbers only, so the cards show peers with and without one: peer 1
    // has no alias and is a Linux machine tagged "Work".
    for (int i = 0; i < 5; ++i)
        books.addPeer(book, {{"id", std::to_string(600000000 + i)},
                             {"alias", i % 2 == 0 ? "Desk " + std::to_string(i) : ""},
                             {"hostname", "book-host-" + std::to_string(i)},
                             {"username", "user" + std::to_string(i)},
                             {"platform", platforms[i % 3]},
                             {"tags", FakeAddressBooks::Json::array({tags[i % 3]})}});
    server.addProvider("github");
    server.addProvider("azure");
    // Has to come before the passes, which hand the server's address to the core. It returns while
    // the server goes on answering, so the pictures can be taken from this thread.
    server.start();
    setStandinFlag("account_auth_poll_ms", "\"50\"");
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) shoot(brightness, out, server);
    return 0;
}

#ifndef KESTRUNE_ALL_SHOTS
int main(int argc, char** argv) {
    return loginShots(argc, argv);
}
#endif
