// The file-transfer window of the real application module against the stand-in's simulated peer:
// a person browses both panes, receives a file, answers the overwrite question, and closes the tab
// while the peer has not answered.
#include "../session_window_fixture.h"

#include "common/widgets/custom_alert_dialog.h"
#include "desktop/pages/file_manager_page.h"
#include "desktop/widgets/desktop_tab_controller.h"
#include "desktop/widgets/files/file_job_list.h"
#include "desktop/widgets/files/file_list_model.h"
#include "desktop/widgets/files/file_manager_view.h"
#include "models/file_controller.h"
#include "models/file_model.h"
#include "models/job_controller.h"
#include "models/job_progress.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTreeView>

namespace {

class FileManagerPageTest : public SessionWindowFixture {
protected:
    FileManagerPage* openPage() {
        const int id = host.createWindow(QString::fromStdString(Json{{"type", 2}, {"id", peer.toStdString()}}.dump()));
        EXPECT_TRUE(QTest::qWaitFor([this, id] { return host.window(id) && pageOf(id); }, kTestWaitMs));
        windowId = id;
        host.window(id)->setFrame(QRect(0, 0, 1400, 800));
        host.window(id)->show();
        return pageOf(id);
    }
    FileManagerPage* pageOf(int id) const { return host.engine(id)->view()->findChild<FileManagerPage*>(); }
    static FileController& controllerOf(FileManagerView* view) { return *view->controller(); }
    static int rowNamed(FileManagerView* view, const QString& name) {
        for (int row = 0; row < view->model()->rowCount(); ++row)
            if (view->model()->entryAt(row)->name == name) return row;
        return -1;
    }
    QString inSandbox(const QString& relative) const {
        return QString::fromLocal8Bit(qgetenv("QUORVANE_STANDIN_HOME")) + u"/peers/"_qs + peer + u"/files/"_qs +
               relative;
    }
    static void writeFile(const QString& path, const QByteArray& data) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    const QString peer = u"100000001"_qs;
    int windowId = -1;
    QTemporaryDir local;
};

TEST_F(FileManagerPageTest, APersonReceivesAFileAndTheJobListSaysItFinished) {
    writeFile(inSandbox(u"Users/demo/report.txt"_qs), "quarterly");
    auto* page = openPage();
    ASSERT_TRUE(page);
    auto* remote = page->remoteView();
    auto* localView = page->localView();
    ASSERT_TRUE(QTest::qWaitFor([remote] { return rowNamed(remote, u"report.txt"_qs) >= 0; }, kTestWaitMs));
    ASSERT_TRUE(awaitTask(controllerOf(localView).openDirectory(local.path())));
    EXPECT_EQ(localView->breadCrumbParts().last(), QDir(local.path()).dirName());
    EXPECT_TRUE(page->jobList()->findChild<QLabel*>(u"noTransfers"_qs)->isVisibleTo(page->jobList()));

    auto* receive = remote->findChild<QPushButton*>(u"sendButton"_qs);
    EXPECT_FALSE(receive->isEnabled());
    remote->onRowClicked(rowNamed(remote, u"report.txt"_qs), Qt::NoModifier);
    ASSERT_TRUE(receive->isEnabled());
    QTest::mouseClick(receive, Qt::LeftButton);

    auto& jobs = page->ffi().fileModel().jobController();
    ASSERT_TRUE(QTest::qWaitFor([&jobs] { return jobs.jobTable().size() == 1 && jobs.jobTable()[0].state == JobState::done; },
                                kTestWaitMs));
    const auto id = jobs.jobTable()[0].id;
    auto* row = page->jobList()->row(id);
    ASSERT_TRUE(row);
    EXPECT_TRUE(QTest::qWaitFor([row] { return row->findChild<QLabel*>(u"jobStatus"_qs)->text().startsWith(u"Finished"_qs); },
                                kTestWaitMs));
    QFile received(local.filePath(u"report.txt"_qs));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), "quarterly");
    EXPECT_FALSE(page->jobList()->findChild<QLabel*>(u"noTransfers"_qs)->isVisibleTo(page->jobList()));
    EXPECT_TRUE(controllerOf(remote).selectedItems().items().isEmpty());
    // The new file shows in the local pane once the panes refreshed.
    EXPECT_TRUE(QTest::qWaitFor([localView] { return rowNamed(localView, u"report.txt"_qs) >= 0; }, kTestWaitMs));
}

TEST_F(FileManagerPageTest, TheOverwriteQuestionIsShownOverThePageAndItsAnswerReachesTheCore) {
    writeFile(inSandbox(u"Users/demo/same.txt"_qs), "new");
    writeFile(local.filePath(u"same.txt"_qs), "old");
    auto* page = openPage();
    auto* remote = page->remoteView();
    ASSERT_TRUE(QTest::qWaitFor([remote] { return rowNamed(remote, u"same.txt"_qs) >= 0; }, kTestWaitMs));
    ASSERT_TRUE(awaitTask(controllerOf(page->localView()).openDirectory(local.path())));
    remote->onRowClicked(rowNamed(remote, u"same.txt"_qs), Qt::NoModifier);
    QTest::mouseClick(remote->findChild<QPushButton*>(u"sendButton"_qs), Qt::LeftButton);

    QWidget* question = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (question = page->window()->findChild<QWidget*>(u"overwriteQuestion"_qs)); },
                                kTestWaitMs));
    EXPECT_FALSE(question->findChild<QLabel*>(u"identicalTip"_qs));
    auto* dialog = qobject_cast<CustomAlertDialog*>(question->parentWidget());
    while (question && !dialog) {
        question = question->parentWidget();
        dialog = qobject_cast<CustomAlertDialog*>(question);
    }
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->actions().size(), 3);
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog->actions()[2]), Qt::LeftButton); // OK

    auto& jobs = page->ffi().fileModel().jobController();
    ASSERT_TRUE(QTest::qWaitFor([&jobs] { return !jobs.jobTable().isEmpty() && jobs.jobTable()[0].state == JobState::done; },
                                kTestWaitMs));
    QFile replaced(local.filePath(u"same.txt"_qs));
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), "new");
}

TEST_F(FileManagerPageTest, ClosingTheTabWhileThePeerHasNotAnsweredIsSafe) {
    auto* page = openPage();
    ASSERT_TRUE(page);
    auto* remote = page->remoteView();
    ASSERT_TRUE(QTest::qWaitFor([remote] { return !controllerOf(remote).directory().path.isEmpty(); }, kTestWaitMs));
    StandinControl().answer("session_read_remote_dir", nullptr);
    auto read = controllerOf(remote).openDirectory(u"C:\\Users"_qs);
    auto* tabs = WindowContext::of(host.engine(windowId))->registry().findOrNull<DesktopTabController>();
    ASSERT_TRUE(tabs);
    QPointer<FileManagerPage> guard = page;
    tabs->closeBy(peer);
    ASSERT_TRUE(QTest::qWaitFor([&guard] { return !guard; }, kTestWaitMs));
    EXPECT_NO_THROW(awaitTask(std::move(read)));
    // The panes stored their folders for the peer as the session closed.
    EXPECT_TRUE(QTest::qWaitFor([] { return StandinControl().callsOf("session_close").size() >= 1; }, kTestWaitMs));
}

// What a tooltip shows: text that looks like markup is rendered as rich text.
QString shownToolTip(const QString& tip) {
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

TEST_F(FileManagerPageTest, FileNamesShowInTooltipsAsTheyAre) {
    const QString name = u"<b>bold <img src=\"x.png\">.txt"_qs;
    writeFile(local.filePath(name), "x");
    auto* page = openPage();
    ASSERT_TRUE(page);
    auto* localView = page->localView();
    ASSERT_TRUE(awaitTask(controllerOf(localView).openDirectory(local.path())));
    const int row = rowNamed(localView, name);
    ASSERT_GE(row, 0);
    const auto tip = localView->model()->data(localView->model()->index(row, FileListModel::nameColumn), Qt::ToolTipRole);
    EXPECT_EQ(shownToolTip(tip.toString()), name);

    JobProgress job;
    job.jobName = local.filePath(name);
    FileJobRow jobRow(nullptr, nullptr, 1);
    jobRow.update(job);
    const auto labels = jobRow.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [&job](QLabel* label) { return shownToolTip(label->toolTip()) == job.jobName; }));
}

} // namespace
