// Soak: 500 session open/close cycles against the stand-in through the real binding. Prints the
// growth of resident memory after a warm-up, and the bridge ports and threads left over.
#include "bench_support.h"
#include "receive_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kWarmUpCycles = 50;
constexpr int kCycles = 500;
constexpr int kStepTimeoutMs = 20000;

// After handing freed heap pages back to the system: glibc keeps the stand-in's freed frame buffers
// (8 MB each) in its arenas once its mmap threshold has risen, which shows as jumps of whole frames.
double residentMegabytes() {
    ::malloc_trim(0);
    QFile statm(u"/proc/self/statm"_qs);
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const auto fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

int threadCount() {
    return int(QDir(u"/proc/self/task"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Opens a session with a simulated peer, waits for its peer information, and closes it.
bool cycle(BenchCore& core) {
    auto& facade = *core.facade;
    auto& window = core.window;
    const auto session = QUuid::createUuid();
    const auto peer = u"100000001"_qs;
    if (!facade.sessionAddSync(session, peer, false, false, false, false, false, "", false, "", false, std::nullopt)
             .isEmpty())
        return false;
    bool peerInfo = false;
    {
        auto stream = facade.sessionStart(session, peer);
        QObject::connect(stream.get(), &EventToUIStream::item, &window,
                         [&peerInfo, &facade, session](const EventToUI& item) {
                             if (const auto* event = std::get_if<EventToUI::Event>(&item.value))
                                 peerInfo = peerInfo || event->text.contains(u"\"peer_info\""_qs);
                             // A lent frame is given back as the session page does once it painted it.
                             if (const auto* rgba = std::get_if<EventToUI::Rgba>(&item.value))
                                 facade.sessionNextRgba(session, std::uint64_t(rgba->display));
                         });
        stream->listen();
        if (!runUntil([&peerInfo] { return peerInfo; }, kStepTimeoutMs)) return false;
        if (!finish(facade.sessionClose(session), kStepTimeoutMs)) return false;
    }
    QCoreApplication::processEvents();
    // The stand-in keeps a record of every call for tests (up to 20,000): not session state, and
    // it would count as growth here.
    core.entry<void (*)()>("quorvane_standin_clear_recorded_calls")();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir home;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());
    BenchCore core;

    for (int i = 0; i < kWarmUpCycles; ++i)
        if (!cycle(core)) return std::fprintf(stderr, "warm-up cycle %d failed\n", i), 1;
    const double rssBefore = residentMegabytes();
    const int portsBefore = ReceivePort::openPortCount();
    const int threadsBefore = threadCount();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kCycles; ++i)
        if (!cycle(core)) return std::fprintf(stderr, "cycle %d failed\n", i), 1;
    const double seconds = double(timer.elapsed()) / 1000;
    // Threads of closed sessions end on their own; give them a moment.
    runUntil([threadsBefore] { return threadCount() <= threadsBefore; }, kStepTimeoutMs);
    const double rssAfter = residentMegabytes();

    std::printf("%d session open/close cycles in %.1f s (%.1f ms each), after %d to warm up\n", kCycles, seconds,
                seconds * 1000 / kCycles, kWarmUpCycles);
    std::printf("resident memory: %.1f MB -> %.1f MB (%+.1f %%; target < 5 %%)\n", rssBefore, rssAfter,
                (rssAfter - rssBefore) * 100 / rssBefore);
    std::printf("open bridge ports: %d -> %d (leaked: %d)\n", portsBefore, ReceivePort::openPortCount(),
                ReceivePort::openPortCount() - portsBefore);
    std::printf("threads: %d -> %d (leaked: %d)\n", threadsBefore, threadCount(), threadCount() - threadsBefore);
    return 0;
}
