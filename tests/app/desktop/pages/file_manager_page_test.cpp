// The file-transfer window of the real application module against the stand-in's simulated peer:
// a person browses both panes, receives a file, answers the overwrite question, and closes the tab
// while the peer has not answered.
#include "../session_window_fixture.h"

#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "desktop/pages/file_manager_page.h"
#include "desktop/widgets/draggable_divider.h"
#include "desktop/widgets/files/file_bread_crumb_bar.h"
#include "desktop/widgets/files/file_job_list.h"
#include "desktop/widgets/files/file_list_header.h"
#include "desktop/widgets/files/file_list_model.h"
#include "desktop/widgets/files/file_manager_view.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "detach.h"
#include "models/desktop_tab_controller.h"
#include "models/file_controller.h"
#include "models/file_model.h"
#include "models/job_controller.h"
#include "models/job_progress.h"
#include "utils/text_formats.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QWheelEvent>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A peer's text as shown stands in a first-strong isolate; what is read is the text inside.
QString withoutIsolates(QString text) {
    // U+2068 opens the isolate and U+2069 closes it. The text is taken by value, so the caller's
    // string keeps its marks.
    return text.remove(QChar(0x2068)).remove(QChar(0x2069));
}

// Drives one file-transfer window with two real folder trees behind it: the local pane is pointed
// at a temporary folder, the remote pane lists the sandbox folder of the simulated peer. Tests
// prepare files on disk, act through the panes, and then compare the panes, the job table and the
// disk. Listings and jobs arrive later than the action that caused them, so they are waited for
// before rows are looked up or clicked.
class FileManagerPageTest : public SessionWindowFixture {
protected:
    FileManagerPage* openPage() {
        // The arguments travel as JSON text, as they would for any new session window: the kind of
        // window and the peer to connect to.
        const int id = host.createWindow(QString::fromStdString(Json{{"type", 2}, {"id", peer.toStdString()}}.dump()));
        EXPECT_TRUE(QTest::qWaitFor([this, id] { return host.window(id) && pageOf(id); }, kTestWaitMs));
        windowId = id;
        // A fixed size gives the column and breadcrumb checks known proportions: a window 1400
        // wide leaves the long path too little room.
        host.window(id)->setFrame(QRect(0, 0, 1400, 800));
        host.window(id)->show();
        return pageOf(id);
    }
    // The engine is dereferenced at once, so the wait in openPage() checks first that the window
    // exists.
    FileManagerPage* pageOf(int id) const { return host.engine(id)->view()->findChild<FileManagerPage*>(); }
    static FileController& controllerOf(FileManagerView* view) { return *view->controller(); }
    // Returns the row among those shown, or -1. Sorting, filtering and refreshing move rows, so
    // the number is looked up again before each use and not kept.
    static int rowNamed(FileManagerView* view, const QString& name) {
        for (int row = 0; row < view->model()->rowCount(); ++row)
            if (view->model()->entryAt(row)->name == name) return row;
        return -1;
    }
    // Turns a path on the peer's disk into the real path behind it. For example
    // "Users/demo/report.txt" lies under peers/100000001/files/ in the simulated home, and the
    // remote pane lists it in C:\Users\demo.
    QString inSandbox(const QString& relative) const {
        return QString::fromLocal8Bit(qgetenv("QUORVANE_STANDIN_HOME")) + u"/peers/"_qs + peer + u"/files/"_qs +
               relative;
    }
    // Makes missing parent folders first and replaces an existing file. A failed ASSERT leaves
    // only this helper, so the calling test goes on with a recorded failure.
    static void writeFile(const QString& path, const QByteArray& data) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // Names in row order, after sorting and filtering, so a test can compare the order as well as
    // the contents.
    static QStringList shownNames(FileManagerView* view) {
        QStringList names;
        for (const auto& entry : view->model()->shownEntries())
            names << entry->name;
        return names;
    }
    // Sorted by name, so the result does not depend on the order in which rows were clicked.
    static QStringList selectedNames(FileManagerView* view) {
        QStringList names;
        for (const auto& entry : controllerOf(view).selectedItems().items().value())
            names << entry->name;
        names.sort();
        return names;
    }
    // Every file and folder under `root`: relative path -> content hash, folders as "/".
    static std::map<QString, QByteArray> treeOf(const QString& root) {
        // Two trees are equal as maps when they hold the same relative paths with the same
        // contents. Hidden entries are included, so a leftover under a dot name makes them differ.
        std::map<QString, QByteArray> out;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const auto path = it.next();
            QFile file(path);
            // The one-character folder marker cannot be mistaken for a file, since a SHA-256 hash
            // is 32 bytes long. It also puts empty folders into the comparison.
            out[QDir(root).relativeFilePath(path)] =
                QFileInfo(path).isDir() ? QByteArray("/")
                : file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                                 : QByteArray("unreadable");
        }
        return out;
    }
    // The control interface names a session by its UUID as text without braces.
    std::string sessionOf(FileManagerPage* page) const {
        return page->ffi().sessionId().toString(QUuid::WithoutBraces).toStdString();
    }

    // The same ID names the sandbox folder, the session to open and the key of the tab that
    // closeBy() takes.
    const QString peer = u"100000001"_qs;
    int windowId = -1;
    // A new folder for each test, removed with its contents when the fixture is destroyed.
    QTemporaryDir local;
};

TEST_F(FileManagerPageTest, APersonReceivesAFileAndTheJobListSaysItFinished) {
    writeFile(inSandbox(u"Users/demo/report.txt"_qs), "quarterly");
    auto* page = openPage();
    ASSERT_TRUE(page);
    auto* remote = page->remoteView();
    auto* localView = page->localView();
    // The listing comes from the peer after the page exists; only then is there a row to click.
    ASSERT_TRUE(QTest::qWaitFor([remote] { return rowNamed(remote, u"report.txt"_qs) >= 0; }, kTestWaitMs));
    // The folder open in the local pane is where a received file goes, so it is changed before
    // anything is sent.
    ASSERT_TRUE(awaitTask(controllerOf(localView).openDirectory(local.path())));
    EXPECT_EQ(localView->breadCrumbParts().last(), QDir(local.path()).dirName());
    EXPECT_TRUE(page->jobList()->findChild<QLabel*>(u"noTransfers"_qs)->isVisibleTo(page->jobList()));

    auto* receive = remote->findChild<QPushButton*>(u"sendButton"_qs);
    // Nothing is selected yet, so there is nothing to receive. The click on the row below is what
    // enables the button.
    EXPECT_FALSE(receive->isEnabled());
    remote->onRowClicked(rowNamed(remote, u"report.txt"_qs), Qt::NoModifier);
    ASSERT_TRUE(receive->isEnabled());
    QTest::mouseClick(receive, Qt::LeftButton);

    auto& jobs = page->ffi().fileModel().jobController();
    // Requiring exactly one job also catches a click that starts the same transfer twice.
    ASSERT_TRUE(QTest::qWaitFor([&jobs] { return jobs.jobTable().size() == 1 && jobs.jobTable()[0].state == JobState::done; },
                                kTestWaitMs));
    const auto id = jobs.jobTable()[0].id;
    auto* row = page->jobList()->row(id);
    ASSERT_TRUE(row);
    // The row's label is waited for separately, since the job's state can change before the row
    // has redrawn.
    EXPECT_TRUE(QTest::qWaitFor([row] { return row->findChild<QLabel*>(u"jobStatus"_qs)->text().startsWith(u"Finished"_qs); },
                                kTestWaitMs));
    QFile received(local.filePath(u"report.txt"_qs));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), "quarterly");
    EXPECT_FALSE(page->jobList()->findChild<QLabel*>(u"noTransfers"_qs)->isVisibleTo(page->jobList()));
    // The selection is dropped once the files are handed to a job, so a second click cannot send
    // them again by accident.
    EXPECT_TRUE(controllerOf(remote).selectedItems().items().isEmpty());
    // The new file shows in the local pane once the panes refreshed.
    EXPECT_TRUE(QTest::qWaitFor([localView] { return rowNamed(localView, u"report.txt"_qs) >= 0; }, kTestWaitMs));
}

TEST_F(FileManagerPageTest, TheOverwriteQuestionIsShownOverThePageAndItsAnswerReachesTheCore) {
    writeFile(inSandbox(u"Users/demo/same.txt"_qs), "new");
    // Both sides have the same name with different contents, which is what raises the question
    // without the note about identical files.
    writeFile(local.filePath(u"same.txt"_qs), "old");
    auto* page = openPage();
    auto* remote = page->remoteView();
    ASSERT_TRUE(QTest::qWaitFor([remote] { return rowNamed(remote, u"same.txt"_qs) >= 0; }, kTestWaitMs));
    ASSERT_TRUE(awaitTask(controllerOf(page->localView()).openDirectory(local.path())));
    remote->onRowClicked(rowNamed(remote, u"same.txt"_qs), Qt::NoModifier);
    QTest::mouseClick(remote->findChild<QPushButton*>(u"sendButton"_qs), Qt::LeftButton);

    QWidget* question = nullptr;
    // The question is searched from the window, because its dialog lies over the page and is not
    // one of the page's children. The assignment inside the wait keeps the widget that was found.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (question = page->window()->findChild<QWidget*>(u"overwriteQuestion"_qs)); },
                                kTestWaitMs));
    EXPECT_FALSE(question->findChild<QLabel*>(u"identicalTip"_qs));
    // The named widget is only the dialog's body. The loop climbs from parent to parent until it
    // meets the dialog, or ends with null when there is none.
    auto* dialog = qobject_cast<CustomAlertDialog*>(question->parentWidget());
    while (question && !dialog) {
        question = question->parentWidget();
        dialog = qobject_cast<CustomAlertDialog*>(question);
    }
    ASSERT_TRUE(dialog);
    // The count is checked before index 2 is used, so a dialog with other buttons fails here and
    // not by a wrong click.
    ASSERT_EQ(dialog->actions().size(), 3);
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog->actions()[2]), Qt::LeftButton); // OK

    auto& jobs = page->ffi().fileModel().jobController();
    ASSERT_TRUE(QTest::qWaitFor([&jobs] { return !jobs.jobTable().isEmpty() && jobs.jobTable()[0].state == JobState::done; },
                                kTestWaitMs));
    QFile replaced(local.filePath(u"same.txt"_qs));
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    // Contents tell more than the job's state: a job that skipped the file could end as done as
    // well.
    EXPECT_EQ(replaced.readAll(), "new");

    // The same file again: the question says, in words, that the two are identical.
    remote->onRowClicked(rowNamed(remote, u"same.txt"_qs), Qt::NoModifier);
    QTest::mouseClick(remote->findChild<QPushButton*>(u"sendButton"_qs), Qt::LeftButton);
    QLabel* identical = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (identical = page->window()->findChild<QLabel*>(u"identicalTip"_qs)); }, kTestWaitMs));
    EXPECT_FALSE(identical->text().isEmpty());
    // Finding the key itself in the label would mean that its text had not been looked up.
    EXPECT_FALSE(identical->text().contains(u"identical_file_tip"_qs));
}

TEST_F(FileManagerPageTest, ClosingTheTabWhileThePeerHasNotAnsweredIsSafe) {
    auto* page = openPage();
    ASSERT_TRUE(page);
    auto* remote = page->remoteView();
    // The first listing has to be complete before answers are held back; otherwise the test would
    // stop the page from starting and not the later read.
    ASSERT_TRUE(QTest::qWaitFor([remote] { return !controllerOf(remote).directory().path.isEmpty(); }, kTestWaitMs));
    // With null as its answer the call gets no reply, so the read started below stays pending
    // while the tab is closed.
    StandinControl().answer("session_read_remote_dir", nullptr);
    const AnswerRestore restore("session_read_remote_dir");
    // The task is kept and not awaited: awaiting it here would block, as no answer is coming.
    auto read = controllerOf(remote).openDirectory(u"C:\\Users"_qs);
    auto* tabs = WindowContext::of(host.engine(windowId))->registry().findOrNull<DesktopTabController>();
    ASSERT_TRUE(tabs);
    // A QPointer turns null when the page is destroyed, so it can be polled where the plain
    // pointer must no longer be touched.
    QPointer<FileManagerPage> guard = page;
    tabs->closeBy(peer);
    ASSERT_TRUE(QTest::qWaitFor([&guard] { return !guard; }, kTestWaitMs));
    // The read outlives its page. It has to finish without throwing although the pane it was meant
    // for is gone.
    EXPECT_NO_THROW(awaitTask(std::move(read)));
    // The panes stored their folders for the peer as the session closed.
    EXPECT_TRUE(QTest::qWaitFor([] { return StandinControl().callsOf("session_close").size() >= 1; }, kTestWaitMs));
}

TEST_F(FileManagerPageTest, ThePaneColumnsBreadcrumbsAndContextMenuAnswerThePointer) {
    // Four long folder names make the path wider than the breadcrumb bar, so that there is
    // something to scroll.
    const QString deep =
        u"a-long-folder-name/another-long-folder-name/and-yet-another-long-folder-name/deepest"_qs;
    writeFile(local.filePath(deep + u"/file.txt"_qs), "f");
    auto* page = openPage();
    auto* view = page->localView();
    ASSERT_TRUE(awaitTask(controllerOf(view).openDirectory(local.filePath(deep))));

    // The columns are a share of the window; a drag on a divider moves the border between two.
    auto& widths = view->header()->widths();
    const double window = view->window()->width();
    // One pixel of tolerance is allowed, as the width is a fraction of the window's.
    EXPECT_NEAR(widths.name(), window * FileColumnWidths::kShareOfWindow, 1);
    // value(0) gives null for an empty list where indexing would be invalid; the check below then
    // reports it. The first divider stands right of Name.
    const auto* divider = view->header()->findChildren<DraggableDivider*>().value(0);
    ASSERT_TRUE(divider);
    const double before = widths.name();
    QTest::mousePress(const_cast<DraggableDivider*>(divider), Qt::LeftButton, {}, QPoint(1, 5));
    // The move event is built by hand so that it states the left button as held, which is what
    // makes it a drag. From x 1 to x 21 the pointer travels 20 pixels.
    QMouseEvent move(QEvent::MouseMove, QPointF(21, 5), divider->mapToGlobal(QPointF(21, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(const_cast<DraggableDivider*>(divider), &move);
    QTest::mouseRelease(const_cast<DraggableDivider*>(divider), Qt::LeftButton, {}, QPoint(21, 5));
    EXPECT_NEAR(widths.name(), before + 20, 0.01);
    // The header has a divider between its columns and the list does not, so the list's column
    // takes in the divider's width to keep both aligned. The fraction is cut off.
    EXPECT_EQ(view->list()->columnWidth(FileListModel::nameColumn),
              int(widths.name()) + FileListHeader::kDividerWidth);

    // A long path scrolls to its deepest part; the wheel brings its start back.
    auto* bar = view->breadCrumbBar();
    // The bar scrolls to its end only after it has been laid out, so the offset is waited for.
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->scrollOffset() > 0; }, kTestWaitMs));
    QWheelEvent wheel(QPointF(5, 5), bar->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 100), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    const int end = bar->scrollOffset();
    QApplication::sendEvent(bar->viewport(), &wheel);
    // A wheel delta of 100 scrolls back by 50 pixels and stops at 0: an offset of 120 goes to 70,
    // one of 30 goes to 0.
    EXPECT_EQ(bar->scrollOffset(), std::max(end - 50, 0));
    // The limit of 100 rounds ends the loop should the offset stop shrinking; the check after it
    // then fails instead of the test hanging.
    for (int i = 0; i < 100 && bar->scrollOffset() > 0; ++i)
        QApplication::sendEvent(bar->viewport(), &wheel);
    EXPECT_EQ(bar->scrollOffset(), 0);

    // The row whose context menu is open is outlined until the menu goes; the selection stays.
    ASSERT_TRUE(awaitTask(controllerOf(view).openDirectory(local.path())));
    const int row = rowNamed(view, u"a-long-folder-name"_qs);
    ASSERT_GE(row, 0);
    const auto rect = view->list()->visualRect(view->model()->index(row, 0));
    // The signal is emitted directly in place of a right click, with the centre of the row's
    // rectangle as its position.
    emit view->list()->customContextMenuRequested(rect.center());
    PopupMenuRoute* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = openMenuRoute(view)) != nullptr; }, kTestWaitMs));
    EXPECT_TRUE(view->model()->index(row, 0).data(FileListModel::menuTargetRole).toBool());
    // Opening the menu marks the row through its own role and does not select it, so the two
    // states stay independent.
    EXPECT_TRUE(controllerOf(view).selectedItems().items().isEmpty());
    EXPECT_EQ(menu->menu()->rows().size(), 1); // Rename
    // Closing the menu is what ends the outline; the model is polled because that may happen after
    // close() returns.
    menu->close();
    EXPECT_TRUE(QTest::qWaitFor(
        [view, row] { return !view->model()->index(row, 0).data(FileListModel::menuTargetRole).toBool(); },
        kTestWaitMs));
}

TEST_F(FileManagerPageTest, ADeleteInTheLocalPaneShowsAtOnceAndADeclinedOneSaysCancelOnly) {
    writeFile(local.filePath(u"gone.txt"_qs), "g");
    writeFile(local.filePath(u"kept.txt"_qs), "k");
    auto* page = openPage();
    auto* view = page->localView();
    ASSERT_TRUE(awaitTask(controllerOf(view).openDirectory(local.path())));
    // Waits for a visible remove dialog and returns it, or null with a recorded failure. Hidden
    // dialogs are passed over, so one left from an earlier removal is not clicked again.
    const auto removeDialog = [page] {
        CustomAlertDialog* dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (auto* found : page->window()->findChildren<CustomAlertDialog*>())
                    if (found->property(kDialogNameProperty) == u"removeFileDialog"_qs && found->isVisible())
                        dialog = found;
                return dialog != nullptr;
            },
            kTestWaitMs));
        return dialog;
    };
    // Selects the row first, because the pane's Delete button acts on the selection.
    const auto removeNamed = [view](const QString& name) {
        view->onRowClicked(rowNamed(view, name), Qt::NoModifier);
        QTest::mouseClick(view->findChild<QToolButton*>(u"Delete"_qs), Qt::LeftButton);
    };
    auto& jobs = page->ffi().fileModel().jobController();

    removeNamed(u"gone.txt"_qs);
    auto* dialog = removeDialog();
    ASSERT_TRUE(dialog);
    // The last action confirms and the first one cancels.
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog->actions().last()), Qt::LeftButton); // OK
    EXPECT_TRUE(QTest::qWaitFor([view] { return rowNamed(view, u"gone.txt"_qs) < 0; }, kTestWaitMs));
    EXPECT_FALSE(QFile::exists(local.filePath(u"gone.txt"_qs)));

    // A folder goes with its files, and leaves the pane too.
    writeFile(local.filePath(u"old/one.txt"_qs), "1");
    // The folder was written straight to disk, so the pane does not know of it until it is
    // refreshed.
    ASSERT_TRUE(awaitTask(controllerOf(view).refresh()));
    removeNamed(u"old"_qs);
    dialog = removeDialog();
    ASSERT_TRUE(dialog);
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog->actions().last()), Qt::LeftButton); // OK
    EXPECT_TRUE(QTest::qWaitFor([view] { return rowNamed(view, u"old"_qs) < 0; }, kTestWaitMs));
    EXPECT_FALSE(QFileInfo::exists(local.filePath(u"old"_qs)));

    removeNamed(u"kept.txt"_qs);
    dialog = removeDialog();
    ASSERT_TRUE(dialog);
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog->actions().first()), Qt::LeftButton); // Cancel
    // Jobs are listed in the order they were asked for: gone.txt at 0, the folder at 1 and
    // kept.txt at 2. A declined removal therefore still leaves a row.
    ASSERT_TRUE(QTest::qWaitFor(
        [&jobs] { return jobs.jobTable().size() == 3 && jobs.jobTable()[2].isCancelled(); }, kTestWaitMs));
    auto* row = page->jobList()->row(jobs.jobTable()[2].id);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->findChild<QLabel*>(u"jobStatus"_qs)->text().startsWith(u"Cancel"_qs));
    // The user's own refusal is not an error, so the row says cancelled without a reason below it.
    EXPECT_FALSE(row->findChild<QLabel*>(u"jobError"_qs)->isVisibleTo(row));
    EXPECT_GE(rowNamed(view, u"kept.txt"_qs), 0);
}

TEST_F(FileManagerPageTest, ClosingWhileATransferRunsAsksFirstAndStopsItOnlyWhenAgreed) {
    // The file is 32 times the transfer rate set below, which leaves time to ask and answer three
    // times while the copy is still running.
    writeFile(inSandbox(u"Users/demo/slow.bin"_qs), QByteArray(2 * 1024 * 1024, 's'));
    StandinControl control;
    // The rate has to be set before the transfer starts for the copy to be slow.
    control.setFlag("file_transfer_rate", 64 * 1024);
    auto* page = openPage();
    auto* remote = page->remoteView();
    ASSERT_TRUE(QTest::qWaitFor([remote] { return rowNamed(remote, u"slow.bin"_qs) >= 0; }, kTestWaitMs));
    ASSERT_TRUE(awaitTask(controllerOf(page->localView()).openDirectory(local.path())));
    auto* tabs = WindowContext::of(host.engine(windowId))->registry().findOrNull<DesktopTabController>();
    ASSERT_TRUE(tabs);
    // The tab shows the file-copy pictures.
    EXPECT_FALSE(tabs->state().tabs[0].selectedIcon.isNull());
    EXPECT_FALSE(tabs->state().tabs[0].unselectedIcon.isNull());

    remote->onRowClicked(rowNamed(remote, u"slow.bin"_qs), Qt::NoModifier);
    QTest::mouseClick(remote->findChild<QPushButton*>(u"sendButton"_qs), Qt::LeftButton);
    auto& jobs = page->ffi().fileModel().jobController();
    // The question is asked only while something runs, so the transfer has to be under way before
    // the first attempt to close.
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->runningTransfers() == 1; }, kTestWaitMs));
    // Finds the question's body and climbs to the dialog around it. Null means that no question is
    // open, which answer() uses to see it go.
    const auto question = [this] {
        auto* body = host.engine(windowId)->view()->findChild<QWidget*>(u"stopTransfersQuestion"_qs);
        CustomAlertDialog* dialog = nullptr;
        for (auto* up = body; up && !dialog; up = up->parentWidget())
            dialog = qobject_cast<CustomAlertDialog*>(up);
        return dialog;
    };
    // Waits for the question, clicks one of its actions and waits until the dialog has gone.
    // Without the second wait the next attempt could find the old dialog and click that. A failed
    // ASSERT leaves only the lambda.
    const auto answer = [&question](int action) {
        CustomAlertDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = question()) != nullptr; }, kTestWaitMs));
        QTest::mouseClick(qobject_cast<QPushButton*>(dialog->actions()[action]), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return question() == nullptr; }, kTestWaitMs));
    };
    constexpr int cancel = 0;
    constexpr int ok = 1;
    QPointer<FileManagerPage> guard = page;
    {
        SCOPED_TRACE("the tab's close button, declined");
        tabs->state().tabs[0].onClose();
        answer(cancel);
        // There is no event to wait for when nothing should happen, so a fixed pause gives a wrong
        // closing time to show itself.
        QTest::qWait(200);
        ASSERT_TRUE(guard);
        EXPECT_EQ(jobs.jobTable()[0].state, JobState::inProgress);
    }
    {
        SCOPED_TRACE("the window's close button, declined");
        // close() returns false because the window refuses to go while the question is open.
        EXPECT_FALSE(host.window(windowId)->close());
        answer(cancel);
        QTest::qWait(200);
        ASSERT_TRUE(guard);
        EXPECT_EQ(page->runningTransfers(), 1);
    }
    {
        SCOPED_TRACE("the window's close button, agreed");
        // This attempt is refused too, although the answer will be yes: the page goes only after
        // the question has been answered.
        EXPECT_FALSE(host.window(windowId)->close());
        answer(ok);
        // The page has been destroyed by now, so what follows looks only at the folder on disk.
        // Hidden files are counted as well, so that a partial copy under a dot name would be
        // found.
        ASSERT_TRUE(QTest::qWaitFor([&guard] { return !guard; }, kTestWaitMs));
    }
    control.setFlag("file_transfer_rate", nullptr);
    // The cut copy leaves nothing half written behind.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return QDir(local.path()).entryList(QDir::Files | QDir::Hidden).isEmpty(); }, kTestWaitMs))
        << QDir(local.path()).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
}

// Follows one folder transfer through an interruption: it is cut in the middle, listed as failed,
// offered again as a paused job, resumed and compared with the source. The steps build on each
// other, since the cut job stays at index 0 and the offered one appears at index 1.
TEST_F(FileManagerPageTest, AnInterruptedReceiveResumesFromTheJobListAtItsFileAndEndsByteIdentical) {
    // Three files of distinct content, slow enough to be cut inside the second one.
    for (int i = 0; i < 3; ++i) {
        // The array can start uninitialised because the loop writes each of its bytes.
        QByteArray data(192 * 1024, Qt::Uninitialized);
        // The content depends on the file and on the position, so swapped files or a wrong resume
        // offset show. At b = 0 file 0 holds 0 and file 1 holds 17. Without the shifted part the
        // pattern would repeat every 256 bytes; with it, byte 512 of file 0 is 1 and not 0 again.
        for (int b = 0; b < data.size(); ++b)
            data[b] = char((b * 131 + i * 17) ^ (b >> 9));
        writeFile(inSandbox(u"Users/demo/batch/f%1.bin"_qs.arg(i)), data);
    }
    StandinControl control;
    control.setFlag("file_transfer_rate", 128 * 1024);
    auto* page = openPage();
    auto* remote = page->remoteView();
    ASSERT_TRUE(QTest::qWaitFor([remote] { return rowNamed(remote, u"batch"_qs) >= 0; }, kTestWaitMs));
    ASSERT_TRUE(awaitTask(controllerOf(page->localView()).openDirectory(local.path())));
    remote->onRowClicked(rowNamed(remote, u"batch"_qs), Qt::NoModifier);
    QTest::mouseClick(remote->findChild<QPushButton*>(u"sendButton"_qs), Qt::LeftButton);

    auto& jobs = page->ffi().fileModel().jobController();
    // Each file is 192 KiB, so more than 200 KiB received means that the first file is complete
    // and the second has begun.
    ASSERT_TRUE(QTest::qWaitFor([&jobs] { return !jobs.jobTable().isEmpty() && jobs.jobTable()[0].finishedSize > 200 * 1024; },
                                kTestWaitMs));
    // The job's bar and the total bar show how far it got.
    auto* total = page->jobList()->findChild<QProgressBar*>(u"totalProgress"_qs);
    EXPECT_TRUE(total->isVisibleTo(page->jobList()));
    EXPECT_GT(total->value(), 0);
    EXPECT_TRUE(page->jobList()->row(jobs.jobTable()[0].id)->findChild<QProgressBar*>()->isVisibleTo(page->jobList()));
    const QString first = local.filePath(u"batch/f0.bin"_qs);
    struct stat before {};
    // The state of the finished file is taken now, before the interruption, to be compared after
    // the resume.
    ASSERT_EQ(::stat(first.toLocal8Bit().constData(), &before), 0);
    ASSERT_TRUE(control.sessionTrigger(sessionOf(page), "interrupt_transfers"));
    // The limit is lifted so that the resumed copy runs at full speed.
    control.setFlag("file_transfer_rate", nullptr);

    // The cut job says so in words; the offered one waits for the person to resume it.
    const auto cut = jobs.jobTable()[0].id;
    ASSERT_TRUE(QTest::qWaitFor([&jobs] { return jobs.jobTable().size() == 2; }, kTestWaitMs));
    EXPECT_EQ(jobs.jobTable()[0].state, JobState::error);
    // The reason may reach the label after the job has changed state, so both its text and its
    // visibility are polled.
    EXPECT_TRUE(QTest::qWaitFor([page, cut] {
        auto* reason = page->jobList()->row(cut)->findChild<QLabel*>(u"jobError"_qs);
        return withoutIsolates(reason->text()) == u"Connection interrupted"_qs &&
               reason->isVisibleTo(page->jobList());
    }, kTestWaitMs));
    EXPECT_TRUE(page->jobList()->row(cut)->findChild<QLabel*>(u"jobStatus"_qs)->text().startsWith(u"Error"_qs));
    // A copy, not a reference: the resumed job goes on changing in the table, while the checks
    // need the file number it was offered with.
    const auto offered = jobs.jobTable()[1];
    EXPECT_EQ(offered.state, JobState::paused);
    // It goes on at the file being copied (the second one, or the third under a slow machine).
    ASSERT_TRUE(offered.fileNum == 1 || offered.fileNum == 2) << offered.fileNum;
    // Files before the offered number are complete and present, the rest must be absent. With
    // number 1, f0.bin exists while f1.bin and f2.bin do not.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QFile::exists(local.filePath(u"batch/f%1.bin"_qs.arg(i))), i < offered.fileNum) << i; // no half file
    QToolButton* resume = nullptr;
    // Row and button are both looked up on each poll, since the row for the offered job may be
    // built after the job enters the table.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* row = page->jobList()->row(offered.id);
        resume = row ? row->findChild<QToolButton*>(u"Resume"_qs) : nullptr;
        return resume && resume->isVisibleTo(row);
    }, kTestWaitMs));
    QTest::mouseClick(resume, Qt::LeftButton);

    ASSERT_TRUE(QTest::qWaitFor([&jobs] { return jobs.jobTable()[1].state == JobState::done; }, kTestWaitMs));
    EXPECT_TRUE(jobs.jobTable()[1].err.isEmpty()) << jobs.jobTable()[1].err.toStdString();
    // Comparing whole trees covers names, contents and leftovers at once: an extra partial file in
    // the folder would make them differ.
    EXPECT_TRUE(QTest::qWaitFor([this] { return treeOf(local.filePath(u"batch"_qs)) == treeOf(inSandbox(u"Users/demo/batch"_qs)); },
                                kTestWaitMs));
    // The resumed job went on from the cut file: the finished one was not copied again.
    struct stat after {};
    ASSERT_EQ(::stat(first.toLocal8Bit().constData(), &after), 0);
    // The same inode number shows that f0.bin is still the file received before the interruption
    // and was not replaced by a new one.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // Delete takes the failed row off the list.
    QTest::mouseClick(page->jobList()->row(cut)->findChild<QToolButton*>(u"Delete"_qs), Qt::LeftButton);
    // One job is left, the resumed one, and the removed id no longer has a row.
    EXPECT_TRUE(QTest::qWaitFor([&jobs, page, cut] { return jobs.jobTable().size() == 1 && !page->jobList()->row(cut); },
                                kTestWaitMs));
}

TEST_F(FileManagerPageTest, ThePeersPaneIsBrowsedWithItsOwnControls) {
    writeFile(inSandbox(u"Users/demo/Documents/Reports/q1.txt"_qs), "q1");
    writeFile(inSandbox(u"Users/demo/.hidden.txt"_qs), "h");
    auto* page = openPage();
    auto* remote = page->remoteView();
    auto& pane = controllerOf(remote);
    // Waits until the pane has arrived in a folder. Reading the path straight after a click could
    // still give the previous one.
    const auto at = [&pane](const QString& path) {
        return QTest::qWaitFor([&pane, &path] { return pane.directory().path == path; }, kTestWaitMs);
    };
    // Buttons are found by object name. A missing button records a failure and leaves only the
    // lambda, and the next check of the path then fails as well.
    const auto press = [remote](const char* name) {
        auto* button = remote->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    };
    const QString home = u"C:\\Users\\demo"_qs;
    ASSERT_TRUE(at(home));
    // Hidden files are left out until they are asked for, which the end of this test does.
    EXPECT_EQ(rowNamed(remote, u".hidden.txt"_qs), -1);

    // A double click opens a folder; the breadcrumbs follow.
    ASSERT_TRUE(QTest::qWaitFor([remote] { return rowNamed(remote, u"Documents"_qs) >= 0; }, kTestWaitMs));
    // The rectangle is in the viewport's coordinates, so the clicks below go to the viewport and
    // not to the list widget.
    const auto rect = remote->list()->visualRect(remote->model()->index(rowNamed(remote, u"Documents"_qs), 0));
    QTest::mouseClick(remote->list()->viewport(), Qt::LeftButton, {}, rect.center()); // a double click's first press
    QTest::mouseDClick(remote->list()->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(at(home + u"\\Documents"_qs));
    // The drive's root keeps its backslash as a part of its own, and the folders follow without
    // separators.
    EXPECT_EQ(remote->breadCrumbParts(), (QStringList{u"C:\\"_qs, u"Users"_qs, u"demo"_qs, u"Documents"_qs}));

    // A typed path, then Back, Parent directory and Home.
    auto* field = remote->findChild<QLineEdit*>(u"pathField"_qs);
    field->setText(home + u"\\Documents\\Reports"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(at(home + u"\\Documents\\Reports"_qs));
    // Back goes to the folder visited before, Documents. The parent button then climbs the path:
    // first to demo, then to Users.
    press("Back");
    ASSERT_TRUE(at(home + u"\\Documents"_qs));
    press("Parent directory");
    ASSERT_TRUE(at(home));
    press("Parent directory");
    ASSERT_TRUE(at(u"C:\\Users"_qs));
    press("Home");
    ASSERT_TRUE(at(home));

    // The drive menu lists the peer's drives; a breadcrumb part opens its folder.
    press("rootMenu");
    QMenu* drives = nullptr;
    // Looks for a visible menu with an entry for drive C. The peer's text is wrapped in an
    // isolate, which has to be removed before comparing.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto* menu : remote->findChildren<QMenu*>())
            for (auto* action : menu->actions())
                if (withoutIsolates(action->text()) == u"C:"_qs && menu->isVisible()) drives = menu;
        return drives != nullptr;
    }, kTestWaitMs));
    // Triggering the action does not close the menu, so it is closed by hand before the test goes
    // on.
    for (auto* action : drives->actions())
        if (withoutIsolates(action->text()) == u"C:"_qs) action->trigger();
    drives->close();
    ASSERT_TRUE(at(u"C:\\"_qs));
    press("Home");
    ASSERT_TRUE(at(home));
    QToolButton* users = nullptr;
    // The search is limited to the location area, so that another button of the pane with the same
    // text cannot be picked.
    for (auto* part : remote->findChild<QWidget*>(u"locationArea"_qs)->findChildren<QToolButton*>())
        if (withoutIsolates(part->text()) == u"Users"_qs) users = part;
    ASSERT_TRUE(users);
    QTest::mouseClick(users, Qt::LeftButton);
    ASSERT_TRUE(at(u"C:\\Users"_qs));
    press("Home");
    ASSERT_TRUE(at(home));

    // A typed path that does not exist keeps the listing.
    field->setText(home + u"\\nowhere"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    // Staying put cannot be waited for, so the pause gives the refused path time to do harm.
    QTest::qWait(300);
    EXPECT_EQ(pane.directory().path, home);

    // Refresh shows a file that came meanwhile; hidden files show when asked for.
    writeFile(inSandbox(u"Users/demo/later.txt"_qs), "later");
    press("Refresh File");
    EXPECT_TRUE(QTest::qWaitFor([remote] { return rowNamed(remote, u"later.txt"_qs) >= 0; }, kTestWaitMs));
    // Shown through the controller directly; the listing is polled, as the file may appear only
    // later.
    pane.toggleShowHidden();
    EXPECT_TRUE(QTest::qWaitFor([remote] { return rowNamed(remote, u".hidden.txt"_qs) >= 0; }, kTestWaitMs));

    // The search field filters the shown rows (case-sensitive), the listing stays whole.
    remote->onSearchText(u"ater"_qs);
    // The filter matches inside the name: "ater" finds later.txt. The upper-case search then finds
    // nothing.
    EXPECT_EQ(shownNames(remote), QStringList{u"later.txt"_qs});
    remote->onSearchText(u"LATER"_qs);
    EXPECT_TRUE(shownNames(remote).isEmpty());
    remote->onSearchText({});
    // An empty search lifts the filter. At least Documents, later.txt and .hidden.txt are back,
    // which is more than two.
    EXPECT_GT(shownNames(remote).size(), 2);
}

// Runs sequences of clicks and compares the selection left at the end. Each step acts on the
// selection made by the steps before it, so the order within a case matters.
TEST_F(FileManagerPageTest, ClicksWithCtrlAndShiftSelectAsOnADesktop) {
    for (const auto& name : {u"a0"_qs, u"a1"_qs, u"a2"_qs, u"a3"_qs, u"a4"_qs, u"a5"_qs, u"a6"_qs, u"a7"_qs, u"a8"_qs})
        writeFile(local.filePath(name), name.toUtf8());
    auto* page = openPage();
    auto* view = page->localView();
    ASSERT_TRUE(awaitTask(controllerOf(view).openDirectory(local.path())));
    // The rows have to be in this order, because the cases click by number and expect names: row 3
    // is a3.
    ASSERT_EQ(shownNames(view), (QStringList{u"a0"_qs, u"a1"_qs, u"a2"_qs, u"a3"_qs, u"a4"_qs, u"a5"_qs, u"a6"_qs, u"a7"_qs, u"a8"_qs}));
    struct Click {
        int row;
        Qt::KeyboardModifiers modifiers;
    };
    struct Case {
        const char* name;
        QList<Click> clicks;
        QStringList selected;
    };
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    // Two traces: 1, ctrl 4, ctrl 6 and ctrl 1 again leave 4 and 6, as the last click takes row 1
    // out. With 2 and 5 selected, shift on 8 spans from the lowest selected row, 2, and so gives 2
    // to 8.
    const QList<Case> cases = {
        {"a plain click selects one", {{3, {}}, {5, {}}}, {u"a5"_qs}},
        {"ctrl adds and removes", {{1, {}}, {4, ctrl}, {6, ctrl}, {1, ctrl}}, {u"a4"_qs, u"a6"_qs}},
        {"shift spans from the lowest to the highest", {{2, {}}, {5, ctrl}, {8, shift}},
         {u"a2"_qs, u"a3"_qs, u"a4"_qs, u"a5"_qs, u"a6"_qs, u"a7"_qs, u"a8"_qs}},
        {"shift upwards", {{6, {}}, {3, shift}}, {u"a3"_qs, u"a4"_qs, u"a5"_qs, u"a6"_qs}},
        {"shift with nothing selected", {{4, shift}}, {u"a4"_qs}},
        {"ctrl wins over shift", {{0, {}}, {7, ctrl | shift}, {0, ctrl | shift}}, {u"a7"_qs}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with nothing selected, so a failed one does not affect the next.
        controllerOf(view).selectedItems().clear();
        for (const auto& click : c.clicks)
            view->onRowClicked(click.row, click.modifiers);
        EXPECT_EQ(selectedNames(view), c.selected);
    }
}

// Sorts four files whose order by size and by name differ, then uses the resulting name order for
// the keyboard search. The sizes are 40 for abc, 30 for apple, 20 for banana and 10 for Avocado.
TEST_F(FileManagerPageTest, HeaderClicksSortAndTypedLettersJumpToTheNextMatch) {
    writeFile(local.filePath(u"apple.txt"_qs), QByteArray(30, 'x'));
    writeFile(local.filePath(u"Avocado.txt"_qs), QByteArray(10, 'x'));
    writeFile(local.filePath(u"banana.txt"_qs), QByteArray(20, 'x'));
    writeFile(local.filePath(u"abc.txt"_qs), QByteArray(40, 'x'));
    auto* page = openPage();
    auto* view = page->localView();
    ASSERT_TRUE(awaitTask(controllerOf(view).openDirectory(local.path())));
    auto* header = view->header();
    const auto clickHeader = [header](SortBy key) { QTest::mouseClick(header->item(key), Qt::LeftButton); };
    // Sizes sort largest first when ascending; names ignore case.
    clickHeader(SortBy::size);
    // The first click on a column sorts ascending, which for sizes means 40, 30, 20, 10. The
    // second click reverses it.
    EXPECT_EQ(shownNames(view), (QStringList{u"abc.txt"_qs, u"apple.txt"_qs, u"banana.txt"_qs, u"Avocado.txt"_qs}));
    EXPECT_TRUE(controllerOf(view).sortAscending());
    EXPECT_EQ(header->arrowOf(SortBy::size), true);
    // The arrow has three states: up, down, or none for a column that is not the sort key.
    EXPECT_EQ(header->arrowOf(SortBy::name), std::nullopt);
    clickHeader(SortBy::size);
    EXPECT_EQ(shownNames(view), (QStringList{u"Avocado.txt"_qs, u"banana.txt"_qs, u"apple.txt"_qs, u"abc.txt"_qs}));
    EXPECT_FALSE(controllerOf(view).sortAscending());
    EXPECT_EQ(header->arrowOf(SortBy::size), false);
    clickHeader(SortBy::name);
    // Moving to another column starts ascending again, although Size was last sorted descending.
    ASSERT_TRUE(controllerOf(view).sortAscending());
    const auto order = shownNames(view);
    EXPECT_EQ(order, (QStringList{u"abc.txt"_qs, u"apple.txt"_qs, u"Avocado.txt"_qs, u"banana.txt"_qs}));

    // The letter "a" again and again walks the names starting with a or A in listing order and
    // wraps; "ab" typed quickly finds the first name starting with it.
    QStringList expectedWalk;
    // The expected walk is taken from the listing itself: abc, apple and Avocado, since case does
    // not count.
    for (const auto& name : order)
        if (name.startsWith(u'a', Qt::CaseInsensitive)) expectedWalk << name;
    ASSERT_EQ(expectedWalk.size(), 3);
    // The keys are meant for the list, so it gets the focus before the typing starts.
    view->list()->setFocus();
    QStringList walk;
    // Three names match, so the fourth press has to wrap to the first. value(0) gives an empty
    // string when nothing is selected, which shows up as a mismatch and not as a crash.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(view->list(), Qt::Key_A, Qt::NoModifier);
        walk << selectedNames(view).value(0);
    }
    EXPECT_EQ(walk, (QStringList{expectedWalk[0], expectedWalk[1], expectedWalk[2], expectedWalk[0]}));
    QTest::qWait(1600); // a pause starts a new search
    // The two letters arrive without a pause and count as one search text. Without the wait before
    // them they would be added to the earlier letters.
    QTest::keyClicks(view->list(), u"ab"_qs);
    EXPECT_EQ(selectedNames(view), QStringList{u"abc.txt"_qs});
    QTest::qWait(1600);
    QTest::keyClick(view->list(), Qt::Key_Z);
    // A letter without a match clears the selection and does not leave the last hit selected.
    EXPECT_TRUE(selectedNames(view).isEmpty());
}

TEST_F(FileManagerPageTest, FilesDroppedFromTheDesktopOntoTheRemotePaneAreSent) {
    writeFile(local.filePath(u"drop/one.txt"_qs), "one");
    writeFile(local.filePath(u"drop/sub/two.txt"_qs), "two");
    // An empty folder has no file to carry it across, so it is included to check that folders are
    // sent for their own sake.
    ASSERT_TRUE(QDir().mkpath(local.filePath(u"drop/empty"_qs)));
    writeFile(local.filePath(u"loose.txt"_qs), "loose");
    auto* page = openPage();
    auto* remote = page->remoteView();
    // The drop goes into the folder the remote pane shows, so the pane has to have arrived there
    // first.
    ASSERT_TRUE(QTest::qWaitFor([remote] { return controllerOf(remote).directory().path == u"C:\\Users\\demo"_qs; },
                                kTestWaitMs));
    QMimeData mime;
    // One folder and one single file, which become two jobs: the folder is one job with all that
    // it holds.
    mime.setUrls({QUrl::fromLocalFile(local.filePath(u"drop"_qs)), QUrl::fromLocalFile(local.filePath(u"loose.txt"_qs))});
    const QPoint at = remote->rect().center();
    {
        SCOPED_TRACE("the local pane takes no drop");
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // The same drag is offered to the local pane first, to show that the refusal depends on
        // the pane and not on the data.
        QApplication::sendEvent(page->localView(), &enter);
        EXPECT_FALSE(enter.isAccepted());
    }
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // A drop follows only a drag that was accepted on entry, so the events are sent in that order.
    QApplication::sendEvent(remote, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(remote, &drop);

    auto& jobs = page->ffi().fileModel().jobController();
    ASSERT_TRUE(QTest::qWaitFor([&jobs] {
        // All jobs have to be done, and exactly two must exist; without the count a table that
        // held only the first finished job would pass too early.
        return jobs.jobTable().size() == 2 && std::all_of(jobs.jobTable().begin(), jobs.jobTable().end(),
                                                          [](const JobProgress& job) { return job.state == JobState::done; });
    }, kTestWaitMs));
    // The comparison includes the nested file and the empty folder, because treeOf() records
    // folders as entries too.
    EXPECT_TRUE(QTest::qWaitFor([this] { return treeOf(inSandbox(u"Users/demo/drop"_qs)) == treeOf(local.filePath(u"drop"_qs)); },
                                kTestWaitMs));

    QFile loose(inSandbox(u"Users/demo/loose.txt"_qs));
    ASSERT_TRUE(loose.open(QIODevice::ReadOnly));
    EXPECT_EQ(loose.readAll(), "loose");
}

// Writes names to the peer's disk as raw bytes, checks how each row reads and whether it can be
// selected, and then follows two awkward names further: one with an ampersand into the
// breadcrumbs, one with invalid UTF-8 through a transfer.
TEST_F(FileManagerPageTest, EveryNameOfAPeersFolderIsShownAsTextAndOnlyUsableOnesCanBeActedOn) {
    // Names a Windows peer's listing may carry that this side cannot use, and names that are fine
    // but carry controls a row must not obey.
    struct Case {
        QByteArray name; // bytes on the peer's disk
        bool usable;
        QString shown; // what the row reads, inside its isolate
    };
    const QString rlo = QString(QChar(0x202E));
    // Line feed and escape appear as their control pictures, direction marks as a code in angle
    // brackets, and each invalid byte as U+FFFD: the two bytes after "bytes" give two of them.
    // Control characters and the characters Windows forbids make a name unusable; direction marks
    // and invalid bytes do not.
    const QList<Case> cases = {
        {"a:b.txt", false, u"a:b.txt"_qs},
        {"star*.txt", false, u"star*.txt"_qs},
        {"why?.txt", false, u"why?.txt"_qs},
        {"pipe|<>.txt", false, u"pipe|<>.txt"_qs},
        {"quote\"d.txt", false, u"quote\"d.txt"_qs},
        {"back\\slash.txt", false, u"back\\slash.txt"_qs},
        {"line\nfeed", false, u"line"_qs + QChar(0x240A) + u"feed"_qs},
        {"\x1b[31mred", false, QString(QChar(0x241B)) + u"[31mred"_qs},
        {"evil\xe2\x80\xaetxt.exe", true, u"evil<U+202E>txt.exe"_qs},
        {"mark\xe2\x80\x8f.txt", true, u"mark<U+200F>.txt"_qs},
        {"iso\xe2\x81\xa6late.txt", true, u"iso<U+2066>late.txt"_qs},
        {"bytes\xff\xfe.bin", true, u"bytes"_qs + QChar(0xFFFD) + QChar(0xFFFD) + u".bin"_qs},
        {"R&D", true, u"R&D"_qs},
    };
    const QByteArray folder = inSandbox(u"Users/demo/odd"_qs).toLocal8Bit();
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(folder)));
    for (const auto& c : cases) {
        const QByteArray path = folder + '/' + c.name;
        // The POSIX call takes the name's bytes as they are, where a path in a QString would have
        // to be encoded first and could not carry invalid UTF-8. O_EXCL makes a name that already
        // exists fail.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << c.name.toStdString();
        ASSERT_EQ(::write(fd, c.name.constData(), size_t(c.name.size())), c.name.size());
        ::close(fd);
    }
    auto* page = openPage();
    auto* remote = page->remoteView();
    auto& pane = controllerOf(remote);
    ASSERT_TRUE(
        QTest::qWaitFor([&pane] { return pane.directory().path == u"C:\\Users\\demo"_qs; }, kTestWaitMs));
    ASSERT_TRUE(
        awaitTask(pane.openDirectory(u"C:\\Users\\demo\\odd"_qs))); // a name that is no UTF-8 opens too
    // Unusable names must be listed as well; they are disabled, not dropped.
    ASSERT_EQ(remote->model()->rowCount(), cases.size());           // none left out
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Rows are found by the text they show and not by name, so finding one is itself the check
        // of how it is displayed. The expected text gets the same non-breaking treatment as the
        // model's.
        int row = -1;
        for (int r = 0; r < remote->model()->rowCount(); ++r)
            if (withoutIsolates(remote->model()->index(r, FileListModel::nameColumn).data().toString()) ==
                nonBreaking(c.shown))
                row = r;
        ASSERT_GE(row, 0);
        const auto index = remote->model()->index(row, FileListModel::nameColumn);
        EXPECT_EQ(bool(remote->model()->flags(index) & Qt::ItemIsEnabled), c.usable);
        // The selection is cleared first, so that a count of 1 or 0 comes from this click alone.
        pane.selectedItems().clear();
        remote->onRowClicked(row, Qt::NoModifier);
        EXPECT_EQ(pane.selectedItems().items().size(), c.usable ? 1 : 0);
        // The button follows the selection: an unusable row leaves nothing to send and so keeps it
        // disabled.
        EXPECT_EQ(remote->findChild<QPushButton*>(u"sendButton"_qs)->isEnabled(), c.usable);
    }

    // A folder named with "&" reads "&" in the breadcrumbs, with no mnemonic.
    pane.selectedItems().clear();
    ASSERT_TRUE(QDir().mkpath(inSandbox(u"Users/demo/odd/R&D folder"_qs)));
    ASSERT_TRUE(awaitTask(pane.openDirectory(u"C:\\Users\\demo\\odd\\R&D folder"_qs)));
    // The loop keeps the last button found, which is the deepest part of the path, as the children
    // come in the order they were added.
    QToolButton* last = nullptr;
    for (auto* part : remote->breadCrumbBar()->findChildren<QToolButton*>())
        last = part;
    ASSERT_TRUE(last);
    EXPECT_TRUE(QKeySequence::mnemonic(last->text()).isEmpty());
    // In a button's text a single ampersand marks a shortcut and a double one stands for itself,
    // so the doubling is undone before comparing.
    EXPECT_EQ(withoutIsolates(last->text()).replace(u"&&"_qs, u"&"_qs), u"R&D folder"_qs);

    // A folder holding a name that is no UTF-8 arrives with that name byte for byte.
    const QByteArray bytes = inSandbox(u"Users/demo/bytes"_qs).toLocal8Bit();
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(bytes)));
    // The file stays empty; only its name matters here.
    const int fd = ::open((bytes + "/bytes\xff\xfe.bin").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_TRUE(awaitTask(controllerOf(page->localView()).openDirectory(local.path())));
    // The remote pane goes back up so that the folder "bytes" is a row that can be selected and
    // received as a whole.
    ASSERT_TRUE(awaitTask(pane.openDirectory(u"C:\\Users\\demo"_qs)));
    remote->onRowClicked(rowNamed(remote, u"bytes"_qs), Qt::NoModifier);
    QTest::mouseClick(remote->findChild<QPushButton*>(u"sendButton"_qs), Qt::LeftButton);
    auto& jobs = page->ffi().fileModel().jobController();
    // Waits only for the job to leave the running state. Whether it worked is judged by the file
    // on disk below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&jobs] { return !jobs.jobTable().isEmpty() && jobs.jobTable()[0].state != JobState::inProgress; },
        kTestWaitMs));
    // The path is put together from bytes and checked with stat(), so the name is compared byte
    // for byte without passing through a QString.
    const QByteArray arrived = local.filePath(u"bytes"_qs).toLocal8Bit() + "/bytes\xff\xfe.bin";
    struct stat status {};
    EXPECT_EQ(::stat(arrived.constData(), &status), 0);
}

// What a tooltip shows: text that looks like markup is rendered as rich text.
QString shownToolTip(const QString& tip) {
    // An escaped name comes back as it was, while an unescaped one loses its tags. Comparing the
    // result with the raw name therefore shows whether a tooltip was escaped.
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

TEST_F(FileManagerPageTest, FileNamesShowInTooltipsAsTheyAre) {
    // The name looks like markup on purpose: an opened bold tag and an image, which would vanish
    // from the tooltip if taken as HTML.
    const QString name = u"<b>bold <img src=\"x.png\">.txt"_qs;
    writeFile(local.filePath(name), "x");
    auto* page = openPage();
    ASSERT_TRUE(page);
    auto* localView = page->localView();
    ASSERT_TRUE(awaitTask(controllerOf(localView).openDirectory(local.path())));
    const int row = rowNamed(localView, name);
    ASSERT_GE(row, 0);
    const auto tip = localView->model()->data(localView->model()->index(row, FileListModel::nameColumn), Qt::ToolTipRole);
    EXPECT_EQ(withoutIsolates(shownToolTip(tip.toString())), name);

    JobProgress job;
    job.jobName = local.filePath(name);
    // The row gets null for its first two arguments, as only update() and the labels it fills are
    // used here.
    FileJobRow jobRow(nullptr, nullptr, 1);
    jobRow.update(job);
    const auto labels = jobRow.findChildren<QLabel*>();
    // The full path is enough in one label; the test does not tie it to a certain one.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&job](QLabel* label) {
        return withoutIsolates(shownToolTip(label->toolTip())) == job.jobName;
    }));
}

TEST(FileColumnWidthsTest, ColumnsFollowTheWindowAndADragStopsShortOfTheMinimum) {
    FileColumnWidths widths;
    widths.follow(1000);
    // The columns start at 115 for a window 1000 wide, and the minimum is a third of that, about
    // 38.33.
    EXPECT_DOUBLE_EQ(widths.name(), 115);
    EXPECT_DOUBLE_EQ(widths.modified(), 115);
    EXPECT_DOUBLE_EQ(widths.minimum(), 115.0 / 3);
    struct Drag {
        const char* what;
        bool first; // the divider right of Name, else the one right of Modified
        double dx;
        double name, modified, size;
    };
    // The rows are applied one after the other, so each starts from the widths before it. A drag
    // moves width between two neighbours and keeps the sum at 345: 115, 115, 115 becomes 145, 85,
    // 115 after a drag of 30. Moving 46.67 more would leave Modified at exactly 38.33, so the
    // whole drag is ignored and not cut short.
    const QList<Drag> drags = {
        {"Name grows, Modified gives way", true, 30, 145, 85, 115},
        {"a drag that would bring Modified to the minimum is ignored", true, 85 - 115.0 / 3, 145, 85, 115},
        {"Size gives way to Modified", false, 40, 145, 125, 75},
        {"Size cannot reach the minimum", false, 75 - 115.0 / 3, 145, 125, 75},
        {"Name shrinks", true, -100, 45, 225, 75},
        {"Name cannot reach the minimum", true, -(45 - 115.0 / 3), 45, 225, 75},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.what);
        d.first ? widths.dragFirst(d.dx) : widths.dragSecond(d.dx);
        EXPECT_DOUBLE_EQ(widths.name(), d.name);
        EXPECT_DOUBLE_EQ(widths.modified(), d.modified);
        EXPECT_DOUBLE_EQ(widths.size(), d.size);
    }
    // Doubling the window doubles every width and the minimum, keeping the drags.
    widths.follow(2000);
    // The dragged widths are scaled, not reset: 45, 225 and 75 become 90, 450 and 150.
    EXPECT_DOUBLE_EQ(widths.name(), 90);
    EXPECT_DOUBLE_EQ(widths.modified(), 450);
    EXPECT_DOUBLE_EQ(widths.size(), 150);
    EXPECT_DOUBLE_EQ(widths.minimum(), 2 * 115.0 / 3);
    // Following the same width again must change nothing, so the scaling cannot add up over
    // repeated calls.
    widths.follow(2000);
    EXPECT_DOUBLE_EQ(widths.name(), 90);
}

// Feeds finished and failed jobs to single rows and checks which label tells the story: the red
// reason is for real errors, the status and its tooltip are for entries a folder left out.
TEST(FileJobRowTest, ARowShowsTheCoresReasonAndWhatAFolderLeftOutButNotTheUsersOwnCancel) {
    struct Case {
        const char* what;
        JobProgress job;
        QString reason;   // shown in red, "" when hidden
        QString leftOut;  // a line of the status's tooltip, "" when none
    };
    // Each job gets a name with a right-to-left override, so every case also covers the display of
    // the name.
    const auto job = [](JobType type, JobState state, QString err, JobResult result = {}) {
        JobProgress row;
        row.type = type;
        row.state = state;
        row.err = std::move(err);
        row.result = std::move(result);
        row.jobName = u"C:\\evil"_qs + QChar(0x202E) + u"txt.exe"_qs;
        return row;
    };
    JobResult losses;
    // One failed entry is listed while the count below says 2. The summary therefore has to use
    // the counts, and the tooltip the entries.
    losses.failed = {{u"a<b>.txt"_qs, u"Permission denied"_qs}};
    losses.skipped = {{u"link"_qs, u"a symbolic link"_qs}};
    losses.failedCount = 2;
    losses.skippedCount = 1;
    losses.hiddenCount = 3;
    // The text "cancel" marks the user's own decision, whether the state is error or done, and
    // must not appear as a reason.
    const QList<Case> cases = {
        {"a failure", job(JobType::transfer, JobState::error, u"Cannot write <b>x</b>"_qs), u"Cannot write <b>x</b>"_qs, {}},
        {"a declined delete", job(JobType::deleteDir, JobState::error, u"cancel"_qs), {}, {}},
        {"a cancelled transfer", job(JobType::transfer, JobState::done, u"cancel"_qs), {}, {}},
        {"a folder with losses", job(JobType::transfer, JobState::done, {}, losses), {}, u"a<b>.txt: Permission denied"_qs},
        {"a clean folder", job(JobType::transfer, JobState::done, {}), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileJobRow row(nullptr, nullptr, 1);
        row.update(c.job);
        auto* reason = row.findChild<QLabel*>(u"jobError"_qs);
        auto* status = row.findChild<QLabel*>(u"jobStatus"_qs);
        // Visibility is asked relative to the row, since the row itself is not shown in this test.
        EXPECT_EQ(reason->isVisibleTo(&row), !c.reason.isEmpty());
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(withoutIsolates(reason->text()), c.reason);
            EXPECT_EQ(withoutIsolates(shownToolTip(reason->toolTip())), c.reason); // plain text, not markup
        }
        const auto tip = withoutIsolates(shownToolTip(status->toolTip()));
        if (!c.leftOut.isEmpty()) {
            // The numbers are the three counts set above, and the tooltip joins each name and its
            // reason with a colon.
            EXPECT_TRUE(status->text().contains(u"2 failed, 1 skipped, 3 hidden"_qs)) << status->text().toStdString();
            EXPECT_TRUE(tip.contains(c.leftOut)) << tip.toStdString();
            EXPECT_TRUE(tip.contains(u"link: a symbolic link"_qs)) << tip.toStdString();
        }
        // The name's direction mark is shown, never obeyed.
        EXPECT_TRUE(withoutIsolates(shownToolTip(row.findChild<QLabel*>(u"jobName"_qs)->toolTip())).contains(u"<U+202E>"_qs));
    }
}

} // namespace

// True when the picture has at least one visible pixel.
bool drawsSomething(const QPixmap& pixmap) {
    // The conversion gives each pixel an alpha value to test. An empty pixmap has no rows, so the
    // loops do not run and the result is false.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}

// The fixture lies in the unnamed namespace above but can be used here, as its names are visible
// in the rest of the same source file.
TEST_F(FileManagerPageTest, EveryPaneButtonHeaderAndRowShowsAPicture) {
    writeFile(inSandbox(u"Users/demo/Documents/q1.txt"_qs), "q1");
    writeFile(inSandbox(u"Users/demo/notes.txt"_qs), "n");
    auto* page = openPage();
    ASSERT_TRUE(page);
    for (auto* view : {page->localView(), page->remoteView()}) {
        SCOPED_TRACE(view->objectName().toStdString());
        // These are object names, which the buttons of both panes share; searching from the view
        // keeps the panes apart.
        for (const char* name : {"Back", "Parent directory", "Search", "Clear", "Refresh File", "Home", "Create Folder",
                                 "Delete", "More"}) {
            auto* button = view->findChild<QToolButton*>(QString::fromLatin1(name));
            ASSERT_TRUE(button) << name;
            EXPECT_TRUE(drawsSomething(button->icon().pixmap(button->iconSize()))) << name;
        }
        auto* send = view->findChild<QPushButton*>(u"sendButton"_qs);
        EXPECT_TRUE(drawsSomething(send->icon().pixmap(16, 16)));
        // A spinner stands in the square until the side's platform is known, then its picture.
        auto* title = view->findChild<QLabel*>(u"titleIcon"_qs);
        ASSERT_TRUE(title);
        // The icon depends on the platform, which for the remote side comes from the peer, so it
        // is waited for.
        ASSERT_TRUE(QTest::qWaitFor([title, view] { return title->isVisibleTo(view); }, kTestWaitMs));
        EXPECT_FALSE(view->findChild<QWidget*>(u"titleSpinner"_qs)->isVisibleTo(view));
        EXPECT_TRUE(drawsSomething(title->pixmap()));
        // Drawn white: the square is blue, as is the Windows picture's own colour.
        const QImage image = title->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        // Counts clearly visible pixels that are not white: white has red 255, a blue one falls
        // below 200. Pixels with an alpha of 128 or less are passed over.
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QRgb pixel = image.pixel(x, y); qAlpha(pixel) > 128 && qRed(pixel) < 200)
                    ++coloured;
        EXPECT_EQ(coloured, 0);
    }
    // Folders and files of the listing carry their pictures too.
    auto* remote = page->remoteView();
    // The row has to be listed before its index is built, as rowNamed() would give -1 until then.
    ASSERT_TRUE(QTest::qWaitFor([remote] { return rowNamed(remote, u"notes.txt"_qs) >= 0; }, kTestWaitMs));
    for (const auto* name : {u"Documents", u"notes.txt"}) {
        const auto icon = remote->model()->index(rowNamed(remote, QString::fromUtf16(name)), FileListModel::nameColumn)
                              .data(Qt::DecorationRole)
                              .value<QIcon>();
        EXPECT_TRUE(drawsSomething(icon.pixmap(20, 20))) << QString::fromUtf16(name).toStdString();
    }
}

// Create Folder and Rename open with the cursor in their name field: typing and Enter are enough.
TEST_F(FileManagerPageTest, TheNameDialogsTakeTheTypingAtOnce) {
    writeFile(inSandbox(u"Users/demo/old.txt"_qs), "x");
    auto* page = openPage();
    auto* remote = page->remoteView();
    auto& pane = controllerOf(remote);
    ASSERT_TRUE(QTest::qWaitFor([remote] { return rowNamed(remote, u"old.txt"_qs) >= 0; }, kTestWaitMs));
    // Returns the visible name dialog or null. Both tasks in this test use a dialog of this name,
    // so hidden ones are passed over.
    const auto nameDialog = [page]() -> CustomAlertDialog* {
        for (auto* dialog : page->window()->findChildren<CustomAlertDialog*>())
            if (dialog->isVisible() && dialog->property(kDialogNameProperty).toString() == u"fileNameDialog"_qs)
                return dialog;
        return nullptr;
    };
    // Waiting until the name field has the focus, without clicking it, is the actual check. The
    // text is then selected so that the typing replaces a name already filled in, as for Rename.
    const auto typeIntoFocused = [page, &nameDialog](const QString& text) {
        ASSERT_TRUE(QTest::qWaitFor([&nameDialog] { return nameDialog() != nullptr; }, kTestWaitMs));
        auto* dialog = nameDialog();
        auto* field = dialog->findChild<QLineEdit*>(u"nameField"_qs);
        ASSERT_TRUE(QTest::qWaitFor([page, field] { return page->window()->focusWidget() == field; }, kTestWaitMs));
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    };

    QTest::mouseClick(remote->findChild<QToolButton*>(u"Create Folder"_qs), Qt::LeftButton);
    typeIntoFocused(u"New"_qs);
    // The result is checked on the peer's disk, which shows that the name reached the core and not
    // just the pane.
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFileInfo(inSandbox(u"Users/demo/New"_qs)).isDir(); }, kTestWaitMs));

    // Creating the folder can refresh the listing and move rows, so the file is waited for and
    // looked up again.
    ASSERT_TRUE(QTest::qWaitFor([remote] { return rowNamed(remote, u"old.txt"_qs) >= 0; }, kTestWaitMs));
    const auto entry = remote->model()->shownEntries().at(rowNamed(remote, u"old.txt"_qs));
    // The rename waits for its dialog to be answered, so it is started without being awaited;
    // awaiting it here would block before the name could be typed.
    detach(pane.renameAction(entry, false), u"[test] "_qs);
    typeIntoFocused(u"new.txt"_qs);
    EXPECT_TRUE(QTest::qWaitFor([this] { return QFileInfo::exists(inSandbox(u"Users/demo/new.txt"_qs)); }, kTestWaitMs));
}
