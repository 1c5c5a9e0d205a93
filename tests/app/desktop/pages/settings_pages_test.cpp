// The settings pages in the running main window on the stand-in core: the locks, the blocks, the
// option controls and the permanent-password dialog.
#include "await_task.h"
#include "common/core_facts_cache.h"
#include "common/my_theme.h"
#include "common/option_helpers.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/dialog_text_field.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/password_widget.h"
#include "common/widgets/remote_block.h"
#include "common/widgets/set_password_dialog.h"
#include "common/widgets/setting_widgets.h"
#include "common/widgets/svg_icon.h"
#include "common/widgets/toast.h"
#include "common/widgets/trackpad_speed_widget.h"
#include "common/widgets/translated_text.h"
#include "desktop/app_process_fixture.h"
#include "desktop/pages/account_settings.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/display_settings.h"
#include "desktop/pages/general_settings.h"
#include "desktop/pages/network_settings.h"
#include "desktop/pages/remote_page.h"
#include "desktop/pages/security_settings.h"
#include "desktop/widgets/combo_box.h"
#include "desktop/widgets/desktop_tab_bar.h"
#include "desktop/widgets/tabbar_theme.h"
#include "detach.h"
#include "models/desktop_tab_controller.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "models/state_model.h"
#include "utils/multi_window_manager.h"
#include "window_ui.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QLabel>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>

namespace {

// Runs the settings inside the started program: a test opens a page with open(), changes an option
// through a control or through the core, and polls with eventually until the store and the screen
// agree. Pages rebuild on their own and replace their controls, so a control is looked up again
// after a change, while the page pointer holds as long as the Settings tab stays open.
class SettingsPagesTest : public AppProcessTest {
protected:
    // A fatal failure here keeps googletest from running the test body, so the tests may take the
    // main window for granted.
    void SetUp() override {
        start({});
        ASSERT_TRUE(mainWindowStarted());
    }
    void TearDown() override {
        // A null value takes the override of a flag back. This happens before the base class shuts
        // down, so answers faked by one test do not reach the next, also when an assertion ended
        // the test early.
        for (const char* flag : {"main_is_installed", "is_custom_client", "fixed_options", "common",
                                 "main_supported_privacy_mode_impls", "main_supported_hwdecodings", "buildin_options", "main_get_version",
                                 "main_get_build_date", "is_support_printer_driver", "is_printer_installed",
                                 "printers"})
            standin.setFlag(flag, nullptr);
        AppProcessTest::TearDown();
    }
    template <typename W = QWidget> W* child(const QString& name) { return engine->view()->findChild<W*>(name); }
    template <typename W = QWidget> W* waitForChild(const QString& name) {
        // Keeps the result of the last lookup. When the wait runs out, that can be a widget that
        // exists but is still hidden; null means that nothing of this type and name was found.
        W* found = nullptr;
        (void)eventually([this, &name, &found] { return (found = child<W>(name)) && found->isVisible(); });
        return found;
    }
    // Dialogs are told apart by a property and not by their object name. Hidden ones are passed
    // over, since a dialog that was closed may still be a child of the view, and null comes back
    // when the wait runs out.
    CustomAlertDialog* waitForDialog(const QString& name) {
        CustomAlertDialog* found = nullptr;
        (void)eventually([this, &name, &found] {
            for (auto* dialog : engine->view()->findChildren<CustomAlertDialog*>())
                if (dialog->isVisible() && dialog->property(kDialogNameProperty).toString() == name) found = dialog;
            return found != nullptr;
        });
        return found;
    }
    // Counts hidden dialogs as closed, so it does not wait for their deletion. True also when
    // there was no dialog at all, so a test has to have seen the dialog first for this to prove
    // anything.
    bool dialogsClosed() {
        return eventually([this] {
            for (auto* dialog : engine->view()->findChildren<CustomAlertDialog*>())
                if (dialog->isVisible()) return false;
            return true;
        });
    }
    // Finds the tab by its key "Settings" in the main window's tab controller and waits until it
    // is visible. The tab has to have been requested before, normally through open() or
    // switch2page.
    DesktopSettingPage* settingsTab() {
        DesktopSettingPage* page = nullptr;
        (void)eventually([this, &page] {
            page = qobject_cast<DesktopSettingPage*>(
                context()->registry().find<DesktopTabController>().widget(u"Settings"_qs));
            return page && page->isVisible();
        });
        return page;
    }
    // Opens the settings at `key` and waits for that page's first build.
    template <typename Page> Page* open(SettingsTabKey key) {
        // The page type has to match the key: a page of another type casts to null and the wait
        // runs out. Being visible is not enough either, because the content comes with the first
        // build, so the build count and the content widget are checked too.
        DesktopSettingPage::switch2page(context(), key);
        auto* tab = settingsTab();
        if (!tab) return nullptr;
        Page* page = nullptr;
        (void)eventually([tab, key, &page] {
            page = qobject_cast<Page*>(tab->pageOf(key));
            return page && page->isVisible() && page->buildCount() > 0 && page->widget();
        });
        return page;
    }
    // Waits for the page to build again after `action`.
    template <typename Page> bool rebuiltAfter(Page* page, const std::function<void()>& action) {
        // The counter is read before the action, so a build that finishes inside the action is
        // counted. Asking for "more than before" instead of exactly one more allows for pages that
        // build several times in a row.
        const int before = page->buildCount();
        action();
        return eventually([page, before] { return page->buildCount() > before && page->widget(); });
    }
    // Option switches are named after their option: "enable-abr" is found as "option:enable-abr".
    // Null means that the page has no such row at the moment.
    OptionCheckBox* box(QWidget* page, const QString& key) {
        return page->findChild<OptionCheckBox*>(u"option:"_qs + key);
    }
    QuorvaneImpl& core() { return context()->platformFFI().bind(); }
    // Options live in separate stores: this one reads the main options, localOption the local
    // ones, and the Display page's defaults for sessions are read through
    // mainGetUserDefaultOption. A test that reads the wrong store sees no change.
    QString mainOption(const QString& key) { return core().mainGetOptionSync(key); }
    QString localOption(const QString& key) { return core().mainGetLocalOption(key); }
};

// The faults of the lock: Security locked on every copy, Network never. A PIN does not lock a
// portable copy.
TEST_F(SettingsPagesTest, SecurityAndNetworkAreLockedOnlyOnAnInstalledCopy) {
    struct Case {
        bool installed;
        SettingsTabKey key;
        QString pin;
    };
    const QString pin = u"8642"_qs;
    for (const auto& c : {Case{false, SettingsTabKey::safety, {}}, Case{false, SettingsTabKey::network, {}},
                          Case{true, SettingsTabKey::safety, {}}, Case{true, SettingsTabKey::network, {}},
                          Case{false, SettingsTabKey::safety, pin}, Case{false, SettingsTabKey::network, pin},
                          Case{true, SettingsTabKey::safety, pin}, Case{true, SettingsTabKey::network, pin}}) {
        SCOPED_TRACE(testing::Message() << "installed " << c.installed << " page " << int(c.key) << " pin "
                                        << c.pin.toStdString());
        standin.setFlag("main_is_installed", c.installed);
        // The test takes an empty answer as success. An empty PIN removes the one left by an
        // earlier row, so the rows do not depend on their order.
        ASSERT_EQ(core().mainSetUnlockPin(c.pin), QString());
        // A fresh Settings tab: the lock is decided when a page is created.
        context()->registry().find<DesktopTabController>().closeBy(u"Settings"_qs);
        // One branch is cast to the base class because the two page types do not convert to each
        // other, and the conditional operator needs a common type.
        SettingPage* page = c.key == SettingsTabKey::safety ? static_cast<SettingPage*>(open<SecuritySettings>(c.key))
                                                            : open<NetworkSettings>(c.key);
        ASSERT_TRUE(page);
        // Three signs of the lock have to agree: the page's state, the unlock button and the
        // blocked body. They follow the installed copy alone; the row with a PIN on a copy that is
        // not installed expects the page open.
        EXPECT_EQ(page->isLocked(), c.installed);
        EXPECT_EQ(page->findChild<QPushButton*>(u"unlockSettings"_qs) != nullptr, c.installed);
        auto* body = page->findChild<PreventMouseKey*>(u"settingPageBody"_qs);
        ASSERT_TRUE(body);
        EXPECT_EQ(body->isBlocked(), c.installed);
    }
    EXPECT_EQ(core().mainSetUnlockPin(QString()), QString());
}

// Walks through both ways to unlock in one Settings tab: Network first, without a PIN, then
// Security with one. Security is still locked after Network was opened, so the lock belongs to a
// page and not to the tab.
TEST_F(SettingsPagesTest, ALockedPageOpensByPinOrByTheAdministratorCheck) {
    standin.setFlag("main_is_installed", true);
    // Without a PIN the administrator check decides.
    auto* network = open<NetworkSettings>(SettingsTabKey::network);
    ASSERT_TRUE(network && network->isLocked());
    // The strongest pixel of the tiles' icons: a locked tile's icon is greyed like its label (the
    // platform's greying of a disabled label leaves a white icon white in the dark theme).
    const auto iconStrength = [network] {
        // Looks at the alpha of each pixel of each icon and keeps the highest, which is the
        // opacity the icon was drawn with. Zero comes back when there is no icon.
        int strongest = 0;
        for (auto* icon : network->findChildren<QLabel*>(u"tileIcon"_qs)) {
            const QImage image = icon->pixmap().toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    strongest = std::max(strongest, image.pixelColor(x, y).alpha());
        }
        return strongest;
    };
    // The greyed text colour serves as the yardstick. A locked icon may exceed its alpha by at
    // most 2, an open one has to exceed it by more than 40, so the two states cannot be confused.
    const int greyed = disabledTextColor(network, false)->alpha();
    EXPECT_LE(iconStrength(), greyed + 2);
    network->findChild<QPushButton*>(u"unlockSettings"_qs)->click();
    ASSERT_TRUE(eventually([network] { return !network->isLocked(); }));
    // Built again without the lock: the cards take input.
    EXPECT_TRUE(eventually([network] {
        auto* body = network->findChild<PreventMouseKey*>(u"settingPageBody"_qs);
        return body && !body->isBlocked() && !network->findChild<QPushButton*>(u"unlockSettings"_qs);
    }));
    EXPECT_GT(iconStrength(), greyed + 40);

    // With a PIN: the PIN dialog; a wrong entry keeps the page locked.
    ASSERT_EQ(core().mainSetUnlockPin(u"8642"_qs), QString());
    auto* security = open<SecuritySettings>(SettingsTabKey::safety);
    ASSERT_TRUE(security && security->isLocked());
    security->findChild<QPushButton*>(u"unlockSettings"_qs)->click();
    auto check = waitForDialog(u"checkUnlockPinDialog"_qs);
    ASSERT_TRUE(check);
    auto entry = check->findChild<PasswordWidget*>()->findChild<QLineEdit*>();
    QTest::keyClicks(entry, u"1111"_qs);
    QTest::keyClick(entry, Qt::Key_Return);
    // A fixed wait, because the expected result is that nothing changes. Polling for "still
    // locked" would succeed at once, before the wrong PIN had been handled.
    QTest::qWait(100);
    EXPECT_TRUE(security->isLocked());
    // The wrong digits are removed first; otherwise the second attempt would be sent as
    // "11118642".
    entry->clear();
    QTest::keyClicks(entry, u"8642"_qs);
    QTest::keyClick(entry, Qt::Key_Return);
    ASSERT_TRUE(eventually([security] { return !security->isLocked(); }));
    // Unlocked pages stay unlocked while the tab is open.
    open<NetworkSettings>(SettingsTabKey::network);
    // Uses the page pointer from the start of the test, which is still valid because the tab was
    // not closed in between.
    EXPECT_FALSE(network->isLocked());
}

// The fault of the incoming-session block: the settings took input during incoming sessions.
TEST_F(SettingsPagesTest, IncomingSessionsVeilTheSettingsWhenRemoteChangesAreNotAllowed) {
    struct Case {
        QString accessMode;
        bool blocked;
    };
    // An unset access mode blocks just as "view" does; of the three rows, "full" alone lets the
    // settings take input during a session.
    for (const auto& c : {Case{u"view"_qs, true}, Case{u"full"_qs, false}, Case{QString(), true}}) {
        SCOPED_TRACE(c.accessMode.toStdString());
        awaitTask(core().mainSetOption(u"access-mode"_qs, c.accessMode));
        auto* general = open<GeneralSettings>(SettingsTabKey::general);
        ASSERT_TRUE(general);
        auto* tab = settingsTab();
        // With 20 ms the tab notices the changed option well within the wait.
        tab->setTimings({std::chrono::milliseconds(20)});
        // The tab has to know the new access mode before a session is counted, because the checks
        // after the count is set do not wait.
        ASSERT_TRUE(eventually([tab, &c] { return tab->isBlockingAllowed() == c.blocked; }));
        // One incoming connection. The block and the veil have to follow the count at once, and go
        // away as soon as it is back at zero.
        context()->stateGlobal().videoConnCount.set(1);
        EXPECT_EQ(tab->isBlockedByIncomingSession(), c.blocked);
        EXPECT_EQ(tab->findChild<QWidget*>(u"settingsVeil"_qs)->isVisible(), c.blocked);
        context()->stateGlobal().videoConnCount.set(0);
        EXPECT_FALSE(tab->isBlockedByIncomingSession());
        EXPECT_FALSE(tab->findChild<QWidget*>(u"settingsVeil"_qs)->isVisible());
    }
    // The core's control-permission answer overrides the access mode.
    standin.setFlag("common", {{"is-remote-modify-enabled-by-control-permissions", "true"}});
    awaitTask(core().mainSetOption(u"access-mode"_qs, u"view"_qs));
    auto* tab = settingsTab();
    // The access mode is "view" again, which blocked in the first row of the table. With the
    // core's answer "true" the same mode no longer blocks.
    ASSERT_TRUE(eventually([tab] { return !tab->isBlockingAllowed(); }));
    context()->stateGlobal().videoConnCount.set(1);
    EXPECT_FALSE(tab->isBlockedByIncomingSession());
    context()->stateGlobal().videoConnCount.set(0);
}

// The fault of the remote-mouse block: a pointer that the core saw from the remote side blocks.
TEST_F(SettingsPagesTest, ThePointerOfARemoteControllerBlocksTheSettingsUntilItLeaves) {
    // Blocking has to be allowed for this test, and the "view" access mode is one of those that
    // allow it.
    awaitTask(core().mainSetOption(u"access-mode"_qs, u"view"_qs));
    ASSERT_TRUE(open<GeneralSettings>(SettingsTabKey::general));
    auto* tab = settingsTab();
    auto* block = tab->findChild<RemoteBlock*>();
    ASSERT_TRUE(block);
    // The event is made by hand and sent straight to the block, so the test does not depend on
    // where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(block, &enter);
    // The remote side keeps moving its mouse while the check runs.
    ASSERT_TRUE(eventually([this, tab] {
        // Repeated on each poll, so that there is a recent remote click whenever the block's own
        // check happens to run.
        standin.remoteClick();
        return tab->isBlockedByRemoteInput();
    }));
    EXPECT_TRUE(block->isBlocked());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(block, &leave);
    // Leaving lifts the block at once, with no wait, both for the tab and for the block itself.
    EXPECT_FALSE(tab->isBlockedByRemoteInput());
    EXPECT_FALSE(block->isBlocked());
}

// Each switch stores the text the boolean rules give, in its own store, and shows it again.
TEST_F(SettingsPagesTest, SwitchesStoreTheirOptionsByTheBooleanRules) {
    using Json = nlohmann::ordered_json;
    // The texts on and off are what the store must hold for a ticked and an unticked box. The
    // field local chooses between the local and the main store and is not used for most Display
    // rows, which have a store of their own.
    struct Case {
        SettingsTabKey page;
        QString key;
        bool local;
        QString on;
        QString off;
    };
    // Read a row by its two texts. "enable-abr" stores nothing when ticked and "N" when not, so an
    // unset option shows as on. "direct-server" stores "Y" or nothing, so unset shows as off. Rows
    // with both "Y" and "N" write their state out in either case, so that a stored choice can be
    // told from an unset one.
    const QList<Case> cases{
        {SettingsTabKey::general, u"enable-confirm-closing-tabs"_qs, true, u""_qs, u"N"_qs},
        {SettingsTabKey::general, u"enable-udp-punch"_qs, true, u"Y"_qs, u"N"_qs},
        {SettingsTabKey::general, u"allow-sync-clipboard-between-sessions"_qs, true, u"Y"_qs, u""_qs},
        {SettingsTabKey::general, u"enable-abr"_qs, false, u""_qs, u"N"_qs},
        {SettingsTabKey::general, u"use-texture-render"_qs, true, u"Y"_qs, u"N"_qs},
        {SettingsTabKey::safety, u"enable-keyboard"_qs, false, u""_qs, u"N"_qs},
        {SettingsTabKey::safety, u"allow-remote-config-modification"_qs, false, u"Y"_qs, u""_qs},
        {SettingsTabKey::safety, u"direct-server"_qs, false, u"Y"_qs, u""_qs},
        {SettingsTabKey::display, u"disable_audio"_qs, false, u"Y"_qs, u""_qs},
        {SettingsTabKey::display, u"enable-file-copy-paste"_qs, false, u"Y"_qs, u"N"_qs},
        {SettingsTabKey::display, u"allow-terminal-clipboard-write"_qs, true, u"Y"_qs, u"N"_qs},
        {SettingsTabKey::general, u"allow-multi-edge-toolbar-dock"_qs, true, u"Y"_qs, QString()},
        {SettingsTabKey::general, u"allow-d3d-render"_qs, true, u"Y"_qs, QString()},
        // Shown while the main-toolbar button is on, which the test turns on first.
        {SettingsTabKey::general, u"allow-monitor-switch-min-toolbar"_qs, true, u"Y"_qs, QString()},
        {SettingsTabKey::general, u"allow-monitor-switch-main-toolbar"_qs, true, u"Y"_qs, QString()},
        {SettingsTabKey::general, u"allow-auto-record-incoming"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::general, u"allow-auto-record-outgoing"_qs, true, u"Y"_qs, QString()},
        {SettingsTabKey::general, u"allow-remove-wallpaper"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::general, u"enable-hwcodec"_qs, false, QString(), u"N"_qs},
        {SettingsTabKey::safety, u"enable-privacy-mode"_qs, false, QString(), u"N"_qs},
        {SettingsTabKey::safety, u"allow-numeric-one-time-password"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::general, u"enable-open-new-connections-in-tabs"_qs, true, QString(), u"N"_qs},
        {SettingsTabKey::general, u"enable-port-forward-mux"_qs, true, QString(), u"N"_qs},
        {SettingsTabKey::general, u"enable-check-update"_qs, true, QString(), u"N"_qs},
        {SettingsTabKey::general, u"enable-tcp-punch"_qs, true, QString(), u"N"_qs},
        {SettingsTabKey::general, u"enable-directx-capture"_qs, false, QString(), u"N"_qs},
        {SettingsTabKey::general, u"enable-ipv6-punch"_qs, true, u"Y"_qs, u"N"_qs},
        {SettingsTabKey::general, u"enable-webrtc"_qs, true, u"Y"_qs, u"N"_qs},
        {SettingsTabKey::general, u"keep-awake-during-outgoing-sessions"_qs, true, u"Y"_qs, u"N"_qs},
        {SettingsTabKey::safety, u"enable-remote-printer"_qs, false, QString(), u"N"_qs},
        {SettingsTabKey::safety, u"enable-clipboard"_qs, false, QString(), u"N"_qs},
        {SettingsTabKey::safety, u"enable-file-transfer"_qs, false, QString(), u"N"_qs},
        {SettingsTabKey::safety, u"enable-audio"_qs, false, QString(), u"N"_qs},
        {SettingsTabKey::safety, u"enable-camera"_qs, false, QString(), u"N"_qs},
        {SettingsTabKey::safety, u"enable-terminal"_qs, false, QString(), u"N"_qs},
        {SettingsTabKey::safety, u"enable-tunnel"_qs, false, QString(), u"N"_qs},
        {SettingsTabKey::safety, u"enable-remote-restart"_qs, false, QString(), u"N"_qs},
        {SettingsTabKey::safety, u"enable-record-session"_qs, false, QString(), u"N"_qs},
        {SettingsTabKey::safety, u"enable-block-input"_qs, false, QString(), u"N"_qs},
        // "Deny LAN discovery": ticked stores off.
        {SettingsTabKey::safety, u"enable-lan-discovery"_qs, false, u"N"_qs, QString()},
        {SettingsTabKey::safety, u"allow-auto-disconnect"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::safety, u"keep-awake-during-incoming-sessions"_qs, false, u"Y"_qs, u"N"_qs},
        {SettingsTabKey::display, u"view_only"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"show_monitors_toolbar"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"collapse_toolbar"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"show_remote_cursor"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"follow_remote_cursor"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"follow_remote_window"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"zoom-cursor"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"show_quality_monitor"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"disable_clipboard"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"lock_after_session_end"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"privacy_mode"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"i444"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"reverse_mouse_wheel"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"swap-left-right-mouse"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"displays_as_individual_windows"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"use_all_my_displays_for_the_remote_session"_qs, false, u"Y"_qs, QString()},
        {SettingsTabKey::display, u"terminal-persistent"_qs, false, u"Y"_qs, QString()},
    };
    // The rows that show only with these.
    standin.setFlag("main_support_remove_wallpaper", true);
    standin.setFlag("main_has_hwcodec", true);
    standin.setFlag("main_supported_privacy_mode_impls", Json::array({{"impl_a", "A"}, {"impl_b", "B"}}));
    // The row for this very option comes after the one for the minimized toolbar and ends with the
    // option off, which hides the other switch. Swapping the two rows would leave the minimized
    // toolbar's row without its control.
    awaitTask(core().mainSetLocalOption(u"allow-monitor-switch-main-toolbar"_qs, u"Y"_qs));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // The casts bring the three page types to one pointer type; the rest of the loop needs
        // nothing beyond the base class.
        SettingPage* page = c.page == SettingsTabKey::general  ? static_cast<SettingPage*>(open<GeneralSettings>(c.page))
                            : c.page == SettingsTabKey::safety ? static_cast<SettingPage*>(open<SecuritySettings>(c.page))
                                                               : static_cast<SettingPage*>(open<DisplaySettings>(c.page));
        ASSERT_TRUE(page);
        // Display rows are read from the user-default store, with one exception:
        // "allow-terminal-clipboard-write" stands on that page but is a local option. The writes
        // further down make the same distinction, and the two have to stay in step.
        const auto stored = [this, &c] {
            if (c.page == SettingsTabKey::display && c.key != u"allow-terminal-clipboard-write"_qs)
                return core().mainGetUserDefaultOption(c.key);
            return c.local ? localOption(c.key) : mainOption(c.key);
        };
        // Sets the switch through its control; a page may rebuild meanwhile, so the control is
        // looked up afresh each time.
        const auto setTo = [this, page, &c, &stored](bool on) {
            // Reaches the wanted state through the control and returns whether the store took the
            // expected text. False also stands for a control that is missing, so the caller's
            // assertion covers both.
            const QString expected = on ? c.on : c.off;
            auto* control = box(page, c.key);
            if (!control) return false;
            // Handles an option that shows the wanted state without storing its text. An unset
            // "Y"/"N" option that shows as off holds nothing, not "N": the box is ticked, "Y"
            // arrives, and unticking it then stores "N".
            if (control->isChecked() == on && stored() != expected) {
                // Unset reads like this state but is not its text: go through the other state.
                control->toggle();
                // The first text has to arrive before the second toggle, so that the two writes
                // cannot overtake each other.
                if (!eventually([&stored, &c, on] { return stored() == (on ? c.off : c.on); })) return false;
                // Looked up again, as the write may have made the page build itself anew and
                // replace the box.
                control = box(page, c.key);
                if (!control) return false;
            }
            if (control->isChecked() != on) control->toggle();
            return eventually([&stored, &expected] { return stored() == expected; });
        };
        // Off, on and off again takes the switch through both directions whatever it showed at
        // first, and leaves it off for the part that follows.
        for (const bool turnOn : {false, true, false}) {
            ASSERT_TRUE(setTo(turnOn));
            // A new build reads it back (some rows come once the core answered).
            ASSERT_TRUE(rebuiltAfter(page, [page] { page->rebuild(); }));
            OptionCheckBox* control = nullptr;
            ASSERT_TRUE(eventually([this, page, &c, &control] { return (control = box(page, c.key)); }));
            EXPECT_EQ(control->isChecked(), turnOn);
        }
        // Set elsewhere (the core, another window) while the page is open: the switch follows.
        settingsTab()->setTimings({std::chrono::milliseconds(20)});
        // Starts with on, because the loop above ended with the switch off; the first write is
        // therefore a real change. The last one leaves the option off.
        for (const bool turnOn : {true, false}) {
            const QString text = turnOn ? c.on : c.off;
            // Writes straight to the store, past the control, so the box can follow only by
            // noticing the change itself.
            if (c.page == SettingsTabKey::display && c.key != u"allow-terminal-clipboard-write"_qs)
                awaitTask(core().mainSetUserDefaultOption(c.key, text));
            else if (c.local)
                awaitTask(core().mainSetLocalOption(c.key, text));
            else
                awaitTask(core().mainSetOption(c.key, text));
            EXPECT_TRUE(eventually([this, page, &c, turnOn] {
                // Found anew on each poll: a page that builds itself again to follow the change
                // has a new box, and for a moment may have none.
                auto* control = box(page, c.key);
                return control && control->isChecked() == turnOn;
            })) << "set elsewhere to '" << text.toStdString() << "'";
        }
    }
}

TEST_F(SettingsPagesTest, AChangeMadeElsewhereShowsWithoutReopening) {
    auto* general = open<GeneralSettings>(SettingsTabKey::general);
    ASSERT_TRUE(general);
    auto* control = box(general, u"enable-tcp-punch"_qs);
    // Nothing has been stored for this option, and its box is ticked: unset reads as on. Without
    // this check the later "not ticked" could have been true from the start.
    ASSERT_TRUE(control && control->isChecked());
    // Shortens the tab's timing to 20 ms, so the change made through the core is picked up within
    // the wait.
    settingsTab()->setTimings({std::chrono::milliseconds(20)});
    awaitTask(core().mainSetLocalOption(u"enable-tcp-punch"_qs, u"N"_qs));
    EXPECT_TRUE(eventually([this, general] { return !box(general, u"enable-tcp-punch"_qs)->isChecked(); }));
}

// A write that lands between a control's read and its watch's (from the core's thread or another
// process) is still followed: the watch starts from what the control shows.
TEST_F(SettingsPagesTest, AWriteBetweenAControlsReadAndItsWatchIsStillFollowed) {
    int reads = 0;
    OptionCheckBox::Options options;
    // The first call compares 0 > 0 and gives off, the second 1 > 0 and gives on. This places a
    // change exactly between the build's read and the next one, without any threads.
    options.optGetter = [&reads] { return reads++ > 0; }; // off for the build, on from then on
    OptionCheckBox control(context(), u"Enable TCP hole punching"_qs, u"enable-tcp-punch"_qs, options);
    ASSERT_FALSE(control.isChecked());
    auto* watch = control.findChild<OptionWatch*>();
    ASSERT_TRUE(watch);
    // The box shows off while the getter now answers on, and the watch must see that difference.
    // Had it started from a read of its own, it would have taken on as the known state and found
    // nothing changed.
    EXPECT_TRUE(watch->changedElsewhere());
    // A refresh that changed something returns true. Afterwards the box and the getter agree, so
    // the watch reports no difference any more.
    EXPECT_TRUE(watch->refresh());
    EXPECT_TRUE(control.isChecked());
    EXPECT_FALSE(watch->changedElsewhere());
}

TEST_F(SettingsPagesTest, AFixedOptionShowsItsValueAndCannotBeChanged) {
    // Fixed to "N", while this option reads as on when unset, so an unticked box shows that the
    // fixed value has won.
    standin.setFlag("fixed_options", {{"enable-abr", "N"}});
    auto* general = open<GeneralSettings>(SettingsTabKey::general);
    ASSERT_TRUE(general);
    auto* control = box(general, u"enable-abr"_qs);
    ASSERT_TRUE(control);
    EXPECT_FALSE(control->isChecked());
    EXPECT_FALSE(control->isEditable());
    EXPECT_TRUE(control->label()->styleSheet().isEmpty()); // the label is not greyed
    // The click lands inside the control near its corner. The short wait after it gives a store
    // that should not happen the time to happen.
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(100);
    EXPECT_FALSE(box(general, u"enable-abr"_qs)->isChecked());
    // The core itself answers with the fixed value, although the test has stored nothing.
    EXPECT_EQ(mainOption(u"enable-abr"_qs), u"N"_qs);
}

// A fixed option shows the enforced value in every kind of control, which takes no change.
TEST_F(SettingsPagesTest, FixedOptionsDisableTheirRadiosDropDownsAndFields) {
    // Each row carries its own test in enforced, because radios, drop-downs and text fields show
    // their value and their disabled state in different ways.
    struct Case {
        const char* name;
        SettingsTabKey page;
        const char* key;
        const char* value;
        std::function<bool(QWidget* page)> enforced;
    };
    // Takes a name and returns the check for it, so the rows of the table can be written in one
    // line. A radio counts as fixed when it is selected and its button is disabled.
    const auto radioFixedAt = [](const QString& name) {
        return [name](QWidget* page) {
            auto* radio = page->findChild<SettingRadio*>(name);
            return radio && radio->isSelected() && !radio->radio()->isEnabled();
        };
    };
    // The drop-down shows the fixed entry in the language the test chose.
    const auto comboFixedAt = [ui = context()->ui()](const QString& name, const QString& shown) {
        return [ui, name, shown](QWidget* page) {
            auto* combo = page->findChild<ComboBox*>(name);
            return combo && combo->shownText().value() == ui->tr(shown) && !combo->dropDown()->isEnabled();
        };
    };
    // The third row shows that the control's text and the stored text differ: the access mode
    // "view" appears as "Screen Share". The direct port is a plain field, so its row brings its
    // own check.
    const Case cases[] = {
        {"view style", SettingsTabKey::display, "view_style", "original", radioFixedAt(u"radio:original"_qs)},
        {"theme", SettingsTabKey::general, "theme", "dark", radioFixedAt(u"radio:dark"_qs)},
        {"access mode", SettingsTabKey::safety, "access-mode", "view", comboFixedAt(u"accessModeCombo"_qs, u"Screen Share"_qs)},
        {"language", SettingsTabKey::general, "lang", "fr", comboFixedAt(u"languageCombo"_qs, u"Fran\u00e7ais"_qs)},
        {"direct port", SettingsTabKey::safety, "direct-access-port", "21300",
         [](QWidget* page) {
             auto* field = page->findChild<QLineEdit*>(u"field:direct-access-port"_qs);
             return field && field->text() == u"21300"_qs && !field->isEnabled();
         }},
    };
    // The port field is on the page only while direct access is on, so its row would otherwise
    // find nothing.
    awaitTask(core().mainSetOption(u"direct-server"_qs, u"Y"_qs));
    // The stand-in enforces the values of main options only; the others are stored as the build would.
    awaitTask(core().mainSetUserDefaultOption(u"view_style"_qs, u"original"_qs));
    awaitTask(core().mainSetLocalOption(u"theme"_qs, u"dark"_qs));
    awaitTask(core().mainSetLocalOption(u"lang"_qs, u"fr"_qs));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole set of fixed options, so in each round one option is fixed and the
        // ones from earlier rows are free again.
        standin.setFlag("fixed_options", {{c.key, c.value}});
        // Closing the tab makes the pages come into being again with the new fixed option in
        // force. This stands between setting the flag and opening the page for that reason.
        context()->registry().find<DesktopTabController>().closeBy(u"Settings"_qs);
        DesktopSettingPage::switch2page(context(), c.page);
        auto* tab = settingsTab();
        ASSERT_TRUE(tab);
        EXPECT_TRUE(eventually([tab, &c] {
            auto* page = tab->pageOf(c.page);
            return page && page->isVisible() && c.enforced(page);
        }));
    }
}

TEST_F(SettingsPagesTest, AnAccessModeForcesThePermissionSwitches) {
    auto* security = open<SecuritySettings>(SettingsTabKey::safety);
    ASSERT_TRUE(security && !security->isLocked());
    // The user's own choice is off. Full access has to show the switch on in spite of it, which
    // tells a forced value from a stored one.
    awaitTask(core().mainSetOption(u"enable-clipboard"_qs, u"N"_qs));
    for (const auto& [mode, forced] : {std::pair{u"full"_qs, true}, std::pair{u"view"_qs, false}}) {
        awaitTask(core().mainSetOption(u"access-mode"_qs, mode));
        // The page is built again on request, so the check does not depend on when the page
        // notices the new mode by itself.
        ASSERT_TRUE(rebuiltAfter(security, [security] { security->rebuild(); }));
        auto* control = box(security, u"enable-clipboard"_qs);
        EXPECT_EQ(control->isChecked(), forced);
        EXPECT_FALSE(control->isEditable());
    }
    // An empty text is the custom mode, in which the switches belong to the user again. The "N"
    // stored at the beginning must come back, so forcing a value has not overwritten it.
    awaitTask(core().mainSetOption(u"access-mode"_qs, QString()));
    ASSERT_TRUE(rebuiltAfter(security, [security] { security->rebuild(); }));
    EXPECT_FALSE(box(security, u"enable-clipboard"_qs)->isChecked());
    EXPECT_TRUE(box(security, u"enable-clipboard"_qs)->isEditable());
}

TEST_F(SettingsPagesTest, TheThemeChoiceSwitchesTheWindowAndIsStored) {
    auto* general = open<GeneralSettings>(SettingsTabKey::general);
    ASSERT_TRUE(general);
    auto* dark = general->findChild<SettingRadio*>(u"radio:dark"_qs);
    ASSERT_TRUE(dark);
    dark->choose();
    ASSERT_TRUE(eventually([this] { return localOption(u"theme"_qs) == u"dark"_qs; }));
    EXPECT_EQ(context()->themeMode().value(), ThemeMode::dark);
    // Waits for a radio found anew, as the page may have been built again after the theme changed.
    ASSERT_TRUE(eventually([general] {
        auto* radio = general->findChild<SettingRadio*>(u"radio:dark"_qs);
        return radio && radio->isSelected();
    }));
    // Following the system is stored as an empty text, not as "system", so the wait after this
    // looks for an empty option.
    general->findChild<SettingRadio*>(u"radio:system"_qs)->choose();
    // The mode switches first, then the choice is stored.
    ASSERT_TRUE(eventually([this] { return localOption(u"theme"_qs).isEmpty(); }));
    EXPECT_EQ(context()->themeMode().value(), ThemeMode::system);
}

TEST_F(SettingsPagesTest, APortFieldKeepsOnlyPortNumbersAndAppliesOnRequest) {
    // Direct access is turned on before the page opens, because the port field is shown only with
    // it.
    awaitTask(core().mainSetOption(u"direct-server"_qs, u"Y"_qs));
    auto* security = open<SecuritySettings>(SettingsTabKey::safety);
    ASSERT_TRUE(security);
    // Guarded pointers turn null if the page builds itself again and deletes these widgets, so a
    // stale field cannot be taken for a live one in the check below.
    QPointer<QLineEdit> field = security->findChild<QLineEdit*>(u"field:direct-access-port"_qs);
    QPointer<QPushButton> apply = security->findChild<QPushButton*>(u"apply:direct-access-port"_qs);
    ASSERT_TRUE(field && apply);
    // Nothing has been edited yet, so there is nothing to apply.
    EXPECT_FALSE(apply->isEnabled());
    // "6553" is in range and stays. One more 6 makes 65536, one above 65535, and then the field is
    // emptied as a whole instead of keeping the four good digits.
    QTest::keyClicks(field, u"6553"_qs);
    EXPECT_EQ(field->text(), u"6553"_qs);
    QTest::keyClicks(field, u"6"_qs); // 65536
    EXPECT_EQ(field->text(), QString());
    QTest::keyClicks(field, u"21119"_qs);
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    // Disabled again right after the press, before the store has answered; the option itself is
    // waited for below.
    EXPECT_FALSE(apply->isEnabled());
    ASSERT_TRUE(eventually([this] { return mainOption(u"direct-access-port"_qs) == u"21119"_qs; }));
}

TEST_F(SettingsPagesTest, ThePasswordCardOpensThePasswordDialogAndTheMethodWaitsForAPassword) {
    auto* security = open<SecuritySettings>(SettingsTabKey::safety);
    ASSERT_TRUE(security);
    auto* permanent = security->findChild<SettingRadio*>(u"radio:use-permanent-password"_qs);
    ASSERT_TRUE(permanent);
    // No password is stored yet, so choosing this method opens the dialog first. The method may
    // change only once a password has been set.
    permanent->choose();
    auto* dialog = waitForDialog(u"setPasswordDialog"_qs);
    ASSERT_TRUE(dialog);
    // There is nothing to remove before a password was set, so the dialog leaves the button out;
    // the last part of the test finds it.
    EXPECT_FALSE(dialog->findChild<QPushButton*>(u"removePermanentPassword"_qs));
    // Cancelling leaves the method as it was.
    for (auto* action : dialog->actions())
        if (auto* button = qobject_cast<QAbstractButton*>(action); button && button->text() == u"Cancel"_qs)
            button->click();
    ASSERT_TRUE(dialogsClosed());
    EXPECT_NE(mainOption(u"verification-method"_qs), u"use-permanent-password"_qs);

    // A stored password changes the method.
    security->findChild<SettingRadio*>(u"radio:use-permanent-password"_qs)->choose();
    dialog = waitForDialog(u"setPasswordDialog"_qs);
    ASSERT_TRUE(dialog);
    auto* password = dialog->findChild<DialogTextField*>(u"permanentPasswordField"_qs)->lineEdit();
    auto* confirmation = dialog->findChild<DialogTextField*>(u"permanentPasswordConfirmation"_qs)->lineEdit();
    // The blanks around the password are typed on purpose. The confirmation has none and still
    // matches, so both are compared without the blanks around them.
    QTest::keyClicks(password, u" Secretpw9 "_qs);
    QTest::keyClicks(confirmation, u"Secretpw9"_qs);
    dialog->findChild<QPushButton*>(u"permanentPasswordOk"_qs)->click();
    ASSERT_TRUE(dialogsClosed());
    ASSERT_TRUE(eventually([this] { return mainOption(u"verification-method"_qs) == u"use-permanent-password"_qs; }));
    EXPECT_EQ(awaitTask(core().mainGetCommon(u"permanent-password-set"_qs)), u"true"_qs);

    // Set here, the password can be removed.
    ASSERT_TRUE(eventually([security] { return security->findChild<QPushButton*>(u"setPermanentPassword"_qs); }));
    // Under the one-time-password method this button is disabled. Finding it enabled shows that
    // the page has taken up the new method, and it is found again by name because the page builds
    // itself anew on the way.
    ASSERT_TRUE(eventually([security] {
        auto* button = security->findChild<QPushButton*>(u"setPermanentPassword"_qs);
        return button && button->isEnabled();
    }));
    security->findChild<QPushButton*>(u"setPermanentPassword"_qs)->click();
    dialog = waitForDialog(u"setPasswordDialog"_qs);
    ASSERT_TRUE(dialog);
    auto* remove = dialog->findChild<QPushButton*>(u"removePermanentPassword"_qs);
    ASSERT_TRUE(remove);
    remove->click();
    ASSERT_TRUE(dialogsClosed());
    // Read directly after the dialog has closed: removing the password has to be finished by then.
    EXPECT_EQ(awaitTask(core().mainGetCommon(u"permanent-password-set"_qs)), u"false"_qs);
}

TEST_F(SettingsPagesTest, ThePasswordDialogShowsRuleAndConfirmationErrorsInTheDialog) {
    detach(setPasswordDialog(context()), u"test: "_qs);
    auto* dialog = waitForDialog(u"setPasswordDialog"_qs);
    ASSERT_TRUE(dialog);
    auto* passwordField = dialog->findChild<DialogTextField*>(u"permanentPasswordField"_qs);
    auto* confirmationField = dialog->findChild<DialogTextField*>(u"permanentPasswordConfirmation"_qs);
    auto* ok = dialog->findChild<QPushButton*>(u"permanentPasswordOk"_qs);
    // OK is disabled while the password field is empty, and enabled by typing even if the text
    // breaks the rules; the rules are checked when it is pressed.
    EXPECT_FALSE(ok->isEnabled());
    // Eight lower-case letters meet the length and the lower-case rule, which leaves the digit and
    // the upper-case letter. The message names just the missing two.
    QTest::keyClicks(passwordField->lineEdit(), u"abcdefgh"_qs);
    ASSERT_TRUE(ok->isEnabled());
    ok->click();
    EXPECT_TRUE(passwordField->errorLine()->isVisible());
    EXPECT_EQ(passwordField->errorLine()->text(), u"Prompt: digit, uppercase"_qs);
    // Typing in the confirmation keeps the password error; typing in the password clears it.
    QTest::keyClicks(confirmationField->lineEdit(), u"x"_qs);
    EXPECT_TRUE(passwordField->errorLine()->isVisible());
    // The old text is removed before a valid password is typed, so that "Abcdefg1" stands alone in
    // the field and not behind the first attempt.
    passwordField->lineEdit()->clear();
    QTest::keyClicks(passwordField->lineEdit(), u"Abcdefg1"_qs);
    EXPECT_FALSE(passwordField->errorLine()->isVisible());
    ok->click();
    // The confirmation still holds the "x" typed earlier. Now that the password meets the rules,
    // the comparison is made and the error moves to the second field.
    EXPECT_TRUE(confirmationField->errorLine()->isVisible());
    EXPECT_EQ(confirmationField->errorLine()->text(), u"Prompt: The confirmation is not identical."_qs);
    EXPECT_TRUE(dialog->isVisible());
    // Neither attempt may have reached the core: both presses of OK ended with an error in the
    // dialog.
    EXPECT_EQ(awaitTask(core().mainGetCommon(u"permanent-password-set"_qs)), u"false"_qs);
}

TEST(PermanentPasswordRules, UnmetRulesAreListedInOrderAndBlanksAroundAreIgnored) {
    // With a Translator built by default the messages come out as the plain texts written in the
    // rows.
    const Translator identity;
    struct Case {
        QString password;
        QString confirmation;
        QString passwordError;
        QString confirmationError;
        bool store;
    };
    // "Abcde1x" has seven characters and fails the length alone. In the third row the Chinese
    // character counts as neither upper nor lower case, and the confirmation, though different, is
    // not reported while the password has an error. The last row has an empty password: the rules
    // are not applied to it, but the confirmation still has to match.
    const QList<Case> cases{
        {u"Abcde1x"_qs, u"Abcde1x"_qs, u"Prompt: length>=8"_qs, {}, false},
        {u"abcdefgh"_qs, u"abcdefgh"_qs, u"Prompt: digit, uppercase"_qs, {}, false},
        {u"12345678\u4e2d"_qs, {}, u"Prompt: uppercase, lowercase"_qs, {}, false},
        {u"  Abcdefg1 "_qs, u"Abcdefg1  "_qs, {}, {}, true},
        {u"Abcdefg1"_qs, u"Abcdefg2"_qs, {}, u"Prompt: The confirmation is not identical."_qs, false},
        {QString(), u"x"_qs, {}, u"Prompt: The confirmation is not identical."_qs, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        const auto check = checkPermanentPassword(identity, c.password, c.confirmation);
        EXPECT_EQ(check.passwordError, c.passwordError);
        EXPECT_EQ(check.confirmationError, c.confirmationError);
        EXPECT_EQ(check.store, c.store);
    }
}

TEST(SettingTexts, RelayDelayPortAndProxyHost) {
    // Zero is refused in both spellings, and "5." as an unfinished number. An empty field is
    // accepted, so the delay can be taken back.
    for (const auto& [text, ok] : {std::pair{u"0"_qs, false}, std::pair{u"0.0"_qs, false}, std::pair{u"5."_qs, false},
                                   std::pair{u"12.5"_qs, true}, std::pair{u""_qs, true}, std::pair{u"3"_qs, true}})
        EXPECT_EQ(GeneralSettings::isRelayFallbackDelayApplicable(text), ok) << text.toStdString();
    // The range here includes 0 and ends at 65535. "01" is refused for its leading zero although
    // its value would fit.
    for (const auto& [text, ok] : {std::pair{u"0"_qs, true}, std::pair{u"65535"_qs, true},
                                   std::pair{u"65536"_qs, false}, std::pair{u"01"_qs, false}, std::pair{u"-1"_qs, false}})
        EXPECT_EQ(isPortText(text), ok) << text.toStdString();
    EXPECT_EQ(proxyHostToTest(u"socks5://host:1080"_qs), u"host:1080"_qs);
    EXPECT_EQ(proxyHostToTest(u"http://a://b"_qs), u"a"_qs);
    EXPECT_EQ(proxyHostToTest(u"host:8080"_qs), u"host:8080"_qs);
    // The second argument is the switch's state. Off gives "N" for the file copy option but an
    // empty text for "disable_audio"; with the third argument true, off is written out as "N"
    // there too. On gives "Y".
    EXPECT_EQ(otherDefaultSettingValue(u"enable-file-copy-paste"_qs, false, false), u"N"_qs);
    EXPECT_EQ(otherDefaultSettingValue(u"disable_audio"_qs, false, false), QString());
    EXPECT_EQ(otherDefaultSettingValue(u"disable_audio"_qs, false, true), u"N"_qs);
    EXPECT_EQ(otherDefaultSettingValue(u"disable_audio"_qs, true, false), u"Y"_qs);
}

TEST_F(SettingsPagesTest, TheProxyDialogTestsTheHostAndStoresTheAddressAsTyped) {
    standin.setFlag("main_is_installed", false);
    // The dialog's task ends with the dialog, so it runs detached while the test works on the
    // dialog it opened.
    detach(changeSocks5Proxy(context()), u"test: "_qs);
    auto* dialog = waitForDialog(u"socks5ProxyDialog"_qs);
    ASSERT_TRUE(dialog);
    auto* address = dialog->findChild<DialogTextField*>(u"proxyAddress"_qs);
    // The server's help sits as a mark right after its label, translated; the other labels end in
    // a colon alike.
    auto* mark = address->titleTipMark();
    ASSERT_TRUE(mark && mark->isVisible());
    EXPECT_EQ(mark->toolTip(), context()->ui()->tr(u"default_proxy_tip"_qs));
    // If the translation were missing, the key itself could come back, and the comparison above
    // would then hold for the wrong text.
    EXPECT_NE(mark->toolTip(), u"default_proxy_tip"_qs);
    const QRect label = address->titleLabel()->geometry();
    const QRect markBox = mark->geometry();
    // Measures the width of the label's text and not of the label, which may be wider than its
    // text. The mark has to begin where the drawn text ends or further right.
    EXPECT_GE(markBox.left(), label.left() + address->titleLabel()->fontMetrics().horizontalAdvance(
                                                  address->titleLabel()->text()));
    EXPECT_TRUE(markBox.center().y() >= label.top() && markBox.center().y() <= label.bottom());
    for (const char* name : {"proxyUserName", "proxyPassword"}) {
        auto* field = dialog->findChild<DialogTextField*>(QString::fromLatin1(name));
        // A name may belong to a widget that wraps the field instead of the field itself, in which
        // case the field is looked for inside it.
        if (!field) field = dialog->findChild<QWidget*>(QString::fromLatin1(name))->findChild<DialogTextField*>();
        ASSERT_TRUE(field) << name;
        EXPECT_TRUE(field->titleLabel()->text().endsWith(u':')) << name;
    }
    // Typed with a blank on either side; the stored address below has none. The scheme stays part
    // of what is stored, though the host is tested without it.
    QTest::keyClicks(address->lineEdit(), u" socks5://127.0.0.1:1080 "_qs);
    QTest::keyClick(address->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(dialogsClosed());
    const auto socks = awaitTask(core().mainGetSocks());
    // The proxy comes back as three texts with the address first. The size is asserted before the
    // first one is read.
    ASSERT_EQ(socks.size(), 3);
    EXPECT_EQ(socks[0], u"socks5://127.0.0.1:1080"_qs);
}

TEST_F(SettingsPagesTest, ClosingTheSettingsWhileAStoreIsPendingIsHarmless) {
    auto* general = open<GeneralSettings>(SettingsTabKey::general);
    ASSERT_TRUE(general);
    auto* control = box(general, u"enable-tcp-punch"_qs);
    ASSERT_TRUE(control);
    const bool before = control->isChecked();
    control->toggle(); // the store is on its way
    delete general;
    // Anything but "N" reads as on. If the box was on, before is true and the wait ends once "N"
    // is stored, as false differs from true; if it was off, it ends once the "N" is gone. The
    // store has to finish although its page was deleted.
    ASSERT_TRUE(eventually([this, before] { return (localOption(u"enable-tcp-punch"_qs) != u"N"_qs) != before; }));
    // Lets anything that comes back after the store run, so that a touch of the deleted page would
    // show up inside this test.
    QTest::qWait(50);
}

TEST_F(SettingsPagesTest, TheCountDownButtonStaysDisabledWhileItCounts) {
    int pressed = 0;
    // Counts down from 2 with a step of 20 ms instead of a real second, which keeps the test
    // short. The text still speaks of seconds.
    SettingCountDownButton button(context()->ui(), u"Test"_qs, [&pressed] { ++pressed; }, 2,
                                  std::chrono::milliseconds(20));
    button.click();
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(button.text(), u"2 s"_qs);
    EXPECT_FALSE(button.isEnabled());
    // The second press falls on a disabled button, which Qt ignores, so the handler's count stays
    // at 1.
    button.click();
    EXPECT_EQ(pressed, 1);
    // Zero is shown as a step of its own and the button is still disabled then. It takes one more
    // step until it is enabled and has its first text back.
    ASSERT_TRUE(eventually([&button] { return button.text() == u"0 s"_qs; }));
    EXPECT_FALSE(button.isEnabled());
    ASSERT_TRUE(eventually([&button] { return button.isEnabled(); }));
    EXPECT_EQ(button.text(), u"Test"_qs);
}

TEST_F(SettingsPagesTest, EveryPageOfTheWindowOpensFromTheSettingsColumn) {
    // The keys are asked from the page itself, so a page that is hidden in this configuration is
    // not tried, and a new one is covered without a change here.
    for (const auto key : DesktopSettingPage::tabKeys(context())) {
        SCOPED_TRACE(int(key));
        DesktopSettingPage::switch2page(context(), key);
        auto* tab = settingsTab();
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->currentPage(), key);
        ASSERT_TRUE(eventually([tab, key] { return tab->pageOf(key) && tab->pageOf(key)->isVisible(); }));
    }
}

TEST_F(SettingsPagesTest, TheSecurityAndNetworkPagesOpenTheirDialogs) {
    auto* security = open<SecuritySettings>(SettingsTabKey::safety);
    ASSERT_TRUE(security);
    // Runs one dialog through its whole life: press, wait for it by name, cancel, wait until it is
    // gone. The last wait matters for the next call, which could otherwise find a dialog of the
    // same name still open. An assertion in here leaves the lambda but not the test.
    const auto opensAndCloses = [this](const std::function<void()>& press, const QString& dialogName) {
        SCOPED_TRACE(dialogName.toStdString());
        press();
        auto dialog = waitForDialog(dialogName);
        ASSERT_TRUE(dialog);
        for (auto* action : dialog->actions())
            if (auto* cancel = qobject_cast<QAbstractButton*>(action); cancel && cancel->text() == u"Cancel"_qs)
                cancel->click();
        ASSERT_TRUE(dialogsClosed());
    };
    // Returns the press as a function, so the row is looked up when it is pressed and not when the
    // list of steps is written; the page may have been rebuilt in between.
    const auto tap = [security](const QString& name) {
        return [security, name] {
            auto* row = security->findChild<QWidget*>(name);
            ASSERT_TRUE(row);
            // Clicks 5 pixels from the right edge, far from the label, so the whole width of the
            // row has to react.
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 5, row->height() / 2));
        };
    };
    opensAndCloses(tap(u"whitelist:whitelist"_qs), u"whitelistDialog"_qs);
    opensAndCloses(tap(u"whitelist:id-whitelist"_qs), u"whitelistDialog"_qs);
    opensAndCloses(tap(u"twoFactorSwitch"_qs), u"enable2faDialog"_qs);
    // The two-factor dialog was cancelled, so its switch must not have stayed ticked.
    EXPECT_FALSE(security->findChild<QCheckBox*>(u"twoFactorSwitchBox"_qs)->isChecked());
    // "Change ID" waits until this computer is registered with its server.
    ASSERT_TRUE(eventually([security] {
        auto* button = security->findChild<QPushButton*>(u"changeIdButton"_qs);
        return button && button->isEnabled();
    }));
    opensAndCloses([security] { security->findChild<QPushButton*>(u"changeIdButton"_qs)->click(); },
                   u"changeIdDialog"_qs);

    auto* network = open<NetworkSettings>(SettingsTabKey::network);
    ASSERT_TRUE(network);
    const auto tapNetwork = [network](const QString& name) {
        return [network, name] {
            auto* row = network->findChild<QWidget*>(name);
            ASSERT_TRUE(row);
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        };
    };
    opensAndCloses(tapNetwork(u"serverSettingsButton"_qs), u"serverSettingsDialog"_qs);
    opensAndCloses(tapNetwork(u"proxyButton"_qs), u"socks5ProxyDialog"_qs);
}

TEST_F(SettingsPagesTest, ALanguageChosenInGeneralRetranslatesTheSettings) {
    auto* general = open<GeneralSettings>(SettingsTabKey::general);
    ASSERT_TRUE(general);
    ComboBox* combo = nullptr;
    // The language list may arrive after the first build, so the drop-down is waited for.
    ASSERT_TRUE(eventually([general, &combo] { return (combo = general->findChild<ComboBox*>(u"languageCombo"_qs)); }));
    combo->choose(u"Fran\u00e7ais"_qs);
    // The entry is chosen by the language's own name, while the store receives its code.
    ASSERT_TRUE(eventually([this] { return localOption(u"lang"_qs) == u"fr"_qs; }));
    auto* tab = settingsTab();
    ASSERT_TRUE(eventually([tab] {
        auto* title = tab->findChild<QLabel*>(u"settingsTitle"_qs);
        return title && title->text() == u"Param\u00e8tres"_qs;
    }));
    // The page built again in the new language.
    ASSERT_TRUE(eventually([general] {
        // Either of the two card titles in French is enough, since the translated text and not a
        // certain card is what matters here.
        for (auto* label : general->findChildren<QLabel*>(u"settingCardTitle"_qs))
            if (label->text() == u"G\u00e9n\u00e9ral"_qs || label->text() == u"Th\u00e8me"_qs) return true;
        return false;
    }));
}

TEST_F(SettingsPagesTest, ClosingThePasswordDialogWhileItStoresIsHarmless) {
    // The callback is for a stored password. It reports a failure if it runs, because the dialog
    // it belongs to is dismissed before the store answers.
    detach(setPasswordDialog(context(), [] { ADD_FAILURE() << "the callback of a closed dialog ran"; }),
           u"test: "_qs);
    auto* dialog = waitForDialog(u"setPasswordDialog"_qs);
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->findChild<DialogTextField*>(u"permanentPasswordField"_qs)->lineEdit(), u"Abcdefg1"_qs);
    QTest::keyClicks(dialog->findChild<DialogTextField*>(u"permanentPasswordConfirmation"_qs)->lineEdit(),
                     u"Abcdefg1"_qs);
    dialog->findChild<QPushButton*>(u"permanentPasswordOk"_qs)->click(); // the store is on its way
    context()->ui()->dialogManager()->dismissAll();
    ASSERT_TRUE(dialogsClosed());
    ASSERT_TRUE(eventually([this] {
        // The dialog is gone, but the password it sent is still stored: dismissing does not take
        // back a write that has begun.
        return awaitTask(core().mainGetCommon(u"permanent-password-set"_qs)) == u"true"_qs;
    }));
    // Keeps the event loop running a little longer, so that a late call of the callback would
    // still fail this test.
    QTest::qWait(50);
}

TEST_F(SettingsPagesTest, ChangePasswordOnTheHomePageLeadsToThePermanentPasswordDialog) {
    auto* edit = waitForChild<QAbstractButton>(u"editPassword"_qs);
    ASSERT_TRUE(edit);
    edit->click();
    auto* tab = settingsTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->currentPage(), SettingsTabKey::safety);
    QPushButton* set = nullptr;
    ASSERT_TRUE(eventually([tab, &set] {
        // Takes the button from the Settings tab that the home page's button has opened. The row
        // can come later than the page, so it is looked up until it is visible.
        set = tab->findChild<QPushButton*>(u"setPermanentPassword"_qs);
        return set && set->isVisible();
    }));
    set->click();
    EXPECT_TRUE(waitForDialog(u"setPasswordDialog"_qs));
}

// Logged out, the Account page offers Login, which opens the login dialog over the window.
TEST_F(SettingsPagesTest, TheAccountPageOffersLoginWhichOpensTheLoginDialog) {
    auto* account = open<AccountSettings>(SettingsTabKey::account);
    ASSERT_TRUE(account);
    auto* button = account->findChild<QPushButton*>(u"accountButton"_qs);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), u"Login"_qs);
    button->click();
    auto* dialog = waitForDialog(u"loginDialog"_qs);
    ASSERT_TRUE(dialog);
    // Sent to the dialog itself, so closing it does not depend on which of its fields has the
    // focus.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialogsClosed());
}

// Version, build date and fingerprint come from the core as plain text; a link that is no web
// address is left out.
TEST_F(SettingsPagesTest, TheAboutPageShowsTheCoresFactsAndOnlyWebLinks) {
    // The version contains markup on purpose. It must appear letter by letter, which is why the
    // label's format is checked as well as its text.
    standin.setFlag("main_get_version", "9.8.7<b>");
    standin.setFlag("main_get_build_date", "2026-01-02 03:04");
    // Two addresses of different kinds: the javascript one must lead to no label at all, the http
    // one to a link.
    standin.setFlag("buildin_options", {{"website-url", "javascript:alert(1)"}, {"privacy-url", "http://x.test/p"}});
    auto* about = open<AboutSettings>(SettingsTabKey::about);
    ASSERT_TRUE(about);
    QLabel* version = nullptr;
    ASSERT_TRUE(eventually([about, &version] { return (version = about->findChild<QLabel*>(u"aboutVersion"_qs)); }));
    EXPECT_EQ(version->text(), u"Version: 9.8.7<b>"_qs);
    EXPECT_EQ(version->textFormat(), Qt::PlainText);
    EXPECT_EQ(about->findChild<QLabel*>(u"aboutBuildDate"_qs)->text(), u"Build Date: 2026-01-02 03:04"_qs);
    const QString fingerprint = awaitTask(core().mainGetFingerprint());
    // An empty fingerprint would make the comparison below hold without showing anything, so it is
    // ruled out first.
    ASSERT_FALSE(fingerprint.isEmpty());
    EXPECT_EQ(about->findChild<QLabel*>(u"aboutFingerprint"_qs)->text(), u"Fingerprint: "_qs + fingerprint);
    EXPECT_FALSE(about->findChild<QLabel*>(u"aboutWebsite"_qs));
    auto* privacy = about->findChild<QLabel*>(u"aboutPrivacy"_qs);
    ASSERT_TRUE(privacy);
    EXPECT_TRUE(privacy->text().contains(u"href=\"http://x.test/p\""_qs));
}

// What the Outgoing card says follows the core's printer answers; the Incoming card stores its choice.
TEST_F(SettingsPagesTest, ThePrinterPageFollowsTheCoresPrinterAnswers) {
    // Three answers of the core lead to one tip, and the last row alone adds the install button.
    struct Case {
        bool driverSupported;
        bool installedCopy;
        bool printerInstalled;
        QString tip; // empty: the install button
    };
    const QString app = appName(context());
    // The answers are weighed in order. The first row has an installed copy and an installed
    // printer, and still gets the tip about the system because the driver is not supported; only
    // after that do the copy and then the printer decide.
    const Case cases[] = {
        {false, true, true, u"printer-os-requirement-tip"_qs},
        {true, false, false, u"printer-requires-installed-{"_qs + app + u"}-client-tip"_qs},
        {true, true, true, u"printer-{"_qs + app + u"}-ready-tip"_qs},
        {true, true, false, u"printer-{"_qs + app + u"}-not-installed-tip"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip.toStdString());
        standin.setFlag("is_support_printer_driver", c.driverSupported);
        standin.setFlag("main_is_installed", c.installedCopy);
        standin.setFlag("is_printer_installed", c.printerInstalled);
        // Without closing the tab the page could still show what it asked under the row before.
        context()->registry().find<DesktopTabController>().closeBy(u"Settings"_qs);
        auto* printer = open<PrinterSettings>(SettingsTabKey::printer);
        ASSERT_TRUE(printer);
        auto* tip = printer->findChild<QLabel*>(u"printerTip"_qs);
        ASSERT_TRUE(tip);
        EXPECT_EQ(tip->text(), context()->ui()->tr(c.tip));
        EXPECT_EQ(printer->findChild<QPushButton*>(u"installPrinter"_qs) != nullptr,
                  c.driverSupported && c.installedCopy && !c.printerInstalled);
    }
    standin.setFlag("printers", {"Office", "Hall"});
    // "selected" holds only with a printer that exists (else it falls back to the default printer).
    awaitTask(core().mainSetLocalOption(u"printer-selected-name"_qs, u"Hall"_qs));
    context()->registry().find<DesktopTabController>().closeBy(u"Settings"_qs);
    auto* printer = open<PrinterSettings>(SettingsTabKey::printer);
    ASSERT_TRUE(printer);
    ASSERT_TRUE(printer->findChild<ComboBox*>(u"printerCombo"_qs));
    auto* selected = printer->findChild<SettingRadio*>(u"radio:selected"_qs);
    ASSERT_TRUE(selected);
    selected->choose();
    ASSERT_TRUE(eventually([this] { return localOption(u"printer-incomming-job-action"_qs) == u"selected"_qs; }));
    // The drop-down takes input once the action is "selected", and it has to show the stored
    // printer rather than the first of the list.
    ASSERT_TRUE(eventually([printer] {
        auto* combo = printer->findChild<ComboBox*>(u"printerCombo"_qs);
        return combo && combo->dropDown()->isEnabled() && combo->shownText().value() == u"Hall"_qs;
    }));
}

// Theme and language picked on the General page reach the main window and an open session window.
TEST_F(SettingsPagesTest, ThemeAndLanguageFromGeneralReachAnOpenSessionWindow) {
    // Gives the test a known start, whatever the system's own theme is.
    awaitTask(core().mainSetLocalOption(u"theme"_qs, u"light"_qs));
    awaitTask(context()->multiWindowManager().newRemoteDesktop(u"111"_qs, {}, {}));
    ASSERT_TRUE(eventually([this] { return !host.subWindowIds().isEmpty(); }));
    const int id = host.subWindowIds().first();
    auto* sessionView = host.engine(id)->view();
    // The window exists before its content does, so both its context and its tab bar are waited
    // for.
    ASSERT_TRUE(eventually([this, id, sessionView] {
        return WindowContext::of(host.engine(id)) && sessionView->findChild<DesktopTabBar*>() != nullptr;
    }));
    auto* session = WindowContext::of(host.engine(id));
    // Reads the colour from the label of the selected tab. As long as no such tab is there, an
    // invalid colour comes back, which equals neither theme's colour, so polling goes on.
    const auto selectedTabColour = [sessionView] {
        for (auto* item : sessionView->findChildren<QWidget*>(u"tab"_qs))
            if (item->isVisibleTo(sessionView) && item->property("selected").toBool())
                if (auto* label = item->findChild<QLabel*>(u"tabLabel"_qs)) return label->palette().color(QPalette::WindowText);
        return QColor();
    };
    // Sets the session window itself to light first. The later switch to dark then has to travel
    // from the main window to this one to be seen.
    session->themeMode().set(ThemeMode::light);
    ASSERT_TRUE(eventually([&] { return selectedTabColour() == TabbarTheme::of(Brightness::light).selectedTabText; }));
    auto* probe = new QLabel(sessionView); // a text bound to the session window's language
    bindTrText(probe, session->ui(), u"Settings"_qs);

    auto* general = open<GeneralSettings>(SettingsTabKey::general);
    ASSERT_TRUE(general);
    // The main window's colours, read back from what the settings column paints.
    const auto columnColour = [this] {
        // Paints the column into an image and takes the pixel 4 from the left and 4 above the end,
        // where its background shows. This catches a theme that is stored but not painted.
        auto* column = settingsTab()->findChild<QWidget*>(u"settingsColumn"_qs);
        return column ? column->grab().toImage().pixelColor(4, column->height() - 4) : QColor();
    };
    EXPECT_TRUE(eventually([&] { return columnColour() == MyTheme::theme(Brightness::light).windowBackground; }));
    // From here the test follows one choice through four places: the main window's brightness, its
    // painted column, the session window's brightness and the colour of its selected tab.
    general->findChild<SettingRadio*>(u"radio:dark"_qs)->choose();
    EXPECT_TRUE(eventually([this] { return context()->ui()->brightness() == Brightness::dark; }));
    EXPECT_TRUE(eventually([&] { return columnColour() == MyTheme::theme(Brightness::dark).windowBackground; }));
    EXPECT_TRUE(eventually([session] { return session->ui()->brightness() == Brightness::dark; }));
    EXPECT_TRUE(eventually([&] { return selectedTabColour() == TabbarTheme::of(Brightness::dark).selectedTabText; }));

    ComboBox* combo = nullptr;
    ASSERT_TRUE(eventually([this, &combo] {
        // The page is asked for again because the theme change may have built it anew, and a
        // drop-down found before that could be gone.
        auto* page = qobject_cast<GeneralSettings*>(settingsTab()->pageOf(SettingsTabKey::general));
        return page && (combo = page->findChild<ComboBox*>(u"languageCombo"_qs));
    }));
    combo->choose(u"Fran\u00e7ais"_qs);
    // The probe was bound to the session window's texts, so its change shows that the language
    // reached that window and not just the main one.
    EXPECT_TRUE(eventually([probe] { return probe->text() == u"Param\u00e8tres"_qs; }));
    auto* connect = engine->view()->findChild<QPushButton*>(u"connectButton"_qs);
    ASSERT_TRUE(connect);
    EXPECT_TRUE(eventually([connect] { return connect->text() == u"Se connecter"_qs; }));
    awaitTask(core().mainSetLocalOption(u"lang"_qs, QString()));
    awaitTask(core().mainSetLocalOption(u"theme"_qs, QString()));
}

// On an installed copy both locked pages open the same way: by the PIN when one is set, else by
// the administrator check; a refused check or a wrong PIN keeps the page locked.
TEST_F(SettingsPagesTest, LockTableOfSecurityAndNetworkOnAnInstalledCopy) {
    // The field administrator is what the administrator check answers, typed is what goes into the
    // PIN dialog, and opens is the expected end.
    struct Case {
        SettingsTabKey key;
        QString pin;
        bool administrator;
        QString typed;
        bool opens;
    };
    // With a PIN set the administrator check has no say: in the fourth and fifth row the check
    // would refuse but the right PIN opens, and in the last one it would agree but the wrong PIN
    // keeps the page locked.
    const Case cases[] = {
        {SettingsTabKey::safety, {}, true, {}, true},           {SettingsTabKey::safety, {}, false, {}, false},
        {SettingsTabKey::network, {}, false, {}, false},        {SettingsTabKey::safety, u"8642"_qs, false, u"8642"_qs, true},
        {SettingsTabKey::network, u"8642"_qs, false, u"8642"_qs, true}, {SettingsTabKey::network, u"8642"_qs, true, u"1111"_qs, false},
    };
    standin.setFlag("main_is_installed", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << int(c.key) << " pin '" << c.pin.toStdString() << "' admin "
                                        << c.administrator << " typed '" << c.typed.toStdString() << "'");
        standin.setFlag("main_check_super_user_permission", c.administrator);
        ASSERT_EQ(core().mainSetUnlockPin(c.pin), QString());
        context()->registry().find<DesktopTabController>().closeBy(u"Settings"_qs);
        SettingPage* page = c.key == SettingsTabKey::safety ? static_cast<SettingPage*>(open<SecuritySettings>(c.key))
                                                            : open<NetworkSettings>(c.key);
        ASSERT_TRUE(page && page->isLocked());
        page->findChild<QPushButton*>(u"unlockSettings"_qs)->click();
        // The PIN dialog comes up only when a PIN is set; in the other rows the click goes
        // straight to the administrator check.
        if (!c.pin.isEmpty()) {
            auto* check = waitForDialog(u"checkUnlockPinDialog"_qs);
            ASSERT_TRUE(check);
            auto* entry = check->findChild<PasswordWidget*>()->findChild<QLineEdit*>();
            QTest::keyClicks(entry, c.typed);
            QTest::keyClick(entry, Qt::Key_Return);
        }
        if (c.opens) {
            EXPECT_TRUE(eventually([page] { return !page->isLocked(); }));
        } else {
            // Nothing is expected to change, so there is nothing to poll for; the time allows a
            // wrong unlock to show itself.
            QTest::qWait(100);
            EXPECT_TRUE(page->isLocked());
            EXPECT_TRUE(page->findChild<PreventMouseKey*>(u"settingPageBody"_qs)->isBlocked());
        }
        // After a wrong PIN the dialog is still open. It has to go before the next row, whose
        // search by name would find the old one.
        context()->ui()->dialogManager()->dismissAll();
        ASSERT_TRUE(dialogsClosed());
    }
    standin.setFlag("main_check_super_user_permission", nullptr);
    EXPECT_EQ(core().mainSetUnlockPin(QString()), QString());
}

// An address the core refuses is shown as the field's error, the dialog stays, nothing is stored.
TEST_F(SettingsPagesTest, AnInvalidProxyIsRefusedBesideTheFieldAndNeverStored) {
    standin.setFlag("main_is_installed", false);
    // Three ways to be invalid: a blank inside the host, a port above 65535, and a host that
    // begins and ends with a hyphen.
    for (const QString& typed : {u"socks5://bad host:1080"_qs, u"socks5://127.0.0.1:99999"_qs, u"http://-x-:80"_qs}) {
        SCOPED_TRACE(typed.toStdString());
        detach(changeSocks5Proxy(context()), u"test: "_qs);
        auto* dialog = waitForDialog(u"socks5ProxyDialog"_qs);
        ASSERT_TRUE(dialog);
        auto* address = dialog->findChild<DialogTextField*>(u"proxyAddress"_qs);
        QTest::keyClicks(address->lineEdit(), typed);
        QTest::keyClick(address->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(eventually([address] { return address->errorLine()->isVisible(); }));
        EXPECT_EQ(address->errorLine()->text(), context()->ui()->tr(u"Invalid server address"_qs));
        EXPECT_TRUE(dialog->isVisible());
        // Checked while the dialog is still open with its error, so a store made before or beside
        // the refusal would be seen.
        EXPECT_TRUE(awaitTask(core().mainGetSocks()).isEmpty());
        context()->ui()->dialogManager()->dismissAll();
        ASSERT_TRUE(dialogsClosed());
    }
}

} // namespace

// Every radio and drop-down of the pages: the choice stores the option's text in its store, a new
// build shows it, and a change the core makes meanwhile shows without reopening.
TEST_F(SettingsPagesTest, ChoicesStoreTheirOptionTextsAndFollowChangesMadeElsewhere) {
    // Names the store an option lives in. Reading and writing below both go by it, so a wrong
    // entry in the table shows up as a choice that never arrives.
    enum class Store { userDefault, main, local };
    struct Choice {
        QString control; // a radio's object name, or a drop-down's label
        QString stored;
    };
    struct Case {
        SettingsTabKey page;
        QString container; // the card of the radios or the drop-down's object name
        bool combo;
        QString key;
        Store store;
        QList<Choice> choices;
    };
    // Two kinds of rows depend on these answers: the radios for H264 and H265 need a decoder, and
    // the card of privacy modes is shown only with at least two modes to choose from.
    standin.setFlag("main_supported_hwdecodings", {{"h264", true}, {"h265", true}});
    standin.setFlag("main_supported_privacy_mode_impls", nlohmann::json::array({{"impl_a", "A"}, {"impl_b", "B"}}));
    // The order of the rows and of their choices carries meaning, since each row leaves its last
    // choice behind. The approval mode ends with both ways allowed, because "click" would hide the
    // password radios that the next rows use. The password method then ends with the one-time
    // password, under which the radios for its length take input.
    const QList<Case> cases{
        {SettingsTabKey::display, u"card:view_style"_qs, false, u"view_style"_qs, Store::userDefault,
         {{u"radio:original"_qs, u"original"_qs}, {u"radio:adaptive"_qs, u"adaptive"_qs}}},
        {SettingsTabKey::display, u"card:scroll_style"_qs, false, u"scroll_style"_qs, Store::userDefault,
         {{u"radio:scrollauto"_qs, u"scrollauto"_qs},
          {u"radio:scrollbar"_qs, u"scrollbar"_qs},
          {u"radio:scrolledge"_qs, u"scrolledge"_qs}}},
        {SettingsTabKey::display, u"card:image_quality"_qs, false, u"image_quality"_qs, Store::userDefault,
         {{u"radio:best"_qs, u"best"_qs},
          {u"radio:balanced"_qs, u"balanced"_qs},
          {u"radio:low"_qs, u"low"_qs},
          {u"radio:custom"_qs, u"custom"_qs}}},
        {SettingsTabKey::display, u"card:codec-preference"_qs, false, u"codec-preference"_qs, Store::userDefault,
         {{u"radio:auto"_qs, u"auto"_qs},
          {u"radio:vp8"_qs, u"vp8"_qs},
          {u"radio:vp9"_qs, u"vp9"_qs},
          {u"radio:av1"_qs, u"av1"_qs},
          {u"radio:h264"_qs, u"h264"_qs},
          {u"radio:h265"_qs, u"h265"_qs}}},
        {SettingsTabKey::display, u"card:privacy-mode-impl-key"_qs, false, u"privacy-mode-impl-key"_qs, Store::main,
         {{u"radio:impl_b"_qs, u"impl_b"_qs}, {u"radio:impl_a"_qs, u"impl_a"_qs}}},
        {SettingsTabKey::general, QString(), false, u"theme"_qs, Store::local,
         {{u"radio:dark"_qs, u"dark"_qs}, {u"radio:light"_qs, u"light"_qs}, {u"radio:system"_qs, QString()}}},
        {SettingsTabKey::safety, u"accessModeCombo"_qs, true, u"access-mode"_qs, Store::main,
         {{u"Full Access"_qs, u"full"_qs}, {u"Screen Share"_qs, u"view"_qs}, {u"Custom"_qs, QString()}}},
        {SettingsTabKey::safety, u"approveModeCombo"_qs, true, u"approve-mode"_qs, Store::main,
         {{u"Accept sessions via click"_qs, u"click"_qs},
          {u"Accept sessions via password"_qs, u"password"_qs},
          {u"Accept sessions via both"_qs, QString()}}},
        {SettingsTabKey::safety, QString(), false, u"verification-method"_qs, Store::main,
         {{u"radio:use-both-passwords"_qs, u"use-both-passwords"_qs},
          {u"radio:use-temporary-password"_qs, u"use-temporary-password"_qs}}},
        {SettingsTabKey::safety, QString(), false, u"temporary-password-length"_qs, Store::main,
         {{u"length:8"_qs, u"8"_qs}, {u"length:10"_qs, u"10"_qs}, {u"length:6"_qs, u"6"_qs}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        SettingPage* page = c.page == SettingsTabKey::general  ? static_cast<SettingPage*>(open<GeneralSettings>(c.page))
                            : c.page == SettingsTabKey::safety ? static_cast<SettingPage*>(open<SecuritySettings>(c.page))
                                                               : static_cast<SettingPage*>(open<DisplaySettings>(c.page));
        ASSERT_TRUE(page);
        settingsTab()->setTimings({std::chrono::milliseconds(20)});
        const auto stored = [this, &c] {
            return c.store == Store::userDefault ? core().mainGetUserDefaultOption(c.key)
                   : c.store == Store::main      ? mainOption(c.key)
                                                 : localOption(c.key);
        };
        // An empty container means that the radios are looked for in the whole page; otherwise the
        // search stays within the named card.
        const auto container = [page, &c]() -> QWidget* {
            return c.container.isEmpty() ? page : page->findChild<QWidget*>(c.container);
        };
        const auto radio = [&container](const QString& name) {
            auto* holder = container();
            // While the page is between two builds the card can be missing, and null then simply
            // means "not yet" to the caller.
            return holder ? holder->findChild<SettingRadio*>(name) : nullptr;
        };
        // Looked up afresh each time: the page builds again after each choice.
        const auto shows = [&c, &container, &radio](const Choice& choice) {
            if (c.combo) {
                auto* combo = qobject_cast<ComboBox*>(container());
                return combo && combo->shownText().value() == choice.control;
            }
            auto* found = radio(choice.control);
            return found && found->isSelected();
        };
        for (const auto& choice : c.choices) {
            SCOPED_TRACE(choice.control.toStdString());
            if (c.combo) {
                auto* combo = qobject_cast<ComboBox*>(container());
                ASSERT_TRUE(combo);
                combo->choose(choice.control);
            } else {
                auto* found = radio(choice.control);
                ASSERT_TRUE(found);
                found->choose();
            }
            // Stored first, then rebuilt: the new build can show the choice only by reading it
            // from the store, so this proves the way back as well.
            ASSERT_TRUE(eventually([&stored, &choice] { return stored() == choice.stored; }));
            ASSERT_TRUE(rebuiltAfter(page, [page] { page->rebuild(); }));
            EXPECT_TRUE(eventually([&shows, &choice] { return shows(choice); }));
        }
        // The core changes the option while the page is open: the page follows.
        const auto setElsewhere = [this, &c](const QString& text) {
            if (c.store == Store::userDefault)
                awaitTask(core().mainSetUserDefaultOption(c.key, text));
            else if (c.store == Store::local)
                awaitTask(core().mainSetLocalOption(c.key, text));
            else
                awaitTask(core().mainSetOption(c.key, text));
        };
        // The loop has left the last choice in place, so writing the first one is a real change
        // that the page has to notice.
        const Choice& first = c.choices.first();
        setElsewhere(first.stored);
        EXPECT_TRUE(eventually([&shows, &first] { return shows(first); }));
        // Back to the last choice, which the next rows start from.
        const Choice& last = c.choices.last();
        setElsewhere(last.stored);
        EXPECT_TRUE(eventually([&shows, &last] { return shows(last); }));
    }
    awaitTask(core().mainSetLocalOption(u"theme"_qs, QString()));
}

// The number editors of the Display page store their clamped values as decimal text, and start
// from the stored numbers or their fallbacks.
TEST_F(SettingsPagesTest, TheDisplayPagesNumbersAreStoredClampedAsDecimalText) {
    auto userDefault = [this](const QString& key) { return core().mainGetUserDefaultOption(key); };
    // The values are stored before the page opens, because the editors take their start from them.
    // Three are outside what the editors accept: "fast" is no number, and 1500 and 200 test the
    // limits of quality and frame rate. The scroll style and the quality mode are needed for the
    // sliders to be on the page at all.
    awaitTask(core().mainSetUserDefaultOption(u"trackpad-speed"_qs, u"fast"_qs));
    awaitTask(core().mainSetUserDefaultOption(u"scroll_style"_qs, u"scrolledge"_qs));
    awaitTask(core().mainSetUserDefaultOption(u"edge-scroll-edge-thickness"_qs, QString()));
    awaitTask(core().mainSetUserDefaultOption(u"image_quality"_qs, u"custom"_qs));
    awaitTask(core().mainSetUserDefaultOption(u"custom_image_quality"_qs, u"1500"_qs));
    awaitTask(core().mainSetUserDefaultOption(u"custom-fps"_qs, u"200"_qs));
    auto* display = open<DisplaySettings>(SettingsTabKey::display);
    ASSERT_TRUE(display);

    // Trackpad speed: a number that does not parse starts at 100; submitted numbers are clamped.
    auto* trackpad = display->findChild<TrackpadSpeedWidget*>(u"trackpadSpeed"_qs);
    ASSERT_TRUE(trackpad);
    EXPECT_EQ(trackpad->value(), 100);
    // The limits are 10 and 1000: 5000 is stored as 1000, 3 as 10, and 250 as typed.
    for (const auto& row : {std::pair{u"5000"_qs, u"1000"_qs}, std::pair{u"3"_qs, u"10"_qs},
                            std::pair{u"250"_qs, u"250"_qs}}) {
        const QString typed = row.first, kept = row.second; // named: clang cannot capture bindings
        SCOPED_TRACE(typed.toStdString());
        // Found again in each round, as storing a value can make the page build itself anew.
        trackpad = display->findChild<TrackpadSpeedWidget*>(u"trackpadSpeed"_qs);
        trackpad->field()->setText(typed);
        QTest::keyClick(trackpad->field(), Qt::Key_Return);
        ASSERT_TRUE(eventually([&] { return userDefault(u"trackpad-speed"_qs) == kept; }));
    }
    ASSERT_TRUE(rebuiltAfter(display, [display] { display->rebuild(); }));
    EXPECT_EQ(display->findChild<TrackpadSpeedWidget*>(u"trackpadSpeed"_qs)->value(), 250);

    // Edge thickness: nothing stored stands at 100 px; a step stores the whole number.
    auto* edge = display->findChild<QSlider*>(u"edgeThickness"_qs);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->value(), 100);
    // One step adds 1 to the 100 that stands for an unset option. The thickness is stored as
    // "101", without the decimal place that quality and frame rate have. Storing it also builds
    // the page again, which is why the slider is looked up afresh below.
    ASSERT_TRUE(rebuiltAfter(display, [edge] { edge->triggerAction(QAbstractSlider::SliderSingleStepAdd); }));
    ASSERT_TRUE(eventually([&] { return userDefault(u"edge-scroll-edge-thickness"_qs) == u"101"_qs; }));
    EXPECT_TRUE(eventually([display] {
        auto* slider = display->findChild<QSlider*>(u"edgeThickness"_qs);
        return slider && slider->value() == 101;
    }));

    // Custom quality: 1500 starts with "More" ticked; a frame rate out of range starts at 30.
    auto* custom = display->findChild<QWidget*>(u"customImageQuality"_qs);
    ASSERT_TRUE(custom);
    auto* more = custom->findChild<QCheckBox*>();
    auto* fps = custom->findChild<QSlider*>(u"FPS"_qs);
    ASSERT_TRUE(more && fps);
    EXPECT_TRUE(more->isChecked());
    // The slider counts in steps of five frames, so position 6 stands for 30. The stored 200 is
    // not cut down to the upper limit but replaced by this default.
    EXPECT_EQ(fps->value() * 5, 30);
    // A change waiting for its delay still arrives when the page builds again meanwhile.
    ASSERT_TRUE(rebuiltAfter(display, [fps, display] {
        fps->setValue(9); // 45 frames
        // Builds the page again before the delayed store has run. The slider that was moved is
        // replaced by this, so its waiting value has to be sent all the same.
        display->rebuild();
    }));
    ASSERT_TRUE(eventually([&] { return userDefault(u"custom-fps"_qs) == u"45.0"_qs; }));
    // The widget from before belongs to the old build, so the box for "More" is taken from the new
    // one.
    custom = display->findChild<QWidget*>(u"customImageQuality"_qs);
    more = custom->findChild<QCheckBox*>();
    ASSERT_TRUE(more);
    // Turning "More" off clamps the quality to 100.
    more->setChecked(false);
    ASSERT_TRUE(eventually([&] { return userDefault(u"custom_image_quality"_qs) == u"100.0"_qs; }));

    // Set elsewhere while the page is open: each slider follows.
    settingsTab()->setTimings({std::chrono::milliseconds(20)});
    // Reads the shown number through a function, since the trackpad editor gives its value
    // directly and the sliders partly have to be multiplied.
    struct Elsewhere {
        QString key;
        QString text;
        std::function<int()> shown;
        int expected;
    };
    const auto slider = [display](const QString& name) {
        auto* found = display->findChild<QSlider*>(name);
        // A missing slider gives -1, or -5 after the multiplication, and neither is among the
        // expected values.
        return found ? found->value() : -1;
    };
    // Quality and frame rate are shown in steps of five: "20.0" has to put the slider at 4 and
    // "70.0" at 14. The 70 also fits the range that is left after "More" was turned off.
    const Elsewhere elsewhere[] = {
        {u"trackpad-speed"_qs, u"400"_qs,
         [display] {
             auto* editor = display->findChild<TrackpadSpeedWidget*>(u"trackpadSpeed"_qs);
             return editor ? editor->value() : -1;
         },
         400},
        {u"edge-scroll-edge-thickness"_qs, u"60"_qs, [slider] { return slider(u"edgeThickness"_qs); }, 60},
        {u"custom-fps"_qs, u"20.0"_qs, [slider] { return slider(u"FPS"_qs) * 5; }, 20},
        {u"custom_image_quality"_qs, u"70.0"_qs, [slider] { return slider(u"Bitrate"_qs) * 5; }, 70},
    };
    for (const auto& e : elsewhere) {
        SCOPED_TRACE(e.key.toStdString());
        awaitTask(core().mainSetUserDefaultOption(e.key, e.text));
        EXPECT_TRUE(eventually([&e] { return e.shown() == e.expected; })) << e.shown();
    }
    // Empties the six options this test has written, which brings their defaults back.
    for (const char* key : {"trackpad-speed", "scroll_style", "edge-scroll-edge-thickness", "image_quality",
                            "custom_image_quality", "custom-fps"})
        awaitTask(core().mainSetUserDefaultOption(QString::fromLatin1(key), QString()));
}

// The Network page's switches store the texts of their rules.
TEST_F(SettingsPagesTest, TheNetworkSwitchesStoreTheirRulesTexts) {
    // A private server brings the TLS and UDP switches.
    awaitTask(core().mainSetOption(u"custom-rendezvous-server"_qs, u"rs.example.org"_qs));
    // Opened after the private server is stored, as two of the three switches belong to it.
    auto* network = open<NetworkSettings>(SettingsTabKey::network);
    ASSERT_TRUE(network);
    struct Case {
        QString key;
        QString on;
        QString off;
    };
    // The first two switches store nothing when off, while "disable-udp" writes out "N". The
    // store's text and not just the box is compared for that reason.
    for (const auto& c : {Case{u"allow-websocket"_qs, u"Y"_qs, QString()},
                          Case{u"allow-insecure-tls-fallback"_qs, u"Y"_qs, QString()},
                          Case{u"disable-udp"_qs, u"Y"_qs, u"N"_qs}}) {
        SCOPED_TRACE(c.key.toStdString());
        for (const bool on : {true, false}) {
            QCheckBox* box = nullptr;
            // The private-server switches come once the core answered; the page rebuilds after each.
            ASSERT_TRUE(eventually([&] {
                // Waits until the box is there and shows the opposite of the wanted state, so the
                // click that follows is sure to be a change. A click that comes too early would
                // turn the switch the wrong way.
                box = network->findChild<QCheckBox*>(u"switch:"_qs + c.key);
                return box && box->isVisibleTo(network) && box->isChecked() != on;
            }));
            box->click();
            ASSERT_TRUE(eventually([&] { return mainOption(c.key) == (on ? c.on : c.off); }));
            EXPECT_TRUE(eventually([&] {
                // A new name for a new lookup: the box that was clicked may have been replaced
                // when the page built itself again.
                auto* shown = network->findChild<QCheckBox*>(u"switch:"_qs + c.key);
                return shown && shown->isChecked() == on;
            }));
        }
        // Set elsewhere while the page is open: the switch follows.
        settingsTab()->setTimings({std::chrono::milliseconds(20)});
        // The clicks ended with the switch off, so writing on first gives the page something to
        // notice.
        for (const bool on : {true, false}) {
            awaitTask(core().mainSetOption(c.key, on ? c.on : c.off));
            EXPECT_TRUE(eventually([&] {
                auto* shown = network->findChild<QCheckBox*>(u"switch:"_qs + c.key);
                return shown && shown->isChecked() == on;
            })) << "set elsewhere " << on;
        }
    }
}

// The controls outside the tables above (text fields, dialog switches, the printer's choice) also
// follow a change made elsewhere while their page is open; an edited field keeps what was typed.
TEST_F(SettingsPagesTest, TheOtherControlsFollowAChangeMadeElsewhere) {
    // The next two options bring rows onto their pages: direct access shows the port field, and
    // WebRTC the field for the relay delay.
    awaitTask(core().mainSetOption(u"direct-server"_qs, u"Y"_qs));
    awaitTask(core().mainSetLocalOption(u"enable-webrtc"_qs, u"Y"_qs));
    standin.setFlag("printers", {"Office", "Hall"});
    // Pairs a write past the page with the sign by which the page shows it, so one loop can serve
    // controls of quite different kinds.
    struct Case {
        const char* name;
        SettingsTabKey page;
        std::function<void()> setElsewhere;
        std::function<bool(QWidget* page)> shows;
    };
    const auto fieldText = [](const QString& name) {
        return [name](QWidget* page) {
            auto* field = page->findChild<QLineEdit*>(name);
            // A missing field gives a text that no row expects, so it cannot be mistaken for an
            // empty field.
            return field ? field->text() : u"(none)"_qs;
        };
    };
    const auto switchOn = [](const QString& name) {
        return [name](QWidget* page) {
            auto* box = page->findChild<QCheckBox*>(name);
            return box && box->isChecked();
        };
    };
    // Language stands last because it changes the page's texts. The whitelists show their content
    // as a mere switch: once an address or an ID is stored, the box is ticked.
    const QList<Case> cases{
        {"port field", SettingsTabKey::safety,
         [this] { awaitTask(core().mainSetOption(u"direct-access-port"_qs, u"21200"_qs)); },
         [fieldText](QWidget* page) { return fieldText(u"field:direct-access-port"_qs)(page) == u"21200"_qs; }},
        {"relay delay field", SettingsTabKey::general,
         [this] { awaitTask(core().mainSetLocalOption(u"relay-fallback-delay"_qs, u"7.5"_qs)); },
         [fieldText](QWidget* page) { return fieldText(u"relayFallbackDelay"_qs)(page) == u"7.5"_qs; }},
        {"IP whitelist", SettingsTabKey::safety,
         [this] { awaitTask(core().mainSetOption(u"whitelist"_qs, u"10.0.0.1"_qs)); },
         [switchOn](QWidget* page) { return switchOn(u"whitelist:whitelistBox"_qs)(page); }},
        {"ID whitelist", SettingsTabKey::safety,
         [this] { awaitTask(core().mainSetOption(u"id-whitelist"_qs, u"123456789"_qs)); },
         [switchOn](QWidget* page) { return switchOn(u"whitelist:id-whitelistBox"_qs)(page); }},
        {"printer action", SettingsTabKey::printer,
         [this] { awaitTask(core().mainSetLocalOption(u"printer-incomming-job-action"_qs, u"dismiss"_qs)); },
         [](QWidget* page) {
             auto* radio = page->findChild<SettingRadio*>(u"radio:dismiss"_qs);
             return radio && radio->isSelected();
         }},
        {"language", SettingsTabKey::general,
         [this] { awaitTask(core().mainSetLocalOption(u"lang"_qs, u"fr"_qs)); },
         [](QWidget* page) {
             auto* combo = page->findChild<ComboBox*>(u"languageCombo"_qs);
             return combo && combo->shownText().value() == u"Fran\u00e7ais"_qs;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopSettingPage::switch2page(context(), c.page);
        auto* tab = settingsTab();
        ASSERT_TRUE(tab);
        auto* page = qobject_cast<SettingPage*>(tab->pageOf(c.page));
        ASSERT_TRUE(page && eventually([page] { return page->isVisible() && page->buildCount() > 0; }));
        tab->setTimings({std::chrono::milliseconds(20)});
        QTest::qWait(50); // the page's asynchronous rows arrive
        c.setElsewhere();
        // The page is held by its pointer but each check looks its control up by name, so a
        // control replaced on the way is no obstacle.
        EXPECT_TRUE(eventually([page, &c] { return c.shows(page); }));
    }
    // A field the user is editing keeps the typed text.
    auto* security = open<SecuritySettings>(SettingsTabKey::safety);
    ASSERT_TRUE(security);
    ASSERT_TRUE(rebuiltAfter(security, [security] { security->rebuild(); })); // the build of its showing is done
    auto* field = security->findChild<QLineEdit*>(u"field:direct-access-port"_qs);
    ASSERT_TRUE(field);
    field->clear();
    // Typed but not applied, so 3000 exists nowhere but in the field. The store now gets 21300,
    // and the field must not be overwritten with it.
    QTest::keyClicks(field, u"3000"_qs);
    awaitTask(core().mainSetOption(u"direct-access-port"_qs, u"21300"_qs));
    // The tab still works with 20 ms from the loop above, so 150 ms leaves room for several rounds
    // in which the field could have been overwritten.
    QTest::qWait(150);
    EXPECT_EQ(security->findChild<QLineEdit*>(u"field:direct-access-port"_qs)->text(), u"3000"_qs);
    awaitTask(core().mainSetLocalOption(u"lang"_qs, QString()));
}

// A fresh home shows a choice in every radio card of the Display page: the core's own defaults.
TEST_F(SettingsPagesTest, AFreshDisplayPageShowsTheDefaultOfEachRadioCardChosen) {
    auto* display = open<DisplaySettings>(SettingsTabKey::display);
    ASSERT_TRUE(display);
    // One radio for each of four cards: view style, scroll style, image quality and codec. Nothing
    // has been stored by the test, so what is selected are the defaults.
    for (const char* name : {"radio:adaptive", "radio:scrollauto", "radio:balanced", "radio:auto"}) {
        auto* radio = display->findChild<SettingRadio*>(QString::fromLatin1(name));
        ASSERT_TRUE(radio) << name;
        EXPECT_TRUE(radio->isSelected()) << name;
    }
}

// The default view style chosen on the Display page is the one the next session starts with.
TEST_F(SettingsPagesTest, TheDefaultViewStyleAppliesToTheNextSession) {
    auto* display = open<DisplaySettings>(SettingsTabKey::display);
    ASSERT_TRUE(display);
    auto* original = display->findChild<SettingRadio*>(u"radio:original"_qs);
    ASSERT_TRUE(original);
    original->choose();
    // The session reads the default when it starts, so the choice has to be stored before the
    // window is opened.
    ASSERT_TRUE(eventually([this] { return core().mainGetUserDefaultOption(u"view_style"_qs) == u"original"_qs; }));
    awaitTask(context()->multiWindowManager().newRemoteDesktop(u"222"_qs, {}, {}));
    ASSERT_TRUE(eventually([this] { return !host.subWindowIds().isEmpty(); }));
    const int id = host.subWindowIds().first();
    RemotePage* page = nullptr;
    ASSERT_TRUE(eventually([this, id, &page] {
        page = host.engine(id)->view()->findChild<RemotePage*>();
        // The session id is needed below, so finding the page is not enough; it must have its
        // session too.
        return page && page->hasSession();
    }));
    auto* window = WindowContext::of(host.engine(id));
    // Asks the session itself and not the option store, which shows that the default was taken
    // over. A missing answer becomes an empty text and fails the comparison.
    EXPECT_EQ(awaitTask(window->core().sessionGetViewStyle(page->ffi().sessionId())).value_or(QString()),
              u"original"_qs);
    awaitTask(core().mainSetUserDefaultOption(u"view_style"_qs, QString()));
}

// The rows that show only under a condition (an edition, an installed copy, a build option, another
// option, what the core supports): each condition with and without it.
// A row indented under a check box or radio starts where that control's label text starts.
TEST_F(SettingsPagesTest, IndentedRowsStartWhereTheLabelAboveStarts) {
    // These three options bring the indented rows onto the pages: the relay delay under WebRTC,
    // the minimized toolbar under the main one, and the thickness under the edge scrolling.
    awaitTask(core().mainSetLocalOption(u"enable-webrtc"_qs, u"Y"_qs));
    awaitTask(core().mainSetLocalOption(u"allow-monitor-switch-main-toolbar"_qs, u"Y"_qs));
    awaitTask(core().mainSetUserDefaultOption(u"scroll_style"_qs, u"scrolledge"_qs));
    // Gives the left edge in the page's coordinates, so widgets with different parents can be
    // compared with each other.
    const auto x = [](QWidget* widget, QWidget* page) { return widget->mapTo(page, QPoint()).x(); };
    // Looks at direct children only, so the label of a nested row is not taken for the row's own.
    const auto labelOf = [](QWidget* row) { return row->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly); };

    auto* general = open<GeneralSettings>(SettingsTabKey::general);
    ASSERT_TRUE(general);
    auto* webrtc = box(general, u"enable-webrtc"_qs);
    auto* field = general->findChild<QLineEdit*>(u"relayFallbackDelay"_qs);
    auto* main = box(general, u"allow-monitor-switch-main-toolbar"_qs);
    auto* minimized = box(general, u"allow-monitor-switch-min-toolbar"_qs);
    ASSERT_TRUE(webrtc && field && main && minimized);
    // The row is two levels above the text field. Another container around the field would change
    // this number, and the next line then fails on the missing label.
    auto* delayRow = field->parentWidget()->parentWidget();
    ASSERT_TRUE(labelOf(delayRow));
    EXPECT_EQ(x(labelOf(delayRow), general), x(webrtc->label(), general));
    EXPECT_EQ(x(minimized->box(), general), x(main->label(), general));

    // The box's own size decides, not a constant: a larger indicator moves the rows with it.
    general->setStyleSheet(u"QCheckBox::indicator { width: 30px; height: 30px; }"_qs);
    EXPECT_TRUE(eventually([&] {
        // The indicator is now 30 pixels wide, so a label that starts more than 30 to the right of
        // the box shows that the new size has been applied. The two rows are compared again only
        // together with that condition.
        return x(webrtc->label(), general) > x(webrtc->box(), general) + 30 &&
               x(labelOf(delayRow), general) == x(webrtc->label(), general) &&
               x(minimized->box(), general) == x(main->label(), general);
    }));
    // Takes the large indicators away again, so the Display page is measured with its usual style.
    general->setStyleSheet({});

    auto* display = open<DisplaySettings>(SettingsTabKey::display);
    ASSERT_TRUE(display);
    auto* edge = display->findChild<QSlider*>(u"edgeThickness"_qs);
    auto* scrollEdge = display->findChild<SettingRadio*>(u"radio:scrolledge"_qs);
    ASSERT_TRUE(edge && scrollEdge && labelOf(scrollEdge));
    EXPECT_EQ(x(edge, display), x(labelOf(scrollEdge), display));
}

TEST_F(SettingsPagesTest, ConditionalRowsShowOnlyUnderTheirConditions) {
    using Json = nlohmann::ordered_json;
    enum class Store { main, local, userDefault };
    struct Option {
        Store store;
        QString key;
        QString value;
    };
    // One condition for one row of a page. Flags are answers of the core and options are stored
    // settings; both are in force before the page is created and are taken back after the check.
    struct Case {
        const char* name;
        SettingsTabKey page;
        QString control; // object name of the row's control
        Json flags;      // stand-in flags set for this case
        QList<Option> options;
        bool shown;
        bool enabled = true; // of a shown row: whether its control takes a change
    };
    const Json none = Json::object();
    const Json privacyImpls = Json::array({{"impl_a", "A"}, {"impl_b", "B"}});
    // Most conditions come as a pair, one entry with the row shown and one with it missing, so a
    // row that is always there or always gone fails one of them. Where an installed copy is needed
    // on the Security page, the row is shown but takes no input, since the page is locked.
    const QList<Case> cases{
        {"tabs confirm, full", SettingsTabKey::general, u"option:enable-confirm-closing-tabs"_qs, none, {}, true},
        {"tabs confirm, incoming only", SettingsTabKey::general, u"option:enable-confirm-closing-tabs"_qs,
         {{"is_incoming_only", true}}, {}, false},
        {"bitrate, full", SettingsTabKey::general, u"option:enable-abr"_qs, none, {}, true},
        {"bitrate, outgoing only", SettingsTabKey::general, u"option:enable-abr"_qs, {{"is_outgoing_only", true}}, {},
         false},
        {"update check, own build", SettingsTabKey::general, u"option:enable-check-update"_qs, none, {}, true},
        {"update check, custom client", SettingsTabKey::general, u"option:enable-check-update"_qs,
         {{"is_custom_client", true}}, {}, false},
        {"auto update, portable", SettingsTabKey::general, u"option:allow-auto-update"_qs, none, {}, false},
        {"auto update, installed", SettingsTabKey::general, u"option:allow-auto-update"_qs,
         {{"main_is_installed", true}}, {}, true},
        {"note at end, account", SettingsTabKey::general, u"option:allow-ask-for-note"_qs, none, {}, true},
        {"note at end, no account", SettingsTabKey::general, u"option:allow-ask-for-note"_qs,
         {{"is_disable_account", true}}, {}, false},
        {"minimized toolbar, main off", SettingsTabKey::general, u"option:allow-monitor-switch-min-toolbar"_qs, none,
         {}, false},
        {"minimized toolbar, main on", SettingsTabKey::general, u"option:allow-monitor-switch-min-toolbar"_qs, none,
         {{Store::local, u"allow-monitor-switch-main-toolbar"_qs, u"Y"_qs}}, true},
        {"relay delay, WebRTC off", SettingsTabKey::general, u"relayFallbackDelay"_qs, none,
         {{Store::local, u"enable-webrtc"_qs, u"N"_qs}}, false},
        {"relay delay, WebRTC on", SettingsTabKey::general, u"relayFallbackDelay"_qs, none,
         {{Store::local, u"enable-webrtc"_qs, u"Y"_qs}}, true},
        {"wallpaper, unsupported", SettingsTabKey::general, u"option:allow-remove-wallpaper"_qs,
         {{"main_support_remove_wallpaper", false}}, {}, false},
        {"wallpaper, supported", SettingsTabKey::general, u"option:allow-remove-wallpaper"_qs,
         {{"main_support_remove_wallpaper", true}}, {}, true},
        {"privacy switch, no modes", SettingsTabKey::safety, u"option:enable-privacy-mode"_qs,
         {{"main_supported_privacy_mode_impls", Json::array()}}, {}, false},
        {"privacy switch, modes", SettingsTabKey::safety, u"option:enable-privacy-mode"_qs,
         {{"main_supported_privacy_mode_impls", privacyImpls}}, {}, true},
        {"password radios, by click", SettingsTabKey::safety, u"radio:use-temporary-password"_qs, none,
         {{Store::main, u"approve-mode"_qs, u"click"_qs}}, false},
        {"password radios, by password", SettingsTabKey::safety, u"radio:use-temporary-password"_qs, none,
         {{Store::main, u"approve-mode"_qs, u"password"_qs}}, true},
        {"direct port, off", SettingsTabKey::safety, u"field:direct-access-port"_qs, none, {}, false},
        {"direct port, on", SettingsTabKey::safety, u"field:direct-access-port"_qs, none,
         {{Store::main, u"direct-server"_qs, u"Y"_qs}}, true},
        {"disconnect timeout, off", SettingsTabKey::safety, u"field:auto-disconnect-timeout"_qs, none, {}, false},
        {"disconnect timeout, on", SettingsTabKey::safety, u"field:auto-disconnect-timeout"_qs, none,
         {{Store::main, u"allow-auto-disconnect"_qs, u"Y"_qs}}, true},
        {"window open only, portable", SettingsTabKey::safety, u"option:allow-only-conn-window-open"_qs, none, {},
         false},
        {"window open only, installed", SettingsTabKey::safety, u"option:allow-only-conn-window-open"_qs,
         {{"main_is_installed", true}}, {}, true, false}, // shown, locked with the page
        {"RDP sharing, portable", SettingsTabKey::safety, u"shareRdp"_qs, none, {}, false},
        {"RDP sharing, installed", SettingsTabKey::safety, u"shareRdp"_qs, {{"main_is_installed", true}}, {}, true,
         false},
        {"unlock PIN, portable", SettingsTabKey::safety, u"unlockPinSwitch"_qs, none, {}, false},
        {"unlock PIN, installed", SettingsTabKey::safety, u"unlockPinSwitch"_qs, {{"main_is_installed", true}}, {},
         true, false},
        {"unlock PIN, disabled by the build", SettingsTabKey::safety, u"unlockPinSwitch"_qs,
         {{"main_is_installed", true}, {"buildin_options", {{"disable-unlock-pin", "Y"}}}}, {}, false},
        {"change ID, allowed", SettingsTabKey::safety, u"changeIdButton"_qs, none, {}, true},
        {"change ID, disabled by the build", SettingsTabKey::safety, u"changeIdButton"_qs,
         {{"buildin_options", {{"disable-change-id", "Y"}}}}, {}, false},
        {"edge thickness, scrollbar", SettingsTabKey::display, u"edgeThickness"_qs, none,
         {{Store::userDefault, u"scroll_style"_qs, u"scrollbar"_qs}}, false},
        {"edge thickness, edge", SettingsTabKey::display, u"edgeThickness"_qs, none,
         {{Store::userDefault, u"scroll_style"_qs, u"scrolledge"_qs}}, true},
        {"custom quality, balanced", SettingsTabKey::display, u"customImageQuality"_qs, none,
         {{Store::userDefault, u"image_quality"_qs, u"balanced"_qs}}, false},
        {"custom quality, custom", SettingsTabKey::display, u"customImageQuality"_qs, none,
         {{Store::userDefault, u"image_quality"_qs, u"custom"_qs}}, true},
        {"privacy modes, one", SettingsTabKey::display, u"card:privacy-mode-impl-key"_qs,
         {{"main_supported_privacy_mode_impls", Json::array({{"impl_a", "A"}})}}, {}, false},
        {"privacy modes, two", SettingsTabKey::display, u"card:privacy-mode-impl-key"_qs,
         {{"main_supported_privacy_mode_impls", privacyImpls}}, {}, true},
        {"H264, not decodable", SettingsTabKey::display, u"radio:h264"_qs,
         {{"main_supported_hwdecodings", {{"h264", false}}}}, {}, false},
        {"H264, decodable", SettingsTabKey::display, u"radio:h264"_qs,
         {{"main_supported_hwdecodings", {{"h264", true}}}}, {}, true},
        {"UDP, public server", SettingsTabKey::network, u"switch:disable-udp"_qs, none, {}, false},
        {"UDP, private server", SettingsTabKey::network, u"switch:disable-udp"_qs, none,
         {{Store::main, u"custom-rendezvous-server"_qs, u"rs.example.org"_qs}}, true},
        {"UDP, private server, outgoing only", SettingsTabKey::network, u"switch:disable-udp"_qs,
         {{"is_outgoing_only", true}}, {{Store::main, u"custom-rendezvous-server"_qs, u"rs.example.org"_qs}}, false},
        {"TLS fallback, private server", SettingsTabKey::network, u"switch:allow-insecure-tls-fallback"_qs, none,
         {{Store::main, u"custom-rendezvous-server"_qs, u"rs.example.org"_qs}}, true},
        {"service, full", SettingsTabKey::general, u"serviceButton"_qs, none, {}, true},
        {"service, outgoing only", SettingsTabKey::general, u"serviceButton"_qs, {{"is_outgoing_only", true}}, {},
         false},
        {"service running, hidden by the build", SettingsTabKey::general, u"serviceButton"_qs,
         {{"buildin_options", {{"hide-stop-service", "Y"}}}}, {}, false},
        {"audio input, outgoing only", SettingsTabKey::general, u"audioInputCombo"_qs, {{"is_outgoing_only", true}}, {},
         false},
        {"DirectX, outgoing only", SettingsTabKey::general, u"option:enable-directx-capture"_qs,
         {{"is_outgoing_only", true}}, {}, false},
        {"record incoming, outgoing only", SettingsTabKey::general, u"option:allow-auto-record-incoming"_qs,
         {{"is_outgoing_only", true}}, {}, false},
        {"record outgoing, incoming only", SettingsTabKey::general, u"option:allow-auto-record-outgoing"_qs,
         {{"is_incoming_only", true}}, {}, false},
        {"recording folder, installed", SettingsTabKey::general, u"changeRecordingDirectory"_qs,
         {{"main_is_installed", true}}, {}, true},
        {"recording folder, installed incoming only", SettingsTabKey::general, u"changeRecordingDirectory"_qs,
         {{"main_is_installed", true}, {"is_incoming_only", true}}, {}, false},
        {"lengths, one-time password", SettingsTabKey::safety, u"length:8"_qs, none,
         {{Store::main, u"verification-method"_qs, u"use-temporary-password"_qs}}, true, true},
        {"lengths, permanent password", SettingsTabKey::safety, u"length:8"_qs, none,
         {{Store::main, u"verification-method"_qs, u"use-permanent-password"_qs}}, true, false},
        {"numeric, permanent password", SettingsTabKey::safety, u"option:allow-numeric-one-time-password"_qs, none,
         {{Store::main, u"verification-method"_qs, u"use-permanent-password"_qs}}, true, false},
        {"set password, one-time password", SettingsTabKey::safety, u"setPermanentPassword"_qs, none,
         {{Store::main, u"verification-method"_qs, u"use-temporary-password"_qs}}, true, false},
        {"set password, both", SettingsTabKey::safety, u"setPermanentPassword"_qs, none, {}, true, true},
        {"printer list, empty", SettingsTabKey::printer, u"printerCombo"_qs, {{"printers", Json::array()}}, {}, false},
        {"printer list, default printer", SettingsTabKey::printer, u"printerCombo"_qs,
         {{"printers", {"Office", "Hall"}}}, {}, true, false},
        // The printer first: the open page reads the options between the two writes, and "selected"
        // with a printer it does not know would be set back to the default printer.
        {"printer list, selected printer", SettingsTabKey::printer, u"printerCombo"_qs,
         {{"printers", {"Office", "Hall"}}},
         {{Store::local, u"printer-selected-name"_qs, u"Hall"_qs},
          {Store::local, u"printer-incomming-job-action"_qs, u"selected"_qs}},
         true, true},
        {"auto print, dismissed", SettingsTabKey::printer, u"option:allow-printer-auto-print"_qs, none,
         {{Store::local, u"printer-incomming-job-action"_qs, u"dismiss"_qs}}, true, false},
        {"auto print, default printer", SettingsTabKey::printer, u"option:allow-printer-auto-print"_qs, none, {}, true,
         true},
        {"network, all hidden by the build", SettingsTabKey::network, u"serverSettingsButton"_qs,
         {{"buildin_options",
           {{"hide-server-settings", "Y"}, {"hide-proxy-settings", "Y"}, {"hide-websocket-settings", "Y"}}}},
         {}, false},
        {"proxy, shown", SettingsTabKey::network, u"proxyButton"_qs, none, {}, true},
        {"proxy, hidden by the build", SettingsTabKey::network, u"proxyButton"_qs,
         {{"buildin_options", {{"hide-proxy-settings", "Y"}}}}, {}, false},
    };
    // Takes the value as an argument of its own, so the same function can write an option and
    // later empty it.
    const auto store = [this](const Option& option, const QString& value) {
        if (option.store == Store::main)
            awaitTask(core().mainSetOption(option.key, value));
        else if (option.store == Store::local)
            awaitTask(core().mainSetLocalOption(option.key, value));
        else
            awaitTask(core().mainSetUserDefaultOption(option.key, value));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto it = c.flags.begin(); it != c.flags.end(); ++it)
            standin.setFlag(it.key().c_str(), it.value());
        // The answer whether this is a custom client is kept in a cache. Without the reset the
        // page would go by the answer from an earlier row.
        CoreFactsCache::of(context()).isCustomClient.reset();
        for (const auto& option : c.options)
            store(option, option.value);
        // The tab from the row before is still open while the flags and options are written. It is
        // closed here so that the page is created anew under the conditions of this row.
        context()->registry().find<DesktopTabController>().closeBy(u"Settings"_qs);
        DesktopSettingPage::switch2page(context(), c.page);
        auto* tab = settingsTab();
        ASSERT_TRUE(tab);
        SettingPage* page = nullptr;
        ASSERT_TRUE(eventually([tab, &c, &page] {
            page = qobject_cast<SettingPage*>(tab->pageOf(c.page));
            return page && page->isVisible() && page->buildCount() > 0;
        }));
        // Relative visibility counts: a control that exists but is hidden within the page is not
        // present.
        const auto present = [page, &c] {
            auto* control = page->findChild<QWidget*>(c.control);
            return control && control->isVisibleTo(page);
        };
        // Enabled: the control and every button or field in it take input.
        const auto enabled = [page, &c] {
            auto* control = page->findChild<QWidget*>(c.control);
            if (!control || !control->isEnabled()) return false;
            // Some names belong to a row that holds several parts. A row may be enabled while a
            // button in it is not, so its buttons and drop-downs are checked one by one.
            for (auto* part : control->findChildren<QWidget*>())
                if ((qobject_cast<QAbstractButton*>(part) || qobject_cast<QComboBox*>(part)) && !part->isEnabled())
                    return false;
            return true;
        };
        if (c.shown) {
            // Present and enabled are polled together, because a row can appear first and get its
            // final state when the core's answer comes in.
            EXPECT_TRUE(eventually([&present, &enabled, &c] { return present() && enabled() == c.enabled; }))
                << "present " << present() << " enabled " << enabled();
        } else {
            // The rows that wait for the core's answers have arrived; a row that is shown until an
            // answer hides it may take longer on a loaded machine.
            QTest::qWait(150);
            EXPECT_TRUE(eventually([&present] { return !present(); }));
        }
        // Undoes the row's changes, so the next one starts from the defaults. The options are
        // emptied and the flags handed back to the core's own answers.
        for (const auto& option : c.options)
            store(option, QString());
        for (auto it = c.flags.begin(); it != c.flags.end(); ++it)
            standin.setFlag(it.key().c_str(), nullptr);
    }
    // The last row may have left an answer in the cache that no longer fits, now that the flags
    // are gone.
    CoreFactsCache::of(context()).isCustomClient.reset();
}

// At the main window's default size no settings page scrolls sideways.
TEST_F(SettingsPagesTest, NoPageScrollsSidewaysAtTheDefaultWindowSize) {
    standin.setFlag("main_support_remove_wallpaper", true); // the widest rows of General
    // These options bring further rows onto the pages: the relay delay, the direct port, the
    // disconnect timeout, the edge thickness and the custom quality. The pages are measured at
    // their fullest that way.
    awaitTask(core().mainSetLocalOption(u"enable-webrtc"_qs, u"Y"_qs));
    awaitTask(core().mainSetOption(u"direct-server"_qs, u"Y"_qs));
    awaitTask(core().mainSetOption(u"allow-auto-disconnect"_qs, u"Y"_qs));
    awaitTask(core().mainSetUserDefaultOption(u"scroll_style"_qs, u"scrolledge"_qs));
    awaitTask(core().mainSetUserDefaultOption(u"image_quality"_qs, u"custom"_qs));
    // The main window's default size, its view filling it as in the running program.
    mainWidget.layout()->setContentsMargins(0, 0, 0, 0);
    mainWidget.resize(800, 600);
    // The view takes its new width when the layout runs, so the pages are not opened before it has
    // reached 800.
    ASSERT_TRUE(eventually([this] { return engine->view()->width() == 800; }));
    for (const auto key : DesktopSettingPage::tabKeys(context())) {
        SCOPED_TRACE(int(key));
        DesktopSettingPage::switch2page(context(), key);
        auto* tab = settingsTab();
        ASSERT_TRUE(tab);
        SettingPage* page = nullptr;
        ASSERT_TRUE(eventually([tab, key, &page] {
            page = qobject_cast<SettingPage*>(tab->pageOf(key));
            return page && page->isVisible() && page->buildCount() > 0 && page->widget();
        }));
        QTest::qWait(150); // the rows that wait for the core's answers have arrived and laid out
        // The message names the width the content needs and the width it has, so a failure shows
        // by how many pixels the page is too wide.
        EXPECT_FALSE(page->horizontalScrollBar()->isVisible())
            << "content " << page->widget()->minimumSizeHint().width() << " view " << page->viewport()->width();
    }
    standin.setFlag("main_support_remove_wallpaper", nullptr);
}

// Driven by keyboard: Space on a switch whose rows follow it builds the page again, and the focus
// stays on that switch.
TEST_F(SettingsPagesTest, TheKeyboardFocusStaysOnTheSwitchThatRebuiltThePage) {
    auto* security = open<SecuritySettings>(SettingsTabKey::safety);
    ASSERT_TRUE(security);
    // Qt gives the keyboard focus to widgets of the active window, so the window is activated and
    // waited for before the focus is set.
    mainWidget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWidget));
    auto* first = box(security, u"direct-server"_qs)->box();
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(eventually([first] { return first->hasFocus(); }));
    // Read before the key is pressed, so that the build it causes can be told from earlier ones.
    const int builds = security->buildCount();
    QTest::keyClick(first, Qt::Key_Space);
    ASSERT_TRUE(eventually([this] { return mainOption(u"direct-server"_qs) == u"Y"_qs; }));
    ASSERT_TRUE(eventually([security, builds] {
        // The port field belongs to the switch that was just turned on. Together with the higher
        // count it shows that the new build is complete.
        return security->buildCount() > builds && security->findChild<QLineEdit*>(u"field:direct-access-port"_qs);
    }));
    EXPECT_TRUE(eventually([this, security] {
        // Compares the focus with the box of the new build. The box that was pressed has been
        // replaced, so the page has to have carried the focus over to its successor.
        auto* control = box(security, u"direct-server"_qs);
        return control && QApplication::focusWidget() == control->box();
    }));
}
