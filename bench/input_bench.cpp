// The input road: a Qt mouse move on the session view, through the pointer region, the input model
// and the position mapping, to the core call, against a direct call of the same core operation with
// a ready message. Prints the mean figures, then p50/p99 per event and allocations per event of both
// roads, measured in the same run, and the ratios.
#include "bench_support.h"
#include "common/widgets/remote_input.h"
#include "detach.h"
#include "engine.h"
#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/platform_model.h"
#include "window_context.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Measures how much time and how many heap allocations the app side adds to a mouse move before it
// reaches the core. One Road builds the engine, models and widget once, and both roads run on it:
// one sends a synthetic event to the image, the other calls the core with a prepared message. The
// benchmark library gives the mean times, then measure() times single events for the percentiles.
// The replaced operator new feeds this process-wide counter, so allocations other threads make
// through it during an event are counted as well.
std::atomic<long long> allocations{0};

// Members are destroyed in reverse order, so region goes before ffi, whose input model it was
// given, and engine goes last.
struct Road {
    Engine engine{{}};
    WindowContext* context = nullptr;
    std::unique_ptr<FFI> ffi;
    QLabel* image = nullptr;
    std::unique_ptr<RawPointerMouseRegion> region;
    // The image is half the display's size in each direction, so widget point 240,135 corresponds
    // to 480,270 here, one of the two points moveEvent() uses.
    QString readyMessage = QStringLiteral(R"({"buttons":"","type":"","x":"480","y":"270"})");
    int step = 0;

    Road() {
        context = new WindowContext(&engine);
        PlatformFFI::Services services;
        services.coreLibraryPath = QStringLiteral(KESTRUNE_BINARY_DIR "/bundle/libquorvane.so");
        services.documentsDir = [] { return QStringLiteral("/tmp"); };
        services.deviceName = [] { return QStringLiteral("BENCH"); };
        context->platformFFI().setServices(services);
        bool ready = false;
        // The lambda captures nothing and takes its state as parameters, which live in the
        // coroutine frame across the suspension. The reference to ready stays valid because the
        // constructor does not go on until it is set.
        auto init = [](WindowContext* c, bool& done) -> QCoro::Task<> {
            co_await c->platformFFI().init(QStringLiteral("main"));
            done = true;
        }(context, ready);
        while (!ready) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ffi = std::make_unique<FFI>(context);
        auto& info = ffi->ffiModel().peerInfo();
        info.platform = QStringLiteral("Windows");
        info.displays = {RemoteDisplay{0, 0, 1920, 1080}};
        image = new QLabel;
        image->setFixedSize(960, 540);
        ffi->canvasModel().setViewSize(QSizeF(960, 540), 1.0);
        region = std::make_unique<RawPointerMouseRegion>(&ffi->inputModel(), image);
        region->show();
        QCoreApplication::processEvents();
    }

    // One hover over the image, alternating between two points 20 pixels apart.
    void moveEvent() {
        const QPointF position(step & 1 ? 240 : 260, 135);
        ++step;
        QMouseEvent move(QEvent::MouseMove, position, image->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent runs the handlers before it returns, so their work falls inside the timed
        // part; a posted event would only be queued.
        QApplication::sendEvent(image, &move);
    }
    void directCall() {
        // The call is started and not awaited, so the timing covers issuing it and not its reply.
        detach(context->platformFFI().bind().sessionSendMouse(ffi->sessionId(), readyMessage), QString());
    }
    // Lets the replies of the calls in flight arrive (outside the timed part).
    void drain() { QCoreApplication::processEvents(); }
};

Road* road = nullptr;

void DirectCoreCall(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        road->directCall();
        // Draining after calls 256, 512 and so on keeps replies from piling up over a long run.
        if (++n % 256 == 0) {
            state.PauseTiming();
            road->drain();
            state.ResumeTiming();
        }
    }
}

void QtMouseMoveToCoreCall(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        road->moveEvent();
        if (++n % 256 == 0) {
            state.PauseTiming();
            road->drain();
            state.ResumeTiming();
        }
    }
}

struct Sample {
    double p50 = 0;
    double p99 = 0;
    double allocationsPerEvent = 0;
};

// The count must be at least 1, as the percentiles index the sorted samples directly: 20000
// samples give indexes 10000 and 19800.
template <typename Fn> Sample measure(Fn&& event, int count) {
    std::vector<double> micros;
    micros.reserve(std::size_t(count));
    long long allocated = 0;
    for (int i = 0; i < count; ++i) {
        const long long before = allocations.load(std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        event();
        const auto end = std::chrono::steady_clock::now();
        allocated += allocations.load(std::memory_order_relaxed) - before;
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        // This runs after both readings are taken, so handling replies adds neither time nor
        // allocations to a sample. It uses the global pointer, which must be set first.
        if (i % 256 == 255) road->drain();
    }
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[micros.size() * 99 / 100], double(allocated) / count};
}

} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

BENCHMARK(DirectCoreCall);
BENCHMARK(QtMouseMoveToCoreCall);

int main(int argc, char** argv) {
    // The platform is chosen while QApplication is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Road bench;
    road = &bench;
    bench.moveEvent(); // the first jump gives the local side control of the pointer
    bench.drain();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    constexpr int kEvents = 20000;
    measure([&bench] { bench.directCall(); }, 2000); // warm both roads
    measure([&bench] { bench.moveEvent(); }, 2000);
    const Sample direct = measure([&bench] { bench.directCall(); }, kEvents);
    // This local hides the global pointer for the rest of main, while measure() still reads the
    // global.
    const Sample road = measure([&bench] { bench.moveEvent(); }, kEvents);
    const double directMean = reporter.times["DirectCoreCall"];
    const double roadMean = reporter.times["QtMouseMoveToCoreCall"];
    std::printf("\nper event (us)          p50      p99   allocations\n");
    std::printf("direct core call    %8.2f %8.2f   %6.1f\n", direct.p50, direct.p99, direct.allocationsPerEvent);
    std::printf("Qt move to core     %8.2f %8.2f   %6.1f\n", road.p50, road.p99, road.allocationsPerEvent);
    // These are differences between percentiles of two separate runs, not percentiles of per-event
    // differences: p99 values of 18 and 5 would print 13.
    std::printf("app side            %8.2f %8.2f   %6.1f   (road minus direct; target p99 <= 20 us)\n",
                road.p50 - direct.p50, road.p99 - direct.p99,
                road.allocationsPerEvent - direct.allocationsPerEvent);
    std::printf("ratios: mean %.2fx, p50 %.2fx, p99 %.2fx of the direct call\n", roadMean / directMean,
                road.p50 / direct.p50, road.p99 / direct.p99);
    return 0;
}
