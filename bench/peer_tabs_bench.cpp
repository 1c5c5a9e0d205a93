// The peer tabs at scale: 10,000 recent, favourite and discovered peers in the real page on the
// stand-in core, offscreen. Each step is timed app-side up to a synchronous repaint of the cards:
// switching to the recent tab (its load included), each keystroke of a search, each change of the
// sort order, and every frame of a scroll from the top of the list to its bottom. The baseline is
// one plain pass over the 10,000 IDs, measured in the same run. Resident memory of the empty home
// page is read before the store is filled, and again once the three lists hold their peers, with
// what of it the allocator keeps freed and what it has handed out and not got back.
#include "bench_support.h"
#include "common/formatter/id_formatter.h"
#include "common/widgets/peers_view.h"
#include "desktop/app_start.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/peer_tab_page.h"
#include "engine.h"
#include "models/model.h"
#include "models/peers_view_model.h"
#include "window_context.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <ctime>
#include <unistd.h>

namespace {

constexpr int kPeers = 10'000;
constexpr auto kTyped = "build-box-1";

struct Page {
    Engine engine{{}};
    WindowContext* context = nullptr;
    PeerTabPage* tabs = nullptr;
    ConnectionPage* page = nullptr;

    Page() {
        context = new WindowContext(&engine);
        context->currentWindowType = WindowType::Main;
        PlatformFFI::Services services;
        services.coreLibraryPath = QStringLiteral(KESTRUNE_BINARY_DIR "/bundle/libquorvane.so");
        services.documentsDir = [] { return QDir::tempPath(); };
        services.deviceName = [] { return u"DESK-1"_qs; };
        context->platformFFI().setServices(services);
        wait(context->platformFFI().init(u"main"_qs));
        wait(initGlobalFFI(context));
        engine.view()->resize(1200, 900);
        engine.view()->show();
        page = new ConnectionPage(context, engine.view());
        page->resize(engine.view()->size());
        page->show();
        tabs = qobject_cast<PeerTabPage*>(page->peerTabs());
    }
    static void wait(QCoro::Task<> task) {
        bool done = false;
        auto runner = [](QCoro::Task<> t, bool& finished) -> QCoro::Task<> {
            co_await std::move(t);
            finished = true;
        }(std::move(task), done);
        (void)QTest::qWaitFor([&done] { return done; }, 10000);
    }
    PeerViewSettings& settings() { return PeerViewSettings::of(context); }
    // Switches to `tab` and waits for its cards.
    PeersView* show(PeerTabIndex tab) {
        tabs->handleTabSelection(int(tab));
        (void)QTest::qWaitFor([this] { return tabs->peersView() && tabs->peersView()->model().rowCount() == kMaxPeerCards; },
                        10000);
        return tabs->peersView();
    }
};

Page* thePage = nullptr;

// Freed memory that the allocator keeps in the arenas of threads other than the UI thread's (the
// stand-in core's workers build their replies there), from its own report.
double freeInThreadArenasMegabytes() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* report = ::open_memstream(&text, &size);
    if (!report) return 0;
    ::malloc_info(0, report);
    std::fclose(report);
    const QByteArray xml(text, qsizetype(size));
    std::free(text);
    double bytes = 0;
    for (qsizetype heap = xml.indexOf("<heap nr=\""); heap >= 0; heap = xml.indexOf("<heap nr=\"", heap + 1)) {
        if (xml.mid(heap, 12) == "<heap nr=\"0\"") continue;
        const qsizetype rest = xml.indexOf("<total type=\"rest\"", heap);
        const qsizetype at = rest < 0 ? -1 : xml.indexOf("size=\"", rest);
        if (at < 0) break;
        bytes += xml.mid(at + 6, xml.indexOf('"', at + 6) - at - 6).toDouble();
    }
    return bytes / (1024.0 * 1024.0);
}

// Lets the page settle (loads, layouts, paints) for a while.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void PlainIdScan(benchmark::State& state) {
    QStringList ids;
    for (int i = 0; i < kPeers; ++i)
        ids << QString::number(200000000 + 7 * i);
    for (auto _ : state) {
        int shown = 0;
        for (const auto& id : ids)
            shown += id.contains(u"2000"_qs) ? 1 : 0;
        benchmark::DoNotOptimize(shown);
    }
}

void TabSwitch(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        thePage->show(PeerTabIndex::lan);
        state.ResumeTiming();
        auto* view = thePage->show(PeerTabIndex::recent);
        view->list()->viewport()->repaint();
    }
}

void SearchKeystroke(benchmark::State& state) {
    auto* view = thePage->show(PeerTabIndex::recent);
    const QString typed = QString::fromLatin1(kTyped);
    for (auto _ : state) {
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            thePage->settings().peerSearchText.set(typed.left(length));
            view->list()->viewport()->repaint();
        }
        state.PauseTiming();
        thePage->settings().peerSearchText.set({});
        state.ResumeTiming();
    }
}

void SortChange(benchmark::State& state) {
    auto* view = thePage->show(PeerTabIndex::fav);
    for (auto _ : state) {
        for (const auto& sort : peerSortTypes()) {
            thePage->settings().peerSort.set(sort);
            view->list()->viewport()->repaint();
        }
    }
}

// The UI thread's own time: on a busy machine a frame's wall time also holds the waits for a core.
double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct ScrollFrames {
    double worstMs = 0;
    double worstCpuMs = 0;
    double totalMs = 0;
    int count = 0;
    int worstAt = -1; // the frame's number in its pass
    int worstPass = -1;
} scrollFrames;

void ScrollFrame(benchmark::State& state) {
    auto* view = thePage->show(PeerTabIndex::recent);
    auto* bar = view->list()->verticalScrollBar();
    ScrollFrames frames;
    int pass = 0;
    for (auto _ : state) {
        int at = 0;
        for (int value = 0; value <= bar->maximum(); value += 60, ++at) {
            QElapsedTimer frame;
            frame.start();
            const double cpu = threadCpuMs();
            bar->setValue(value);
            view->list()->viewport()->repaint();
            const double ms = double(frame.nsecsElapsed()) / 1e6;
            frames.worstCpuMs = std::max(frames.worstCpuMs, threadCpuMs() - cpu);
            if (ms > frames.worstMs) {
                frames.worstMs = ms;
                frames.worstAt = at;
                frames.worstPass = pass;
            }
            frames.totalMs += ms;
            ++frames.count;
        }
        bar->setValue(0);
        ++pass;
    }
    state.counters["worst_frame_ms"] = frames.worstMs;
    state.counters["worst_cpu_ms"] = frames.worstCpuMs;
    state.counters["frames"] = frames.count;
    scrollFrames = frames;
}

BENCHMARK(PlainIdScan)->Unit(benchmark::kMillisecond);
BENCHMARK(TabSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(SortChange)->Unit(benchmark::kMillisecond);
BENCHMARK(ScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    BenchCore core;
    Page page;
    thePage = &page;
    // The empty home page first: every tab visited once, so their code and caches are in.
    for (auto tab : {PeerTabIndex::lan, PeerTabIndex::fav, PeerTabIndex::recent})
        page.tabs->handleTabSelection(int(tab));
    settle(1500);
    const double emptyMb = residentMegabytes();
    const double emptyInUseMb = double(::mallinfo2().uordblks) / (1024.0 * 1024.0);
    core.entry<int (*)(int, int, int)>("quorvane_standin_fill_peers")(kPeers, kPeers, kPeers);
    for (auto tab : {PeerTabIndex::lan, PeerTabIndex::fav, PeerTabIndex::recent})
        page.show(tab)->list()->viewport()->repaint();
    settle(1500);
    const double filledMb = residentMegabytes();
    const auto heap = ::mallinfo2();
    const double freeHeldMb = double(heap.fordblks) / (1024.0 * 1024.0);
    const double inUseGrowthMb = double(heap.uordblks) / (1024.0 * 1024.0) - emptyInUseMb;
    const double freeInWorkersMb = freeInThreadArenasMegabytes();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double scan = reporter.times["PlainIdScan"];
    const auto report = [&reporter, scan](const char* label, const std::string& name, double steps) {
        const double time = reporter.times[name] / steps;
        std::printf("%-52s %7.2f ms, %.1fx one plain pass over the IDs\n", label, time, scan > 0 ? time / scan : 0);
    };
    report("10,000 peers: switch to the recent tab and paint", "TabSwitch", 1);
    report("10,000 peers: one search keystroke and paint", "SearchKeystroke", double(std::strlen(kTyped)));
    report("10,000 peers: one sort change and paint", "SortChange", double(peerSortTypes().size()));
    const auto& frames = scrollFrames;
    std::printf("%-52s %7.2f ms worst (pass %d, frame %d; UI thread busy %.2f ms at most), %.2f ms average over "
                "%d frames\n",
                "1,000 cards: one scroll frame", frames.worstMs, frames.worstPass + 1, frames.worstAt,
                frames.worstCpuMs, frames.count > 0 ? frames.totalMs / frames.count : 0.0, frames.count);
    std::printf("%-52s %7.1f MB, empty home page %.1f MB (target %.1f MB)\n",
                "10,000 peers in each list: resident memory", filledMb, emptyMb, 1.5 * emptyMb + 20);
    std::printf("%-52s %7.1f MB, %.1f MB of it in other threads' arenas (the core's workers)\n",
                "  of it freed but kept by the allocator", freeHeldMb, freeInWorkersMb);
    std::printf("%-52s %7.1f MB more than on the empty home page (the stand-in core's store included)\n",
                "  handed out by the allocator and still held", inUseGrowthMb);
    thePage = nullptr;
    return 0;
}
