// Runs the application module on the stand-in core of the build and saves screenshots of its title
// bars in one theme: the main window with its Settings tab, a session window with more tabs than its
// strip holds, the same with the drop-down of hidden tabs open and with a tab's menu open. Needs a
// display (Xvfb): the menus are windows of their own. Usage: title-bar-shots <light|dark> <folder>
#include "common/my_theme.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/desktop_tab_bar.h"
#include "desktop/widgets/desktop_tab_controller.h"
#include "engine.h"
#include "main_window_manager.h"
#include "multi_window.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

extern "C" int kestrune_app_main(Engine* engine);

namespace {

template <typename T> bool run(QCoro::Task<T> task) {
    bool done = false;
    auto runner = [](QCoro::Task<T> t, bool& finished) -> QCoro::Task<> {
        co_await std::move(t);
        finished = true;
    }(std::move(task), done);
    return QTest::qWaitFor([&done] { return done; }, 20000);
}

// The screen around a window, with room below it for its menus.
void shoot(const QDir& out, const QString& name, QWidget* window, int extraBelow = 0) {
    QTest::qWait(600);
    const QRect frame = window->frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                                      frame.height() + extraBelow);
    const QString path = out.filePath(name);
    shot.save(path);
    std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const bool dark = argc > 1 && QString::fromLocal8Bit(argv[1]) == u"dark"_qs;
    const QDir out(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath());
    const QString theme = dark ? u"dark"_qs : u"light"_qs;
    QTemporaryDir home;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());

    auto screens = std::make_shared<SystemScreens>();
    QWidget mainWidget;
    Engine engine({});
    auto manager = new MainWindowManager(&mainWidget, screens);
    engine.registerPlugin(QString::fromLatin1(MainWindowManager::kPluginName), manager);
    MultiWindowHost host(screens);
    host.registerMainWindow(&engine, manager);
    host.setAppMain(kestrune_app_main);
    (new QVBoxLayout(&mainWidget))->addWidget(engine.view());
    kestrune_app_main(&engine);
    auto context = WindowContext::of(&engine);
    if (!QTest::qWaitFor([&] { return engine.view()->findChild<DesktopTabPage*>() && manager->isVisible(); },
                         20000)) {
        std::fprintf(stderr, "the main window did not start\n");
        return 1;
    }
    run(MyTheme::changeDarkMode(context, dark ? ThemeMode::dark : ThemeMode::light));
    DesktopTabPage::onAddSetting(context);
    manager->setFrame(QRect(40, 40, 900, 560));
    shoot(out, u"main-"_qs + theme + u".png"_qs, &mainWidget);

    const QStringList peers{u"111111111"_qs, u"222222222"_qs, u"333333333"_qs, u"444444444"_qs,
                            u"555555555"_qs, u"666666666"_qs, u"777777777"_qs, u"888888888"_qs};
    // One at a time: each later peer joins the window of the first as a tab.
    const auto tabsOf = [&host](int windowId) -> DesktopTabController* {
        const auto window = WindowContext::of(host.engine(windowId));
        return window ? window->registry().findOrNull<DesktopTabController>() : nullptr;
    };
    int id = -1;
    for (const auto& peer : peers) {
        run(context->multiWindowManager().newRemoteDesktop(peer, {}, {}));
        const bool added = QTest::qWaitFor(
            [&] {
                id = host.subWindowIds().value(0, -1);
                return id >= 0 && tabsOf(id) && tabsOf(id)->indexOf(peer) >= 0;
            },
            20000);
        if (!added) std::fprintf(stderr, "no tab for %s\n", qPrintable(peer));
    }
    auto window = host.window(id);
    if (!window) {
        std::fprintf(stderr, "no session window\n");
        return 1;
    }
    manager->hide();
    window->setFrame(QRect(40, 40, 760, 480));
    auto sessionContext = WindowContext::of(host.engine(id));
    auto& tabs = sessionContext->registry().find<DesktopTabController>();
    tabs.jumpTo(2);
    auto bar = host.engine(id)->view()->findChild<DesktopTabBar*>();
    shoot(out, u"session-"_qs + theme + u".png"_qs, window->widget());

    bar->showHiddenTabsMenu();
    shoot(out, u"session-hidden-tabs-"_qs + theme + u".png"_qs, window->widget(), 220);
    if (auto popup = QApplication::activePopupWidget()) popup->close();

    const auto items = bar->items();
    QWidget* tab = items.value(2);
    const QPoint at = tab->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, tab->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(tab, &press);
    // The menu opens upwards from the pointer: shoot the screen from above the window.
    QTest::qWait(600);
    const QRect frame = window->widget()->frameGeometry();
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, frame.right() + 40, frame.bottom() + 40);
    const QString path = out.filePath(u"session-tab-menu-"_qs + theme + u".png"_qs);
    shot.save(path);
    std::printf("%s\n", qPrintable(path));
    return 0;
}
