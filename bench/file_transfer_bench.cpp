// Transfer road: a 1 GB file and a folder of 10,000 small files sent to the simulated peer through
// the real binding and the stand-in's transfer jobs, against a plain `cp -r` of the same data on the
// same disk in the same run. Prints both times, the throughput ratio (1.0x: as fast as cp) and how
// far resident memory rose while the job ran (flat: no whole-file buffers).
// Usage: file_transfer_bench [megabytes of the big file, default 1024] [small files, default 10000]
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kJobTimeoutMs = 30 * 60 * 1000;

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
    const double before = residentMegabytes();
    double peak = before;
    QElapsedTimer timer;
    timer.start();
    auto send = core.facade->sessionSendFiles(session, id, source, target, 0, false, false, isFolder);
    while (!done && !failed && timer.elapsed() < kJobTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        peak = std::max(peak, residentMegabytes());
    }
    if (done) run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.peakGrowthMb = peak - before;
    return run;
}

void report(const char* what, double bytes, double cpSeconds, const Run& run) {
    if (cpSeconds <= 0 || run.seconds <= 0) {
        std::printf("%s: failed (cp %.2f s, transfer %.2f s)\n", what, cpSeconds, run.seconds);
        return;
    }
    std::printf("%s: cp %.2f s (%.0f MB/s), transfer %.2f s (%.0f MB/s): %.2fx of cp (target >= 0.8x); "
                "resident memory +%.1f MB while it ran\n",
                what, cpSeconds, bytes / 1e6 / cpSeconds, run.seconds, bytes / 1e6 / run.seconds,
                cpSeconds / run.seconds, run.peakGrowthMb);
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
    const double cpBig = copyWithCp(big, data.filePath(u"big-cp.bin"_qs));
    const Run sentBig = transfer(core, session, *stream, 1, big, u"C:\\Users\\demo\\big.bin"_qs, false);
    report(qPrintable(u"%1 MB file"_qs.arg(megabytes)), double(megabytes) * 1024 * 1024, cpBig, sentBig);
    QFile::remove(data.filePath(u"big-cp.bin"_qs));
    QFile::remove(sandboxHome + u"/big.bin"_qs);

    const double cpSmall = copyWithCp(small, data.filePath(u"small-cp"_qs));
    const Run sentSmall = transfer(core, session, *stream, 2, small, u"C:\\Users\\demo\\small"_qs, true);
    report(qPrintable(u"%1 small files"_qs.arg(smallFiles)), smallBytes, cpSmall, sentSmall);
    return 0;
}
