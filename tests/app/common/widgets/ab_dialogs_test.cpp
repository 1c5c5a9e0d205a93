// The address-book dialogs against a small in-memory address-book model.
#include "../../../support/await_task.h"
#include "ui_fixture.h"

#include "common/widgets/ab_dialogs.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/dialog_text_field.h"
#include "common/widgets/password_widget.h"
#include "common/widgets/toast.h"
#include "detach.h"
#include "models/ab_model.h"
#include "models/model.h"
#include "models/peer_tab_model.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// Books by name, each with tags, notes and shared passwords; every call is recorded.
class InMemoryAb : public AbModel {
public:
    // The field order matters, because the fixture fills books by position: `{{}, false}` is a
    // book without tags that cannot be written, and a list of tags alone leaves `writable` true.
    struct Book {
        QStringList tags;
        bool writable = true;
        QMap<QString, QString> notes;
        QMap<QString, QString> passwords;
        QList<zelqs::Json> peers;
    };
    // Sorted by name, so the order in which books are listed does not depend on the order in which
    // a test adds them.
    QMap<QString, Book> books;

    int addressBookCount() const override { return int(books.size()); }
    AbSnapshot currentSnapshot() const override {
        // A current name without a book gives an empty snapshot. In this const method `books[...]`
        // is the reading operator and cannot insert.
        if (!books.contains(currentName.value())) return {};
        return {currentName.value(), books[currentName.value()].tags, currentName.value() == ab::kPersonalName};
    }
    QStringList addressBooksCanWrite() const override {
        QStringList names;
        for (auto it = books.cbegin(); it != books.cend(); ++it)
            if (it->writable) names << it.key();
        return names;
    }
    QCoro::Task<std::optional<QString>> addPeersTo(QList<zelqs::Json> peers, QString name) override {
        // Must come before `books[name]`, which would otherwise create the missing book. The
        // returned text is the error; nullopt means success.
        if (!books.contains(name)) co_return u"no such addressbook: "_qs + name;
        books[name].peers << peers;
        co_return std::nullopt;
    }
    QString getPeerNote(const QString& id) const override {
        // Both lookups fall back to a default, so an unknown book or peer gives an empty note and
        // nothing is inserted.
        return books.value(currentName.value()).notes.value(id);
    }
    QCoro::Task<bool> changeNote(QString id, QString note) override {
        if (!books.contains(currentName.value())) co_return false;
        books[currentName.value()].notes[id] = note;
        co_return true;
    }
    QCoro::Task<bool> changeSharedPassword(QString abName, QString id, QString password) override {
        // Recorded before the book is looked up, so a call that ends in false is seen by the tests
        // as well.
        sharedPasswordCalls << QStringList{abName, id, password};
        if (!books.contains(abName)) co_return false;
        books[abName].passwords[id] = password;
        co_return true;
    }
    QList<QStringList> sharedPasswordCalls;
};

class AbDialogsTest : public UiFixture {
protected:
    // Two writable books and one read-only book, with a writable one current: enough for a real
    // choice, a book that must be left out and a preselected entry. Tests that need another
    // situation change `ab` before opening their dialog.
    void SetUp() override {
        UiFixture::SetUp();
        ab.books[u"My address book"_qs] = {{u"home"_qs, u"work"_qs}};
        ab.books[u"Team"_qs] = {{u"ops"_qs, u"dev"_qs, u"qa"_qs}};
        ab.books[u"Read only"_qs] = {{}, false};
        ab.currentName.set(u"Team"_qs);
    }
    // Polls for a visible dialog with this name and gives nullptr when the wait runs out, so
    // callers assert the result before using it.
    CustomAlertDialog* waitFor(const QString& name) {
        CustomAlertDialog* found = nullptr;
        (void)eventually([this, &name, &found] {
            for (auto* dialog : engine.view()->findChildren<CustomAlertDialog*>())
                if (dialog->isVisible() && dialog->property(kDialogNameProperty).toString() == name) found = dialog;
            return found != nullptr;
        });
        return found;
    }
    // Needed before a dialog of the same name is opened again, since waitFor could otherwise
    // return the one that is still closing.
    bool closed() {
        return eventually([this] {
            settle();
            return shownMasks().isEmpty();
        });
    }
    QStringList toastTexts(bool errors) const {
        QStringList texts;
        // A toast without the "error" property reads as false and so counts as an ordinary one.
        for (auto* toast : engine.view()->findChildren<Toast*>())
            if (toast->property("error").toBool() == errors) texts << toast->text();
        return texts;
    }
    // The first peer carries a password and a hash so that a test can see them gone from the book;
    // the second has only an ID.
    static PeerList peers() {
        auto one = std::make_shared<Peer>();
        one->id = u"123456789"_qs;
        one->alias = u"desk"_qs;
        one->setPassword(u"secret-pass"_qs);
        one->setHash(u"secret-hash"_qs);
        auto two = std::make_shared<Peer>();
        two->id = u"987654321"_qs;
        return {one, two};
    }
    InMemoryAb ab;
};

TEST_F(AbDialogsTest, OneOfTwoWritableBooksIsChosenAndPeersArriveWithoutSecrets) {
    // The task is held instead of awaited here, because the dialog has to be answered first; it is
    // awaited once the dialog has closed.
    auto task = addPeersToAbDialog(context, ab, 0, peers());
    auto dialog = waitFor(u"addPeersToAbDialog"_qs);
    ASSERT_TRUE(dialog);
    auto combo = dialog->findChild<QComboBox*>(u"abBookChoice"_qs);
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i) offered << combo->itemData(i).toString();
    // "Read only" is missing because it is not writable, and the other two come in the map's
    // sorted order.
    EXPECT_EQ(offered, (QStringList{u"My address book"_qs, u"Team"_qs}));
    EXPECT_EQ(combo->currentText(), u"Team"_qs);

    // A typed name that is not a book is refused.
    combo->lineEdit()->setText(u"Tea"_qs);
    // "Tea" is the start of "Team", so this also shows that a partial name is not completed to a
    // book. The dialog stays open after the refusal and is used again below.
    button(dialog, u"OK"_qs)->click();
    EXPECT_TRUE(eventually([this] { return toastTexts(true).contains(u"illegal address book name: Tea"_qs); }));
    EXPECT_TRUE(ab.books[u"Team"_qs].peers.isEmpty());

    combo->setCurrentIndex(0);
    // Qt emits `activated` only for a choice made by the user, not for setCurrentIndex, so the
    // test has to send it.
    emit combo->activated(0);
    button(dialog, u"OK"_qs)->click();
    ASSERT_TRUE(closed());
    awaitTask(std::move(task));
    const auto& added = ab.books[u"My address book"_qs].peers;
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added[0].value("id", ""), "123456789");
    // The keys themselves must be absent; an empty password or hash would still fail here.
    for (const auto& peer : added) {
        EXPECT_FALSE(peer.contains("password"));
        EXPECT_FALSE(peer.contains("hash"));
    }
    EXPECT_TRUE(toastTexts(false).contains(u"Successful"_qs));
}

TEST_F(AbDialogsTest, ASinglePersonalBookTakesThePeersWithoutADialog) {
    ab.books.clear();
    // `{}` leaves `writable` true, so there is exactly one possible target. With no dialog to
    // answer, the task can be awaited directly.
    ab.books[u"My address book"_qs] = {};
    ab.currentName.set(u"My address book"_qs);
    awaitTask(addPeersToAbDialog(context, ab, 0, peers()));
    EXPECT_TRUE(shownMasks().isEmpty());
    EXPECT_EQ(ab.books[u"My address book"_qs].peers.size(), 2);
    EXPECT_TRUE(toastTexts(false).contains(u"Successful"_qs));
}

TEST_F(AbDialogsTest, FromTheAddressBookTabTheShownBookIsNeverOffered) {
    auto task = addPeersToAbDialog(context, ab, PeerTabModel::kAddressBookTab, peers());
    auto dialog = waitFor(u"addPeersToAbDialog"_qs);
    ASSERT_TRUE(dialog);
    auto combo = dialog->findChild<QComboBox*>(u"abBookChoice"_qs);
    // "Team" is the current book and drops out, and "Read only" cannot be written, which leaves
    // one entry of three.
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->itemData(0).toString(), u"My address book"_qs);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(closed());
    awaitTask(std::move(task));

    // When that leaves nothing to write to, no dialog opens.
    ab.books.remove(u"My address book"_qs);
    // "Team" is still writable, but it is the shown book, so no target remains. Awaiting at once
    // also shows that the task ends without an answer from the user.
    awaitTask(addPeersToAbDialog(context, ab, PeerTabModel::kAddressBookTab, peers()));
    EXPECT_TRUE(shownMasks().isEmpty());
}

TEST_F(AbDialogsTest, TagChipsToggleTheSelectionHandedToTheCaller) {
    QStringList submitted;
    editAbTagDialog(context, ab, {u"dev"_qs}, [&submitted](QStringList tags) -> QCoro::Task<> {
        submitted = tags;
        co_return;
    });
    auto dialog = waitFor(u"editAbTagDialog"_qs);
    ASSERT_TRUE(dialog);
    QMap<QString, QPushButton*> chips;
    for (auto chip : dialog->findChildren<QPushButton*>(u"abTagChip"_qs)) chips[chip->text()] = chip;
    // The map sorts its keys, so this compares which chips exist and not their order in the
    // dialog.
    ASSERT_EQ(chips.keys(), (QStringList{u"dev"_qs, u"ops"_qs, u"qa"_qs}));
    EXPECT_TRUE(chips[u"dev"_qs]->isChecked());
    // Starting from {dev}, the clicks give {dev, qa}, then {qa}, then {qa, ops}. The result
    // therefore follows the order of the clicks, not the book's order of ops, dev, qa.
    chips[u"qa"_qs]->click();
    chips[u"dev"_qs]->click();
    chips[u"ops"_qs]->click();
    EXPECT_FALSE(chips[u"dev"_qs]->isChecked());
    QTest::keyClick(dialog, Qt::Key_Return);
    ASSERT_TRUE(closed());
    EXPECT_EQ(submitted, (QStringList{u"qa"_qs, u"ops"_qs}));
}

TEST_F(AbDialogsTest, RenameHandsOverTheTrimmedNameUnlessTheValidatorRefuses) {
    QStringList names;
    int cancelled = 0;
    // Trims for itself, so the name is refused whether the dialog passes the text with or without
    // its blanks.
    auto validator = [](const QString& value) -> std::optional<QString> {
        if (value.trimmed() == u"taken"_qs) return u"Tag name already exists"_qs;
        return std::nullopt;
    };
    auto task = renameDialog(context, u"old"_qs, [&names](QString name) { names << name; }, validator,
                             [&cancelled] { ++cancelled; });
    auto dialog = waitFor(u"renameDialog"_qs);
    ASSERT_TRUE(dialog);
    auto edit = dialog->findChild<QLineEdit*>(u"renameField"_qs);
    EXPECT_EQ(edit->text(), u"old"_qs);
    edit->setText(u"taken"_qs);
    // A refusal shows the validator's text and keeps the dialog open without calling back, so the
    // same field can be corrected next.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(dialog->findChild<QLabel*>(u"renameError"_qs)->text(), u"Tag name already exists"_qs);
    EXPECT_TRUE(names.isEmpty());
    edit->setText(u"  new name  "_qs);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(closed());
    awaitTask(std::move(task));
    EXPECT_EQ(names, QStringList{u"new name"_qs});
    EXPECT_EQ(cancelled, 0);

    // Runs without a validator and is cancelled. Both runs share `names` and `cancelled`, so the
    // one name expected at the end is still that of the first run.
    task = renameDialog(context, u"old"_qs, [&names](QString name) { names << name; }, {},
                        [&cancelled] { ++cancelled; });
    dialog = waitFor(u"renameDialog"_qs);
    ASSERT_TRUE(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(closed());
    awaitTask(std::move(task));
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(names.size(), 1);
}

TEST_F(AbDialogsTest, NoteIsCutAtThreeHundredCharactersAndStoredAsTyped) {
    ab.books[u"Team"_qs].notes[u"123"_qs] = u"old note"_qs;
    editAbPeerNoteDialog(context, ab, u"123"_qs);
    auto dialog = waitFor(u"editAbPeerNoteDialog"_qs);
    ASSERT_TRUE(dialog);
    auto edit = dialog->findChild<QPlainTextEdit*>(u"noteField"_qs);
    EXPECT_EQ(edit->toPlainText(), u"old note"_qs);
    // One blank and 299 letters make exactly 300, so nothing is cut yet and the "x" typed below
    // would be number 301. The leading blank shows later that the note is stored untrimmed.
    edit->setPlainText(u" "_qs + QString(299, u'n'));
    EXPECT_EQ(edit->toPlainText().size(), 300);
    // Puts the key press after the last character, where the text is already full.
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, u"x"_qs);
    EXPECT_EQ(edit->toPlainText().size(), 300);
    button(dialog, u"OK"_qs)->click();
    ASSERT_TRUE(closed());
    EXPECT_EQ(ab.books[u"Team"_qs].notes[u"123"_qs], u" "_qs + QString(299, u'n'));
}

TEST_F(AbDialogsTest, SharedPasswordOffersRemoveOnlyForAPeerWithAPassword) {
    Peer peer;
    peer.id = u"123"_qs;
    setSharedAbPasswordDialog(context, ab, u"Team"_qs, peer);
    auto dialog = waitFor(u"setSharedAbPasswordDialog"_qs);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(buttonTexts(dialog), (QStringList{u"Cancel"_qs, u"OK"_qs}));
    EXPECT_TRUE(dialog->findChild<QLabel*>(u"shareWarningTip"_qs));
    auto ok = button(dialog, u"OK"_qs);
    auto edit = dialog->findChild<PasswordWidget*>(u"sharedPasswordField"_qs)->field()->lineEdit();
    // With an empty field neither the button nor Return may submit: an empty password is what
    // Remove sends.
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(ab.sharedPasswordCalls.isEmpty());
    QTest::keyClicks(edit, u" pw "_qs);
    EXPECT_TRUE(ok->isEnabled());
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(closed());
    // Exactly one call proves that the earlier Return on the empty field sent nothing, and the
    // blanks around "pw" show that passwords are not trimmed.
    EXPECT_EQ(ab.sharedPasswordCalls, (QList<QStringList>{{u"Team"_qs, u"123"_qs, u" pw "_qs}}));
    EXPECT_TRUE(toastTexts(false).contains(u"Successful"_qs));

    peer.setPassword(u"pw"_qs);
    setSharedAbPasswordDialog(context, ab, u"Team"_qs, peer);
    dialog = waitFor(u"setSharedAbPasswordDialog"_qs);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(buttonTexts(dialog), (QStringList{u"Cancel"_qs, u"Remove"_qs, u"OK"_qs}));
    button(dialog, u"Remove"_qs)->click();
    ASSERT_TRUE(closed());
    // Removing goes through the same model call as setting, with an empty password.
    EXPECT_EQ(ab.sharedPasswordCalls.last(), (QStringList{u"Team"_qs, u"123"_qs, u""_qs}));
}

TEST_F(AbDialogsTest, DeleteConfirmationWaitsForTheDeletionBeforeClosing) {
    bool deleted = false;
    // The callback only sets a flag, which is read after the dialog has closed and the task has
    // ended.
    auto task = deleteConfirmDialog(
        context, [&deleted]() -> QCoro::Task<> { deleted = true; co_return; }, u"Delete \"desk\"?"_qs);
    auto dialog = waitFor(u"deleteConfirmDialog"_qs);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(buttonTexts(dialog), (QStringList{u"Cancel"_qs, u"OK"_qs}));
    // A title without content still stands clear of the buttons under it.
    auto title = dialog->findChild<QLabel*>(u"dialogTitle"_qs);
    // Cancel comes before OK, as checked above, so the last action is the OK button.
    QWidget* ok = dialog->actions().last();
    ASSERT_TRUE(title && ok);
    // Positions mean something only once both widgets are laid out and visible, so the measurement
    // waits for that.
    ASSERT_TRUE(eventually([title, ok] { return title->isVisible() && ok->isVisible(); }));
    // Both points are mapped into the dialog's coordinates before they are compared: the title's
    // lower edge against the button's upper edge. A title ending at 40 needs the button to start
    // at 52 or below.
    EXPECT_GE(ok->mapTo(dialog, QPoint(0, 0)).y() - title->mapTo(dialog, QPoint(0, title->height())).y(), 12);
    QTest::keyClick(dialog, Qt::Key_Return);
    ASSERT_TRUE(closed());
    awaitTask(std::move(task));
    EXPECT_TRUE(deleted);
}

} // namespace

// A book other than the personal one asks for a password: hidden until the eye shows it, and
// again after a second press; the note counts its characters up to the limit.
TEST_F(AbDialogsTest, TheAddIdPasswordHidesBehindItsEyeAndTheNoteCountsToItsLimit) {
    // The fixture's current book is "Team", not the personal one, which is why the password field
    // and the sharing warning are expected. The task is detached because the test needs no result
    // from it and ends by cancelling.
    detach(addIdToCurrentAb(context, ab), u"add id: "_qs);
    auto dialog = waitFor(u"addIdToCurrentAbDialog"_qs);
    ASSERT_TRUE(dialog);
    auto password = dialog->findChild<QLineEdit*>(u"abAddPasswordField"_qs);
    ASSERT_TRUE(password);
    auto eye = password->findChild<QAction*>(u"passwordVisibility"_qs);
    ASSERT_TRUE(eye);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    eye->trigger();
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    eye->trigger();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog->findChild<QWidget*>(u"shareWarningTip"_qs));

    auto note = dialog->findChild<QPlainTextEdit*>(u"abAddNoteField"_qs);
    auto count = dialog->findChild<QLabel*>(u"abAddNoteCount"_qs);
    EXPECT_EQ(count->text(), u"0/300"_qs);
    // Ten characters over the limit: the counter must show the 300 that were kept, not the 310
    // that were put in.
    note->setPlainText(QString(310, u'n'));
    EXPECT_EQ(count->text(), u"300/300"_qs);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(closed());
}
