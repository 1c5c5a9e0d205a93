// The unlock PIN, two-factor, bot, confirmation and trusted-device dialogs on the stand-in core.
#include "core_dialog_fixture.h"

#include "common/widgets/dialog_text_field.h"
#include "common/widgets/dialog_verification_code_field.h"
#include "common/widgets/password_widget.h"
#include "common/widgets/qr_code.h"
#include "common/widgets/security_dialogs.h"
#include "common/widgets/trusted_devices_dialog.h"
#include "qv_log.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QStackedWidget>

namespace {

// The six-digit time-based code of a Base32 secret, now.
QString totpNow(const QString& secret) {
    // Base32 carries five bits a character, so the loop gathers bits until a byte is full. "ME"
    // gives 12 and 4, ten bits 0110000100: the top eight make 0x61 and two stay pending. Fewer
    // than eight bits left over at the end are dropped.
    QByteArray key;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : secret.toUpper()) {
        // Letters map to 0-25 and the digits 2-7 to 26-31, so 'C' is 2 and '3' is 27. Padding,
        // blanks and other characters give -1 and are skipped.
        const int value = c >= u'A' && c <= u'Z' ? c.unicode() - u'A' : c >= u'2' && c <= u'7' ? c.unicode() - u'2' + 26 : -1;
        if (value < 0) continue;
        // Old bits may run off the top of the 32-bit buffer without harm: at most seven are
        // pending before a character, so no more than twelve matter here.
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            key.append(char((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    }
    // The code changes every 30 seconds: second 59 is still step 1, second 60 is step 2.
    const quint64 counter = quint64(QDateTime::currentSecsSinceEpoch() / 30);
    QByteArray message(8, 0);
    // The counter is hashed as eight bytes, highest first. The lowest byte goes to message[7], so
    // step 1 is seven zero bytes followed by 1.
    for (int i = 0; i < 8; ++i) message[7 - i] = char((counter >> (8 * i)) & 0xFF);
    const QByteArray hash = QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1);
    // A SHA-1 hash has 20 bytes, so index 19 is the last. Its low four bits give an offset of 0 to
    // 15, and the four bytes read from there end at index 18 at the latest.
    const int offset = hash[19] & 0x0F;
    // The top bit is masked off to leave a 31-bit number. The quint8 casts matter where char is
    // signed: a byte such as 0xFF would otherwise widen to 0xFFFFFFFF and spoil the higher bytes.
    const quint32 binary = (quint32(hash[offset] & 0x7F) << 24) | (quint32(quint8(hash[offset + 1])) << 16) |
                           (quint32(quint8(hash[offset + 2])) << 8) | quint32(quint8(hash[offset + 3]));
    // Leading zeros belong to the code: 5000042 leaves 42, which must be typed as "000042".
    return QString::number(binary % 1000000).rightJustified(6, u'0');
}

// The times are deliberately out of order (1000, 3000, 2000), so a table sorted by time differs
// from the list as stored. The hwids differ in length and one holds 255, the largest byte value.
const StandinControl::Json kThreeDevices = StandinControl::Json::array(
    {{{"hwid", {1, 1}}, {"time", 1000}, {"id", "111111111"}, {"name", "ann"}, {"platform", "Windows"}},
     {{"hwid", {2}}, {"time", 3000}, {"id", "222222222"}, {"name", "bob"}, {"platform", "Linux"}},
     {{"hwid", {3, 255}}, {"time", 2000}, {"id", "333333333"}, {"name", "cy"}, {"platform", "Mac OS"}}});

// Adds to the core fixture what these dialogs share: finding the edit inside a named field, typing
// into it, reading its error, and counting how often a dialog reports success.
class SecurityDialogsTest : public CoreDialogTest {
protected:
    // The name belongs to the field widget, not to the line edit, so the edit is looked up inside
    // it. Gives null when the field is not found.
    static QLineEdit* edit(const QWidget* dialog, const QString& name) {
        auto field = part<QWidget>(dialog, name);
        return field ? field->findChild<QLineEdit*>() : nullptr;
    }
    // Replaces the text as a user would (select all, type), so that the field's controller follows.
    static void retype(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        // An empty string would press no key and leave the selected text in place, so emptying the
        // field needs Delete.
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
    }
    // A hidden error line may still hold text, so its visibility decides. isVisibleTo looks no
    // further up than the field itself. A field that is not found also reads as "no error".
    static QString fieldError(const QWidget* dialog, const QString& name) {
        auto field = part<DialogTextField>(dialog, name);
        return field && field->errorLine()->isVisibleTo(field) ? field->errorLine()->text() : QString();
    }
    int callbacks = 0;
    // Handed to the dialogs as their success callback. It captures the fixture, so it may run only
    // while the test lives.
    std::function<void()> count = [this] { ++callbacks; };
};

// One dialog goes through three attempts: entries that differ, a PIN the core refuses, and one it
// takes. The dialog has to stay usable after each refusal, and the callback count shows that only
// the last attempt succeeded.
TEST_F(SecurityDialogsTest, SetPinStoresTheTrimmedPinOnlyWhenBothEntriesAgree) {
    changeUnlockPinDialog(context, QString(), count);
    auto dialog = waitFor(u"changeUnlockPinDialog"_qs);
    ASSERT_TRUE(dialog);
    auto pin = edit(dialog, u"pinField"_qs);
    auto confirmation = edit(dialog, u"pinConfirmationField"_qs);
    EXPECT_EQ(pin->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pin->maxLength(), 128);

    retype(pin, u"1234"_qs);
    retype(confirmation, u"1235"_qs);
    enter(confirmation);
    EXPECT_EQ(fieldError(dialog, u"pinConfirmationField"_qs), u"The confirmation is not identical."_qs);
    // Differing entries are caught in the dialog; the core is not asked at all.
    EXPECT_TRUE(standin.callsOf("main_set_unlock_pin").empty());

    // The core refuses a short PIN: its reply shows under the first field, the other error goes.
    retype(pin, u"12"_qs);
    // "12" and "12 " agree once trimmed. If they were compared as typed, the confirmation error
    // would appear again and the core's reply would never be seen.
    retype(confirmation, u"12 "_qs);
    enter(confirmation);
    EXPECT_EQ(fieldError(dialog, u"pinField"_qs), u"Too short, at least 4 characters."_qs);
    EXPECT_EQ(fieldError(dialog, u"pinConfirmationField"_qs), QString());
    EXPECT_EQ(callbacks, 0);

    // The blanks sit at different ends, so the entries match only after both are trimmed to
    // "1234".
    retype(pin, u"1234 "_qs);
    retype(confirmation, u" 1234"_qs);
    enter(confirmation);
    ASSERT_TRUE(closed(u"changeUnlockPinDialog"_qs));
    EXPECT_EQ(core().mainGetUnlockPin(), u"1234"_qs);
    EXPECT_EQ(callbacks, 1);
}

TEST_F(SecurityDialogsTest, SetPinWithBothFieldsEmptyRemovesThePin) {
    ASSERT_EQ(core().mainSetUnlockPin(u"4321"_qs), QString());
    // The PIN set directly above is itself a recorded call. Clearing it lets the count at the end
    // cover the dialog alone.
    standin.clearRecordedCalls();
    changeUnlockPinDialog(context, u"4321"_qs, count);
    auto dialog = waitFor(u"changeUnlockPinDialog"_qs);
    ASSERT_TRUE(dialog);
    // The dialog opens with the current PIN filled in, so removing it means emptying the field,
    // not just leaving it alone.
    EXPECT_EQ(edit(dialog, u"pinField"_qs)->text(), u"4321"_qs);
    retype(edit(dialog, u"pinField"_qs), QString());
    retype(edit(dialog, u"pinConfirmationField"_qs), QString());
    button(dialog, u"OK"_qs)->click();
    ASSERT_TRUE(closed(u"changeUnlockPinDialog"_qs));
    EXPECT_EQ(core().mainGetUnlockPin(), QString());
    // Removal goes through the same core call as setting, and it is made once.
    EXPECT_EQ(standin.callsOf("main_set_unlock_pin").size(), 1u);
}

TEST_F(SecurityDialogsTest, CheckPinAcceptsThePinWithBlanksAndRefusesAnythingElse) {
    // Capturing starts before the dialog opens, so the check at the end covers its whole life.
    QvLogCapture log;
    checkUnlockPinDialog(context, u"2468"_qs, count);
    auto dialog = waitFor(u"checkUnlockPinDialog"_qs);
    ASSERT_TRUE(dialog);
    auto field = part<PasswordWidget>(dialog, u"unlockPinField"_qs);
    auto entry = field->field()->lineEdit();
    EXPECT_EQ(field->field()->titleLabel()->text(), u"PIN"_qs);
    EXPECT_EQ(entry->placeholderText(), QString());
    // The wrong entries are one with a different last digit, an empty one, and the right PIN with
    // a digit added, which a comparison of beginnings would accept.
    for (const QString& wrong : {u"2469"_qs, u""_qs, u"24680"_qs}) {
        retype(entry, wrong);
        enter(entry);
        EXPECT_EQ(field->field()->errorLine()->text(), u"Wrong PIN"_qs);
        EXPECT_TRUE(shown(u"checkUnlockPinDialog"_qs));
    }
    retype(entry, u" 2468 "_qs);
    enter(entry);
    ASSERT_TRUE(closed(u"checkUnlockPinDialog"_qs));
    EXPECT_EQ(callbacks, 1);
    // "24680" contains the PIN as well, so this also shows that the refused entry was not logged.
    EXPECT_FALSE(log.contains(u"2468"_qs));
}

TEST_F(SecurityDialogsTest, EnablingTwoFactorVerifiesTheCodeTheUserTypes) {
    // The task ends while the dialog is still unanswered. Success is reported later through the
    // callback.
    awaitTask(change2fa(context, count));
    auto dialog = waitFor(u"enable2faDialog"_qs);
    ASSERT_TRUE(dialog);
    auto secretLabel = part<QLabel>(dialog, u"twoFactorSecret"_qs);
    const QString secret = secretLabel->text();
    ASSERT_FALSE(secret.isEmpty());
    ASSERT_TRUE(part<QrCode>(dialog, u"qrCode"_qs));
    // The smallest QR code is 21 modules wide, so more than 20 means a real code was made.
    EXPECT_GT(part<QrCode>(dialog, u"qrCode"_qs)->moduleCount(), 20);
    auto field = part<Dialog2FaField>(dialog, u"twoFactorCodeField"_qs);
    auto entry = field->field()->lineEdit();
    auto ok = button(dialog, u"OK"_qs);
    EXPECT_FALSE(ok->isEnabled());

    // A wrong sixth digit verifies at once and shows the message; an edit removes it.
    const QString right = totpNow(secret);
    // The wrong code must differ from the right one, which may by chance be all zeros.
    const QString wrong = right == u"000000"_qs ? u"111111"_qs : u"000000"_qs;
    // Five digits are not enough to enable OK. The sixth both enables it and starts the check,
    // without a click.
    QTest::keyClicks(entry, wrong.left(5));
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(entry, wrong.right(1));
    EXPECT_TRUE(ok->isEnabled());
    const QString message = ui()->tr(u"wrong-2fa-code"_qs);
    // The core's answer comes back later, so the message is polled for.
    ASSERT_TRUE(eventually([field, &message] { return field->field()->errorLine()->text() == message; }));
    QTest::keyClick(entry, Qt::Key_Backspace);
    EXPECT_FALSE(field->field()->errorLine()->isVisibleTo(field));
    EXPECT_FALSE(core().mainHasValid2FaSync());

    // The code is computed afresh, since the 30-second step may have changed while the wrong one
    // was tried. The sixth digit submits it, so OK is not clicked here either.
    retype(entry, totpNow(secret));
    ASSERT_TRUE(closed(u"enable2faDialog"_qs));
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(core().mainHasValid2FaSync());
}

TEST_F(SecurityDialogsTest, TurningTwoFactorOffClearsTheTrustedDevicesWithoutADialog) {
    // Two-factor has to be on before it can be turned off, so this first part repeats the setup
    // without the counting callback.
    awaitTask(change2fa(context));
    auto dialog = waitFor(u"enable2faDialog"_qs);
    ASSERT_TRUE(dialog);
    const QString secret = part<QLabel>(dialog, u"twoFactorSecret"_qs)->text();
    QTest::keyClicks(part<Dialog2FaField>(dialog, u"twoFactorCodeField"_qs)->field()->lineEdit(), totpNow(secret));
    ASSERT_TRUE(closed(u"enable2faDialog"_qs));
    standin.setFlag("trusted_devices", kThreeDevices);
    // Makes sure that the core really reports three devices; otherwise the empty list at the end
    // would prove nothing.
    ASSERT_EQ(awaitTask(TrustedDevice::get(context)).size(), 3);

    // The same function acts as a switch: with two-factor on, it turns it off and clears the
    // devices before the task ends, so nothing has to be polled for.
    awaitTask(change2fa(context, count));
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(core().mainHasValid2FaSync());
    EXPECT_EQ(standin.callsOf("main_clear_trusted_devices").size(), 1u);
    EXPECT_TRUE(awaitTask(TrustedDevice::get(context)).isEmpty());
    EXPECT_TRUE(ui()->dialogManager()->tags().isEmpty());
}

TEST_F(SecurityDialogsTest, TwoFactorSecretIsTakenFromTheKeyLink) {
    // The secret may stand before another parameter, where it has to end at the '&', or last in
    // the link. A link without one gives nullopt, not an empty string.
    EXPECT_EQ(twoFactorSecret(u"otpauth://totp/A:1?secret=ABC234&issuer=A"_qs), u"ABC234"_qs);
    EXPECT_EQ(twoFactorSecret(u"otpauth://totp/A:1?issuer=A&secret=XYZ"_qs), u"XYZ"_qs);
    EXPECT_EQ(twoFactorSecret(u"otpauth://totp/A:1?issuer=A"_qs), std::nullopt);

    // A link without a secret still shows its QR code, with an empty secret line.
    standin.answer("main_generate2fa", "otpauth://totp/A:1?issuer=A");
    awaitTask(change2fa(context));
    auto dialog = waitFor(u"enable2faDialog"_qs);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(part<QLabel>(dialog, u"twoFactorSecret"_qs)->text(), QString());
    EXPECT_GT(part<QrCode>(dialog, u"qrCode"_qs)->moduleCount(), 0);
}

TEST_F(SecurityDialogsTest, BotTokenIsCheckedByTheCoreAndBlankTokensAreIgnored) {
    awaitTask(changeBot(context, count));
    auto dialog = waitFor(u"botDialog"_qs);
    ASSERT_TRUE(dialog);
    auto token = part<QLineEdit>(dialog, u"botTokenField"_qs);
    // The stack shows the OK button on page 0, so index 0 means that no check is running.
    auto okOrBusy = part<QStackedWidget>(dialog, u"botOkOrBusy"_qs);
    auto ok = qobject_cast<QPushButton*>(okOrBusy->widget(0));
    // OK stands as high as Cancel beside it, and whole: the spinner behind it sets no size.
    auto cancel = button(dialog, u"Cancel"_qs);
    ASSERT_TRUE(cancel);
    // Heights mean something only after the buttons have been laid out, so wait until both are
    // visible.
    ASSERT_TRUE(eventually([ok, cancel] { return ok->isVisible() && cancel->isVisible(); }));
    EXPECT_EQ(ok->height(), cancel->height());
    EXPECT_GE(ok->height(), ok->sizeHint().height());
    // Blanks alone are not a token: the core is not called and the stack stays on OK.
    QTest::keyClicks(token, u"   "_qs);
    ok->click();
    EXPECT_TRUE(standin.callsOf("main_verify_bot").empty());
    EXPECT_EQ(okOrBusy->currentIndex(), 0);

    token->setText(u"not a token"_qs);
    ok->click();
    auto error = part<QLabel>(dialog, u"dialogError"_qs);
    ASSERT_TRUE(eventually([error] { return error->isVisibleTo(error->window()); }));
    EXPECT_EQ(error->text(), u"Invalid bot token"_qs);
    // After a refusal OK has to be back in place of the spinner, so that the user can try again.
    EXPECT_EQ(okOrBusy->currentIndex(), 0);
    EXPECT_EQ(callbacks, 0);

    // Blanks around a valid token do not make the core refuse it.
    token->setText(u" 123456:abcdefghijabcdefghijabcdefghij_- "_qs);
    ok->click();
    ASSERT_TRUE(closed(u"botDialog"_qs));
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(core().mainHasValidBotSync());

    // With a bot set up, the switch removes it without a dialog.
    awaitTask(changeBot(context, count));
    EXPECT_EQ(callbacks, 2);
    EXPECT_FALSE(core().mainHasValidBotSync());
}

TEST_F(SecurityDialogsTest, ConfirmationClosesBeforeItsActionAndCancelDoesNothing) {
    // Holds the tags of the dialogs still open when the action runs. An empty list means the
    // question had already closed.
    QStringList openAtSubmit;
    CommonConfirmDialog(ui()->dialogManager(), u"Really?"_qs,
                        [this, &openAtSubmit] { openAtSubmit = ui()->dialogManager()->tags(); ++callbacks; });
    auto dialog = waitFor(u"commonConfirmDialog"_qs);
    ASSERT_TRUE(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(closed(u"commonConfirmDialog"_qs));
    EXPECT_EQ(callbacks, 0);

    CommonConfirmDialog(ui()->dialogManager(), u"Really?"_qs,
                        [this, &openAtSubmit] { openAtSubmit = ui()->dialogManager()->tags(); ++callbacks; });
    dialog = waitFor(u"commonConfirmDialog"_qs);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(part<QLabel>(dialog, u"confirmText"_qs)->text(), u"Really?"_qs);
    QTest::keyClick(dialog, Qt::Key_Return);
    // The action runs within the key press itself. This count also shows that the empty list below
    // was written by the action and is not just its initial value.
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(openAtSubmit.isEmpty());
}

// Puts three devices into the core before each test. A test calls open() first and then confirm(),
// which works on the dialog that open() remembered.
class TrustedDevicesDialogTest : public SecurityDialogsTest {
protected:
    void SetUp() override {
        SecurityDialogsTest::SetUp();
        standin.setFlag("trusted_devices", kThreeDevices);
    }
    TrustedDevicesTable* open() {
        awaitTask(manageTrustedDeviceDialog(context));
        dialog = waitFor(u"trustedDevicesDialog"_qs);
        return part<TrustedDevicesTable>(dialog, u"trustedDevicesTable"_qs);
    }
    // Clicks delete and answers the question that follows. A failing ASSERT here leaves just this
    // helper, not the test, so the expectations after the call still run.
    void confirm() {
        part<QPushButton>(dialog, u"deleteTrustedDevices"_qs)->click();
        auto question = waitFor(u"commonConfirmDialog"_qs);
        ASSERT_TRUE(question);
        EXPECT_EQ(part<QLabel>(question, u"confirmText"_qs)->text(), u"Confirm Delete?"_qs);
        button(question, u"OK"_qs)->click();
    }
    // Set by each open() and not owned by the fixture.
    CustomAlertDialog* dialog = nullptr;
};

TEST_F(TrustedDevicesDialogTest, DeletingSomeDevicesSendsTheirHwidsAndKeepsTheRest) {
    auto table = open();
    ASSERT_TRUE(table);
    auto remove = part<QPushButton>(dialog, u"deleteTrustedDevices"_qs);
    EXPECT_FALSE(remove->isEnabled());
    auto rows = table->rowCheckBoxes();
    ASSERT_EQ(rows.size(), 3);
    // Newest first: bob (3000), cy (2000), ann (1000).
    rows[0]->click();
    rows[2]->click();
    EXPECT_TRUE(remove->isEnabled());
    // Two of three rows are not the whole list, so the header stays unticked.
    EXPECT_FALSE(table->headerCheckBox()->isChecked());
    confirm();
    ASSERT_TRUE(eventually([this] { return standin.callsOf("main_remove_trusted_devices").size() == 1; }));
    // The hwids travel as one JSON text: bob's [2], then ann's [1,1].
    EXPECT_EQ(standin.callsOf("main_remove_trusted_devices")[0][0], "[[2],[1,1]]");
    // The rows are fetched again, because the deletion changes them and the list taken earlier is
    // out of date.
    ASSERT_TRUE(eventually([table] { return table->rowCheckBoxes().size() == 1; }));
    EXPECT_FALSE(table->rowCheckBoxes()[0]->isChecked());
    EXPECT_FALSE(remove->isEnabled());
    // Asks the core itself, so the result does not rest on what the table shows.
    const auto left = awaitTask(TrustedDevice::get(context));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].name, u"cy"_qs);
    EXPECT_TRUE(standin.callsOf("main_clear_trusted_devices").empty());
}

TEST_F(TrustedDevicesDialogTest, SelectingEveryRowTicksTheHeaderAndDeletingClearsTheList) {
    auto table = open();
    ASSERT_TRUE(table);
    for (auto row : table->rowCheckBoxes()) row->click();
    EXPECT_TRUE(table->headerCheckBox()->isChecked());
    // Unticking one row must untick the header, so that the next click on the header ticks every
    // row again.
    table->rowCheckBoxes()[1]->click();
    EXPECT_FALSE(table->headerCheckBox()->isChecked());
    table->headerCheckBox()->click();
    for (auto row : table->rowCheckBoxes()) EXPECT_TRUE(row->isChecked());
    confirm();
    ASSERT_TRUE(eventually([table] { return table->rowCheckBoxes().isEmpty(); }));
    // With every row selected the list is cleared in one call, instead of sending the hwids one by
    // one.
    EXPECT_EQ(standin.callsOf("main_clear_trusted_devices").size(), 1u);
    EXPECT_TRUE(standin.callsOf("main_remove_trusted_devices").empty());
    // A table without rows must not count as "all rows selected".
    EXPECT_FALSE(table->headerCheckBox()->isChecked());
    EXPECT_TRUE(awaitTask(TrustedDevice::get(context)).isEmpty());
}

TEST_F(TrustedDevicesDialogTest, AnEmptyOrBrokenListShowsAnEmptyTable) {
    // The replies are an empty text, an object where a list is expected, and text that is not
    // JSON. Each pass waits for the dialog to close, so the next open() cannot find the old one.
    for (const auto& reply : {Json(""), Json("{\"hwid\": []}"), Json("not json")}) {
        standin.answer("main_get_trusted_devices", reply);
        auto table = open();
        ASSERT_TRUE(table);
        EXPECT_TRUE(table->rowCheckBoxes().isEmpty());
        button(dialog, u"Close"_qs)->click();
        ASSERT_TRUE(closed(u"trustedDevicesDialog"_qs));
    }
}

} // namespace

// A core failure's text reaches the log as one bounded line of the program's.
TEST_F(SecurityDialogsTest, AFailingCoreCallIsLoggedOnOneBoundedLine) {
    // The text holds a line break followed by what looks like a log entry, a terminal escape
    // sequence, and 10 MiB of filler.
    const std::string message = "store\r\n12:00:00.000 E forged\x1b[2J" + std::string(10 * 1024 * 1024, 'x');
    QvLogCapture log;
    standin.failNext("main_get_trusted_devices", message.c_str());
    // A failed call gives an empty list and does not throw.
    EXPECT_TRUE(awaitTask(TrustedDevice::get(context)).isEmpty());
    const auto failed = log.lines().filter(u"forged"_qs);
    ASSERT_EQ(failed.size(), 1) << log.text().left(2000).toStdString();
    // In the raw string the backslashes are literal: the log must spell out the control
    // characters. The two x's show that the filler follows on the same line.
    EXPECT_TRUE(failed.front().contains(uR"(store\r\n12:00:00.000 E forged\x1b[2Jxx)"_qs))
        << failed.front().left(200).toStdString();
    for (const auto& line : log.lines()) {
        EXPECT_FALSE(line.contains(u'\r') || line.contains(u'\n') || line.contains(QChar(0x1b)));
        // Ten million characters went in, so a line under 2000 shows that the text was cut.
        EXPECT_LT(line.size(), 2000);
    }
}
