// Renders, offscreen and in one theme, the install page, each step of the in-app update (the card,
// the download, the install box, the error dialog) and, built against the support edition, its
// home page and settings. Usage: install-update-shots <light|dark> <folder>
#include "shot_sections.h"
#include "common/my_theme.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "window_ui.h"
#include "generated_bridge.h"
#include "models/platform_model.h"
#include "consts.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/install_page.h"
#include "desktop/widgets/update_progress.h"
#include "engine.h"
#include "main_window_manager.h"
#include "multi_window.h"
#include "window_context.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

extern "C" int kestrune_app_main(Engine* engine);

namespace {

const QString kRelease = u"https://example.invalid/releases/tag/1.6.0"_qs;

// Runs a task to its end from code that is not a coroutine: a wrapper awaits it and sets a flag
// while qWaitFor keeps the event loop going. The task's result is dropped; false means it did not
// finish within 20 seconds.
template <typename T> bool run(QCoro::Task<T> task) {
    bool done = false;
    auto runner = [](QCoro::Task<T> t, bool& finished) -> QCoro::Task<> {
        co_await std::move(t);
        finished = true;
    }(std::move(task), done);
    return QTest::qWaitFor([&done] { return done; }, 20000);
}

void save(const QDir& out, const QString& name, QWidget* window) {
    // Time for layout and painting to settle before the window is grabbed.
    QTest::qWait(300);
    const QString path = out.filePath(name);
    window->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// One window of the application as the runner hosts it: `arguments` pick its role.
struct Window {
    // The order matters: the manager plugin, the host and the view are in place before the
    // application's entry point runs on the engine at the end. The host is given the same entry
    // point as well.
    explicit Window(const QStringList& arguments) : engine(arguments) {
        manager = new MainWindowManager(&widget, screens);
        engine.registerPlugin(QString::fromLatin1(MainWindowManager::kPluginName), manager);
        host.registerMainWindow(&engine, manager);
        host.setAppMain(kestrune_app_main);
        auto layout = new QVBoxLayout(&widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(engine.view());
        kestrune_app_main(&engine);
    }
    WindowContext* context() { return WindowContext::of(&engine); }
    // Declared first because members are initialised in this order and the host takes the screens.
    // On the way out the host goes first, then the engine, and the widget that holds its view
    // after both.
    std::shared_ptr<SystemScreens> screens = std::make_shared<SystemScreens>();
    QWidget widget;
    Engine engine;
    MultiWindowHost host{screens};
    MainWindowManager* manager = nullptr;
};

// Keeps the event loop running until the condition holds, for at most 20 seconds. On failure it
// names the step on stderr, and the callers then end the tool with 1, since later steps build on
// earlier ones.
bool waitFor(const std::function<bool()>& what, const char* step) {
    if (QTest::qWaitFor(what, 20000)) return true;
    std::fprintf(stderr, "no %s\n", step);
    return false;
}

// Compares only the start of the text, so a button whose label goes on with a changing part is
// still found. Hidden buttons are passed over, as they may belong to a page that is not showing.
QPushButton* shownButton(QWidget* root, const QString& text) {
    for (auto* button : root->findChildren<QPushButton*>())
        if (button->isVisible() && button->text().startsWith(text)) return button;
    return nullptr;
}

} // namespace

// The whole tool; the screenshot tool all-shots calls it as one of its sections.
int installUpdateShots(int argc, char** argv) {
    QApplication application(argc, argv);
    // Only the exact word "dark" selects the dark theme; anything else, or no argument, gives
    // light.
    const bool dark = argc > 1 && QString::fromLocal8Bit(argv[1]) == u"dark"_qs;
    const QDir out(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath());
    const QString theme = dark ? u"dark"_qs : u"light"_qs;
    const QString edition = isSupportEdition() ? u"support-"_qs : QString();
    QTemporaryDir home;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());
    // Four times the download_rate set below, so that the download is not over before its progress
    // can be pictured.
    const QByteArray release(400'000, 'u');
    QFile file(home.filePath(u"release.bin"_qs));
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(release);
    // Closing writes out what is still buffered, so that the file on disk matches the hash
    // computed from the same bytes below.
    file.close();
    QFile config(home.filePath(u"standin.json"_qs));
    if (!config.open(QIODevice::WriteOnly)) return 1;
    // The markers are filled by number and not by position: %4 stands before %2 in the text but
    // takes the fourth argument. The support edition is presented as not installed, the other one
    // as installed.
    config.write(QStringLiteral(R"({"update_url": "%1", "main_get_new_version": "1.6.0", "main_uri_prefix_sync": "quorvane://",
        "main_is_installed": %4, "update_file": "%2", "update_sha256": "%3", "download_rate": 100000})")
                     .arg(kRelease, file.fileName(),
                          QString::fromLatin1(QCryptographicHash::hash(release, QCryptographicHash::Sha256).toHex()),
                          isSupportEdition() ? u"false"_qs : u"true"_qs)
                     .toUtf8());
    config.close();
    const ThemeMode mode = dark ? ThemeMode::dark : ThemeMode::light;

    {
        // The block destroys the install window and its engine before the main window is created.
        Window install({u"--install"_qs});
        if (!waitFor([&] { return install.engine.view()->findChild<InstallPage*>() != nullptr; }, "install page"))
            return 1;
        run(MyTheme::changeDarkMode(install.context(), mode));
        install.widget.resize(800, 600);
        save(out, edition + u"install-"_qs + theme + u".png"_qs, &install.widget);
    }

    Window main({});
    auto* context = main.context();
    // Waits for both the tab page and the manager's visible state, since the page can exist before
    // the window counts as shown.
    if (!waitFor([&] { return main.engine.view()->findChild<DesktopTabPage*>() && main.manager->isVisible(); },
                 "main window"))
        return 1;
    run(MyTheme::changeDarkMode(context, mode));
    main.widget.resize(900, 600);
    QTest::qWait(1500); // the update check and the first refresh
    save(out, edition + u"home-"_qs + theme + u".png"_qs, &main.widget);

    // The support edition ends here with its own pictures; the update steps below are for the
    // other edition only.
    if (isSupportEdition()) {
        DesktopSettingPage::switch2page(context, SettingsTabKey::network);
        QTest::qWait(800);
        save(out, u"support-network-"_qs + theme + u".png"_qs, &main.widget);
        DesktopSettingPage::switch2page(context, SettingsTabKey::about);
        QTest::qWait(800);
        save(out, u"support-about-"_qs + theme + u".png"_qs, &main.widget);
        return 0;
    }

    handleUpdate(context, kRelease);
    auto* root = main.engine.view();
    if (!waitFor([&] {
            auto* bar = root->findChild<QProgressBar*>(u"updateProgressBar"_qs);
            // Any smaller value might leave the bar looking empty. The bar is looked up anew on
            // each try because it appears only once the update has begun.
            return bar && bar->value() > 300;
        }, "download progress"))
        return 1;
    save(out, u"update-downloading-"_qs + theme + u".png"_qs, &main.widget);
    // The opening bracket tells this button, whose label goes on after "OK", from a plain OK
    // button in another dialog.
    if (!waitFor([&] { return shownButton(root, u"OK ("_qs) != nullptr; }, "install box")) return 1;
    save(out, u"update-install-box-"_qs + theme + u".png"_qs, &main.widget);
    // Closes the box without pressing its button, so that the installation is not accepted and the
    // view is free for the error dialog.
    context->ui()->dialogManager()->dismissAll();

    // Same release and file, but a digest that is not the file's. It has the 64 characters of a
    // SHA-256 in hex, so the second download fails on comparison and brings up the error dialog.
    // No download_rate is set, as this download is not pictured.
    config.open(QIODevice::WriteOnly | QIODevice::Truncate);
    config.write(QStringLiteral(R"({"update_url": "%1", "main_get_new_version": "1.6.0", "update_file": "%2",
        "update_sha256": "%3"})")
                     .arg(kRelease, file.fileName(), QString(64, u'0'))
                     .toUtf8());
    config.close();
    run(context->core().mainGetSoftwareUpdateUrl());
    handleUpdate(context, kRelease);
    if (!waitFor([&] { return shownButton(root, u"Retry"_qs) != nullptr; }, "error dialog")) return 1;
    save(out, u"update-error-"_qs + theme + u".png"_qs, &main.widget);
    return 0;
}

#ifndef KESTRUNE_ALL_SHOTS
int main(int argc, char** argv) {
    return installUpdateShots(argc, argv);
}
#endif
