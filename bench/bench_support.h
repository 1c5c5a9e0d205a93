#pragma once

// What the benchmarks share: the stand-in core of the build tree behind a facade, a reporter that
// keeps each benchmark's time so that main can print ratios against a baseline of the same run, and
// running the event loop until a step is done.
#include "generated_bridge.h"

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QLibrary>
#include <QObject>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

// Resident memory as the system counts it, in MB: what the allocator keeps counts too (no trim).
inline double residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const auto fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the table is read by scripts/bench.sh as well as by people.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Aggregate)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            else if (run.aggregate_name == "median") // with --benchmark_repetitions: the median stands
                times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }
    // Adjusted real time by benchmark name ("Name/arg1/arg2"); the median of its repetitions when
    // it was repeated.
    std::map<std::string, double> times;
};

// The stand-in core of the build tree, loaded by path, with a facade owned by its own window object.
struct BenchCore {
    BenchCore()
        : library(std::make_shared<QLibrary>(QStringLiteral(KESTRUNE_BINARY_DIR "/bundle/libquorvane.so"))) {
        if (!library->load()) throw std::runtime_error(library->errorString().toStdString());
        facade = std::make_unique<QuorvaneImpl>(libraryLookup(library), &window);
    }
    template <typename Fn> Fn entry(const char* symbol) const {
        return reinterpret_cast<Fn>(library->resolve(symbol));
    }

    std::shared_ptr<QLibrary> library;
    QObject window;
    std::unique_ptr<QuorvaneImpl> facade;
};

// Runs the event loop until `done` holds; false when `timeoutMs` passed first.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs `task` to its end; false when `timeoutMs` passed first.
inline bool finish(QCoro::Task<> task, int timeoutMs) {
    auto done = std::make_shared<bool>(false);
    auto run = [](QCoro::Task<> t, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        co_await std::move(t);
        *flag = true;
    };
    auto running = run(std::move(task), done);
    return runUntil([done] { return *done; }, timeoutMs);
}
