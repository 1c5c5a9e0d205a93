// The ID change and whitelist dialogs on the stand-in core, typed into as a user would.
#include "core_dialog_fixture.h"

#include "common/core_facts_cache.h"
#include "common/widgets/id_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

namespace {

class IdDialogsTest : public CoreDialogTest {
protected:
    CustomAlertDialog* openChangeId() {
        changeIdDialog(context);
        return waitFor(u"changeIdDialog"_qs);
    }
    CustomAlertDialog* openWhitelist(bool ids = false) {
        // Both variants open a dialog of the same name; they differ in the option they edit,
        // "id-whitelist" or "whitelist". The callback counts completed saves.
        auto task = ids ? changeIdWhiteList(context, [this] { ++callbacks; })
                        : changeWhiteList(context, [this] { ++callbacks; });
        // The task finishes while the dialog is still open, so awaiting it here does not block on
        // the user's answer.
        awaitTask(std::move(task));
        return waitFor(u"whitelistDialog"_qs);
    }
    static QString errorText(const QWidget* dialog, const QString& name) {
        auto label = part<QLabel>(dialog, name);
        // A label that is missing or hidden counts as no error, even if it still holds an old
        // text. Visibility is asked relative to the window, so it does not depend on the window
        // itself being on screen.
        return label && label->isVisibleTo(label->window()) ? label->text() : QString();
    }
    int callbacks = 0;
};

TEST_F(IdDialogsTest, ChangeIdShowsTheFailingRulesAndLeavesTheCoreAlone) {
    auto dialog = openChangeId();
    ASSERT_TRUE(dialog);
    auto edit = part<QLineEdit>(dialog, u"newIdField"_qs);
    ASSERT_TRUE(edit);
    // An empty field breaks all three rules, and the message names each of them.
    enter(edit);
    EXPECT_EQ(errorText(dialog, u"idError"_qs),
              u"Prompt:  starts with a letter, length 6 to 16, allowed characters"_qs);

    // The chips and the counter follow the trimmed text; an edit clears the error.
    QTest::keyClicks(edit, u"1abc "_qs);
    EXPECT_EQ(part<QLabel>(dialog, u"idCounter"_qs)->text(), u"4/16"_qs);
    QList<bool> met;
    for (auto chip : dialog->findChildren<QLabel*>(u"ruleChip"_qs)) met << chip->property("met").toBool();
    EXPECT_EQ(met, (QList<bool>{false, false, true}));
    EXPECT_EQ(errorText(dialog, u"idError"_qs), QString());
    enter(edit);
    EXPECT_EQ(errorText(dialog, u"idError"_qs), u"Prompt:  starts with a letter, length 6 to 16"_qs);

    // A 17th character cannot be typed.
    edit->clear();
    QTest::keyClicks(edit, u"abcdefghijklmnopq"_qs);
    EXPECT_EQ(edit->text(), u"abcdefghijklmnop"_qs);
    // Neither refused Enter may have reached the core.
    EXPECT_TRUE(standin.callsOf("main_change_id").empty());
}

TEST_F(IdDialogsTest, ChangeIdAsksTheCoreAndClosesOnAnEmptyStatus) {
    auto dialog = openChangeId();
    ASSERT_TRUE(dialog);
    auto edit = part<QLineEdit>(dialog, u"newIdField"_qs);
    QTest::keyClicks(edit, u"  desk_01  "_qs);
    enter(edit);
    ASSERT_TRUE(closed(u"changeIdDialog"_qs));
    // The core gets the trimmed ID, and exactly one call is made.
    EXPECT_EQ(standin.callsOf("main_change_id"), Json::array({Json::array({"desk_01"})}));
    EXPECT_EQ(awaitTask(core().mainGetMyId()), u"desk_01"_qs);
}

TEST_F(IdDialogsTest, ChangeIdPollsWhileBusyAndShowsTheCoresComplaint) {
    // A status of one blank means the core is still working. It is set before Enter so that the
    // first poll already finds it.
    standin.answer("main_get_async_status", " ");
    auto dialog = openChangeId();
    ASSERT_TRUE(dialog);
    auto edit = part<QLineEdit>(dialog, u"newIdField"_qs);
    QTest::keyClicks(edit, u"abcdef"_qs);
    enter(edit);
    // Waiting for the call first makes sure that the 20 ms below fall into the polling phase.
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("main_change_id").empty(); }));
    QTest::qWait(20); // a few polls answered " "
    EXPECT_TRUE(shown(u"changeIdDialog"_qs));
    EXPECT_TRUE(part<QProgressBar>(dialog, u"dialogProgress"_qs)->isVisibleTo(dialog));

    standin.answer("main_get_async_status", "Taken");
    // The progress bar goes away when the verdict is in; the error text is read only after that.
    ASSERT_TRUE(eventually([&dialog] { return !dialog->findChild<QProgressBar*>(u"dialogProgress"_qs)->isVisibleTo(dialog); }));
    EXPECT_EQ(errorText(dialog, u"idError"_qs), u"Prompt: Taken"_qs);
    EXPECT_TRUE(shown(u"changeIdDialog"_qs));

    // Closing while the core is still busy ends the polling; its late verdict finds nothing to update.
    standin.answer("main_get_async_status", " ");
    // The refused ID is still in the field, so Enter alone starts a second attempt.
    enter(edit);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(closed(u"changeIdDialog"_qs));
    standin.answer("main_get_async_status", "Taken");
    QTest::qWait(20);
    // No dialog may be left or reopened once the late verdict has had time to arrive.
    EXPECT_TRUE(ui()->dialogManager()->tags().isEmpty());
}

TEST_F(IdDialogsTest, IpWhitelistStoresTheCheckedItemsJoinedByCommas) {
    awaitTask(core().mainSetOption(u"whitelist"_qs, u"10.0.0.1,::1"_qs));
    auto dialog = openWhitelist();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(buttonTexts(dialog), (QStringList{u"Cancel"_qs, u"Clear"_qs, u"OK"_qs}));
    auto edit = part<QPlainTextEdit>(dialog, u"whitelistField"_qs);
    // The stored commas are shown as line breaks, one item per line.
    EXPECT_EQ(edit->toPlainText(), u"10.0.0.1\n::1"_qs);

    // Comma, blank and semicolon all separate items. 256 is out of range for an IPv4 octet, so the
    // whole save is refused and the stored option stays as it was.
    edit->setPlainText(u"10.0.0.1, 10.0.0.256;::1"_qs);
    button(dialog, u"OK"_qs)->click();
    EXPECT_EQ(errorText(dialog, u"whitelistError"_qs), u"Invalid IP 10.0.0.256"_qs);
    EXPECT_EQ(option(u"whitelist"_qs), u"10.0.0.1,::1"_qs);

    edit->setPlainText(u"10.0.0.1, 192.168.1.0/24;::1"_qs);
    button(dialog, u"OK"_qs)->click();
    ASSERT_TRUE(closed(u"whitelistDialog"_qs));
    EXPECT_EQ(option(u"whitelist"_qs), u"10.0.0.1,192.168.1.0/24,::1"_qs);
    // Only the successful save calls back; the refused one before it does not.
    EXPECT_EQ(callbacks, 1);
}

TEST_F(IdDialogsTest, AnEmptyWhitelistIsStoredAsTheEditionsEmptyValue) {
    for (const bool custom : {false, true}) {
        SCOPED_TRACE(custom);
        standin.setFlag("is_custom_client", custom);
        // The edition is cached per context. Without this reset the second round would still see
        // the answer of the first.
        CoreFactsCache::of(context).isCustomClient.reset();
        awaitTask(core().mainSetOption(u"whitelist"_qs, u"10.0.0.1"_qs));
        auto dialog = openWhitelist();
        ASSERT_TRUE(dialog);
        button(dialog, u"Clear"_qs)->click();
        ASSERT_TRUE(closed(u"whitelistDialog"_qs));
        // A custom client stores a single comma for "empty", the other edition an empty string.
        EXPECT_EQ(option(u"whitelist"_qs), custom ? u","_qs : u""_qs);

        dialog = openWhitelist();
        ASSERT_TRUE(dialog);
        // The stored comma must not come back as text: reopened, the field is empty in both
        // editions.
        EXPECT_EQ(part<QPlainTextEdit>(dialog, u"whitelistField"_qs)->toPlainText(), QString());
        // Text of nothing but white space has no items, so OK stores the same value as Clear.
        part<QPlainTextEdit>(dialog, u"whitelistField"_qs)->setPlainText(u"  \n "_qs);
        button(dialog, u"OK"_qs)->click();
        ASSERT_TRUE(closed(u"whitelistDialog"_qs));
        EXPECT_EQ(option(u"whitelist"_qs), custom ? u","_qs : u""_qs);
    }
    // Two editions with two saves each, by Clear and by OK.
    EXPECT_EQ(callbacks, 4);
}

TEST_F(IdDialogsTest, IdWhitelistDropsEmptyItemsAndRefusesControlCharacters) {
    auto dialog = openWhitelist(true);
    ASSERT_TRUE(dialog);
    auto edit = part<QPlainTextEdit>(dialog, u"whitelistField"_qs);
    // U+0085 is a control character. The item containing it is reported whole, not split at it,
    // and the trailing comma adds no empty item to complain about.
    edit->setPlainText(u"12345*\nbad\u0085id,"_qs);
    button(dialog, u"OK"_qs)->click();
    EXPECT_EQ(errorText(dialog, u"whitelistError"_qs), u"Invalid ID bad\u0085id"_qs);
    edit->setPlainText(u"12345*\noffice-?,"_qs);
    button(dialog, u"OK"_qs)->click();
    ASSERT_TRUE(closed(u"whitelistDialog"_qs));
    // Wildcards such as * and ? pass as part of an ID.
    EXPECT_EQ(option(u"id-whitelist"_qs), u"12345*,office-?"_qs);
}

TEST_F(IdDialogsTest, AFixedWhitelistIsShownReadOnlyWithOnlyCancel) {
    // The value comes from the fixed options, and nothing has been stored by the user. The dialog
    // must show it while offering no way to save.
    standin.setFlag("fixed_options", Json{{"whitelist", "10.0.0.1,10.0.0.2"}});
    auto dialog = openWhitelist();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(buttonTexts(dialog), QStringList{u"Cancel"_qs});
    auto edit = part<QPlainTextEdit>(dialog, u"whitelistField"_qs);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->toPlainText(), u"10.0.0.1\n10.0.0.2"_qs);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(closed(u"whitelistDialog"_qs));
}

} // namespace
