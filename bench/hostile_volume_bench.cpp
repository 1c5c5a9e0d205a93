// Hostile volume: what a peer can pour into the connection manager window, through the stand-in's
// test controls (clients and chat from a thread of their own, as the core sends them), while a 10 ms
// timer on the UI thread measures its longest gap. Prints each step's longest gap (target: none above
// 100 ms), the resident memory after it and, for the client bursts, the memory per client (target:
// 2,000 clients at most 1.5 times the 200-client figure each).
// Runs every step twice, each in a process of its own: offscreen, and on a real X display (the one of
// DISPLAY, else an Xvfb of its own), where styling, painting and the flush to the server are paid.
// Usage: hostile_volume_bench [clients [messages]]
#include "bench_support.h"
#include "common/widgets/chat_page.h"
#include "common/widgets/msg_box.h"
#include "desktop/app_start.h"
#include "desktop/cm_window.h"
#include "desktop/pages/desktop_server_page.h"
#include "engine.h"
#include "main_window_manager.h"
#include "models/chat_model.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "models/server_model.h"
#include "own_x_server.h"
#include "screens.h"
#include "window_context.h"
#include "window_ui.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <malloc.h>
#include <thread>
#include <unistd.h>

namespace {

using Json = nlohmann::ordered_json;
constexpr int kStepTimeoutMs = 600'000;
const QString kCoreLibrary = QStringLiteral(KESTRUNE_BINARY_DIR "/bundle/libquorvane.so");

// With HOSTILE_BENCH_TRACE=<ms>: every event the loop delivers is timed, and each stall longer than
// that is printed with what ran in it (the longest events, and the events summed by kind and receiver).
class TracingApplication : public QApplication {
public:
    struct Delivered {
        qint64 at;   // ns since start, when it ended
        qint64 took; // ns
        QEvent::Type type;
        const char* receiver;
        QString name;
    };
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!tracing || _depth > 0) return QApplication::notify(receiver, event);
        const QEvent::Type type = event->type(); // the event may be gone after delivery
        const char* className = receiver->metaObject()->className();
        QString name = receiver->objectName();
        ++_depth;
        const qint64 start = _clock.nsecsElapsed();
        const bool result = QApplication::notify(receiver, event);
        const qint64 end = _clock.nsecsElapsed();
        --_depth;
        _delivered.push_back({end, end - start, type, className, std::move(name)});
        if (_delivered.size() > 200'000) _delivered.erase(_delivered.begin(), _delivered.begin() + 100'000);
        return result;
    }
    qint64 now() const { return _clock.nsecsElapsed(); }
    // What ran between `from` and `to` (ns), printed to stderr.
    void printStall(qint64 from, qint64 to) const {
        std::vector<const Delivered*> within;
        for (const auto& one : _delivered)
            if (one.at > from && one.at <= to) within.push_back(&one);
        qint64 busy = 0;
        std::map<std::string, std::pair<int, qint64>> byKind;
        for (const auto* one : within) {
            busy += one->took;
            auto& kind = byKind[std::to_string(int(one->type)) + " " + one->receiver];
            ++kind.first;
            kind.second += one->took;
        }
        std::fprintf(stderr, "stall %.1f ms: %zu events, %.1f ms in them\n", double(to - from) / 1e6, within.size(),
                     double(busy) / 1e6);
        std::sort(within.begin(), within.end(), [](auto* a, auto* b) { return a->took > b->took; });
        for (std::size_t i = 0; i < std::min<std::size_t>(5, within.size()); ++i)
            std::fprintf(stderr, "   %8.2f ms  event %d to %s '%s'\n", double(within[i]->took) / 1e6, int(within[i]->type),
                         within[i]->receiver, qPrintable(within[i]->name));
        std::vector<std::pair<std::string, std::pair<int, qint64>>> kinds(byKind.begin(), byKind.end());
        std::sort(kinds.begin(), kinds.end(), [](auto& a, auto& b) { return a.second.second > b.second.second; });
        for (std::size_t i = 0; i < std::min<std::size_t>(5, kinds.size()); ++i)
            std::fprintf(stderr, "   %8.2f ms  %5d x event %s\n", double(kinds[i].second.second) / 1e6,
                         kinds[i].second.first, kinds[i].first.c_str());
    }

    bool tracing = false;

private:
    QElapsedTimer _clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    int _depth = 0;
    std::vector<Delivered> _delivered;
};

// The longest time between two ticks of a 10 ms timer: how long the UI thread was unavailable.
class StallMeter : public QObject {
public:
    explicit StallMeter(TracingApplication& application) : _application(application) {
        const int traceMs = qEnvironmentVariableIntValue("HOSTILE_BENCH_TRACE");
        _application.tracing = traceMs > 0;
        connect(&_timer, &QTimer::timeout, this, [this, traceMs] {
            const qint64 since = _sinceTick.restart();
            _longest = std::max(_longest, since);
            const qint64 now = _application.now();
            _lastTick = now;
            if (traceMs <= 0 || since <= traceMs) return;
            _application.printStall(now - since * 1'000'000, now);
            _sinceTick.restart(); // the printing is not the loop's
            _lastTick = _application.now();
        });
        _timer.start(10);
        _sinceTick.start();
    }
    void reset() {
        _longest = 0;
        _sinceTick.restart();
        _lastTick = _application.now();
    }
    qint64 longest() const { return _longest; }

private:
    TracingApplication& _application;
    QTimer _timer;
    QElapsedTimer _sinceTick;
    qint64 _lastTick = 0;
    qint64 _longest = 0;
};

struct Standin {
    QLibrary library{kCoreLibrary};
    template <typename Fn> Fn entry(const char* symbol) { return reinterpret_cast<Fn>(library.resolve(symbol)); }
    int addClient(const Json& client) {
        return entry<std::int32_t (*)(const char*)>("quorvane_standin_add_client")(client.dump().c_str());
    }
    int inject(const Json& event) { return injectText(event.dump()); }
    int injectText(const std::string& text) {
        return entry<int (*)(const char*, const char*)>("quorvane_standin_inject_event")("cm", text.c_str());
    }
    void removeClient(int id) { entry<std::int32_t (*)(std::int32_t, std::int32_t)>("quorvane_standin_remove_client")(id, 1); }
};

// The seed corpora of the event fuzzers: what a hostile peer's events look like.
std::vector<std::string> fuzzCorpus() {
    std::vector<std::string> texts;
    for (const char* folder : {"events", "cm_events"}) {
        QDirIterator files(QStringLiteral(KESTRUNE_SOURCE_DIR "/tests/fuzz/") + QString::fromLatin1(folder),
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) texts.push_back(file.read(1 << 20).toStdString());
        }
    }
    return texts;
}

// Runs this bench's steps in a process of its own on `platform` and prints what it printed.
int runOn(const char* platform, const QByteArray& display, char** argv, int argc) {
    std::printf("\n== %s ==\n", platform);
    std::fflush(stdout);
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOSTILE_BENCH_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
    if (!display.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    child.setProcessEnvironment(environment);
    // The step lines only; the program's log stays out unless a stall is traced.
    if (qEnvironmentVariableIsSet("HOSTILE_BENCH_TRACE"))
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        child.setStandardErrorFile(QProcess::nullDevice());
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    child.start(QString::fromLocal8Bit(argv[0]), arguments);
    while (child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(1000);
        const auto out = child.readAllStandardOutput();
        std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
        std::fflush(stdout);
    }
    const auto rest = child.readAllStandardOutput();
    std::fwrite(rest.constData(), 1, std::size_t(rest.size()), stdout);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        std::printf("(ended with %d)\n", child.exitCode());
    return child.exitCode();
}

// Both platforms, one after the other.
int runOnBoth(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int failed = runOn("offscreen", {}, argv, argc);
    QByteArray display = qgetenv("DISPLAY");
    OwnXServer server;
    if (display.isEmpty() && server.start(QStringLiteral("1920x1080x24"))) display = server.display();
    if (display.isEmpty()) {
        std::printf("\n== xcb ==\nno X display: DISPLAY is unset and Xvfb did not start\n");
        return 1;
    }
    failed |= runOn("xcb", display, argv, argc);
    return failed;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("HOSTILE_BENCH_CHILD")) return runOnBoth(argc, argv);
    TracingApplication application(argc, argv);
    // Smaller counts for a profile: hostile_volume_bench [clients [messages]].
    const int clients = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 2000;
    const int messages = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 1000;
    QTemporaryDir home;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());
    Standin standin;
    if (!standin.library.load()) return std::fprintf(stderr, "%s\n", qPrintable(standin.library.errorString())), 1;

    // The connection manager's window, as its start-up builds it.
    QWidget mainWidget;
    Engine engine{{}};
    auto screens = std::make_shared<FixedScreens>(
        QList<ScreenInfo>{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0}});
    auto* manager = new MainWindowManager(&mainWidget, screens);
    engine.registerPlugin(QString::fromLatin1(MainWindowManager::kPluginName), manager);
    (new QVBoxLayout(&mainWidget))->addWidget(engine.view());
    auto* context = new WindowContext(&engine);
    context->currentDesktopType = DesktopType::cm;
    PlatformFFI::Services services;
    services.coreLibraryPath = kCoreLibrary;
    services.documentsDir = [] { return QStringLiteral("/tmp"); };
    services.deviceName = [] { return QStringLiteral("BENCH"); };
    context->platformFFI().setServices(services);
    if (!finish(context->platformFFI().init(u"cm"_qs), kStepTimeoutMs)) return std::fprintf(stderr, "core init failed\n"), 1;
    auto& ffi = context->registry().put(std::make_unique<FFI>(context), {}, true);
    CmTimings timings;
    timings.serverPoll = std::chrono::hours(1); // the steps below drive the list, not the poll
    ffi.serverModel().setTimings(timings);
    finish(showCmWindow(context, true), kStepTimeoutMs);
    finish(ffi.serverModel().startService(), kStepTimeoutMs);
    // In the window's root, under the window's theme sheet, as the connection manager's start-up puts it.
    runApp(context, QString(), [context](QWidget* parent) { return new DesktopServerPage(context, parent); },
           ThemeMode::light);
    mainWidget.resize(kCmWindowSizeWithSidePage);
    mainWidget.show();

    StallMeter meter(application);
    std::printf("%-34s %14s %10s %12s\n", "step", "longest stall", "took", "memory after");
    const auto step = [&meter](const char* name, const std::function<bool()>& run) {
        QCoreApplication::processEvents();
        meter.reset();
        QElapsedTimer took;
        took.start();
        const bool done = run();
        runUntil([&took] { return took.elapsed() > 300; }, kStepTimeoutMs); // what the step left queued runs as well
        std::printf("%-34s %11lld ms %7.1f s %9.1f MB%s\n", name, meter.longest(), double(took.elapsed()) / 1000,
                    residentMegabytes(), done ? "" : "  (did not finish)");
        std::fflush(stdout);
    };

    step("baseline (idle 300 ms)", [] { return true; });
    // Clients as the core sends them, from a thread of its own: what arrives while the UI thread is
    // busy comes in one batch. Each burst prints its memory per client.
    const auto burst = [&](int count, int firstPeer, const char* name) {
        std::vector<int> ids(std::size_t(count), 0);
        const double before = residentMegabytes();
        const auto listedBefore = ffi.serverModel().clients().size();
        step(name, [&] {
            std::thread core([&standin, &ids, count, firstPeer, name] {
                for (int i = 0; i < count; ++i)
                    ids[std::size_t(i)] = standin.addClient({{"name", std::string(name) + " " + std::to_string(i)},
                                                             {"peer_id", std::to_string(firstPeer + i)},
                                                             {"authorized", true}});
            });
            const bool listed = runUntil(
                [&ffi, listedBefore, count] { return ffi.serverModel().clients().size() >= listedBefore + count; },
                kStepTimeoutMs);
            core.join();
            return listed;
        });
        std::printf("%-34s %36.3f MB\n", "  per client", (residentMegabytes() - before) / count);
        return ids;
    };
    const auto removeAll = [&](const std::vector<int>& ids, const char* name) {
        step(name, [&] {
            const auto listedBefore = ffi.serverModel().clients().size();
            std::thread core([&standin, &ids] {
                for (int id : ids)
                    standin.removeClient(id);
            });
            const bool gone = runUntil(
                [&ffi, listedBefore, &ids] { return qsizetype(ffi.serverModel().clients().size() + ids.size()) <= qsizetype(listedBefore); },
                kStepTimeoutMs);
            core.join();
            return gone;
        });
    };
    removeAll(burst(200, 100000000, "200 clients in a burst"), "the 200 clients removed");
    const auto many = burst(clients, 200000000, (std::to_string(clients) + " clients in a burst").c_str());
    const int first = many.empty() ? 0 : many.front();
    // With the list full: what one more client, and walking through tabs (a panel built for each
    // shown), cost the UI thread.
    step("one more connection-manager client", [&] {
        standin.addClient({{"name", "One more"}, {"peer_id", "299999999"}, {"authorized", true}});
        return runUntil([&ffi, clients] { return ffi.serverModel().clients().size() > clients; }, kStepTimeoutMs);
    });
    step("100 client tabs shown in turn", [&] {
        for (int i = 0; i < 100; ++i) {
            // From the event loop, as a click would: what the switch retires with deleteLater goes.
            const int id = ffi.serverModel().clients()[i * clients / 100]->id;
            QTimer::singleShot(0, &ffi, [&ffi, id] { ffi.serverModel().jumpTo(id); });
            runUntil([] { return false; }, 20);
        }
        return true;
    });
    removeAll(std::vector<int>(many.begin() + clients / 2, many.end()), "half of the clients removed");
    // A hostile peer's events, replayed into the live window as the core would send them.
    const auto corpus = fuzzCorpus();
    step(("fuzz corpus x 20 (" + std::to_string(corpus.size()) + " events)").c_str(), [&] {
        std::thread core([&standin, &corpus] {
            for (int round = 0; round < 20; ++round)
                for (const auto& text : corpus)
                    standin.injectText(text);
        });
        core.join();
        return !corpus.empty();
    });
    auto& chat = ffi.chatModel();
    const auto shownLines = [&chat] {
        const auto* body = chat.conversation(chat.currentKey());
        return body ? body->messages.size() + body->dropped : 0;
    };
    // Chat arrives as the core posts it, from a thread of its own: the UI thread only takes it in.
    const auto fromCore = [&standin](int count, std::size_t size, char fill, int id) {
        return std::thread([&standin, count, size, fill, id] {
            const Json event{{"name", "chat_server_mode"}, {"id", std::to_string(id)}, {"text", std::string(size, fill)}};
            for (int i = 0; i < count; ++i)
                standin.inject(event);
        });
    };
    step("one 10 MB chat message", [&] {
        auto core = fromCore(1, 10'000'000, 'x', first);
        const bool shown = runUntil([&shownLines] { return shownLines() >= 1; }, kStepTimeoutMs);
        core.join();
        return shown;
    });
    step((std::to_string(messages) + " chat messages of 10 KB").c_str(), [&] {
        const auto before = shownLines();
        auto core = fromCore(messages, 10'000, 'y', first);
        const bool shown =
            runUntil([&shownLines, before, messages] { return shownLines() >= before + messages; }, kStepTimeoutMs);
        core.join();
        return shown;
    });
    // What a frame of the window costs the UI thread, as a live session repaints it under the box.
    const auto framePaint = [&engine](const char* name) {
        constexpr int kFrames = 120;
        QElapsedTimer took;
        took.start();
        for (int i = 0; i < kFrames; ++i)
            engine.view()->repaint();
        std::printf("%-34s %11.2f ms per frame\n", name, double(took.nsecsElapsed()) / 1e6 / kFrames);
        std::fflush(stdout);
    };
    framePaint("  window repaint, no box");
    // A box of one line first: what any open box costs a frame (its mask, frame and buttons), the
    // figure a long text must stay at.
    const auto openBox = [&context](const QString& text) {
        msgBox(QUuid(), u"custom-nocancel-info"_qs, u"Prompt"_qs, text, QString(), context->ui()->dialogManager());
        return true;
    };
    // The open box's text hidden: what the text itself adds to a frame is the difference.
    const auto withTextHidden = [&engine, &framePaint](const char* name) {
        QList<QWidget*> hidden;
        for (auto* text : engine.view()->findChildren<QWidget*>(u"dialogText"_qs))
            if (text->isVisible()) hidden << text;
        for (auto* text : hidden)
            text->hide();
        framePaint(name);
        for (auto* text : hidden)
            text->show();
    };
    step("a one-line message box", [&] { return openBox(u"One line"_qs); });
    framePaint("  window repaint, a one-line box open");
    step("a 5 MB message box", [&] { return openBox(QString(5'000'000, u'z')); });
    framePaint("  window repaint, the 5 MB box open");
    withTextHidden("  the same, its text hidden");
    return 0;
}
