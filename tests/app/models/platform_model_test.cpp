/*
 * Runs PlatformFFI against a core library that records the calls made to it and lets a test inject
 * events or make a step fail. Initialising takes the library path, documents folder and device
 * name from a set of services, opens the event stream and calls the core's start-up steps. Events
 * injected afterwards reach the window through the event loop and go to the handlers registered
 * under their name, or to a fallback callback when there are none. The tests pin down the order of
 * calls and handlers, what failures leave behind, and what happens when handlers or windows go
 * away during delivery. The last ones cover the mouse channel and the window's translations.
 */
#include "models/platform_model.h"

#include "test_wait.h"

#include "await_task.h"
#include "engine.h"
#include "qv_log.h"
#include "standin_control.h"
#include "utils/platform_channel.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The fixture does not delete context itself. ffi is a reference obtained from it, so a test that
// deletes the window must not use ffi afterwards.
class PlatformFFITest : public ::testing::Test {
protected:
    PlatformFFITest() : context(new WindowContext(&engine)), ffi(context->platformFFI()) {
        services.coreLibraryPath = StandinControl::libraryPath();
        services.documentsDir = [] { return QStringLiteral("/home/user/Documents"); };
        services.deviceName = [] { return QStringLiteral("DESK-1"); };
    }

    // The services are handed over only here, so a test can replace single entries beforehand and
    // have init use them.
    void init(const QString& appType) {
        ffi.setServices(services);
        awaitTask(ffi.init(appType));
    }

    // Members are initialised in the order of declaration, whatever the constructor's list says:
    // engine has to precede context, which takes its address, and context has to precede ffi.
    Engine engine{{}};
    WindowContext* context;
    PlatformFFI& ffi;
    PlatformFFI::Services services;
    StandinControl standin;
};

TEST_F(PlatformFFITest, InitStartsTheStreamAndInitialisesTheCoreInOrder) {
    // For the type remote the stream name carries the window id, so the id must be set before
    // init: 3 gives "remote,3". The other types used in these tests go through as they are.
    context->currentWindowId = 3;
    QvLogCapture log;
    init(u"remote"_qs);

    EXPECT_EQ(standin.callsOf("start_global_event_stream").back(), StandinControl::Json::array({"remote,3"}));
    // Other recorded calls are left out, so the comparison fixes only the sequence of the start-up
    // steps. cm_init is collected too, which makes the test fail if it is called for this type.
    std::vector<std::string> order;
    for (const auto& call : standin.recordedCalls()) {
        const std::string name = call["operation"];
        if (name.starts_with("main_device") || name == "main_set_home_dir" || name == "main_init" ||
            name == "cm_init")
            order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"main_device_id", "main_device_name", "main_set_home_dir",
                                               "main_init"}));
    // The device name serves as both id and name, which is why DESK-1 appears twice in the log
    // line below.
    EXPECT_EQ(standin.callsOf("main_device_id").back(), StandinControl::Json::array({"DESK-1"}));
    EXPECT_EQ(standin.callsOf("main_init").back(), StandinControl::Json::array({"/home/user/Documents", ""}));
    EXPECT_TRUE(log.contains(u"initializing FFI remote"_qs));
    EXPECT_TRUE(
        log.contains(u"_appType:remote,info1-id:DESK-1,info2-name:DESK-1,dir:/home/user/Documents"_qs));
    EXPECT_TRUE(ffi.hasBind());
    EXPECT_NE(ffi.frameReader(), nullptr);
    EXPECT_EQ(ffi.frames().getRgbaSize(QUuid::createUuid(), 0), 0u); // no such session: nothing lent
}

TEST_F(PlatformFFITest, OtherKindsPassTheirTypeUnchangedAndOnlyTheConnectionManagerCallsCmInit) {
    context->currentDesktopType = DesktopType::cm;
    init(u"cm"_qs);
    EXPECT_EQ(standin.callsOf("start_global_event_stream").back(), StandinControl::Json::array({"cm"}));
    EXPECT_EQ(standin.callsOf("cm_init").size(), 1u);
}

TEST_F(PlatformFFITest, MissingDeviceInformationAndDocumentsFolderFallBack) {
    // Both providers throw, and each failure is caught by itself: the folder becomes an empty
    // string, the device id and name become "unknown", and init still gets as far as main_init.
    services.documentsDir = []() -> QString { throw std::runtime_error("no folder"); };
    services.deviceName = []() -> QString { throw std::runtime_error("no name"); };
    QvLogCapture log;
    init(u"file transfer"_qs);
    EXPECT_EQ(standin.callsOf("start_global_event_stream").back(),
              StandinControl::Json::array({"file transfer"}));
    EXPECT_EQ(standin.callsOf("main_device_id").back(), StandinControl::Json::array({"unknown"}));
    EXPECT_EQ(standin.callsOf("main_device_name").back(), StandinControl::Json::array({"unknown"}));
    EXPECT_EQ(standin.callsOf("main_init").back(), StandinControl::Json::array({"", ""}));
    EXPECT_TRUE(log.contains(u"Failed to get documents directory: no folder"_qs));
    EXPECT_TRUE(log.contains(u"get windows device info failed: no name"_qs));
}

TEST_F(PlatformFFITest, AFailingCoreStepIsLoggedAndInitCompletes) {
    // The failure is armed before init and hits the first of the start-up steps. The exception
    // does not leave init, so the log is the only place where this test can see it.
    standin.failNext("main_device_id", "refused");
    QvLogCapture log;
    init(u"main"_qs);
    EXPECT_TRUE(log.contains(u"initialize failed: "_qs));
    EXPECT_TRUE(log.contains(u"refused"_qs));
}

TEST_F(PlatformFFITest, AMissingCoreLibraryFailsInit) {
    services.coreLibraryPath = u"/nonexistent/libquorvane.so"_qs;
    ffi.setServices(services);
    // A library that cannot be loaded is treated more strictly than a failing step: init throws,
    // and bind() throws a logic_error as long as there is no binding. hasBind() answers the same
    // question without an exception.
    EXPECT_THROW(awaitTask(ffi.init(u"main"_qs)), std::runtime_error);
    EXPECT_FALSE(ffi.hasBind());
    EXPECT_THROW(ffi.bind(), std::logic_error);
}

TEST_F(PlatformFFITest, HandlersRunInRegistrationOrderAndReplaceKeepsThePlace) {
    QStringList ran;
    // The inner lambda copies the label, because the parameter is gone once the factory returns.
    // It refers to ran, which therefore has to outlive every dispatch.
    auto handler = [&ran](QString label) {
        return [&ran, label](GlobalEvent) -> QCoro::Task<> {
            ran.append(label);
            co_return;
        };
    };
    EXPECT_TRUE(ffi.registerEventHandler(u"e"_qs, u"a"_qs, handler(u"a1"_qs)));
    EXPECT_TRUE(ffi.registerEventHandler(u"e"_qs, u"b"_qs, handler(u"b"_qs)));
    // An event name and a key together identify a handler. Registering the pair again returns
    // false and leaves a1 in force; with the final argument true, a3 takes over the slot of a1 and
    // so still runs before b.
    EXPECT_FALSE(ffi.registerEventHandler(u"e"_qs, u"a"_qs, handler(u"a2"_qs)));
    EXPECT_TRUE(awaitTask(ffi.tryHandle({{"name", "e"}})));
    EXPECT_EQ(ran, (QStringList{u"a1"_qs, u"b"_qs}));

    ran.clear();
    EXPECT_TRUE(ffi.registerEventHandler(u"e"_qs, u"a"_qs, handler(u"a3"_qs), true));
    EXPECT_TRUE(awaitTask(ffi.tryHandle({{"name", "e"}})));
    EXPECT_EQ(ran, (QStringList{u"a3"_qs, u"b"_qs}));

    ffi.unregisterEventHandler(u"e"_qs, u"a"_qs);
    ffi.unregisterEventHandler(u"e"_qs, u"b"_qs);
    // Once its last handler is removed, a name counts as unhandled, with the same false as for an
    // event that carries no name.
    EXPECT_FALSE(awaitTask(ffi.tryHandle({{"name", "e"}})));
    EXPECT_FALSE(awaitTask(ffi.tryHandle({{"other", 1}})));
}

TEST_F(PlatformFFITest, ADispatchKeepsItsHandlersWhileTheListChangesAndEachSeesTheWholeEvent) {
    QStringList ran;
    auto handler = [&ran](QString label) {
        return [&ran, label](GlobalEvent event) -> QCoro::Task<> {
            ran.append(label + u':' + QString::fromStdString(event.value("v", "")));
            co_return;
        };
    };
    ffi.registerEventHandler(u"e"_qs, u"a"_qs, [this, &ran](GlobalEvent event) -> QCoro::Task<> {
        ran.append(u"a:"_qs + QString::fromStdString(event.value("v", "")));
        // Changed while this event is on its way: its own dispatch keeps the list it started with.
        ffi.unregisterEventHandler(u"e"_qs, u"b"_qs);
        ffi.registerEventHandler(u"e"_qs, u"c"_qs, [&ran](GlobalEvent) -> QCoro::Task<> {
            ran.append(u"c"_qs);
            co_return;
        });
        // The wait lets the event loop turn between a and b. b has been unregistered by then but
        // still runs for this event, while the newly registered c does not.
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await turn;
    });
    ffi.registerEventHandler(u"e"_qs, u"b"_qs, handler(u"b"_qs));
    EXPECT_TRUE(awaitTask(ffi.tryHandle({{"name", "e"}, {"v", "1"}})));
    EXPECT_EQ(ran, (QStringList{u"a:1"_qs, u"b:1"_qs}));

    ran.clear();
    // With a removed, the next event changes no registrations. b went during the first event, so c
    // alone is left to run.
    ffi.unregisterEventHandler(u"e"_qs, u"a"_qs);
    EXPECT_TRUE(awaitTask(ffi.tryHandle({{"name", "e"}, {"v", "2"}})));
    EXPECT_EQ(ran, (QStringList{u"c"_qs}));
}

TEST_F(PlatformFFITest, GlobalEventsReachHandlersOrTheFallback) {
    init(u"main"_qs);
    QStringList seen;
    ffi.registerEventHandler(u"theme"_qs, u"theme"_qs, [&seen](GlobalEvent event) -> QCoro::Task<> {
        seen.append(u"handler:"_qs + QString::fromStdString(event.value("dark", "")));
        co_return;
    });
    awaitTask(ffi.setEventCallback([&seen](GlobalEvent event) -> QCoro::Task<> {
        seen.append(u"fallback:"_qs + QString::fromStdString(event.value("name", "-")));
        co_return;
    }));
    // A name that had a handler once must behave like one that never had any: its events go to the
    // fallback.
    ffi.registerEventHandler(u"emptied"_qs, u"t"_qs, [](GlobalEvent) -> QCoro::Task<> { co_return; });
    ffi.unregisterEventHandler(u"emptied"_qs, u"t"_qs);

    ASSERT_EQ(standin.injectEvent("main", {{"name", "theme"}, {"dark", "dark"}}), 1);
    standin.injectEvent("main", {{"name", "unclaimed"}});
    standin.injectEvent("main", {{"name", "emptied"}});
    standin.injectEvent("main", {{"no_name", true}});
    // Delivery needs the event loop, so the test waits for all four entries before comparing. The
    // event without a name shows up as "-", the default that the fallback passes to value().
    EXPECT_TRUE(eventually([&seen] { return seen.size() == 4; }));
    EXPECT_EQ(seen, (QStringList{u"handler:dark"_qs, u"fallback:unclaimed"_qs, u"fallback:emptied"_qs,
                                 u"fallback:-"_qs}));
}

TEST_F(PlatformFFITest, AnEventTextThatIsNoJsonObjectIsLoggedAndTheNextOneStillArrives) {
    init(u"main"_qs);
    // Two of the four texts are unusable in different ways: one is cut short and fails in the
    // parser, while [1] is valid JSON but no object. Each leaves its own message, and the events
    // around them still arrive in order.
    QvLogCapture log;
    QStringList seen;
    // Handlers need not be coroutines; a plain function returning nothing is accepted as well.
    ffi.registerEventHandler(u"e"_qs, u"t"_qs,
                             [&seen](const GlobalEvent& event) { seen.append(QString::number(event.value("n", 0))); });
    for (const auto* text : {R"({"name":"e","n":1})", "{\"name\"", "[1]", R"({"name":"e","n":2})"})
        ASSERT_EQ(standin.injectText("main", text), 1);
    EXPECT_TRUE(eventually([&seen] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QStringList{u"1"_qs, u"2"_qs}));
    EXPECT_TRUE(log.contains(u"json.decode fail(): [json.exception.parse_error"_qs)) << log.text().toStdString();
    EXPECT_TRUE(log.contains(u"json.decode fail(): a global event is not a JSON object: [1]"_qs))
        << log.text().toStdString();
}

TEST_F(PlatformFFITest, AFailingHandlerStopsTheLaterOnesAndIsLogged) {
    init(u"main"_qs);
    QvLogCapture log;
    bool laterRan = false, fallbackRan = false;
    ffi.registerEventHandler(u"e"_qs, u"first"_qs, [](GlobalEvent) -> QCoro::Task<> {
        throw std::runtime_error("handler broke");
        // Never reached, but its presence makes the lambda a coroutine, so the exception travels
        // in the task instead of leaving the call directly.
        co_return;
    });
    ffi.registerEventHandler(u"e"_qs, u"second"_qs, [&laterRan](GlobalEvent) -> QCoro::Task<> {
        laterRan = true;
        co_return;
    });
    awaitTask(ffi.setEventCallback([&fallbackRan](GlobalEvent) -> QCoro::Task<> {
        fallbackRan = true;
        co_return;
    }));
    standin.injectEvent("main", {{"name", "e"}});
    EXPECT_TRUE(eventually([&log] { return log.contains(u"json.decode fail(): handler broke"_qs); }));
    EXPECT_FALSE(laterRan);
    // A failing handler does not turn the event into an unclaimed one, so the fallback stays
    // silent too.
    EXPECT_FALSE(fallbackRan);
}

TEST_F(PlatformFFITest, HandlersOfConsecutiveEventsInterleaveAtTheirWaits) {
    init(u"main"_qs);
    QStringList steps;
    // steps is used again after the wait. Captures live in the closure and not in the coroutine
    // frame, so the closure has to stay alive until the coroutine has finished.
    ffi.registerEventHandler(u"slow"_qs, u"t"_qs, [&steps](GlobalEvent) -> QCoro::Task<> {
        steps.append(u"slow start"_qs);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(200);
        co_await timer;
        steps.append(u"slow end"_qs);
    });
    ffi.registerEventHandler(u"fast"_qs, u"t"_qs, [&steps](GlobalEvent) -> QCoro::Task<> {
        steps.append(u"fast"_qs);
        co_return;
    });
    standin.injectEvent("main", {{"name", "slow"}});
    standin.injectEvent("main", {{"name", "fast"}});
    EXPECT_TRUE(eventually([&steps] { return steps.size() == 3; }));
    // The wait of the first event holds up only its own dispatch; the second event is handled
    // within those 200 ms.
    EXPECT_EQ(steps, (QStringList{u"slow start"_qs, u"fast"_qs, u"slow end"_qs}));
}

// Events injected before the loop turns reach the window as one batch.
TEST_F(PlatformFFITest, ABatchKeepsTheOrderOfEventsAndOfEachEventsHandlers) {
    init(u"main"_qs);
    QStringList steps;
    // The -1 stands for an event without an index, so such an event would show up in the
    // comparisons below instead of passing as event 0.
    const auto index = [](const GlobalEvent& event) { return QString::number(event.value("i", -1)); };
    ffi.registerEventHandler(u"e"_qs, u"first"_qs,
                             [&steps, index](const GlobalEvent& event) { steps.append(index(event) + u":first"_qs); });
    ffi.registerEventHandler(u"e"_qs, u"waits"_qs, [&steps, index](GlobalEvent event) -> QCoro::Task<> {
        // Kept as a local of the coroutine, so the same index is at hand after the wait.
        const auto i = index(event);
        steps.append(i + u":waits"_qs);
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await turn;
        steps.append(i + u":waited"_qs);
    });
    ffi.registerEventHandler(u"e"_qs, u"last"_qs,
                             [&steps, index](const GlobalEvent& event) { steps.append(index(event) + u":last"_qs); });
    QStringList plain;
    ffi.registerEventHandler(u"plain"_qs, u"t"_qs,
                             [&plain, index](const GlobalEvent& event) { plain.append(index(event)); });

    constexpr int kCount = 50;
    for (int i = 0; i < kCount; ++i)
        standin.injectEvent("main", {{"name", i % 2 ? "plain" : "e"}, {"i", i}});
    // Even indexes go to "e" and odd ones to "plain", 25 each. An "e" event leaves four steps
    // (first, waits, waited, last), which makes 100 steps and 25 plain entries.
    ASSERT_TRUE(eventually([&steps, &plain] { return steps.size() == 4 * kCount / 2 && plain.size() == kCount / 2; }));

    QStringList expectedPlain, firsts, lasts, expectedFirsts, expectedLasts;
    for (int i = 0; i < kCount; ++i)
        (i % 2 ? expectedPlain : expectedFirsts) << QString::number(i);
    expectedLasts = expectedFirsts;
    // Steps of different events may mix because of the waits. Across events, only the sequences of
    // the first and of the last handler are compared; the order within one event is checked in the
    // loop further down.
    for (const auto& step : steps) {
        const auto parts = step.split(u':');
        if (parts[1] == u"first"_qs) firsts << parts[0];
        if (parts[1] == u"last"_qs) lasts << parts[0];
    }
    EXPECT_EQ(plain, expectedPlain);
    EXPECT_EQ(firsts, expectedFirsts);
    EXPECT_EQ(lasts, expectedLasts);
    for (const auto& i : expectedFirsts) {
        // indexOf compares whole entries, so looking for "2:first" does not stop at "12:first".
        const auto at = [&steps, &i](const char* step) { return steps.indexOf(i + u':' + QLatin1String(step)); };
        EXPECT_LT(at("first"), at("waits")) << i.toStdString();
        EXPECT_LT(at("waits"), at("waited")) << i.toStdString();
        // The last handler is a plain function and could run at once, yet it must wait until the
        // coroutine before it has finished.
        EXPECT_LT(at("waited"), at("last")) << i.toStdString();
    }
}

TEST_F(PlatformFFITest, HandlersChangedDuringABatchApplyFromTheNextEvent) {
    init(u"main"_qs);
    QStringList ran;
    ffi.registerEventHandler(u"e"_qs, u"a"_qs, [this, &ran](const GlobalEvent& event) {
        const int i = event.value("i", -1);
        ran.append(u"a"_qs + QString::number(i));
        // Only event 1 alters the list. Without this check b would be dropped during event 0
        // already.
        if (i != 1) return;
        ffi.unregisterEventHandler(u"e"_qs, u"b"_qs);
        ffi.registerEventHandler(u"e"_qs, u"c"_qs, [&ran](const GlobalEvent& later) {
            ran.append(u"c"_qs + QString::number(later.value("i", -1)));
        });
    });
    ffi.registerEventHandler(u"e"_qs, u"b"_qs, [&ran](const GlobalEvent& event) {
        ran.append(u"b"_qs + QString::number(event.value("i", -1)));
    });
    for (int i = 0; i < 4; ++i)
        standin.injectEvent("main", {{"name", "e"}, {"i", i}});
    // Two handlers run for each of the four events, which makes eight entries. With >= a surplus
    // entry ends up in the comparison below instead of in a timeout.
    ASSERT_TRUE(eventually([&ran] { return ran.size() >= 8; }));
    // Event 1 keeps the handlers it started with; b runs no more after it, c from event 2 on.
    EXPECT_EQ(ran, (QStringList{u"a0"_qs, u"b0"_qs, u"a1"_qs, u"b1"_qs, u"a2"_qs, u"c2"_qs, u"a3"_qs, u"c3"_qs}));
}

TEST_F(PlatformFFITest, AWindowClosedDuringABatchGetsNoMoreEventsAndOthersGetTheirs) {
    init(u"main"_qs);
    Engine otherEngine{{}};
    auto* other = new WindowContext(&otherEngine);
    other->platformFFI().setServices(services);
    awaitTask(other->platformFFI().init(u"file transfer"_qs));

    QList<int> closedSaw, otherSaw;
    // A QPointer turns null when its object is destroyed, which lets the test confirm further down
    // that the window is really gone.
    QPointer<WindowContext> closing = context;
    ffi.registerEventHandler(u"e"_qs, u"t"_qs, [&closedSaw, closing](const GlobalEvent& event) {
        closedSaw << event.value("i", -1);
        // Deleting is the last act of the handler, since the closure may go together with the
        // window and nothing captured may be read after that.
        if (closedSaw.size() == 2) delete closing.data(); // the window goes while its batch is delivered
    });
    other->platformFFI().registerEventHandler(
        u"e"_qs, u"t"_qs, [&otherSaw](const GlobalEvent& event) { otherSaw << event.value("i", -1); });
    // The events for both windows alternate, so the second window still has some to come when the
    // first one is deleted while handling its second event.
    for (int i = 0; i < 5; ++i) {
        standin.injectEvent("main", {{"name", "e"}, {"i", i}});
        standin.injectEvent("file transfer", {{"name", "e"}, {"i", i}});
    }
    ASSERT_TRUE(eventually([&otherSaw] { return otherSaw.size() == 5; }));
    // The other window having all its events does not prove that the closed one gets no more, so
    // late deliveries are given another 50 ms to show up.
    QTest::qWait(50);
    EXPECT_FALSE(closing);
    EXPECT_EQ(closedSaw, (QList<int>{0, 1}));
    EXPECT_EQ(otherSaw, (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(standin.injectEvent("main", {{"name", "e"}, {"i", 5}}), 0); // its stream is gone
}

TEST_F(PlatformFFITest, TranslateAndInvokeMethod) {
    init(u"main"_qs);
    EXPECT_EQ(ffi.translate(u"Cancel"_qs, u"en_US"_qs), u"Cancel"_qs);
    EXPECT_FALSE(awaitTask(ffi.invokeMethod(u"anything"_qs, {})));
}

TEST(QvPlatformChannel, BumpMouseYieldsTheRunnersBooleanAndFalseForNoReply) {
    Engine engine({});
    QvPlatformChannel channel(&engine);
    // Without a handler on the channel there is no reply, and the call yields false instead of
    // throwing.
    EXPECT_FALSE(awaitTask(channel.bumpMouse(5, 0))); // nobody answers the channel

    QVariantMap received;
    engine.setMethodCallHandler(QString::fromLatin1(QvPlatformChannel::kChannelName),
                                [&received](QString, QVariant arguments) -> QCoro::Task<QVariant> {
                                    received = arguments.toMap();
                                    co_return QVariant(true);
                                });
    EXPECT_TRUE(awaitTask(channel.bumpMouse(5, -2)));
    EXPECT_EQ(received, (QVariantMap{{u"dx"_qs, 5}, {u"dy"_qs, -2}}));

    // This handler takes the place of the former one and answers with an invalid QVariant, which
    // has to count as false, just like no answer at all.
    engine.setMethodCallHandler(QString::fromLatin1(QvPlatformChannel::kChannelName),
                                [](QString, QVariant) -> QCoro::Task<QVariant> { co_return QVariant(); });
    EXPECT_FALSE(awaitTask(channel.bumpMouse(1, 1)));
}

} // namespace

namespace {

TEST_F(PlatformFFITest, TheWindowsUiTranslatesThroughTheCoreOnceInitialised) {
    EXPECT_EQ(context->ui()->tr(u"Settings"_qs), u"Settings"_qs); // no core yet: the text itself
    init(u"main"_qs);
    // The language is changed through the core after the window's UI was first used, and the next
    // tr() must already follow it.
    awaitTask(ffi.bind().mainSetLocalOption(u"lang"_qs, u"fr"_qs));
    EXPECT_EQ(context->ui()->tr(u"Settings"_qs), u"Paramètres"_qs);
    // UI-state values live in the core's store of local UI options, apart from the local options.
    EXPECT_EQ(context->ui()->localFrontendOption(u"lang"_qs), QString());
    // The check in the other direction: a value written to the UI store reads back there and stays
    // empty among the local options.
    awaitTask(ffi.bind().setLocalFrontendOption(u"showMobileActions"_qs, u"N"_qs));
    EXPECT_EQ(context->ui()->localFrontendOption(u"showMobileActions"_qs), u"N"_qs);
    EXPECT_EQ(ffi.bind().mainGetLocalOption(u"showMobileActions"_qs), QString());
}

} // namespace
