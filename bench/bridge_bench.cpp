// The call road against a direct C call into the same stand-in entry: prints the async round trip
// and the sync call as ratios of the direct call.
#include "generated_bridge.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

std::shared_ptr<QLibrary> core;
std::unique_ptr<QuorvaneImpl> facade;

template <typename Fn> Fn entry(const char* symbol) {
    return reinterpret_cast<Fn>(core->resolve(symbol));
}

void DirectCall(benchmark::State& state) {
    const auto wire = entry<decltype(&::wire_session_get_rgba_size)>("wire_session_get_rgba_size");
    const auto newList = entry<decltype(&::new_uint_8_list_0)>("new_uint_8_list_0");
    const auto freeResult = entry<decltype(&::free_WireSyncReturn)>("free_WireSyncReturn");
    for (auto _ : state) {
        auto* id = newList(16);
        freeResult(wire(id, 0));
    }
}

void SyncCall(benchmark::State& state) {
    const auto session = QUuid::createUuid();
    for (auto _ : state)
        benchmark::DoNotOptimize(facade->sessionGetRgbaSize(session, 0));
}

void AsyncRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        bool done = false;
        auto task = [](bool& finished) -> QCoro::Task<> {
            co_await facade->cmGetClientsState();
            finished = true;
        }(done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(DirectCall);
BENCHMARK(SyncCall);
BENCHMARK(AsyncRoundTrip);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString dir = qEnvironmentVariable("KESTRUNE_BUILD_DIR", QStringLiteral(KESTRUNE_BINARY_DIR));
    core = std::make_shared<QLibrary>(dir + "/bundle/libquorvane.so");
    if (!core->load()) {
        std::fprintf(stderr, "%s\n", qPrintable(core->errorString()));
        return 1;
    }
    QObject window;
    facade = std::make_unique<QuorvaneImpl>(libraryLookup(core), &window);
    const auto answer = entry<void (*)(const char*, const char*)>("quorvane_standin_test_answer");
    answer("session_get_rgba_size", "0");
    answer("cm_get_clients_state", "\"state\"");

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double direct = reporter.times["DirectCall"];
    if (direct > 0) {
        std::printf("sync call through the road: %.1fx a direct C call\n",
                    reporter.times["SyncCall"] / direct);
        std::printf("async round trip:           %.1fx a direct C call\n",
                    reporter.times["AsyncRoundTrip"] / direct);
    }
    facade.reset();
    return 0;
}
