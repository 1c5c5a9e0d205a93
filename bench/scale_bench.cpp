// Scale: 10,000 peers filtered by the peer search at each keystroke of a search text, against one
// plain case-sensitive pass over their IDs; and a listing of 100,000 directory entries formatted and
// sorted by the file-listing code, each sort order, against sorting the same names as a plain
// QStringList in the same run.
#include "bench_support.h"
#include "models/file_directory.h"
#include "models/peer_model.h"

#include <QCoreApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <random>

namespace {

constexpr int kEntries = 100'000;
constexpr int kPeers = 10'000;
// Typed one key at a time; the search box trims and lower-cases it before the search.
constexpr auto kTyped = "desk-4";

std::vector<PeerSearchFields> peers() {
    std::mt19937 random(11);
    std::vector<PeerSearchFields> list;
    for (int i = 0; i < kPeers; ++i) {
        const auto number = QString::number(100'000'000 + random() % 900'000'000);
        list.push_back({number, u"DESK-%1"_qs.arg(i), u"User %1"_qs.arg(i % 97), i % 5 ? QString() : u"Office %1"_qs.arg(i),
                        u"Note about machine %1 in room %2"_qs.arg(i).arg(random() % 500)});
    }
    return list;
}

QStringList keystrokes() {
    QStringList texts;
    const auto typed = QString::fromLatin1(kTyped);
    for (qsizetype length = 1; length <= typed.size(); ++length)
        texts << typed.left(length);
    return texts;
}

// The baseline: one case-sensitive pass over the IDs alone, per keystroke.
void PlainIdScan(benchmark::State& state) {
    const auto list = peers();
    const auto texts = keystrokes();
    for (auto _ : state) {
        for (const auto& text : texts) {
            int shown = 0;
            for (const auto& peer : list)
                shown += peer.id.contains(text) ? 1 : 0;
            benchmark::DoNotOptimize(shown);
        }
    }
}

// The search as the peer tabs run it at each keystroke: every peer through matchPeer.
void PeerSearch(benchmark::State& state) {
    const auto list = peers();
    const auto texts = keystrokes();
    const bool searchNote = state.range(0) != 0;
    for (auto _ : state) {
        for (const auto& text : texts) {
            std::vector<int> shown;
            for (int i = 0; i < int(list.size()); ++i)
                if (matchPeer(text, list[std::size_t(i)], searchNote)) shown.push_back(i);
            benchmark::DoNotOptimize(shown.data());
        }
    }
}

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
        directory.entries.detach(); // a listing read from the core is its own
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

BENCHMARK(PlainIdScan)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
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
    const double keystrokes = double(std::strlen(kTyped));
    const double scan = reporter.times["PlainIdScan"];
    for (const auto& [label, name] : {std::pair{"10,000 peers filtered per keystroke", "PeerSearch/0"},
                                      std::pair{"10,000 peers filtered per keystroke, notes too", "PeerSearch/1"}}) {
        const double time = reporter.times[name];
        std::printf("%-46s %7.2f ms, %.2fx one plain pass over the IDs\n", label, time / keystrokes,
                    scan > 0 ? time / scan : 0);
    }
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
