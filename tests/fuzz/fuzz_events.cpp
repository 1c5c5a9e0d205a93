// Global and session events as the core sends them: the JSON text decoded as the global stream
// decodes it, then run through the window's global dispatcher and a session's event dispatcher,
// with the stand-in core behind them. Handlers get a short time on the event loop; a handler
// that waits longer is left waiting (its frame is not a leak of the decoder).
// Built a second time with KESTRUNE_FUZZ_CM: the connection manager's window (its page shown, its
// service started) takes the events of its own stream, as the cm process receives them.
#include "detach.h"
#include "engine.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "models/session_event_dispatcher.h"
#include "qv_log.h"
#include "window_context.h"
#ifdef KESTRUNE_FUZZ_CM
#include "desktop/cm_window.h"
#include "desktop/pages/desktop_server_page.h"
#include "models/server_model.h"
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>

namespace {

struct World {
    QTemporaryDir home;
    Engine engine{{}};
    WindowContext* context = nullptr;
    std::unique_ptr<FFI> session;
#ifdef KESTRUNE_FUZZ_CM
    std::unique_ptr<DesktopServerPage> page;
#endif
    std::function<QCoro::Task<>(GlobalEvent)> dispatch;

    World() {
        qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());
        context = new WindowContext(&engine);
        PlatformFFI::Services services;
        services.coreLibraryPath = QStringLiteral(KESTRUNE_BINARY_DIR "/bundle/libquorvane.so");
        services.documentsDir = [] { return u"/tmp"_qs; };
        services.deviceName = [] { return u"FUZZ"_qs; };
        context->platformFFI().setServices(services);
#ifdef KESTRUNE_FUZZ_CM
        context->currentDesktopType = DesktopType::cm;
        detach(context->platformFFI().init(u"cm"_qs), u"fuzz init: "_qs);
        spin(5000, [this] { return context->platformFFI().hasBind(); });
        auto& cm = context->registry().put(std::make_unique<FFI>(context), {}, true);
        CmTimings timings;
        timings.serverPoll = std::chrono::hours(1); // only the events change the clients
        cm.serverModel().setTimings(timings);
        bool started = false;
        const auto start = [](WindowContext* window, FFI* ffi, bool& done) -> QCoro::Task<> {
            co_await showCmWindow(window, true);
            co_await ffi->serverModel().startService();
            done = true;
        };
        detach(start(context, &cm, started), u"fuzz cm start: "_qs);
        spin(5000, [&started] { return started; });
        page = std::make_unique<DesktopServerPage>(context);
        page->resize(kCmWindowSize);
        page->show();
        // The window's unclaimed events go where the cm page routes them.
        auto dispatcher = cm.ffiModel().startEventListener(cm.sessionId(), QString());
#else
        detach(context->platformFFI().init(u"main"_qs), u"fuzz init: "_qs);
        spin(5000, [this] { return context->platformFFI().hasBind(); });
        session = std::make_unique<FFI>(context);
        auto dispatcher = session->ffiModel().startEventListener(session->sessionId(), u"100000001"_qs);
#endif
        dispatch = [dispatcher](GlobalEvent event) { return dispatcher(std::move(event)); };
    }

    static void spin(int ms, const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

World& world() {
    static World* instance = new World; // lives to the end of the run
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    setQvLogSink({}); // quiet
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool isSession = data[0] & 1;
    const auto event = GlobalEvent::parse(data + 1, data + size, nullptr, false);
    if (!event.is_object()) return 0;
    auto& w = world();
    auto finished = std::make_shared<bool>(false);
    const auto run = [](QCoro::Task<> task, std::shared_ptr<bool> done) -> QCoro::Task<> {
        co_await std::move(task);
        *done = true;
    };
    if (isSession) {
        detach(run(w.dispatch(event), finished), u"fuzz session event: "_qs);
    } else {
        auto global = [](PlatformFFI* ffi, GlobalEvent e) -> QCoro::Task<> { co_await ffi->tryHandle(std::move(e)); };
        detach(run(global(&w.context->platformFFI(), event), finished), u"fuzz global event: "_qs);
    }
    World::spin(50, [finished] { return *finished; });
    return 0;
}
