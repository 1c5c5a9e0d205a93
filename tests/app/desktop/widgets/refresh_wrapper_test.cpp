/*
 * Runs the application with its main window and a session window, then checks that language and
 * theme changes reach the widgets already on screen. Changes arrive in two ways: through a stored
 * option followed by a reload of all windows, or as an event injected into one session window's
 * stream. Tests that need a session start the application, wait for the main window and only then
 * open the session, whose id leads to its engine, view and tab controller. Rebuilds are counted
 * from the log, and results that arrive later are polled with eventually().
 */
#include "desktop/widgets/refresh_wrapper.h"

#include "await_task.h"
#include "common/widgets/translated_text.h"
#include "desktop/app_process_fixture.h"
#include "desktop/pages/install_page.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/desktop_tab_bar.h"
#include "desktop/widgets/tabbar_theme.h"
#include "models/platform_model.h"
#include "utils/multi_window_manager.h"
#include "window_ui.h"

#include <QLabel>
#include <QPushButton>

namespace {

using Json = StandinControl::Json;

// The whole application on the stand-in core: the main window and the session windows it opens.
class RefreshWrapperTest : public AppProcessTest {
protected:
    // The language goes back first, while the window and its core still exist, so that a test that
    // chose French doesn't pass it on. The guard covers tests that end with no window or no bound
    // core.
    void TearDown() override {
        if (auto window = context(); window && window->platformFFI().hasBind())
            awaitTask(window->core().mainSetLocalOption(u"lang"_qs, QString()));
        AppProcessTest::TearDown();
    }

    // Opens a remote-desktop window for the peer; its id.
    int openSessionWindow(const QString& peerId) {
        awaitTask(context()->multiWindowManager().newRemoteDesktop(peerId, {}, {}));
        // The window can exist before its tab does, so this waits for the peer's key in the tab
        // controller. It looks at the first session window only. EXPECT is used because ASSERT
        // can't return from a function that has a result.
        EXPECT_TRUE(eventually([this, peerId] {
            const auto ids = host.subWindowIds();
            return !ids.isEmpty() && sessionTabs(ids.first()) && sessionTabs(ids.first())->indexOf(peerId) >= 0;
        }));
        // Gives -1 when no window opened, which callers catch with ASSERT_GE(id, 0) or would pass
        // on to host.engine().
        return host.subWindowIds().value(0, -1);
    }
    WindowContext* sessionContext(int id) { return WindowContext::of(host.engine(id)); }
    // Null while the window has no context or no controller yet, so it can be called again and
    // again while the window is starting.
    DesktopTabController* sessionTabs(int id) {
        const auto window = sessionContext(id);
        return window ? window->registry().findOrNull<DesktopTabController>() : nullptr;
    }
    // Visibility is judged relative to root, so labels count even if root itself is hidden, while
    // those on hidden branches below it are left out.
    static QStringList tabLabels(QWidget* root) {
        QStringList texts;
        for (auto label : root->findChildren<QLabel*>(u"tabLabel"_qs))
            if (label->isVisibleTo(root)) texts << label->text();
        return texts;
    }
    // The app type of a session window's event stream.
    static std::string remoteStream(int id) { return "remote," + std::to_string(id); }
    // Takes "main" or a session id in decimal, and counts the marker over the whole log so far.
    // Compare with an earlier count to detect a new rebuild.
    int rebuildsOf(const QString& window) {
        return static_cast<int>(log.text().count(u"=====Global State Rebuild (win-"_qs + window + u")====="_qs));
    }
};

TEST_F(RefreshWrapperTest, ALanguageChangeReachesEveryOpenWindowAndKeepsItsPages) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    auto main = context();
    DesktopTabPage::onAddSetting(main);
    const int id = openSessionWindow(u"111"_qs);
    ASSERT_GE(id, 0);
    auto sessionView = host.engine(id)->view();
    // The QPointer turns null if the page is destroyed, so a rebuild that replaced the page can't
    // go unnoticed.
    const QPointer<QWidget> sessionPage = sessionTabs(id)->widget(u"111"_qs);
    // A text of a page of the session window, bound to the window's language.
    auto probe = new QLabel(sessionView);
    bindTrText(probe, sessionContext(id)->ui(), u"Settings"_qs);

    // The button is looked up once and read again after the reload, so the test relies on a
    // rebuild changing the text in place and keeping the widget.
    auto connect = engine->view()->findChild<QPushButton*>(u"connectButton"_qs);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->text(), u"Connect"_qs);
    EXPECT_TRUE(tabLabels(engine->view()).contains(u"Settings"_qs));
    EXPECT_EQ(probe->text(), u"Settings"_qs);
    auto sessionBar = sessionView->findChild<DesktopTabBar*>();
    ASSERT_NE(sessionBar, nullptr);
    EXPECT_EQ(sessionBar->closeButton()->tooltipText(), u"Close"_qs);

    // What the settings page does when the user picks a language.
    awaitTask(main->core().mainSetLocalOption(u"lang"_qs, u"fr"_qs));
    awaitTask(reloadAllWindows(main));

    EXPECT_TRUE(eventually([connect] { return connect->text() == u"Se connecter"_qs; }));
    EXPECT_TRUE(eventually([this] { return tabLabels(engine->view()).contains(u"Paramètres"_qs); }));
    EXPECT_TRUE(eventually([probe] { return probe->text() == u"Paramètres"_qs; }));
    EXPECT_EQ(sessionBar->closeButton()->tooltipText(), u"Fermer"_qs);
    EXPECT_GE(rebuildsOf(u"main"_qs), 1);
    EXPECT_TRUE(eventually([this, id] { return rebuildsOf(QString::number(id)) >= 1; }));
    // Kept as a baseline: the event below has to raise the count beyond what the reload already
    // caused.
    const int sessionRebuilds = rebuildsOf(QString::number(id));
    // The windows kept their state: the same session page, the Settings tab still open and selected.
    EXPECT_EQ(sessionTabs(id)->widget(u"111"_qs), sessionPage.data());
    // Needed beside the comparison above, which would also hold if both pointers were null.
    EXPECT_TRUE(sessionPage);
    const auto& mainTabs = main->registry().find<DesktopTabController>();
    EXPECT_EQ(mainTabs.length(), 2);
    // Home is at index 0 and Settings, opened before the reload, at index 1.
    EXPECT_EQ(mainTabs.state().selected, 1);

    // The core's "language" event rebuilds a session window by itself (back to English here).
    awaitTask(main->core().mainSetLocalOption(u"lang"_qs, QString()));
    EXPECT_GE(standin.injectEvent(remoteStream(id).c_str(), Json{{"name", "language"}, {"lang", ""}}), 1);
    EXPECT_TRUE(eventually([probe] { return probe->text() == u"Settings"_qs; }));
    EXPECT_GT(rebuildsOf(QString::number(id)), sessionRebuilds);
}

TEST_F(RefreshWrapperTest, AThemeEventRecoloursTheSessionWindowsTitleBar) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    awaitTask(context()->core().mainSetLocalOption(u"theme"_qs, u"light"_qs));
    const int id = openSessionWindow(u"111"_qs);
    auto sessionView = host.engine(id)->view();
    // With no selected tab visible this gives an invalid colour, which differs from any valid one,
    // so polling simply goes on.
    const auto selectedLabelColour = [sessionView] {
        for (auto item : sessionView->findChildren<QWidget*>(u"tab"_qs))
            if (item->isVisibleTo(sessionView) && item->property("selected").toBool())
                return item->findChild<QLabel*>(u"tabLabel"_qs)->palette().color(QPalette::WindowText);
        return QColor();
    };
    // Sets a known light start, so that the dark colours checked later can only follow from the
    // event.
    sessionContext(id)->themeMode().set(ThemeMode::light);
    ASSERT_TRUE(eventually([&] { return selectedLabelColour() == TabbarTheme::of(Brightness::light).selectedTabText; }));

    EXPECT_GE(standin.injectEvent(remoteStream(id).c_str(), Json{{"name", "theme"}, {"dark", "dark"}}), 1);
    EXPECT_TRUE(eventually([&] { return selectedLabelColour() == TabbarTheme::of(Brightness::dark).selectedTabText; }));
    EXPECT_EQ(sessionView->findChild<DesktopTabBar*>()->minimizeButton()->iconColor(), TabbarTheme::of(Brightness::dark).idleIcon);
}

TEST_F(RefreshWrapperTest, WithoutAWrapperTheRebuildIsLoggedAndSkipped) {
    // A bare widget with no wrapper among its ancestors: the lookup gives null and leaves a log
    // line instead of failing.
    QWidget orphan;
    EXPECT_EQ(RefreshWrapper::of(&orphan), nullptr);
    EXPECT_TRUE(log.contains(u"RefreshWrapperState not exists in this context, perhaps RefreshWrapper is not exists?"_qs));
}

TEST_F(RefreshWrapperTest, TheInstallWindowHasATitleBarThatClosesIt) {
    start({u"--install"_qs});
    // With this argument the install page takes the place of the usual main page, so the wait is
    // for that page and a visible window.
    ASSERT_TRUE(eventually([this] { return page<InstallPage>() && manager->isVisible(); }));
    auto bar = engine->view()->findChild<DesktopTabBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->items().isEmpty()); // its one tab shows no item
    EXPECT_TRUE(page<InstallPage>()->isVisibleTo(engine->view()));
    bar->closeButton()->click();
    EXPECT_TRUE(eventually([this] { return !manager->isVisible(); }));
}

TEST_F(RefreshWrapperTest, TheNewConnectionButtonBringsTheMainWindowBack) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    const int id = openSessionWindow(u"111"_qs);
    auto add = host.engine(id)->view()->findChild<ActionIcon*>(u"addButton"_qs);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->tooltipText(), u"New Connection"_qs);
    // Hidden first, so that its being visible afterwards shows the effect of the click.
    manager->hide();
    add->click();
    EXPECT_TRUE(eventually([this] { return manager->isVisible(); }));
}

} // namespace
