// The log's redaction per line at 100 B, 3 KB, 100 KB and 1 MB of a JSON event payload (a folder
// listing with a password and a token in it), against one pass over the same text that counts
// its quotes. Prints the cost per 100 bytes, which stays flat when the cost is linear.
#include "qv_log.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr std::int64_t kSizes[] = {100, 3 * 1024, 100 * 1024, 1024 * 1024};

QString lineOf(std::int64_t size) {
    QString line = uR"(file_dir {"id":7,"password":"hunter2","path":"C:\\Users\\demo","entries":[)"_qs;
    for (int i = 0; line.size() < size; ++i)
        line += uR"({"name":"report-%1.txt","entry_type":4,"size":%2,"modified_time":1700000000,"token":"t%1"},)"_qs
                    .arg(i)
                    .arg(i * 37);
    line.truncate(qsizetype(size));
    return line;
}

void Baseline(benchmark::State& state) {
    const auto line = lineOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(line.count(u'"'));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Redaction(benchmark::State& state) {
    const auto line = lineOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(redactSecrets(line));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // ns; a loaded machine inflates real time. With --benchmark_repetitions the median stands.
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Aggregate)
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
            else if (run.aggregate_name == "median")
                times[run.run_name.str()] = run.GetAdjustedCPUTime();
        }
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(Baseline)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Arg(kSizes[3]);
BENCHMARK(Redaction)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Arg(kSizes[3]);

int main(int argc, char** argv) {
    // The secrets must go, or the figures measure nothing useful.
    const auto sample = redactSecrets(lineOf(kSizes[1]));
    if (sample.contains(u"hunter2"_qs) || sample.contains(u"\"t1\""_qs)) return std::fprintf(stderr, "not redacted\n"), 1;

    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nline size   redaction   per 100 B   x one counting pass (target <= 1 us per 100 B, flat)\n");
    for (const auto size : kSizes) {
        const auto arg = "/" + std::to_string(size);
        const double redaction = reporter.times["Redaction" + arg];
        const double baseline = reporter.times["Baseline" + arg];
        if (redaction <= 0 || baseline <= 0) continue;
        std::printf("%9lld B  %9.1f us  %7.3f us  %6.1fx\n", static_cast<long long>(size), redaction / 1000,
                    redaction / 1000 / (double(size) / 100), redaction / baseline);
    }
    return 0;
}
