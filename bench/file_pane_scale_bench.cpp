// A peer's folder of 100,000 entries in the file-transfer page, offscreen, on the stand-in: the time
// from the listing reaching the pane to its first rows painted, a sort by each column (header click
// to repainted rows), and the paint time of the list while it scrolls page by page. Each against one
// paint of the same list holding a folder of 100 entries, measured in the same run.
// Usage: file_pane_scale_bench [entries, default 100000]
#include "desktop/pages/file_manager_page.h"
#include "desktop/widgets/files/file_list_model.h"
#include "desktop/widgets/files/file_manager_view.h"
#include "engine.h"
#include "models/file_controller.h"
#include "models/file_model.h"
#include "models/model.h"
#include "shot_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kPeer = u"100000001"_qs;

bool makeFolder(const QString& folder, int entries) {
    if (!QDir().mkpath(folder)) return false;
    for (int i = 0; i < entries; ++i) {
        QFile file(folder + u"/file-%1.txt"_qs.arg((i * 7919) % entries, 6, 10, QChar(u'0')));
        if (!file.open(QIODevice::WriteOnly)) return false;
        if (i % 3 == 0) file.write(QByteArray(i % 1000, 'x')); // sizes to sort by
    }
    return true;
}

double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Opened {
    double afterListing = -1; // from the listing reaching the pane to its rows painted
    double total = -1;        // from the request, the peer's reading of the folder included
};

// Opens `path` in the pane and paints it, in ms.
Opened openAndPaint(FileManagerView* pane, const QString& path, int expectedRows) {
    QElapsedTimer timer;
    double arrived = -1;
    QObject context;
    QObject::connect(pane->controller(), &FileController::directoryChanged, &context, [&] {
        if (arrived < 0 && pane->controller()->directory().path == path) arrived = msSince(timer);
    });
    timer.start();
    shots::run([](FileController* c, QString p) -> QCoro::Task<> { co_await c->openDirectory(p); }(pane->controller(), path));
    if (!QTest::qWaitFor([&] { return pane->model()->rowCount() == expectedRows; }, 60000) || arrived < 0) return {};
    pane->list()->viewport()->repaint();
    return {msSince(timer) - arrived, msSince(timer)};
}

double paintOnce(FileManagerView* pane) {
    QElapsedTimer timer;
    timer.start();
    pane->list()->viewport()->repaint();
    return msSince(timer);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int entries = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    if (entries < 100) return 1;
    QTemporaryDir home;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());
    const QString sandbox = home.path() + u"/peers/"_qs + kPeer + u"/files/Users/demo"_qs;
    if (!makeFolder(sandbox + u"/big"_qs, entries) || !makeFolder(sandbox + u"/small"_qs, 100))
        return std::fprintf(stderr, "cannot write the folders\n"), 1;

    Engine engine{{}};
    auto* context = shots::startWindow(engine, Brightness::light, u"file transfer"_qs);
    QWidget* view = engine.view();
    view->resize(1400, 800);
    view->show();
    auto* page = new FileManagerPage(context, {kPeer, {}, false, false, {}}, view);
    page->resize(view->size());
    page->show();
    auto* pane = page->remoteView();
    if (!QTest::qWaitFor([pane] { return !pane->controller()->directory().path.isEmpty(); }, 20000))
        return std::fprintf(stderr, "the peer's pane did not open\n"), 1;

    openAndPaint(pane, u"C:\\Users\\demo\\small"_qs, 100); // the first paint loads fonts and icons
    openAndPaint(pane, u"C:\\Users\\demo"_qs, 2);
    const auto small = openAndPaint(pane, u"C:\\Users\\demo\\small"_qs, 100);
    const auto big = openAndPaint(pane, u"C:\\Users\\demo\\big"_qs, entries);
    std::printf("first rows painted after the listing arrived: %.1f ms for %d entries (target <= 300 ms), "
                "%.1f ms for 100 entries; from the request, the peer's reading included: %.1f ms and %.1f ms\n",
                big.afterListing, entries, small.afterListing, big.total, small.total);

    auto* header = pane->list()->header();
    const char* names[] = {"name", "modified", "size"};
    for (int column = 0; column < FileListModel::columnCount_; ++column) {
        for (int click = 0; click < 2; ++click) { // the other column first, then the direction back
            QElapsedTimer timer;
            timer.start();
            emit header->sectionClicked(column);
            pane->list()->viewport()->repaint();
            std::printf("sort by %s (%s): %.1f ms (target <= 100 ms)\n", names[column],
                        pane->controller()->sortAscending() ? "ascending" : "descending", msSince(timer));
        }
    }

    std::vector<double> frames;
    auto* bar = pane->list()->verticalScrollBar();
    for (int step = 0; step < 200; ++step) {
        bar->setValue(bar->value() + bar->pageStep());
        frames.push_back(paintOnce(pane));
    }
    std::sort(frames.begin(), frames.end());
    const double smallFrame = [pane] {
        shots::run([](FileController* c) -> QCoro::Task<> { co_await c->openDirectory(u"C:\\Users\\demo\\small"_qs); }(
            pane->controller()));
        if (!QTest::qWaitFor([pane] { return pane->model()->rowCount() == 100; }, 20000)) return -1.0;
        return paintOnce(pane);
    }();
    std::printf("scrolling a page per frame: median %.2f ms, worst %.2f ms of 200 (target < 16 ms); "
                "one paint of 100 entries %.2f ms\n",
                frames[frames.size() / 2], frames.back(), smallFrame);
    delete page;
    QTest::qWait(300);
    return 0;
}
