// Soak: real session windows of the application module (page, models, textures) opened on a
// simulated peer, shown until frames were painted, and closed, in a loop. Resident memory is read
// as the system sees it (/proc, no trimming) after the first 20 cycles and at the end; threads and
// bridge ports left over are counted too. Then as many cycles again, each to a peer of its own: what
// a closed session leaves behind per peer (the distinct-peers row) against the growth per cycle of
// one peer, beside what the peer store keeps on disk per peer. `session_soak_bench [cycles]`
// (default 200).
#include "app_process.h"
#include "bench_support.h"
#include "models/desktop_render_texture.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/model.h"
#include "receive_port.h"
#include "top_level_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kFirstCycles = 20;
constexpr int kStepTimeoutMs = 20000;
constexpr int kPaintedFrames = 5;
constexpr int kSettleMs = 500;

// The allocator's own account, over all its arenas. Against the resident memory it tells memory
// still in use (a leak when it grows) from memory the allocator keeps freed (arenas, fragments).
struct AllocatorState {
    double inUse = 0;    // handed out and not given back, mapped blocks included
    double freeHeld = 0; // freed but kept in the arenas
    double mapped = 0;   // blocks mapped on their own
    int arenas = 0;

    static AllocatorState now() {
        constexpr double kMb = 1024.0 * 1024.0;
        const auto info = ::mallinfo2();
        AllocatorState state{double(info.uordblks + info.hblkhd) / kMb, double(info.fordblks) / kMb,
                             double(info.hblkhd) / kMb, 0};
        // malloc_info lists each arena as a <heap nr=...> element.
        char* text = nullptr;
        std::size_t size = 0;
        if (FILE* out = ::open_memstream(&text, &size)) {
            ::malloc_info(0, out);
            std::fclose(out);
            state.arenas = int(QByteArray(text, qsizetype(size)).count("<heap nr="));
            std::free(text);
        }
        return state;
    }
    void print(const char* when) const {
        std::printf("allocator %s: %.1f MB in use (%.1f MB of it mapped blocks), %.1f MB freed and kept, "
                    "%d arenas\n",
                    when, inUse, mapped, freeHeld, arenas);
    }
};

int threadCount() {
    return int(QDir(u"/proc/self/task"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The process as the runner hosts it, opening and closing sessions in a loop.
struct Process : AppProcess {
    // A session opened from the main window, as the connect button does (a hidden session window is
    // used again), shown until frames of its texture were painted, and its window closed.
    bool cycle(const QString& peer = u"100000001"_qs) {
        auto session = openRemoteDesktop(peer, kStepTimeoutMs);
        if (!session) return false;
        auto texture = std::move(session->texture);
        if (!runUntil([&texture] { return texture->frameCount() >= kPaintedFrames; }, kStepTimeoutMs))
            return std::fprintf(stderr, "no frames\n"), false;
        const QPointer<RemotePage> closing = session->page;
        const int id = session->windowId;
        lastTexture = texture;
        texture.reset();
        host.window(id)->close();
        if (!runUntil([this, id, closing] { return !closing && !host.window(id)->isVisible(); },
                      kStepTimeoutMs))
            return std::fprintf(stderr, "the window stayed\n"), false;
        return true;
    }

    // The closed session let go of what it still held a moment after its window closed (its texture
    // goes after the core stopped writing into it, its thread ends): read memory only then, alike at
    // both points, or the last session's frame buffers count as growth.
    bool settle(int threads) {
        const bool gone = runUntil([this] { return lastTexture.expired(); }, kStepTimeoutMs);
        runUntil([threads] { return threads > 0 && threadCount() <= threads; }, kSettleMs);
        return gone;
    }

    std::weak_ptr<PixelBufferTexture> lastTexture; // of the session closed last
};

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The first plain number among the arguments (scripts/bench.sh passes benchmark options to all).
    int cycles = 200;
    for (int i = 1; i < argc; ++i) {
        bool number = false;
        const int value = QString::fromLocal8Bit(argv[i]).toInt(&number);
        if (number) {
            cycles = std::max(kFirstCycles + 1, value);
            break;
        }
    }
    Process process;
    QLibrary standin(QStringLiteral(KESTRUNE_BINARY_DIR "/bundle/libquorvane.so"));
    const auto clearCalls =
        reinterpret_cast<void (*)()>(standin.resolve("quorvane_standin_clear_recorded_calls"));
    const auto clearInputOrder =
        reinterpret_cast<void (*)()>(standin.resolve("quorvane_standin_clear_input_call_order"));
    if (!clearCalls || !clearInputOrder)
        return std::fprintf(stderr, "%s\n", qPrintable(standin.errorString())), 1;

    const double rssStart = residentMegabytes();
    const auto allocatorStart = AllocatorState::now();
    QElapsedTimer timer;
    timer.start();
    double rssFirst = 0;
    AllocatorState allocatorFirst;
    int threadsFirst = 0;
    int portsFirst = 0;
    for (int i = 0; i < cycles; ++i) {
        if (!process.cycle()) return std::fprintf(stderr, "cycle %d failed\n", i), 1;
        // The stand-in keeps a record of every call and of the input calls' order for tests: not
        // session state.
        clearCalls();
        clearInputOrder();
        if (i + 1 == kFirstCycles) {
            if (!process.settle(0)) return std::fprintf(stderr, "the texture stayed\n"), 1;
            rssFirst = residentMegabytes();
            allocatorFirst = AllocatorState::now();
            threadsFirst = threadCount();
            portsFirst = ReceivePort::openPortCount();
        }
    }
    const double seconds = double(timer.elapsed()) / 1000;
    if (!process.settle(threadsFirst)) return std::fprintf(stderr, "the texture stayed\n"), 1;
    const double rssEnd = residentMegabytes();

    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("%d session windows opened, painted and closed in %.1f s (%.0f ms each)\n", cycles, seconds,
                seconds * 1000 / cycles);
    std::printf(
        "resident memory: %.1f MB at start, %.1f MB after %d cycles, %.1f MB after %d (%+.1f %%; target "
        "within 10 %%)\n",
        rssStart, rssFirst, kFirstCycles, rssEnd, cycles, (rssEnd - rssFirst) * 100 / rssFirst);
    allocatorStart.print("at start");
    allocatorFirst.print(qPrintable(u"after %1 cycles"_qs.arg(kFirstCycles)));
    AllocatorState::now().print(qPrintable(u"after %1"_qs.arg(cycles)));
    std::printf("open bridge ports after %d cycles: %d, after %d: %d\n", kFirstCycles, portsFirst, cycles,
                ReceivePort::openPortCount());
    std::printf("session windows kept (hidden for the next session): %d\n",
                int(process.host.subWindowIds().size()));
    std::printf("threads after %d cycles: %d, after %d: %d\n", kFirstCycles, threadsFirst, cycles,
                threadCount());

    // Distinct peers: the stand-in's default peer answers any ID not in its table (one display for an
    // ID ending in 1).
    const QString peersFile = QDir(home.path()).filePath(u"peers.json"_qs);
    const double rssBeforeDistinct = residentMegabytes();
    const auto peersBefore = QFileInfo(peersFile).size();
    for (int i = 0; i < cycles; ++i) {
        if (!process.cycle(QString::number(510000001LL + 10LL * i)))
            return std::fprintf(stderr, "distinct cycle %d failed\n", i), 1;
        clearCalls();
        clearInputOrder();
    }
    if (!process.settle(threadsFirst)) return std::fprintf(stderr, "the texture stayed\n"), 1;
    const double rssDistinct = residentMegabytes();
    AllocatorState::now().print(qPrintable(u"after %1 more to distinct peers"_qs.arg(cycles)));
    constexpr double kKbPerMb = 1024.0;
    const double onePeerKb = (rssEnd - rssFirst) * kKbPerMb / (cycles - kFirstCycles);
    const double perPeerKb = (rssDistinct - rssBeforeDistinct) * kKbPerMb / cycles;
    const double onDiskKb = double(QFileInfo(peersFile).size() - peersBefore) / 1024.0 / cycles;
    // The distinct-peer row is held to the one-peer row's end: what as many sessions to peers of their
    // own add beyond the peers' records on disk, as a share of the one-peer row's memory at its end.
    const double beyondDiskKb = perPeerKb - onDiskKb;
    const double beyondDiskMb = beyondDiskKb * cycles / kKbPerMb;
    std::printf("one peer: %+.1f KB of resident memory per cycle after %d cycles\n", onePeerKb, kFirstCycles);
    std::printf("distinct peers: %d sessions to %d peers, %+.1f KB per peer (%.1f MB to %.1f MB; the peer "
                "store holds %.1f KB per peer on disk)\n",
                cycles, cycles, perPeerKb, rssBeforeDistinct, rssDistinct, onDiskKb);
    std::printf("distinct peers beyond the peer store on disk: %+.1f KB per peer, %+.1f MB in all, %+.1f %% of the "
                "one-peer row's %.1f MB after %d cycles (target: within 10 %%)\n",
                beyondDiskKb, beyondDiskMb, beyondDiskMb * 100 / rssEnd, rssEnd, cycles);
    // SOAK_EXIT_NOW=1 ends here without destructors, so that a heap profiler lists what the sessions
    // left held as leaked.
    if (qEnvironmentVariableIsSet("SOAK_EXIT_NOW")) std::fflush(stdout), ::_exit(0);
    return 0;
}
