// The frame road as a session runs it, against one memcpy of the same frame, at 1920x1080 and
// 3840x2160. The frames are those a live simulated session lends through the core's frame export.
// - texture road (the default): the core's thread copies the frame into the display's pixel-buffer
//   texture, the widget's paint event scales the texture straight into the window's backing store;
//   scaled into the default session window (the default view style fits the picture into the view)
//   and 1:1.
// - lend road: the frame is wrapped in place, painted into the surface and given back; the same two
//   views.
// Times are the processor time of the whole process per displayed frame (threads Qt or the paint
// starts count too), beside the page faults per frame (a buffer allocated per frame faults in anew).
// - live session: a real session window of the application module on the 1080p simulated peer,
//   scaled into its window, run for a few seconds in a process of its own, offscreen and on a real X
//   display (DISPLAY, else an Xvfb of its own), where the flush to the X server is paid as well: the
//   processor time of the process per displayed frame (the simulated peer's painting of its frames
//   counts, as the core's copy does above), of the UI thread alone, and of the X server when it is
//   the bench's own. On the X display also with a one-line and a 5 MB message box open over the
//   session: an open box must leave the figure as it is.
// Usage: frame_road_bench [benchmark options] [--live_seconds=<s>] (default 3)
// FRAME_ROAD_SHOT=<file.png> saves what the display shows at the end of each live session.
#include "app_process.h"
#include "bench_support.h"
#include "own_x_server.h"
#include "desktop/pages/image_paint.h"
#include "common/widgets/msg_box.h"
#include "desktop/pages/remote_page.h"
#include "models/rgba_frame_reader.h"
#include "texture_registry.h"
#include "window_context.h"
#include "window_ui.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QRegion>
#include <QTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The default session window (1280 x 720), which the image view fills.
constexpr QSize kDefaultView(1280, 720);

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
// borrows the same lent frame instead of waiting for the producer's next one (and the producer
// paints nothing meanwhile).
void keepLoans() {
    core->entry<void (*)(const char*, const char*)>("quorvane_standin_test_answer")("session_next_rgba", "null");
}

const std::uint8_t* lentBytes(const LentSession& session) {
    const auto id = session.id.toString(QUuid::WithoutBraces).toUtf8();
    return frameExport(id.constData(), 0);
}

long minorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Where the picture lies in the view: fitted and centred, or 1:1 at the top left.
QRectF targetIn(const QSize& view, const QSize& frame) {
    if (view == frame) return QRectF(QPointF(0, 0), QSizeF(frame));
    const double scale = std::min(double(view.width()) / frame.width(), double(view.height()) / frame.height());
    const QSizeF shown = QSizeF(frame) * scale;
    return QRectF(QPointF(std::trunc((view.width() - shown.width()) / 2), std::trunc((view.height() - shown.height()) / 2)),
                  shown);
}

// The view: the page's surface and the window's backing store it is drawn into at each paint event.
struct View {
    explicit View(const QSize& size)
        : surface(size, QImage::Format_RGB32), window(size, QImage::Format_ARGB32_Premultiplied) {
        surface.fill(Qt::black);
    }
    void paintEvent() {
        QPainter painter(&window);
        painter.drawImage(QPointF(0, 0), surface);
    }
    QImage surface;
    QImage window;
};

void countFaults(benchmark::State& state, long before) {
    state.counters["faults/frame"] =
        benchmark::Counter(double(minorFaults() - before), benchmark::Counter::kAvgIterations);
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

// range(2): 1 for the default view (scaled into the default window), 0 for 1:1.
void TextureRoad(benchmark::State& state) {
    const QSize size(int(state.range(0)), int(state.range(1)));
    auto& session = sessionOf(size);
    keepLoans();
    const auto* lent = lentBytes(session);
    const qsizetype length = qsizetype(size.width()) * size.height() * 4;
    View view(state.range(2) ? kDefaultView : size);
    const auto target = targetIn(view.surface.size(), size);
    PixelBufferTexture texture;
    texture.setPixels(lent, length, size.width(), size.height(), size.width() * 4); // the first frames allocate
    texture.setPixels(lent, length, size.width(), size.height(), size.width() * 4);
    const auto allocations = texture.bufferAllocations();
    const long faults = minorFaults();
    for (auto _ : state) {
        texture.setPixels(lent, length, size.width(), size.height(), size.width() * 4); // the core's thread
        // The paint event draws the texture itself, with no surface in between.
        QPainter painter(&view.window);
        texture.paint([&painter, &view, &target](const QImage& frame) {
            drawFrame(painter, QRegion(view.window.rect()), target, frame);
        });
        benchmark::DoNotOptimize(view.window.constBits());
    }
    countFaults(state, faults);
    state.counters["allocs/frame"] = benchmark::Counter(double(texture.bufferAllocations() - allocations),
                                                        benchmark::Counter::kAvgIterations);
}

void LendRoad(benchmark::State& state) {
    const QSize size(int(state.range(0)), int(state.range(1)));
    auto& session = sessionOf(size);
    keepLoans();
    RgbaFrameReader reader(*core->facade, frameExport);
    View view(state.range(2) ? kDefaultView : size);
    const auto target = targetIn(view.surface.size(), size);
    const long faults = minorFaults();
    for (auto _ : state) {
        auto frame = reader.lendFrame(session.id, 0, size);
        if (!frame) {
            state.SkipWithError("no frame");
            break;
        }
        paintFrameInto(view.surface, target, frame->image());
        frame->giveBack();
        view.paintEvent();
        benchmark::DoNotOptimize(view.window.constBits());
    }
    countFaults(state, faults);
}

void sizes(benchmark::internal::Benchmark* bench, bool withView) {
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        if (!withView) bench->Args({width, height});
        else
            for (const int scaled : {1, 0})
                bench->Args({width, height, scaled});
    }
    bench->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
}

double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The processor time of another process (the X server), from /proc; -1 when it cannot be read.
double cpuSecondsOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const auto fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

// Counts the paint events of one widget: the frames the session window displayed.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
    long paints = 0;
};

constexpr int kLiveTimeoutMs = 30000;

// In the child: the live session, measured for `seconds`; prints one line "live <fields>".
int measureLiveSession(int argc, char** argv, double seconds) {
    QTemporaryDir home;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toUtf8());
    QApplication application(argc, argv);
    AppProcess process;
    auto session = process.openRemoteDesktop(QStringLiteral("100000001"), kLiveTimeoutMs);
    if (!session) return 1;
    auto* view = session->page->findChild<ImagePaint*>();
    const auto& texture = session->texture;
    // Past the first frames and the window's settling.
    if (!view || !runUntil([&texture] { return texture->frameCount() >= 10; }, kLiveTimeoutMs))
        return std::fprintf(stderr, "no frames\n"), 1;
    // A message box over the session, of this many characters (none: 0).
    if (const int box = qEnvironmentVariableIntValue("FRAME_ROAD_BOX"); box > 0) {
        auto* context = WindowContext::of(session->page);
        if (!context) return std::fprintf(stderr, "no window context\n"), 1;
        msgBox(QUuid(), u"custom-nocancel-info"_qs, u"Prompt"_qs, box == 1 ? u"One line"_qs : QString(box, u'z'),
               QString(), context->ui()->dialogManager());
        runUntil([] { return false; }, 500); // shown and settled
    }
    PaintCounter counter;
    view->installEventFilter(&counter);
    long wakeUps = 0; // how often the UI thread's loop woke
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &counter,
                     [&wakeUps] { ++wakeUps; });
    const qint64 server = qgetenv("FRAME_ROAD_X_SERVER_PID").toLongLong();
    const long framesBefore = long(texture->frameCount());
    const double processBefore = cpuSeconds(RUSAGE_SELF);
    const double threadBefore = cpuSeconds(RUSAGE_THREAD);
    const double serverBefore = cpuSecondsOf(server);
    QElapsedTimer wall;
    wall.start();
    // An event loop that sleeps between events, as the program's does (runUntil polls).
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double processCpu = cpuSeconds(RUSAGE_SELF) - processBefore;
    const double threadCpu = cpuSeconds(RUSAGE_THREAD) - threadBefore;
    const double serverAfter = cpuSecondsOf(server);
    const double serverCpu = serverBefore >= 0 && serverAfter >= 0 ? serverAfter - serverBefore : -1;
    // What the display shows at the end, read back from it, for a look at the picture.
    if (const QString shot = qEnvironmentVariable("FRAME_ROAD_SHOT"); !shot.isEmpty())
        view->screen()->grabWindow(view->window()->winId()).save(shot);
    const long shown = std::max(1L, counter.paints);
    const QSize display = texture->size();
    std::printf("live %ld %ld %.3f %.4f %.4f %.4f %dx%d %dx%d %.1f\n", counter.paints,
                long(texture->frameCount()) - framesBefore, double(wall.elapsed()) / 1000, processCpu * 1000 / shown,
                threadCpu * 1000 / shown, serverCpu >= 0 ? serverCpu * 1000 / shown : -1.0, display.width(),
                display.height(), view->width(), view->height(), double(wakeUps) / double(shown));
    std::fflush(stdout);
    return 0;
}

struct LiveRow {
    bool ran = false;
    std::string text;
};

// Runs the live session in a child process on `platform`; its row, or why it did not run.
// `box`: the characters of a message box open over the session (0: none, 1: one line).
LiveRow liveSessionRow(const char* platform, const QByteArray& display, qint64 serverPid, double seconds,
                       int box = 0) {
    const std::string label = std::string(std::strcmp(platform, "xcb") == 0 ? "xcb (X server)" : "offscreen") +
                              (box == 1 ? ", a one-line box open" : box > 1 ? ", a 5 MB box open" : "");
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FRAME_ROAD_LIVE"), QString::number(seconds));
    environment.insert(QStringLiteral("FRAME_ROAD_BOX"), QString::number(box));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
    if (!display.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    if (serverPid > 0) environment.insert(QStringLiteral("FRAME_ROAD_X_SERVER_PID"), QString::number(serverPid));
    child.setProcessEnvironment(environment);
    child.setStandardErrorFile(QProcess::nullDevice()); // the program's log
    child.start(QCoreApplication::applicationFilePath(), {});
    child.waitForFinished(int(seconds * 1000) + 4 * kLiveTimeoutMs);
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const auto line = out.mid(out.lastIndexOf(u"live "_qs)).trimmed().split(u' ');
    char row[512];
    if (child.exitCode() != 0 || line.size() != 10) {
        std::snprintf(row, sizeof row, "frame road 1080p live session, %s: did not run (ended with %d)\n",
                      label.c_str(), child.exitCode());
        return {false, row};
    }
    const double server = line[6].toDouble();
    std::snprintf(row, sizeof row,
                  "frame road 1080p live session %s scaled into its window %s, %-14s: %7.2f ms CPU per displayed "
                  "frame (UI thread %.2f ms%s; %s frames shown, %s delivered in %s s; %s loop wake-ups a frame)\n",
                  qPrintable(line[7]), qPrintable(line[8]), label.c_str(), line[4].toDouble(), line[5].toDouble(),
                  server >= 0 ? qPrintable(u", X server %1 ms"_qs.arg(server, 0, 'f', 2)) : "", qPrintable(line[1]),
                  qPrintable(line[2]), qPrintable(line[3]), qPrintable(line[9]));
    return {true, row};
}

} // namespace

BENCHMARK(Memcpy)->Apply([](auto* bench) { sizes(bench, false); });
BENCHMARK(TextureRoad)->Apply([](auto* bench) { sizes(bench, true); });
BENCHMARK(LendRoad)->Apply([](auto* bench) { sizes(bench, true); });

// Keeps each run's processor time as well as the wall time the ratios of the other benchmarks use.
class CpuReporter : public RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        RatioReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // By name and arguments, without the suffixes of the timing options.
            const auto key = run.run_name.function_name + "/" + run.run_name.args;
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median")
                cpu[key] = run.GetAdjustedCPUTime();
        }
    }
    std::map<std::string, double> cpu; // microseconds of processor time per iteration
};

int main(int argc, char** argv) {
    if (const QByteArray live = qgetenv("FRAME_ROAD_LIVE"); !live.isEmpty())
        return measureLiveSession(argc, argv, live.toDouble());
    double liveSeconds = 3;
    for (int i = 1; i < argc; ++i) // Google Benchmark would refuse an option of ours: taken out first
        if (const auto argument = QByteArray(argv[i]); argument.startsWith("--live_seconds=")) {
            liveSeconds = std::max(0.1, argument.mid(15).toDouble());
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            --i;
        }
    QTemporaryDir home;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toUtf8());
    QCoreApplication application(argc, argv);
    BenchCore standin;
    core = &standin;
    frameExport = standin.entry<RgbaFrameReader::FrameExport>("session_get_rgba");

    benchmark::Initialize(&argc, argv);
    CpuReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The same road in a live session window, printed beside the 1080p figure of the texture road
    // (target: 3 ms on the X server).
    std::vector<LiveRow> live{liveSessionRow("offscreen", {}, 0, liveSeconds)};
    QByteArray display = qgetenv("DISPLAY");
    OwnXServer server;
    qint64 serverPid = 0;
    if (display.isEmpty() && server.start(QStringLiteral("1920x1080x24"))) {
        display = server.display();
        serverPid = server.processId();
    }
    if (display.isEmpty())
        live.push_back({true, "frame road 1080p live session, xcb (X server): no X display: DISPLAY is unset and Xvfb "
                              "did not start\n"});
    else
        for (const int box : {0, 1, 5'000'000})
            live.push_back(liveSessionRow("xcb", display, serverPid, liveSeconds, box));
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    for (const auto& [label, size] : {std::pair{"1080p", "1920/1080"}, std::pair{"4K", "3840/2160"}}) {
        const double copy = reporter.cpu[std::string("Memcpy/") + size];
        std::printf("frame road %-5s one memcpy of the frame:                       %7.2f ms\n", label, copy / 1000);
        for (const auto& [name, title] :
             {std::pair{"TextureRoad/%s/1", "texture road, scaled into the default window"},
              std::pair{"TextureRoad/%s/0", "texture road, 1:1                           "},
              std::pair{"LendRoad/%s/1", "lend road, scaled into the default window   "},
              std::pair{"LendRoad/%s/0", "lend road, 1:1                              "}}) {
            char key[64];
            std::snprintf(key, sizeof key, name, size);
            const double cpu = reporter.cpu[key];
            std::printf("frame road %-5s %s: %7.2f ms CPU per frame, %.2fx one memcpy\n", label, title, cpu / 1000,
                        copy > 0 ? cpu / copy : 0.0);
            if (std::strcmp(label, "1080p") == 0 && std::strcmp(name, "TextureRoad/%s/1") == 0)
                for (const auto& row : live)
                    std::fputs(row.text.c_str(), stdout);
        }
    }
    const bool ran = std::all_of(live.begin(), live.end(), [](const LiveRow& row) { return row.ran; });
    return ran ? 0 : 1;
}
