// Every dialog with a submit is usable from the keyboard alone: fields filled, Tab once round all
// of its stops, Enter submits exactly once; each stop is visible and named.
#include "core_dialog_fixture.h"
#include "dialog_key_walk.h"

#include "common/widgets/ab_dialogs.h"
#include "common/widgets/id_dialogs.h"
#include "common/widgets/login.h"
#include "common/widgets/security_dialogs.h"
#include "common/widgets/server_settings_dialog.h"
#include "common/widgets/set_password_dialog.h"
#include "desktop/pages/network_settings.h"
#include "detach.h"
#include "models/model.h"

#include <QPlainTextEdit>

namespace {

// Shows a dialog whose result nobody waits for.
template <typename T> QCoro::Task<> ignoring(QCoro::Task<T> task) {
    (void)co_await std::move(task);
}

// What Enter does once the round is over.
enum class EnterDoes {
    Submit,      // from the field the round began in
    Nothing,     // the dialog has no Enter action (a code that verifies itself, a text area's line break)
    PressButton, // no field: the round began on a button, and Tab handed Enter to it
};

struct DialogCase {
    const char* name; // the dialog's name, as the frame carries it
    std::function<void(WindowContext*)> open;
    QString text = u"Abcdefg1"_qs; // typed into every empty field
    EnterDoes enter = EnterDoes::Submit;
};

std::vector<DialogCase> dialogCases() {
    return {
        {"setPasswordDialog", [](WindowContext* c) { detach(setPasswordDialog(c), u"[test] "_qs); }},
        {"changeIdDialog", [](WindowContext* c) { changeIdDialog(c); }, u"abcdef12"_qs},
        {"whitelistDialog", [](WindowContext* c) { detach(changeWhiteList(c), u"[test] "_qs); }, {},
         EnterDoes::Nothing},
        {"changeUnlockPinDialog", [](WindowContext* c) { changeUnlockPinDialog(c, QString(), {}); }, u"1234"_qs},
        {"checkUnlockPinDialog", [](WindowContext* c) { checkUnlockPinDialog(c, u"1234"_qs, {}); }, u"1234"_qs},
        {"enable2faDialog", [](WindowContext* c) { detach(change2fa(c), u"[test] "_qs); }, u"12345"_qs,
         EnterDoes::Nothing},
        {"botDialog", [](WindowContext* c) { detach(changeBot(c), u"[test] "_qs); }},
        {"serverSettingsDialog", [](WindowContext* c) { detach(showServerSettings(c), u"[test] "_qs); },
         u"example.org"_qs},
        {"socks5ProxyDialog", [](WindowContext* c) { detach(changeSocks5Proxy(c), u"[test] "_qs); },
         u"127.0.0.1:1080"_qs},
        {"loginDialog", [](WindowContext* c) { detach(ignoring(loginDialog(c)), u"[test] "_qs); }},
        {"verificationCodeDialog",
         [](WindowContext* c) { detach(ignoring(verificationCodeDialog(c, std::nullopt, std::nullopt, true)), u"[test] "_qs); },
         u"123456"_qs},
        {"renameDialog", [](WindowContext* c) { detach(renameDialog(c, u"old"_qs, [](QString) {}), u"[test] "_qs); }},
        {"commonConfirmDialog", [](WindowContext* c) { CommonConfirmDialog(c->ui()->dialogManager(), u"Sure?"_qs, [] {}); },
         {}, EnterDoes::PressButton},
    };
}

class DialogKeysTest : public CoreDialogTest, public ::testing::WithParamInterface<DialogCase> {
protected:
    void SetUp() override {
        CoreDialogTest::SetUp();
        context->registry().put(std::make_unique<FFI>(context));
    }
    void TearDown() override {
        ui()->dialogManager()->dismissAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CoreDialogTest::TearDown();
    }
};

TEST_P(DialogKeysTest, FillTabRoundEnterSubmitsOnce) {
    const auto& param = GetParam();
    param.open(context);
    auto* dialog = waitFor(QString::fromLatin1(param.name));
    ASSERT_TRUE(dialog);
    QTest::qWait(100); // the dialog's own focus request
    const auto walk = dialog_keys::walk(dialog, param.text);
    EXPECT_TRUE(walk.backAtStart) << "the Tab chain does not come round";
    EXPECT_GT(walk.stops, 1);
    EXPECT_EQ(walk.faults.join(u"; "_qs).toStdString(), "");
    EXPECT_EQ(walk.submitted, param.enter == EnterDoes::Submit ? 1 : 0);
    EXPECT_EQ(walk.buttonsPressed, param.enter == EnterDoes::PressButton ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(SharedFrame, DialogKeysTest, ::testing::ValuesIn(dialogCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// After Tab reached a button, Enter presses that button; an edit then gives Enter back to submit.
TEST_F(DialogKeysTest, AnEditAfterTabGivesEnterBackToSubmit) {
    detach(setPasswordDialog(context), u"[test] "_qs);
    auto* dialog = waitFor(u"setPasswordDialog"_qs);
    ASSERT_TRUE(dialog);
    int submitted = 0;
    QObject::connect(dialog, &CustomAlertDialog::submitted, dialog, [&submitted] { ++submitted; });
    auto* password = part<QLineEdit>(dialog, u"permanentPasswordField"_qs);
    if (!password) password = dialog->findChild<QLineEdit*>();
    ASSERT_TRUE(password);
    password->setFocus();
    QTest::keyClicks(password, u"Abcdefg1"_qs);
    // Tab until a button has the focus: Enter then belongs to it.
    for (int i = 0; i < 10 && !qobject_cast<QAbstractButton*>(dialog->window()->focusWidget()); ++i)
        QTest::keyClick(dialog->window()->focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(qobject_cast<QAbstractButton*>(dialog->window()->focusWidget()));
    EXPECT_TRUE(dialog->isTabPressed());
    // Typing again is a rebuild: Enter submits, even with the focus left on the field.
    password->setFocus();
    QTest::keyClick(password, Qt::Key_Backspace);
    EXPECT_FALSE(dialog->isTabPressed());
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_EQ(submitted, 1);
}

TEST_F(DialogKeysTest, EscapeCancelsFromAField) {
    changeIdDialog(context);
    auto* dialog = waitFor(u"changeIdDialog"_qs);
    ASSERT_TRUE(dialog);
    auto* field = dialog->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    QTest::keyClick(dialog->window()->focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(closed(u"changeIdDialog"_qs));
}

} // namespace
