/*
 * Drives the install page through the real app process and checks what the core is asked to do. A
 * test opens the page, replaces its folder picker with a coroutine that answers by itself, clicks
 * widgets found by object name, and then reads the calls `standin` recorded and the files left on
 * disk. Flags that decide the initial ticks have to be set before the page is started. Since the
 * core's work finishes later, results are polled with `eventually`, and fixed waits serve only
 * where something must not happen.
 */
#include "desktop/pages/install_page.h"

#include "desktop/app_process_fixture.h"
#include "generated_bridge.h"
#include "models/install_options.h"
#include "models/platform_model.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTimer>

namespace {

using Json = StandinControl::Json;

// A coroutine although it never suspends, because the page awaits whatever its picker returns. The
// folder is a by-value parameter, so the coroutine frame holds its own copy.
QCoro::Task<std::optional<QString>> answerAtOnce(std::optional<QString> folder) {
    co_return folder;
}

// Answers after a moment, and says so through `answered`.
QCoro::Task<std::optional<QString>> answerLater(bool* answered) {
    // The timer is a local of the coroutine, so it lives in the frame across the suspension and
    // needs no owner. Its 50 ms leave the caller time to delete the page while the answer is still
    // pending.
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(50);
    co_await wait;
    *answered = true;
    co_return u"/somewhere"_qs;
}

// Each option falls back on its own default when its key is absent: printing 1 for PRINTER and 0
// for DESKTOPSHORTCUTS still leaves the start menu on. Values count as strings and as numbers
// alike, and text that is not JSON gives the same result as an empty object. In the option text
// each chosen word carries a leading space, so no choice gives an empty string.
TEST(InstallOptionsText, FollowsTheCoresDefaultsAndKeepsItsOrder) {
    struct Case {
        const char* json;
        bool startMenu, desktopIcon, printer;
        const char16_t* text;
    };
    const Case cases[] = {
        {R"({})", true, true, false, u" startmenu desktopicon"},
        {R"({"STARTMENUSHORTCUTS":"0","DESKTOPSHORTCUTS":"1","PRINTER":"1"})", false, true, true,
         u" desktopicon printer"},
        {R"({"STARTMENUSHORTCUTS":"0","DESKTOPSHORTCUTS":"0","PRINTER":"0"})", false, false, false, u""},
        {R"({"PRINTER":1,"DESKTOPSHORTCUTS":0})", true, false, true, u" startmenu printer"},
        {"not json", true, true, false, u" startmenu desktopicon"},
    };
    for (const auto& c : cases) {
        const auto options = InstallOptions::fromCoreJson(QString::fromUtf8(c.json));
        EXPECT_EQ(options.startMenu, c.startMenu) << c.json;
        EXPECT_EQ(options.desktopIcon, c.desktopIcon) << c.json;
        EXPECT_EQ(options.installPrinter, c.printer) << c.json;
        EXPECT_EQ(options.optionText(), QString::fromUtf16(c.text)) << c.json;
    }
    // The root folder is the edge case: it already ends in a separator, and the joined path must
    // not get a second one.
    EXPECT_EQ(installPathIn(u"/data/apps"_qs, u"Kestrune"_qs), QDir::toNativeSeparators(u"/data/apps/Kestrune"_qs));
    EXPECT_EQ(installPathIn(u"/"_qs, u"Kestrune"_qs), QDir::toNativeSeparators(u"/Kestrune"_qs));
}

class InstallPageTest : public AppProcessTest {
protected:
    // Returns null when the page or its window does not appear in time. The failure is recorded
    // here, but the caller has to stop itself with an ASSERT before using the pointer.
    InstallPage* startInstall() {
        start({u"--install"_qs});
        InstallPage* found = nullptr;
        EXPECT_TRUE(eventually([this, &found] { return (found = page<InstallPage>()) && manager->isVisible(); }));
        return found;
    }
    template <typename W = QWidget> W* child(const QString& name) { return engine->view()->findChild<W*>(name); }
    void click(const QString& name) {
        // A missing widget ends only this helper, not the calling test. The click goes in as mouse
        // events, so a disabled button ignores it, which the second install click relies on.
        auto* widget = child<QAbstractButton>(name);
        ASSERT_TRUE(widget) << name.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    // The picker answers `folder` (nullopt: the user cancelled).
    static void pickAnswers(InstallPage* page, std::optional<QString> folder) {
        // The folder is captured by value because the page calls the picker long after this helper
        // has returned.
        page->folderPicker = [folder] { return answerAtOnce(folder); };
    }
    bool installed() { return context()->platformFFI().bind().mainIsInstalled(); }
    QTemporaryDir parent;
};

TEST_F(InstallPageTest, InstallsTheChosenOptionsIntoThePickedFolder) {
    // Set before the page exists, since the ticks checked below are the ones it opens with.
    standin.setFlag("install_install_options", Json{{"STARTMENUSHORTCUTS", "0"}, {"DESKTOPSHORTCUTS", "1"}, {"PRINTER", "1"}});
    auto* page = startInstall();
    ASSERT_TRUE(page);
    EXPECT_FALSE(child<QCheckBox>(u"startMenu"_qs)->isChecked());
    EXPECT_TRUE(child<QCheckBox>(u"desktopIcon"_qs)->isChecked());
    EXPECT_TRUE(child<QCheckBox>(u"installPrinter"_qs)->isChecked());
    EXPECT_FALSE(child<QProgressBar>(u"installProgress"_qs)->isVisible());

    // A cancelled picker keeps the path; a picked folder gets the application's name below it.
    const QString before = page->installPath();
    pickAnswers(page, std::nullopt);
    click(u"changePath"_qs);
    // An unchanged path gives nothing to poll for, so the test waits a fixed time in which a wrong
    // change would show.
    QTest::qWait(50);
    EXPECT_EQ(page->installPath(), before);
    pickAnswers(page, parent.path());
    click(u"changePath"_qs);
    const QString target = QDir::toNativeSeparators(parent.path() + u"/Kestrune"_qs);
    ASSERT_TRUE(eventually([page, &target] { return page->installPath() == target; }));

    click(u"installPrinter"_qs); // off again: only the desktop icon is left
    click(u"acceptAndInstall"_qs);
    ASSERT_TRUE(eventually([this] { return installed(); }));
    // Exactly one call, holding the option text and the final path. The printer was unticked by
    // hand, so only the desktop icon remains of the two options the core had preset.
    EXPECT_EQ(standin.callsOf("install_install_me"), Json::array({Json{" desktopicon", target.toStdString()}}));
    EXPECT_TRUE(QFile::exists(target + u"/shortcuts/Desktop.lnk"_qs));
    EXPECT_FALSE(QFile::exists(target + u"/printer/printer.inf"_qs));
    EXPECT_TRUE(QFile::exists(target + u"/install.json"_qs));

    // From here on the core decides: the page takes no more input.
    EXPECT_TRUE(child<QProgressBar>(u"installProgress"_qs)->isVisible());
    for (const auto* name : {u"startMenu", u"desktopIcon", u"installPrinter", u"changePath", u"cancelInstall",
                             u"acceptAndInstall", u"runWithoutInstall"})
        EXPECT_FALSE(child(QString::fromUtf16(name))->isEnabled()) << QString::fromUtf16(name).toStdString();
    click(u"acceptAndInstall"_qs);
    QTest::qWait(50);
    EXPECT_EQ(standin.callsOf("install_install_me").size(), 1u);
    EXPECT_TRUE(manager->isVisible());
}

// Picking a folder only changes the path shown: the picked directory is still empty after the
// cancel, so nothing is created ahead of the install call.
TEST_F(InstallPageTest, CancelClosesTheWindowAndLeavesNothing) {
    auto* page = startInstall();
    ASSERT_TRUE(page);
    pickAnswers(page, parent.path());
    click(u"changePath"_qs);
    ASSERT_TRUE(eventually([page] { return page->installPath().endsWith(u"Kestrune"_qs); }));
    click(u"cancelInstall"_qs);
    EXPECT_TRUE(eventually([this] { return !manager->isVisible(); }));
    EXPECT_TRUE(standin.callsOf("install_install_me").empty());
    EXPECT_TRUE(QDir(parent.path()).isEmpty());
    EXPECT_FALSE(installed());
}

TEST_F(InstallPageTest, RunWithoutInstallGoesOnPortableAndIsOfferedOnlyWhereTheCoreAllows) {
    auto* page = startInstall();
    ASSERT_TRUE(page);
    ASSERT_TRUE(child(u"runWithoutInstall"_qs));
    click(u"runWithoutInstall"_qs);
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("install_run_without_install").empty(); }));
    EXPECT_TRUE(standin.callsOf("install_install_me").empty());
    EXPECT_FALSE(installed());
    EXPECT_FALSE(QDir(context()->platformFFI().bind().installInstallPath()).exists());

    // With this flag true, a newly built page has no such button, while install and cancel remain.
    standin.setFlag("install_show_run_without_install", true);
    InstallPage second(context());
    EXPECT_FALSE(second.findChild<QWidget*>(u"runWithoutInstall"_qs));
    EXPECT_TRUE(second.findChild<QWidget*>(u"acceptAndInstall"_qs));
    EXPECT_TRUE(second.findChild<QWidget*>(u"cancelInstall"_qs));
}

TEST_F(InstallPageTest, ThePageMayGoWhileThePickerIsOpen) {
    auto* page = startInstall();
    ASSERT_TRUE(page);
    bool answered = false;
    page->folderPicker = [flag = &answered] { return answerLater(flag); };
    click(u"changePath"_qs);
    delete page;
    // The picker writes through a pointer to the local `answered`, so the test must not return
    // before that write has happened.
    EXPECT_TRUE(eventually([&answered] { return answered; }));
    QTest::qWait(20); // the page's continuation ran and found the page gone
}

} // namespace
