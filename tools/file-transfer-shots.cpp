// Renders the file-transfer page offscreen to PNG files, in light and dark theme, to look at it:
// both panes browsing, two transfers running, the overwrite question, and a failed job. Runs on the
// stand-in core of the build with its simulated peer. Usage: file-transfer-shots <output folder>
#include "shot_sections.h"
#include "desktop/pages/file_manager_page.h"
#include "desktop/widgets/files/file_manager_view.h"
#include "desktop/widgets/files/file_list_model.h"
#include "engine.h"
#include "models/file_controller.h"
#include "models/file_dialogs.h"
#include "models/file_model.h"
#include "models/job_controller.h"
#include "models/model.h"
#include "shot_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

const QString kPeer = u"100000001"_qs;

// Creates the missing parent folders first, since QFile does not. An existing file is replaced,
// which puts the sample data back for the second theme.
void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(data);
}

// The stand-in's test control: slows transfers down so that they can be seen running.
void setTransferRate(double bytesPerSecond) {
    QLibrary core(QStringLiteral(KESTRUNE_BUNDLE_DIR "/libquorvane.so"));
    if (!core.load()) return;
    using SetFlag = int (*)(const char*, const char*);
    // The flag's value is passed as JSON text: 400 * 1024 becomes "409600.000000", while zero or
    // less becomes null and takes the limit away.
    if (auto set = reinterpret_cast<SetFlag>(core.resolve("quorvane_standin_set_flag")))
        set("file_transfer_rate", bytesPerSecond > 0 ? std::to_string(bytesPerSecond).c_str() : "null");
}

// Gives the first row whose entry has exactly this name, or -1. The search goes by the model's
// current rows, so it has to be repeated after the listing changes.
int rowNamed(FileManagerView* view, const QString& name) {
    for (int row = 0; row < view->model()->rowCount(); ++row)
        if (view->model()->entryAt(row)->name == name) return row;
    return -1;
}

void shoot(Brightness brightness, const QDir& out, const QString& local, const QString& sandbox) {
    Engine engine{{}};
    auto context = shots::startWindow(engine, brightness, u"file transfer"_qs);
    QWidget* view = engine.view();
    view->resize(1400, 760);
    view->show();
    const auto save = [view, &out, brightness](const QString& name) {
        shots::saveShot(view, out, name, shots::themeName(brightness), 400);
    };

    auto* page = new FileManagerPage(context, {kPeer, {}, false, false, {}}, view);
    page->resize(view->size());
    page->show();
    auto& files = page->ffi().fileModel();
    // The peer's listing arrives later, through the event loop; a path that is no longer empty
    // shows that it came. After 10 seconds the run goes on with a message.
    if (!QTest::qWaitFor([&files] { return !files.remoteController().directory().path.isEmpty(); }, 10000))
        std::fprintf(stderr, "file-transfer-shots: the peer's pane did not open\n");
    // The controller and the path are parameters and not captures: a coroutine keeps its own
    // copies of its parameters, while captures would live in the lambda object, which is a
    // temporary here.
    shots::run([](FileController* c, QString path) -> QCoro::Task<> { co_await c->openDirectory(path); }(
        &files.localController(), local));
    save(u"file-transfer-browsing"_qs);

    // Has to come before the transfers start. At 400 KiB a second the video of 3 MiB alone needs
    // more than seven seconds, so the picture taken after 1.5 seconds still shows it running.
    setTransferRate(400 * 1024);
    auto* remote = page->remoteView();
    remote->onRowClicked(rowNamed(remote, u"video.mp4"_qs), Qt::NoModifier);
    // The control key adds the folder to the selection that the plain click began, so a single
    // sendFiles call covers both the file and the folder.
    remote->onRowClicked(rowNamed(remote, u"photos"_qs), Qt::ControlModifier);
    shots::run([](FileController* c) -> QCoro::Task<> {
        // The selection is read here and may be cleared only after the call has been awaited.
        co_await c->sendFiles(c->selectedItems(), c->otherSideDirectoryData());
        c->selectedItems().clear(); // as the pane's Receive does
    }(&files.remoteController()));
    QTest::qWait(1500);
    save(u"file-transfer-running"_qs);
    // Lifts the limit so that the rest arrives well within the 20 seconds below, and the next
    // pictures are not taken with these transfers still moving.
    setTransferRate(0);
    const bool finished = QTest::qWaitFor([&files] {
        const auto& table = files.jobController().jobTable();
        // Only the done state counts, so a job that ended in any other state runs into the timeout
        // and its message. An empty table passes at once.
        return std::all_of(table.begin(), table.end(), [](const JobProgress& job) { return job.state == JobState::done; });
    }, 20000);
    if (!finished) std::fprintf(stderr, "file-transfer-shots: the jobs did not finish\n");

    // Both sides have a notes.txt, with different contents, so sending this one brings up the
    // overwrite question.
    remote->onRowClicked(rowNamed(remote, u"notes.txt"_qs), Qt::NoModifier);
    shots::run([](FileController* c) -> QCoro::Task<> {
        co_await c->sendFiles(c->selectedItems(), c->otherSideDirectoryData());
        c->selectedItems().clear(); // as the pane's Receive does
    }(&files.remoteController()));
    QTest::qWait(800);
    save(u"file-transfer-overwrite"_qs);
    // Closed before the next transfer, so that the question does not lie over the error picture.
    if (auto* dialogs = files.dialogs()) dialogs->dismissAll(); // answered as Skip

    // A file that went away before it was sent.
    QFile::remove(sandbox + u"/Users/demo/gone.txt"_qs);
    // Relies on the pane still listing the file from its earlier read: the row has to be there to
    // be clicked although the file is gone from the disk.
    remote->onRowClicked(rowNamed(remote, u"gone.txt"_qs), Qt::NoModifier);
    shots::run([](FileController* c) -> QCoro::Task<> {
        co_await c->sendFiles(c->selectedItems(), c->otherSideDirectoryData());
        c->selectedItems().clear(); // as the pane's Receive does
    }(&files.remoteController()));
    QTest::qWait(1000);
    save(u"file-transfer-error"_qs);
    delete page;
    // Lets the event loop handle what the page left behind while the engine still exists.
    QTest::qWait(300);
}

} // namespace

// The whole tool; the screenshot tool all-shots calls it as one of its sections.
int fileTransferShots(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    QTemporaryDir home;
    // Set before the first window starts the core, and pointing to the folder under which the
    // peer's sample files are written below.
    qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());
    // Each theme gets a new local folder and the peer's files written again. The first pass leaves
    // copies of the video and photos on the local side and removes gone.txt, so without this the
    // second would start from a different state.
    for (const auto brightness : {Brightness::light, Brightness::dark}) {
        QTemporaryDir local;
        writeFile(local.filePath(u"notes.txt"_qs), "local notes");
        writeFile(local.filePath(u"budget.xlsx"_qs), QByteArray(48 * 1024, 'b'));
        QDir().mkpath(local.filePath(u"Projects"_qs));
        // The folder is named after kPeer, the id the page connects to; the two have to agree for
        // the peer's pane to list these files.
        const QString sandbox = home.path() + u"/peers/"_qs + kPeer + u"/files"_qs;
        writeFile(sandbox + u"/Users/demo/video.mp4"_qs, QByteArray(3 * 1024 * 1024, 'v'));
        writeFile(sandbox + u"/Users/demo/notes.txt"_qs, "remote notes");
        writeFile(sandbox + u"/Users/demo/gone.txt"_qs, "soon gone");
        writeFile(sandbox + u"/Users/demo/photos/one.jpg"_qs, QByteArray(900 * 1024, 'p'));
        writeFile(sandbox + u"/Users/demo/photos/two.jpg"_qs, QByteArray(900 * 1024, 'p'));
        QDir().mkpath(sandbox + u"/Users/demo/Documents"_qs);
        shoot(brightness, out, local.path(), sandbox);
    }
    return 0;
}

#ifndef KESTRUNE_ALL_SHOTS
// Left out when the file is built into all-shots, which calls fileTransferShots() itself and may
// have only one main.
int main(int argc, char** argv) {
    return fileTransferShots(argc, argv);
}
#endif
