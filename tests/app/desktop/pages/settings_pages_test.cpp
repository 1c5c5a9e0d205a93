// The security and network settings open their dialogs in the running main window.
#include "await_task.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/password_widget.h"
#include "desktop/app_process_fixture.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/security_settings.h"
#include "desktop/widgets/desktop_tab_controller.h"
#include "models/platform_model.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>

namespace {

class SettingsPagesTest : public AppProcessTest {
protected:
    void SetUp() override {
        start({});
        ASSERT_TRUE(mainWindowStarted());
    }
    template <typename W = QWidget> W* child(const QString& name) { return engine->view()->findChild<W*>(name); }
    template <typename W = QWidget> W* waitForChild(const QString& name) {
        W* found = nullptr;
        (void)eventually([this, &name, &found] { return (found = child<W>(name)) && found->isVisible(); });
        return found;
    }
    CustomAlertDialog* waitForDialog(const QString& name) {
        CustomAlertDialog* found = nullptr;
        (void)eventually([this, &name, &found] {
            for (auto* dialog : engine->view()->findChildren<CustomAlertDialog*>())
                if (dialog->isVisible() && dialog->property(kDialogNameProperty).toString() == name) found = dialog;
            return found != nullptr;
        });
        return found;
    }
    bool dialogsClosed() {
        return eventually([this] {
            for (auto* dialog : engine->view()->findChildren<CustomAlertDialog*>())
                if (dialog->isVisible()) return false;
            return true;
        });
    }
    // Opens a dialog with the page's button and closes it again with its Cancel.
    void opensAndCloses(const QString& buttonName, const QString& dialogName) {
        SCOPED_TRACE(buttonName.toStdString());
        auto button = waitForChild<QAbstractButton>(buttonName);
        ASSERT_TRUE(button);
        button->click();
        auto dialog = waitForDialog(dialogName);
        ASSERT_TRUE(dialog);
        for (auto* action : dialog->actions())
            if (auto* cancel = qobject_cast<QAbstractButton*>(action); cancel && cancel->text() == u"Cancel"_qs)
                cancel->click();
        ASSERT_TRUE(dialogsClosed());
    }
    QuorvaneImpl& core() { return context()->platformFFI().bind(); }
};

TEST_F(SettingsPagesTest, TheSecurityPageUnlocksAndOpensEachOfItsDialogs) {
    DesktopSettingPage::switch2page(context(), SettingsTabKey::safety);
    auto security = waitForChild<SecuritySettings>(u"SecuritySettings"_qs);
    ASSERT_TRUE(security);
    EXPECT_TRUE(security->isLocked());
    EXPECT_FALSE(child<QAbstractButton>(u"changeIdButton"_qs)->isEnabled());
    child<QAbstractButton>(u"unlockSecuritySettings"_qs)->click();
    ASSERT_TRUE(eventually([security] { return !security->isLocked(); }));

    opensAndCloses(u"changeIdButton"_qs, u"changeIdDialog"_qs);
    opensAndCloses(u"setPinButton"_qs, u"changeUnlockPinDialog"_qs);
    opensAndCloses(u"ipWhitelistButton"_qs, u"whitelistDialog"_qs);
    opensAndCloses(u"idWhitelistButton"_qs, u"whitelistDialog"_qs);
    opensAndCloses(u"twoFactorSwitch"_qs, u"enable2faDialog"_qs);
    EXPECT_FALSE(child<QCheckBox>(u"twoFactorSwitch"_qs)->isChecked());
}

TEST_F(SettingsPagesTest, ASetPinLocksTheSecurityPageBehindThePinCheck) {
    ASSERT_EQ(core().mainSetUnlockPin(u"8642"_qs), QString());
    DesktopSettingPage::switch2page(context(), SettingsTabKey::safety);
    auto security = waitForChild<SecuritySettings>(u"SecuritySettings"_qs);
    ASSERT_TRUE(security);
    child<QAbstractButton>(u"unlockSecuritySettings"_qs)->click();
    auto check = waitForDialog(u"checkUnlockPinDialog"_qs);
    ASSERT_TRUE(check);
    auto entry = check->findChild<PasswordWidget*>()->findChild<QLineEdit*>();
    QTest::keyClicks(entry, u"8642"_qs);
    QTest::keyClick(entry, Qt::Key_Return);
    ASSERT_TRUE(eventually([security] { return !security->isLocked(); }));
}

TEST_F(SettingsPagesTest, TheNetworkPageOpensTheServerSettingsInTheOpenSettingsTab) {
    DesktopSettingPage::switch2page(context(), SettingsTabKey::safety);
    ASSERT_TRUE(waitForChild<SecuritySettings>(u"SecuritySettings"_qs));
    DesktopSettingPage::switch2page(context(), SettingsTabKey::network);
    auto page = qobject_cast<DesktopSettingPage*>(
        context()->registry().find<DesktopTabController>().widget(u"Settings"_qs));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->currentPage(), SettingsTabKey::network);
    opensAndCloses(u"serverSettingsButton"_qs, u"serverSettingsDialog"_qs);
}

} // namespace
