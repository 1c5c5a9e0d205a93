// The global event road: the stand-in sends 100,000 events to the window's global stream, the
// window's PlatformFFI decodes each one and runs the handlers registered for its name. Timed end to
// end (the stand-in's send included) and app-side (only the UI thread's delivery and dispatch), as
// events per second and against a bare QCoreApplication::postEvent loop of the same count. The JSON
// library's parse of the same texts, which every event needs once, is timed too: end to end can be
// no faster than it.
#include "bench_support.h"
#include "engine.h"
#include "models/platform_model.h"
#include "window_context.h"

#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kEvents = 100'000;
constexpr auto kEventName = "callback_query_onlines";
constexpr auto kEventJson =
    R"({"name":"callback_query_onlines","onlines":"100000001,100000002","offlines":"100000003"})";

WindowContext* window = nullptr;
std::int32_t (*injectEvent)(const char*, const char*) = nullptr;
int handled = 0;

// Like the peer lists' handler of this event, it finishes at once.
void countEvent(const GlobalEvent& event) {
    if (event.contains("onlines")) ++handled;
}

// The baseline: the same number of events through Qt's own queue to a receiver that counts them.
class Counter : public QObject {
public:
    int count = 0;
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        ++count;
        return true;
    }
};

void BarePostEvent(benchmark::State& state) {
    Counter counter;
    for (auto _ : state) {
        counter.count = 0;
        for (int i = 0; i < kEvents; ++i)
            QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
        while (counter.count < kEvents)
            QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

// Only the JSON library reading the same texts: the road reads each one once, so end to end is
// bounded by this.
void JsonParseOnly(benchmark::State& state) {
    const std::string text = kEventJson;
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i)
            benchmark::DoNotOptimize(GlobalEvent::parse(text));
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void injectAll() {
    for (int i = 0; i < kEvents; ++i)
        injectEvent("main", kEventJson);
}

// Every event reaches both handlers of its name: one count per handler.
void dispatchAll() {
    while (handled < 2 * kEvents)
        QCoreApplication::processEvents();
}

void GlobalEventsEndToEnd(benchmark::State& state) {
    for (auto _ : state) {
        handled = 0;
        injectAll();
        dispatchAll();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void GlobalEventsAppSide(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        handled = 0;
        injectAll();
        state.ResumeTiming();
        dispatchAll();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

} // namespace

BENCHMARK(BarePostEvent)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(GlobalEventsEndToEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(GlobalEventsAppSide)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toUtf8());
    QApplication application(argc, argv); // a window's context holds widgets
    Engine engine{{}};
    window = new WindowContext(&engine);
    auto& ffi = window->platformFFI();
    PlatformFFI::Services services;
    services.coreLibraryPath = QStringLiteral(KESTRUNE_BINARY_DIR "/bundle/libquorvane.so");
    services.documentsDir = [] { return QStringLiteral("/tmp"); };
    services.deviceName = [] { return QStringLiteral("BENCH"); };
    ffi.setServices(services);
    bool ready = false;
    auto init = [](PlatformFFI& road, bool& done) -> QCoro::Task<> {
        co_await road.init(QStringLiteral("main"));
        done = true;
    }(ffi, ready);
    while (!ready)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (const auto tag : {"first", "second"})
        ffi.registerEventHandler(QString::fromLatin1(kEventName), QString::fromLatin1(tag), countEvent);
    BenchCore standin; // only for its entries: the window above holds the same loaded core
    injectEvent = standin.entry<std::int32_t (*)(const char*, const char*)>("quorvane_standin_inject_event");

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.times["BarePostEvent"];
    const auto perSecond = [](double milliseconds) {
        return milliseconds > 0 ? kEvents / milliseconds * 1000 : 0;
    };
    for (const auto& [label, name] :
         {std::pair{"end to end", "GlobalEventsEndToEnd"}, std::pair{"app-side", "GlobalEventsAppSide"},
          std::pair{"JSON parse alone", "JsonParseOnly"}}) {
        const double time = reporter.times[name];
        std::printf("global events %-16s: %.0f events/s, %.2fx a bare postEvent loop (%.0f events/s)\n",
                    label, perSecond(time), bare > 0 ? time / bare : 0, perSecond(bare));
    }
    return 0;
}
