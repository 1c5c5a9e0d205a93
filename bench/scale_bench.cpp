// Scale: a listing of 100,000 directory entries formatted and sorted by the file-listing code, each
// sort order, against sorting the same names as a plain QStringList in the same run.
#include "bench_support.h"
#include "models/file_directory.h"

#include <QCoreApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

namespace {

constexpr int kEntries = 100'000;

// Mixed-case names with a few extensions, one folder in ten, in a shuffled order.
FileDirectory listing() {
    static const char* const extensions[] = {"txt", "PNG", "tar.gz", "cpp", "Log", "pdf"};
    std::mt19937 random(7);
    FileDirectory directory;
    directory.path = QStringLiteral("/home/user/Projects");
    for (int i = 0; i < kEntries; ++i) {
        auto entry = std::make_shared<Entry>();
        entry->entryType = i % 10 == 0 ? 1 : 4;
        entry->name = QStringLiteral("%1_Report_%2.%3")
                          .arg(i % 3 ? u"item"_qs : u"Item"_qs)
                          .arg(random() % 1'000'000)
                          .arg(QString::fromLatin1(extensions[i % 6]));
        entry->size = std::int64_t(random() % 10'000'000);
        entry->modifiedTime = 1'700'000'000 + std::int64_t(random() % 10'000'000);
        directory.entries << entry;
    }
    return directory;
}

void PlainNameSort(benchmark::State& state) {
    const auto directory = listing();
    QStringList names;
    for (const auto& entry : directory.entries)
        names << entry->name;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = names;
        copy.detach();
        state.ResumeTiming();
        copy.sort();
        benchmark::DoNotOptimize(copy.constData());
    }
}

// A listing as it arrives: every full path set, then sorted by name.
void FormatListing(benchmark::State& state) {
    const auto original = listing();
    for (auto _ : state) {
        state.PauseTiming();
        auto directory = original;
        state.ResumeTiming();
        directory.format(false, SortBy::name);
        benchmark::DoNotOptimize(directory.entries.constData());
    }
}

// A click on a column header: the shown listing sorted again.
void ChangeSort(benchmark::State& state) {
    auto directory = listing();
    const auto sort = SortBy(state.range(0));
    bool ascending = true;
    for (auto _ : state) {
        directory.changeSortStyle(sort, ascending);
        ascending = !ascending;
        benchmark::DoNotOptimize(directory.entries.constData());
    }
}

} // namespace

BENCHMARK(PlainNameSort)->Unit(benchmark::kMillisecond);
BENCHMARK(FormatListing)->Unit(benchmark::kMillisecond);
BENCHMARK(ChangeSort)
    ->Arg(int(SortBy::name))
    ->Arg(int(SortBy::type))
    ->Arg(int(SortBy::modified))
    ->Arg(int(SortBy::size))
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.times["PlainNameSort"];
    const auto report = [&reporter, plain](const char* label, const std::string& name) {
        const double time = reporter.times[name];
        std::printf("%-46s %7.1f ms, %.2fx sorting the names alone\n", label, time, plain > 0 ? time / plain : 0);
    };
    report("100,000 entries: listing formatted and sorted", "FormatListing");
    report("100,000 entries: sorted again by name", "ChangeSort/" + std::to_string(int(SortBy::name)));
    report("100,000 entries: sorted again by type", "ChangeSort/" + std::to_string(int(SortBy::type)));
    report("100,000 entries: sorted again by modified", "ChangeSort/" + std::to_string(int(SortBy::modified)));
    report("100,000 entries: sorted again by size", "ChangeSort/" + std::to_string(int(SortBy::size)));
    return 0;
}
