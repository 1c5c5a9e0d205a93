// Transfer road: a 1 GB file and a folder of 10,000 small files sent to the simulated peer through
// the real binding and the stand-in's transfer jobs, against a plain `cp -r` of the same data on the
// same disk in the same run: five rounds each, cp and the transfer taking turns to go first, with a
// sync before every copy, compared by their medians. Prints both times, the throughput ratio (1.0x:
// as fast as cp) and how far resident memory rose while the job ran (flat: no whole-file buffers).
// Then a 10 GiB file without data blocks: its time and the blocks the copy holds (0: holes kept).
// Usage: file_transfer_bench [megabytes of the big file, default 1024] [small files, default 10000]
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kJobTimeoutMs = 30 * 60 * 1000;
constexpr int kRounds = 5;
constexpr qint64 kSparseBytes = 10LL * 1024 * 1024 * 1024;

bool writeBig(const QString& path, qint64 megabytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 m = 0; m < megabytes; ++m) {
        for (int i = 0; i < chunk.size(); ++i)
            chunk[i] = char((i * 31 + m * 7) ^ (i >> 11));
        if (file.write(chunk) != chunk.size()) return false;
    }
    return true;
}

bool writeSmall(const QString& folder, int count) {
    for (int i = 0; i < count; ++i) {
        const QString sub = folder + u"/d%1"_qs.arg(i / 500);
        if (i % 500 == 0 && !QDir().mkpath(sub)) return false;
        QFile file(sub + u"/f%1.txt"_qs.arg(i));
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(QByteArray(512 + (i * 37) % 3584, char('a' + i % 26)));
    }
    return true;
}

struct Run {
    double seconds = -1;
    double peakGrowthMb = 0;
};

// `cp -r source target`: the baseline.
double copyWithCp(const QString& source, const QString& target) {
    ::sync();
    QElapsedTimer timer;
    timer.start();
    if (QProcess::execute(u"cp"_qs, {u"-r"_qs, source, target}) != 0) return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

// One upload job of `source` to `target` on the peer, timed until its "job_done".
Run transfer(BenchCore& core, const QUuid& session, EventToUIStream& stream, int id, const QString& source,
             const QString& target, bool isFolder) {
    Run run;
    bool done = false;
    bool failed = false;
    QObject context;
    QObject::connect(&stream, &EventToUIStream::item, &context, [&done, &failed, id](const EventToUI& item) {
        const auto* event = std::get_if<EventToUI::Event>(&item.value);
        if (!event) return;
        const auto json = nlohmann::json::parse(event->text.toStdString(), nullptr, false);
        if (!json.is_object() || json.value("id", "") != std::to_string(id)) return;
        const auto name = json.value("name", "");
        if (name == "job_done") done = true;
        if (name == "job_error") {
            failed = true;
            std::fprintf(stderr, "job %d failed: %s\n", id, json.value("err", "").c_str());
        }
    });
    ::malloc_trim(0);
    ::sync();
    const double before = residentMegabytes();
    double peak = before;
    QElapsedTimer timer;
    timer.start();
    qint64 sampled = 0;
    auto send = core.facade->sessionSendFiles(session, id, source, target, 0, false, false, isFolder);
    while (!done && !failed && timer.elapsed() < kJobTimeoutMs) {
        // Waits for the job's events; memory is sampled between them, not in a busy loop that
        // would compete with the copy.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (timer.elapsed() >= sampled + 50) {
            sampled = timer.elapsed();
            peak = std::max(peak, residentMegabytes());
        }
    }
    if (done) run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.peakGrowthMb = peak - before;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

void report(const char* what, double bytes, double cpSeconds, const Run& run, double target) {
    if (cpSeconds <= 0 || run.seconds <= 0) {
        std::printf("%s: failed (cp %.2f s, transfer %.2f s)\n", what, cpSeconds, run.seconds);
        return;
    }
    std::printf("%s: median of %d, cp %.3f s (%.0f MB/s), transfer %.3f s (%.0f MB/s): %.2fx of cp "
                "(target >= %.1fx); resident memory +%.1f MB while it ran\n",
                what, kRounds, cpSeconds, bytes / 1e6 / cpSeconds, run.seconds, bytes / 1e6 / run.seconds,
                cpSeconds / run.seconds, target, run.peakGrowthMb);
}

// Rounds of cp and of the transfer of `source`, taking turns to go first; each copy to a fresh
// name that is removed again. Gives the medians.
std::pair<double, Run> compare(BenchCore& core, const QUuid& session, EventToUIStream& stream, int& id,
                               const QString& source, const QString& cpTarget, const QString& sandboxTarget,
                               const QString& peerTarget, bool isFolder) {
    std::vector<double> cpTimes, sendTimes;
    double peak = 0;
    const auto remove = [isFolder](const QString& path) {
        isFolder ? QDir(path).removeRecursively() : QFile::remove(path);
    };
    for (int round = 0; round < kRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0) {
                cpTimes.push_back(copyWithCp(source, cpTarget));
                remove(cpTarget);
            } else {
                const Run run = transfer(core, session, stream, ++id, source, peerTarget, isFolder);
                sendTimes.push_back(run.seconds);
                peak = std::max(peak, run.peakGrowthMb);
                remove(sandboxTarget);
            }
        }
    }
    const bool failed = std::any_of(sendTimes.begin(), sendTimes.end(), [](double t) { return t <= 0; });
    return {median(cpTimes), Run{failed ? -1 : median(sendTimes), peak}};
}

std::int64_t allocatedBytes(const QString& path) {
    struct stat status {};
    return ::stat(path.toLocal8Bit().constData(), &status) == 0 ? std::int64_t(status.st_blocks) * 512 : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 1024;
    const int smallFiles = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10000;
    QTemporaryDir home;
    QTemporaryDir data;
    if (!home.isValid() || !data.isValid() || megabytes < 1 || smallFiles < 1) return 1;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());
    const QString big = data.filePath(u"big.bin"_qs);
    const QString small = data.filePath(u"small"_qs);
    if (!writeBig(big, megabytes) || !writeSmall(small, smallFiles)) return std::fprintf(stderr, "no test data\n"), 1;
    double smallBytes = 0;
    for (int i = 0; i < smallFiles; ++i)
        smallBytes += 512 + (i * 37) % 3584;

    BenchCore core;
    const auto session = QUuid::createUuid();
    const auto peer = u"100000001"_qs;
    if (!core.facade->sessionAddSync(session, peer, true, false, false, false, false, "", false, "", false, std::nullopt)
             .isEmpty())
        return std::fprintf(stderr, "no session\n"), 1;
    auto stream = core.facade->sessionStart(session, peer);
    stream->listen();
    const QString sandboxHome = home.path() + u"/peers/"_qs + peer + u"/files/Users/demo"_qs;
    QDir().mkpath(sandboxHome);

    // Each copy goes to a fresh name on the same disk; the page cache holds the sources for both.
    int id = 0;
    const auto [cpBig, sentBig] =
        compare(core, session, *stream, id, big, data.filePath(u"big-cp.bin"_qs),
                sandboxHome + u"/big.bin"_qs, u"C:\\Users\\demo\\big.bin"_qs, false);
    report(qPrintable(u"%1 MB file"_qs.arg(megabytes)), double(megabytes) * 1024 * 1024, cpBig, sentBig, 0.9);
    QFile::remove(big);

    const auto [cpSmall, sentSmall] =
        compare(core, session, *stream, id, small, data.filePath(u"small-cp"_qs), sandboxHome + u"/small"_qs,
                u"C:\\Users\\demo\\small"_qs, true);
    report(qPrintable(u"%1 small files"_qs.arg(smallFiles)), smallBytes, cpSmall, sentSmall, 0.8);

    // A file of holes only: the transfer keeps them, as cp does.
    const QString sparse = data.filePath(u"sparse.bin"_qs);
    {
        QFile file(sparse);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(kSparseBytes))
            return std::fprintf(stderr, "no sparse file\n"), 1;
    }
    const Run sentSparse =
        transfer(core, session, *stream, ++id, sparse, u"C:\\Users\\demo\\sparse.bin"_qs, false);
    const QString arrived = sandboxHome + u"/sparse.bin"_qs;
    std::printf("10 GiB sparse file: transfer %.3f s (target: well under 1 s); it arrived with %lld bytes in "
                "%lld bytes of blocks\n",
                sentSparse.seconds, static_cast<long long>(QFileInfo(arrived).size()),
                static_cast<long long>(allocatedBytes(arrived)));
    QFile::remove(arrived);
    return 0;
}
