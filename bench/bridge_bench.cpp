// The call road against a direct C call into the same stand-in entry: prints the async round trip
// and the sync call as ratios of the direct call.
#include "bench_support.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// The benchmark functions receive only their State, so main hands them the core through this
// pointer, set before the run starts.
BenchCore* core = nullptr;

void DirectCall(benchmark::State& state) {
    // Symbols are resolved ahead of the loop, so the lookup is not timed; making the 16-byte list
    // and freeing the result are part of the baseline.
    const auto wire = core->entry<decltype(&::wire_session_get_rgba_size)>("wire_session_get_rgba_size");
    const auto newList = core->entry<decltype(&::new_uint_8_list_0)>("new_uint_8_list_0");
    const auto freeResult = core->entry<decltype(&::free_WireSyncReturn)>("free_WireSyncReturn");
    for (auto _ : state) {
        auto* id = newList(16);
        freeResult(wire(id, 0));
    }
}

void SyncCall(benchmark::State& state) {
    const auto session = QUuid::createUuid();
    for (auto _ : state)
        benchmark::DoNotOptimize(core->facade->sessionGetRgbaSize(session, 0));
}

void AsyncRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        bool done = false;
        auto task = [](bool& finished) -> QCoro::Task<> {
            co_await core->facade->cmGetClientsState();
            finished = true;
        }(done);
        // The coroutine writes to done by reference, so the round must not end before it is true;
        // WaitForMoreEvents sleeps until an event comes.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

} // namespace

BENCHMARK(DirectCall);
BENCHMARK(SyncCall);
BENCHMARK(AsyncRoundTrip);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    BenchCore standin;
    core = &standin;
    const auto answer = core->entry<void (*)(const char*, const char*)>("quorvane_standin_test_answer");
    answer("session_get_rgba_size", "0");
    answer("cm_get_clients_state", "\"state\"");

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark left out by a filter has no entry and operator[] gives 0, so the test below
    // avoids dividing by zero. All three share the default time unit: 200 ns direct and 500 ns
    // sync print 2.5x.
    const double direct = reporter.times["DirectCall"];
    if (direct > 0) {
        std::printf("sync call through the road: %.1fx a direct C call\n",
                    reporter.times["SyncCall"] / direct);
        std::printf("async round trip:           %.1fx a direct C call\n",
                    reporter.times["AsyncRoundTrip"] / direct);
    }
    return 0;
}
