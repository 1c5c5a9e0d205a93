// The frame road as the remote page runs it: the core lends a frame of a live simulated session
// through its frame export, the application wraps it in place, paints it into a window-sized
// surface with the page's own paint function and gives it back. Printed as a ratio to one memcpy of
// the same lent frame, at 1920x1080 and 3840x2160.
#include "bench_support.h"
#include "desktop/pages/image_paint.h"
#include "models/rgba_frame_reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

BenchCore* core = nullptr;
RgbaFrameReader::FrameExport frameExport = nullptr;

// A live session of a simulated peer whose display 0 has a frame out on loan.
struct LentSession {
    QUuid id = QUuid::createUuid();
    QSize size;
    std::unique_ptr<EventToUIStream> stream;
};
std::map<std::string, LentSession> sessions;

// Peer "100000001" has one 1920x1080 display, "123456784" one 3840x2160 display.
LentSession& sessionOf(const QSize& size) {
    const std::string peer = size.width() == 3840 ? "123456784" : "100000001";
    auto& session = sessions[peer];
    if (session.stream) return session;
    session.size = size;
    const auto peerId = QString::fromStdString(peer);
    core->facade->sessionAddSync(session.id, peerId, false, false, false, false, false, {}, false, {}, false, {});
    session.stream = core->facade->sessionStart(session.id, peerId);
    bool lent = false;
    QObject::connect(session.stream.get(), &EventToUIStream::item, &core->window, [&lent](const EventToUI& item) {
        if (const auto* rgba = std::get_if<EventToUI::Rgba>(&item.value); rgba && rgba->display == 0) lent = true;
    });
    session.stream->listen();
    QElapsedTimer waited;
    waited.start();
    while (!lent && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!lent) throw std::runtime_error("no frame lent");
    return session;
}

// Give-backs still travel the call road, but the stand-in keeps its loan, so that every iteration
// borrows the same lent frame instead of waiting for the producer's next one.
void keepLoans() {
    core->entry<void (*)(const char*, const char*)>("quorvane_standin_test_answer")("session_next_rgba", "null");
}

const std::uint8_t* lentBytes(const LentSession& session) {
    const auto id = session.id.toString(QUuid::WithoutBraces).toUtf8();
    return frameExport(id.constData(), 0);
}

void Memcpy(benchmark::State& state) {
    const QSize size(int(state.range(0)), int(state.range(1)));
    const auto& session = sessionOf(size);
    keepLoans();
    const std::size_t bytes = std::size_t(size.width()) * std::size_t(size.height()) * 4;
    std::vector<std::uint8_t> target(bytes);
    const auto* lent = lentBytes(session);
    for (auto _ : state) {
        std::memcpy(target.data(), lent, bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

// Borrow through the export, paint into a surface of the window's size (the frame fills the
// window: the "original" style at ratio 1), give back.
void FrameRoad(benchmark::State& state) {
    const QSize size(int(state.range(0)), int(state.range(1)));
    auto& session = sessionOf(size);
    keepLoans();
    RgbaFrameReader reader(*core->facade, frameExport);
    QImage surface(size, QImage::Format_RGBX8888);
    for (auto _ : state) {
        auto frame = reader.lendFrame(session.id, 0, size);
        if (!frame) {
            state.SkipWithError("no frame");
            break;
        }
        paintFrameInto(surface, QRectF(QPointF(0, 0), QSizeF(size)), frame->image());
        frame->giveBack();
        benchmark::DoNotOptimize(surface.constBits());
    }
}

// The same road when the window is half the frame's size in each direction ("adaptive").
void FrameRoadScaled(benchmark::State& state) {
    const QSize size(int(state.range(0)), int(state.range(1)));
    auto& session = sessionOf(size);
    keepLoans();
    RgbaFrameReader reader(*core->facade, frameExport);
    QImage surface(size / 2, QImage::Format_RGBX8888);
    for (auto _ : state) {
        auto frame = reader.lendFrame(session.id, 0, size);
        if (!frame) {
            state.SkipWithError("no frame");
            break;
        }
        paintFrameInto(surface, QRectF(QPointF(0, 0), QSizeF(size / 2)), frame->image());
        frame->giveBack();
        benchmark::DoNotOptimize(surface.constBits());
    }
}

// The widget's paint: the surface drawn onto a window backing store of the same size.
void SurfaceToWindow(benchmark::State& state) {
    const QSize size(int(state.range(0)), int(state.range(1)));
    QImage surface(size, QImage::Format_RGBX8888);
    surface.fill(Qt::darkCyan);
    QImage window(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&window);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), surface);
        painter.end();
        benchmark::DoNotOptimize(window.constBits());
    }
}

} // namespace

BENCHMARK(Memcpy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameRoad)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameRoadScaled)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(SurfaceToWindow)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toUtf8());
    QCoreApplication application(argc, argv);
    BenchCore standin;
    core = &standin;
    frameExport = standin.entry<RgbaFrameReader::FrameExport>("session_get_rgba");

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [label, size] : {std::pair{"1080p", "1920/1080"}, std::pair{"4K", "3840/2160"}}) {
        const double copy = reporter.times[std::string("Memcpy/") + size];
        const auto ratio = [&reporter, copy, size = std::string(size)](const char* name) {
            const double time = reporter.times[std::string(name) + "/" + size];
            return copy > 0 ? time / copy : 0.0;
        };
        std::printf("frame road %-5s (lend, paint into a window-sized surface, give back): %.2fx one memcpy\n",
                    label, ratio("FrameRoad"));
        std::printf("frame road %-5s into a window of half the size (filtered):           %.2fx one memcpy\n",
                    label, ratio("FrameRoadScaled"));
        std::printf("surface to a window backing store        %-5s:                       %.2fx one memcpy\n",
                    label, ratio("SurfaceToWindow"));
    }
    return 0;
}
