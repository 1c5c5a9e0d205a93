// The application's side of a frame loan (size query, in-place read, copy into an image, give-back)
// for 1080p and 4K frames, printed as a ratio to one memcpy of the same frame.
#include "bench_support.h"
#include "models/rgba_frame_reader.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

BenchCore* core = nullptr;
std::vector<std::uint8_t> lentFrame; // stands for the core's front buffer

const std::uint8_t* lendFrame(const char*, std::int32_t) {
    return lentFrame.data();
}

// The stand-in answers the frame size of `width` x `height`; the frame bytes are ours.
void prepareFrame(int width, int height) {
    lentFrame.assign(std::size_t(width) * std::size_t(height) * 4, 0x7f);
    const auto answer = core->entry<void (*)(const char*, const char*)>("quorvane_standin_test_answer");
    answer("session_get_rgba_size", std::to_string(lentFrame.size()).c_str());
    answer("session_next_rgba", "null");
}

void Memcpy(benchmark::State& state) {
    prepareFrame(int(state.range(0)), int(state.range(1)));
    std::vector<std::uint8_t> target(lentFrame.size());
    for (auto _ : state) {
        std::memcpy(target.data(), lentFrame.data(), lentFrame.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

void FrameHandOff(benchmark::State& state) {
    const QSize size(int(state.range(0)), int(state.range(1)));
    prepareFrame(size.width(), size.height());
    RgbaFrameReader reader(*core->facade, &lendFrame);
    const auto session = QUuid::createUuid();
    for (auto _ : state) {
        auto image = reader.takeFrame(session, 0, size);
        if (!image) state.SkipWithError("no frame");
        benchmark::DoNotOptimize(image);
    }
}

} // namespace

BENCHMARK(Memcpy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameHandOff)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    BenchCore standin;
    core = &standin;

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [label, size] : {std::pair{"1080p", "1920/1080"}, std::pair{"4K", "3840/2160"}}) {
        const double copy = reporter.times[std::string("Memcpy/") + size];
        const double handOff = reporter.times[std::string("FrameHandOff/") + size];
        if (copy > 0 && handOff > 0)
            std::printf("frame hand-off %-5s (borrow, image, return): %.2fx one memcpy of the frame\n", label,
                        handOff / copy);
    }
    return 0;
}
