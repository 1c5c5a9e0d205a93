/*
 * Follows dialogs from show() to the result their caller awaits. A started task stays pending
 * until the dialog's close callback, a dismissal or the end of the manager completes it: closing
 * hands over a value, the other two an invalid QVariant. While a dialog is open, its tag is known
 * to the manager and to the back navigation, and both entries must go with it. Tests call settle()
 * before they check that no mask is left. The last test covers BackNavigation by itself.
 */
#include "ui_fixture.h"

#include "await_task.h"
#include "qv_log.h"

#include <QLabel>

namespace {

// A plain dialog whose button closes it with `result`.
DialogBuilder closingBuilder(QVariant result, DialogClose* keep = nullptr) {
    // The close callback is copied into the click handler and, if asked for, into `keep`, so a
    // test can close the dialog by a click or directly. The button is also the context of the
    // connection, which therefore ends with it.
    return [result, keep](DialogClose close, QWidget*) -> QWidget* {
        if (keep) *keep = close;
        auto button = new QPushButton(u"done"_qs);
        QObject::connect(button, &QPushButton::clicked, button, [close, result] { close(result); });
        return button;
    };
}

// Starts showing without waiting; the task keeps running on its own.
QCoro::Task<QVariant> start(OverlayDialogManager* manager, DialogBuilder builder,
                            DialogOptions options = {}) {
    // The task runs up to its first suspension before it is returned, so the dialog is already
    // registered and shown when start() comes back.
    return manager->show(std::move(builder), std::move(options));
}

} // namespace

using OverlayDialogManagerTest = UiFixture;

// The manager's entries are gone as soon as the result is there, while the mask widgets are
// checked after settle().
TEST_F(OverlayDialogManagerTest, ClosingCompletesTheAwaitedResultAndRemovesEverything) {
    DialogClose close;
    auto shown = start(manager, closingBuilder(42, &close));
    // The first dialog without a tag of its own is called "0".
    EXPECT_TRUE(manager->existing(u"0"_qs));
    EXPECT_TRUE(ui->backNavigation.contains(u"0"_qs));
    ASSERT_EQ(shownMasks().size(), 1);
    EXPECT_EQ(shownMasks().first()->parentWidget(), engine.view());
    EXPECT_EQ(shownMasks().first()->geometry(), engine.view()->rect());

    QTest::mouseClick(shownMasks().first()->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_EQ(awaitTask(std::move(shown)).toInt(), 42);
    EXPECT_FALSE(manager->existing(u"0"_qs));
    EXPECT_FALSE(ui->backNavigation.contains(u"0"_qs));
    settle();
    EXPECT_TRUE(engine.view()->findChildren<DialogMask*>().isEmpty());
    close(7); // a later close only removes what is left
}

// Dialogs without a tag and the loading dialog draw from the same counter, and a named dialog uses
// up no number. Here the counter gives 0, 1 and 2, with "named" standing between 0 and 1 because
// tags are listed in the order of opening.
TEST_F(OverlayDialogManagerTest, TagsComeFromOneCounter) {
    auto first = start(manager, closingBuilder({}));
    auto second = start(manager, closingBuilder({}), {u"named"_qs});
    auto third = start(manager, closingBuilder({}));
    const QString loading = manager->showLoading(u"Connecting..."_qs);
    EXPECT_EQ(manager->tags(), (QStringList{u"0"_qs, u"named"_qs, u"1"_qs, u"2"_qs}));
    EXPECT_EQ(loading, u"2"_qs);
    // An unknown tag is ignored and leaves the four open dialogs alone.
    manager->dismissByTag(u"nothing"_qs);
    EXPECT_EQ(manager->tags().size(), 4);
    manager->dismissAll();
    EXPECT_TRUE(manager->tags().isEmpty());
    // A dismissed dialog still completes its task, so no caller waits forever; the invalid
    // QVariant tells it that no value was chosen.
    EXPECT_FALSE(awaitTask(std::move(first)).isValid());
    EXPECT_FALSE(awaitTask(std::move(third)).isValid());
    settle();
    EXPECT_TRUE(shownMasks().isEmpty());
}

TEST_F(OverlayDialogManagerTest, TwoDialogsUnderOneTagAreBothDismissable) {
    DialogClose closeFirst;
    auto first = start(manager, closingBuilder(1, &closeFirst), {u"t"_qs});
    // The second option lets the back navigation dismiss the dialog. The first dialog does not set
    // it.
    auto second = start(manager, closingBuilder(2), {u"t"_qs, true});
    ASSERT_EQ(shownMasks().size(), 2);

    // Closing the first must not take the tag or the back handler of the second.
    closeFirst(1);
    EXPECT_EQ(awaitTask(std::move(first)).toInt(), 1);
    EXPECT_TRUE(manager->existing(u"t"_qs));
    EXPECT_TRUE(ui->backNavigation.contains(u"t"_qs));
    EXPECT_TRUE(ui->backNavigation.dispatch()); // backDismiss: closes the second
    EXPECT_FALSE(awaitTask(std::move(second)).isValid());
    EXPECT_FALSE(manager->existing(u"t"_qs));
    settle();
    EXPECT_TRUE(shownMasks().isEmpty());

    auto third = start(manager, closingBuilder(3), {u"u"_qs});
    auto fourth = start(manager, closingBuilder(4), {u"u"_qs});
    // One call has to close both dialogs under the tag, not just the latest.
    manager->dismissByTag(u"u"_qs);
    EXPECT_FALSE(awaitTask(std::move(third)).isValid());
    EXPECT_FALSE(awaitTask(std::move(fourth)).isValid());
    settle();
    EXPECT_TRUE(shownMasks().isEmpty());
}

// Both ways of dismissing are off by default. An open dialog still consumes the back action, so
// that it does not reach whatever lies beneath.
TEST_F(OverlayDialogManagerTest, MaskAndBackDismissOnlyWhenAsked) {
    auto kept = start(manager, closingBuilder({}), {u"kept"_qs});
    EXPECT_TRUE(ui->backNavigation.dispatch()); // consumed, but not dismissed
    auto mask = shownMasks().first();
    QTest::mouseClick(mask, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(manager->existing(u"kept"_qs));
    manager->dismissAll();
    awaitTask(std::move(kept));

    auto labelBuilder = [](DialogClose, QWidget*) -> QWidget* {
        auto label = new QLabel(u"text"_qs);
        // The fixed size keeps the two click points apart: (10, 10) lies inside the content, while
        // (5, 5) on the mask lies outside it.
        label->setFixedSize(200, 100);
        return label;
    };
    // Back stays off and a click on the mask is on, so the dismissal below can come from the mask
    // alone.
    auto dismissable = start(manager, labelBuilder, {u"mask"_qs, false, true});
    mask = shownMasks().last();
    QWidget* content = mask->content();
    // A release inside the dialog (that its child ignored) does not dismiss.
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(manager->existing(u"mask"_qs));
    QTest::mouseClick(mask, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(manager->existing(u"mask"_qs));
    EXPECT_FALSE(awaitTask(std::move(dismissable)).isValid());
}

// A failed show() must leave no tag behind, or the manager would count a dialog that nobody can
// see or close.
TEST_F(OverlayDialogManagerTest, WithoutOverlayShowFailsAndShowsNothing) {
    // Without the view the manager has no overlay to put a dialog on.
    delete engine.view();
    try {
        awaitTask(manager->show(closingBuilder({})));
        ADD_FAILURE() << "show did not fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "[OverlayDialogManager] Failed to show dialog, _overlayState is null, call "
                     "[setOverlayState] first");
    }
    EXPECT_TRUE(manager->tags().isEmpty());

    QvLogCapture log;
    // Nobody awaits a detached dialog, so its failure cannot be thrown to a caller and has to show
    // up in the log.
    manager->showDetached(closingBuilder({}));
    EXPECT_TRUE(QTest::qWaitFor([&log] { return log.contains(u"Failed to show dialog"_qs); }, 10000));
}

TEST_F(OverlayDialogManagerTest, BackButtonOfTheWindowReachesTheDialogs) {
    auto shown = start(manager, closingBuilder({}), {u"b"_qs, true});
    QMouseEvent back(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::BackButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent() delivers the event before it returns and does not take ownership, so the event
    // may live on the stack and the result can be checked at once.
    QCoreApplication::sendEvent(engine.view(), &back);
    EXPECT_FALSE(manager->existing(u"b"_qs));
    EXPECT_FALSE(awaitTask(std::move(shown)).isValid());
}

// The mask goes onto the page given as overlay. Once that page is deleted, the manager must notice
// and fall back to the view, not use the dead widget.
TEST_F(OverlayDialogManagerTest, PagesOverlayIsUsedWhileItLives) {
    auto page = new QWidget(engine.view());
    page->setGeometry(10, 10, 300, 200);
    page->show();
    OverlayDialogManager sessionManager(ui);
    sessionManager.setOverlayState(OverlayKeyState(page));
    auto shown = start(&sessionManager, closingBuilder({}));
    EXPECT_EQ(page->findChildren<DialogMask*>().size(), 1);
    sessionManager.dismissAll();
    awaitTask(std::move(shown));
    delete page;
    auto fallback = start(&sessionManager, closingBuilder({}));
    EXPECT_EQ(shownMasks().size(), 1);
    sessionManager.dismissAll();
    awaitTask(std::move(fallback));
}

// Deleting the manager completes the pending task with an invalid value, not with the 5 the button
// would have given.
TEST_F(OverlayDialogManagerTest, DestroyedManagerReleasesWaitingCallers) {
    auto sessionManager = new OverlayDialogManager(ui);
    auto shown = start(sessionManager, closingBuilder(5));
    delete sessionManager;
    EXPECT_FALSE(awaitTask(std::move(shown)).isValid());
}

// Escape on the loading dialog also closes the unrelated dialog below it, and the callback runs
// exactly once.
TEST_F(OverlayDialogManagerTest, LoadingCancelDismissesAllThenCallsBack) {
    int cancelled = 0;
    auto other = start(manager, closingBuilder({}));
    manager->showLoading(u"Waiting"_qs, [&cancelled] { ++cancelled; });
    auto dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->findChild<BusyIndicator*>(), nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(manager->tags().isEmpty());
    awaitTask(std::move(other));
}

TEST_F(OverlayDialogManagerTest, MobileActionsFlagIsStoredAndLoaded) {
    QHash<QString, QString> options;
    // The options live in a local hash, so the test can read what was stored and plant values of
    // its own.
    ui->hooks.localFrontendOption = [&options](const QString& key) { return options.value(key); };
    ui->hooks.setLocalFrontendOption = [&options](const QString& key, const QString& value) {
        options.insert(key, value);
    };
    EXPECT_TRUE(manager->mobileActionsOverlayVisible());
    manager->setMobileActionsOverlayVisible(false);
    EXPECT_EQ(options.value(u"showMobileActions"_qs), u"N"_qs);
    // With false as second argument the change is not stored. "N" therefore stays in the options,
    // and the next load hides the overlay again.
    manager->setMobileActionsOverlayVisible(true, false);
    EXPECT_EQ(options.value(u"showMobileActions"_qs), u"N"_qs);
    manager->loadMobileActionsOverlayVisible();
    EXPECT_FALSE(manager->mobileActionsOverlayVisible());
    options.insert(u"showMobileActions"_qs, u"n"_qs); // only exactly "N" hides
    manager->loadMobileActionsOverlayVisible();
    EXPECT_TRUE(manager->mobileActionsOverlayVisible());
}

// Two handlers share one tag but have different owners. Dispatch asks the newest first and goes on
// to the older one as long as the answer is false.
TEST(BackNavigation, LatestFirstAndOwnerScopedRemoval) {
    BackNavigation back;
    QObject a, b;
    QStringList calls;
    back.add(
        u"x"_qs,
        [&calls] {
            calls << u"a"_qs;
            return true;
        },
        &a);
    back.add(
        u"x"_qs,
        [&calls] {
            calls << u"b"_qs;
            return false;
        },
        &b);
    EXPECT_TRUE(back.dispatch());
    EXPECT_EQ(calls, (QStringList{u"b"_qs, u"a"_qs}));
    // Removing with an owner takes away that owner's handler only. The one left returns false, so
    // the next dispatch reports the action as not handled.
    back.remove(u"x"_qs, &a);
    EXPECT_TRUE(back.contains(u"x"_qs));
    EXPECT_FALSE(back.dispatch());
    // Without an owner, whatever is left under the tag goes.
    back.remove(u"x"_qs);
    EXPECT_FALSE(back.contains(u"x"_qs));
}
