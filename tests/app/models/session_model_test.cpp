// The session object and its event dispatcher, through the real binding and the stand-in's
// simulated peers.
#include "models/model.h"

#include "test_wait.h"

#include "await_task.h"
#include "common/shared_state.h"
#include "engine.h"
#include "models/ab_model.h"
#include "models/cached_peer_data.h"
#include "models/chat_model.h"
#include "models/cm_file_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/file_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/quality_monitor_model.h"
#include "models/server_model.h"
#include "models/session_event_dispatcher.h"
#include "qv_log.h"
#include "session_events_fixture.h"
#include "standin_control.h"
#include "window_context.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// Every test calls `init` first, then builds FFI objects on the shared window context. `standin`
// reads back the calls that reached the core, while `forwarded` and `lastEvent` keep what the
// hooked models passed on.
class SessionModelTest : public ::testing::Test {
protected:
    SessionModelTest() : context(new WindowContext(&engine)) {}

    // The services are set before the platform layer is initialised, because they include the path
    // of the core library to load. The app type also names the channel that global events are
    // injected on.
    void init(const QString& appType = u"main"_qs) {
        PlatformFFI::Services services;
        services.coreLibraryPath = StandinControl::libraryPath();
        services.documentsDir = [] { return u"/tmp"_qs; };
        services.deviceName = [] { return u"DESK-1"_qs; };
        context->platformFFI().setServices(services);
        awaitTask(context->platformFFI().init(appType));
    }

    // The id without braces, which is the form the core's recorded arguments use.
    static std::string sid(const FFI& ffi) {
        return ffi.sessionId().toString(QUuid::WithoutBraces).toStdString();
    }

    // Every forwarded call of a sub-model, as "model.method".
    void record(FFI& ffi) {
        // The cast is unchecked, so only models that derive from `ForwardingSubModel` may be
        // passed. `name` is captured as a bare pointer and must be a string literal or live as
        // long as the connection.
        const auto hook = [this](QObject* model, const char* name) {
            QObject::connect(static_cast<ForwardingSubModel*>(model), &ForwardingSubModel::forwarded, &engine,
                             [this, name](const QString& method, const GlobalEvent& event) {
                                 forwarded << QString::fromLatin1(name) + u'.' + method;
                                 lastEvent = event;
                             });
        };
        // These models do not use the `forwarded` signal. The file model reports the event's name,
        // while the quality and recording models only say that they changed, so a fixed text is
        // noted for them.
        QObject::connect(&ffi.fileModel(), &FileModel::routed, &engine,
                         [this](const QString& name) { forwarded << u"file."_qs + name; });
        QObject::connect(&ffi.qualityMonitorModel(), &QualityMonitorModel::changed, &engine,
                         [this] { forwarded << u"quality.changed"_qs; });
        QObject::connect(&ffi.recordingModel(), &RecordingModel::changed, &engine,
                         [this] { forwarded << u"recording.changed"_qs; });
        hook(&ffi.abModel(), "ab");
        ffi.ffiModel().setPrompts(&prompts);
    }

    Engine engine{{}};
    WindowContext* context;
    StandinControl standin;
    QStringList forwarded;
    RecordingPrompts prompts;
    GlobalEvent lastEvent;
};

TEST_F(SessionModelTest, ARemoteDesktopSessionRunsFromPeerInfoToFramesToClose) {
    init(u"remote"_qs);
    auto ffi = std::make_unique<FFI>(context);
    initSharedStates(context->registry(), u"100000002"_qs);
    QvLogCapture log;
    ffi->start(u"100000002"_qs);
    EXPECT_EQ(ffi->id(), u"100000002"_qs);
    EXPECT_EQ(ffi->connType(), ConnType::defaultConn);
    // The recorded arguments are compared as a whole array, so a changed order or default of any
    // argument shows up here.
    EXPECT_EQ(standin.callsOf("session_add_sync").back(),
              Json::array({sid(*ffi), "100000002", false, false, false, false, false, "", false, "***", false,
                           "***"})); // secrets masked by the recorder

    auto& model = ffi->ffiModel();
    ASSERT_TRUE(QTest::qWaitFor([&model] { return model.peerInfo().isSet.value(); }, kTestWaitMs));
    const auto& info = model.peerInfo();
    EXPECT_EQ(info.hostname, u"SIM-100000002"_qs);
    EXPECT_EQ(info.platform, u"Windows"_qs);
    ASSERT_EQ(info.displays.size(), 2);
    // The second display starts where the first one, 1920 wide, ends.
    EXPECT_EQ(info.displays[1].x, 1920);
    EXPECT_EQ(info.displays[1].width, 1280);
    EXPECT_EQ(info.displaysCount.value(), 2);
    EXPECT_EQ(info.primaryDisplay, 0);
    EXPECT_TRUE(info.featurePrivacyMode);
    EXPECT_TRUE(info.isInstalled());
    EXPECT_EQ(info.resolutions, (QList<Resolution>{{1920, 1080}, {1600, 900}, {1280, 720}}));
    EXPECT_TRUE(ffi->elevationModel().canRequestElevation());
    // The resolutions live in the parsed peer information only; the cached copy is kept without
    // them.
    EXPECT_FALSE(model.cachedPeerData().peerInfo.contains("resolutions"));
    EXPECT_EQ(model.cachedPeerData().peerInfo["hostname"], "SIM-100000002");

    ASSERT_TRUE(QTest::qWaitFor([&ffi] { return ffi->imageModel().hasImage(); }, kTestWaitMs));
    // Either display may deliver the first frame, so the expected size follows the display that
    // the image came from.
    EXPECT_EQ(ffi->imageModel().lastFrameSize(),
              ffi->imageModel().imageDisplay() == 0 ? QSize(1920, 1080) : QSize(1280, 1024));

    // Clearing the record first leaves only the calls that closing makes: one canvas option and
    // one `session_close`.
    standin.clearRecordedCalls();
    int changesAfterClose = 0;
    awaitTask(ffi->close());
    // Connected only after `close` has finished, so the clearing of the image during the close is
    // not counted as a late change.
    QObject::connect(&ffi->imageModel(), &ImageModel::changed, &engine,
                     [&changesAfterClose] { ++changesAfterClose; });
    const auto canvas = standin.callsOf("session_set_frontend_option");
    ASSERT_EQ(canvas.size(), 1u);
    EXPECT_EQ(canvas[0][1], "canvas");
    std::vector<std::string> keys;
    // The option's value is JSON text inside the argument list. `Json` is the ordered variant, so
    // the comparison below checks the order of the keys as well as their names.
    const auto record = Json::parse(canvas[0][2].get<std::string>());
    for (const auto& [key, value] : record.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"xCursor", "yCursor", "xCanvas", "yCanvas", "scale",
                                              "currentDisplay"}));
    // The session id can still be read after the close, although the peer id is emptied.
    EXPECT_EQ(standin.callsOf("session_close").back(), Json::array({sid(*ffi)}));
    EXPECT_TRUE(log.contains(u"model 100000002 closed"_qs));
    EXPECT_TRUE(ffi->id().isEmpty());
    EXPECT_FALSE(ffi->imageModel().hasImage());
    EXPECT_FALSE(model.peerInfo().isSet.value()); // cleared
    EXPECT_TRUE(ffi->isClosed());

    // The core's "close" and any late frame are dropped: nothing changes any more.
    QTest::qWait(300);
    // An absence cannot be polled for, so a fixed time passes before the count is checked.
    EXPECT_EQ(changesAfterClose, 0);
    // This line is logged when the stream's "close" item is handled, as the next test shows. Its
    // absence proves that the item was dropped once the model had closed itself.
    EXPECT_FALSE(log.contains(u"Exit session event loop"_qs));
}

TEST_F(SessionModelTest, TheStreamsCloseItemEndsTheSessionsEvents) {
    init(u"remote"_qs);
    FFI ffi(context);
    QvLogCapture log;
    ffi.start(u"100000001"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&ffi] { return ffi.imageModel().hasImage(); }, kTestWaitMs));
    // The session is closed through the binding, behind the model's back. The model can learn of
    // it only from the stream's item.
    awaitTask(context->platformFFI().bind().sessionClose(ffi.sessionId()));
    ASSERT_TRUE(QTest::qWaitFor([&ffi] { return ffi.isClosed(); }, kTestWaitMs));
    EXPECT_TRUE(log.contains(u"Exit session event loop"_qs));
    // close without the core's session: no canvas record is lost, and the session is not closed twice.
    standin.clearRecordedCalls();
    // With `false` the canvas record is still written, but no `session_close` goes to the core,
    // which has already ended the session.
    awaitTask(ffi.close(false));
    EXPECT_TRUE(standin.callsOf("session_close").empty());
    EXPECT_EQ(standin.callsOf("session_set_frontend_option").size(), 1u);
}

// Covers a window that takes over a session the core already has. `session` is added once through
// the binding, and each FFI object below is built on that same id.
TEST_F(SessionModelTest, AMovedTabOrMonitorWindowAddsNoNewSession) {
    init(u"remote"_qs);
    auto& bind = context->platformFFI().bind();
    const auto session = QUuid::createUuid();
    bind.sessionAddSync(session, u"100000002"_qs, false, false, false, false, false, {}, false, {}, false,
                        {});

    {
        SCOPED_TRACE("a display without the display list ends start");
        FFI ffi(context, session);
        QvLogCapture log;
        standin.clearRecordedCalls();
        SessionStartOptions options;
        options.tabWindowId = 1;
        options.display = 1;
        // `displays` is left unset while `display` is 1. `start` gives up before it opens a stream
        // and leaves the peer id empty, so the checks can follow directly without waiting.
        ffi.start(u"100000002"_qs, options);
        EXPECT_TRUE(log.contains(
            u"Unreachable, failed to add existed session to 100000002, the displays is null while display is 1"_qs));
        EXPECT_TRUE(standin.callsOf("session_start").empty());
        EXPECT_TRUE(ffi.id().isEmpty());
    }
    {
        SCOPED_TRACE("a monitor window starts with its displays");
        FFI ffi(context, session);
        QvLogCapture log;
        standin.clearRecordedCalls();
        SessionStartOptions options;
        options.tabWindowId = 1;
        options.display = 1;
        options.displays = QList<int>{1};
        ffi.start(u"100000002"_qs, options);
        // The session must be joined with `session_add_existed_sync`; the plain add would create a
        // second one.
        EXPECT_TRUE(standin.callsOf("session_add_sync").empty());
        EXPECT_EQ(standin.callsOf("session_add_existed_sync").size(), 1u);
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !standin.callsOf("session_start_with_displays").empty(); },
                            kTestWaitMs)); // the stream call reaches the core from its worker
        // The third argument is the list of displays, here only display 1. The same number from
        // the options is at once the current display.
        EXPECT_EQ(standin.callsOf("session_start_with_displays").back()[2], Json::array({1}));
        EXPECT_EQ(ffi.ffiModel().peerInfo().currentDisplay, 1);
        // The first item asks the old window for the cached data (none here: no other window).
        ASSERT_TRUE(QTest::qWaitFor(
            [&log] { return log.contains(u"Unreachable, the cached data is empty."_qs); }, kTestWaitMs));
    }
}

// Sends one event of each listed kind through the dispatcher and compares what the models passed
// on. An empty expectation means only that nothing was forwarded; effects that leave no such trace
// are checked after the loop.
TEST_F(SessionModelTest, EveryEventReachesItsHandlerByName) {
    init();
    context->currentDesktopType = DesktopType::main;
    auto& windowFFI = context->registry().put(std::make_unique<FFI>(context), {}, true);
    FFI ffi(context);
    // Both objects write into the same list, so an event handled by the session's model and by the
    // window's model would appear there twice.
    record(ffi);
    record(windowFFI);
    // The listener is a callable that takes one event and returns a task. The task is awaited each
    // time, so the handler has finished before anything is compared.
    auto dispatch = ffi.ffiModel().startEventListener(ffi.sessionId(), u"peer1"_qs);
    // Client 7 is made current to match the `connId` 7 of the transfer log event in the table.
    windowFFI.cmFileModel().updateCurrentClientId(7);
    struct Case {
        Json event;
        QStringList expected;
    };
    // The address book event appears with and without a hash: only the complete one may be passed
    // on.
    const std::vector<Case> cases{
        {{{"name", "msgbox"}, {"type", "error"}}, {}}, // the input model leaves relative mouse mode, which is off
        {{{"name", "file_dir"}}, {u"file.file_dir"_qs}},
        {{{"name", "job_progress"}}, {u"file.job_progress"_qs}},
        {{{"name", "job_done"}}, {u"file.job_done"_qs}},
        {{{"name", "cursor_id"}, {"id", "2"}}, {}},
        {{{"name", "update_quality_status"}, {"delay", "25"}}, {u"quality.changed"_qs}},
        {{{"name", "exit_relative_mouse_mode"}}, {}}, // the input model leaves a mode that is off
        // Reaches the window-wide transfer log (checked below).
        {{{"name", "cm_file_transfer_log"}, {"rename", R"({"connId":7,"path":"/a","newName":"b"})"}}, {}},
        {{{"name", "sync_peer_hash_password_to_personal_ab"}, {"id", "1"}, {"hash", "h"}},
         {u"ab.changePersonalHashPassword"_qs}},
        {{{"name", "sync_peer_hash_password_to_personal_ab"}, {"id", "1"}}, {}},
        {{{"name", "record_status"}, {"start", "true"}}, {}}, // the main window records nothing
        {{{"name", "selected_files"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event.dump());
        forwarded.clear();
        awaitTask(dispatch(c.event));
        EXPECT_EQ(forwarded, c.expected);
    }
    // The "rename" text travelled as JSON inside the event and ended as one row in the job table
    // of client 7, on the window's object and not on the session's.
    ASSERT_NE(windowFFI.cmFileModel().jobTable(7), nullptr);
    EXPECT_EQ(windowFFI.cmFileModel().jobTable(7)->size(), 1);
    // A cursor id goes to two places: the cached data, which can be handed to another window, and
    // the cursor model.
    EXPECT_EQ(ffi.ffiModel().cachedPeerData().lastCursorId["id"], "2");
    EXPECT_EQ(ffi.cursorModel().id(), u"2"_qs);
    // Coordinates arrive as text and must come out as numbers.
    awaitTask(dispatch({{"name", "cursor_position"}, {"x", "12"}, {"y", "34"}}));
    EXPECT_EQ(ffi.cursorModel().x(), 12);
    EXPECT_EQ(ffi.cursorModel().y(), 34);

    context->currentDesktopType = DesktopType::remote;
    context->currentWindowType = WindowType::RemoteDesktop;
    forwarded.clear();
    // The same event did nothing in the main window above. Handling depends on the window's type
    // at the time of dispatch, so no new listener is needed.
    awaitTask(dispatch({{"name", "record_status"}, {"start", "true"}}));
    EXPECT_EQ(forwarded, QStringList{u"recording.changed"_qs});
    EXPECT_TRUE(ffi.recordingModel().start());

    QvLogCapture log;
    forwarded.clear();
    awaitTask(dispatch({{"name", "no_such_event"}}));
    EXPECT_TRUE(log.contains(u"Event is not handled in the fixed branch: no_such_event"_qs));
    EXPECT_TRUE(forwarded.isEmpty());
    EXPECT_EQ(SessionEventDispatcher::names().size(), 50);
    // `removeDuplicates()` returns how many entries it took out, so 0 means that each name is
    // listed once.
    EXPECT_EQ(SessionEventDispatcher::names().removeDuplicates(), 0);
}

TEST_F(SessionModelTest, ADispatcherOutlivingItsSessionStillAppliesTheModelsOwnEvents) {
    init();
    auto ffi = std::make_unique<FFI>(context);
    record(*ffi);
    auto dispatch = ffi->ffiModel().startEventListener(ffi->sessionId(), u"peer1"_qs);
    std::optional<ToastRequest> toast;
    QObject::connect(&ffi->ffiModel(), &FfiModel::toastRequested, &engine,
                     [&toast](const ToastRequest& request) { toast = request; });
    // Only the dispatcher is left now. The first event must merely complete, while the toast must
    // still arrive over the connection made before the reset, so the event model has to outlive
    // its FFI object.
    ffi.reset();
    awaitTask(dispatch({{"name", "chat_client_mode"}, {"text", "late"}}));
    awaitTask(dispatch({{"name", "toast"}, {"text", "late"}}));
    ASSERT_TRUE(toast);
    // The event carries no duration, so the default of 2000 ms applies.
    EXPECT_EQ(toast->durationMs, 2000);
}

TEST_F(SessionModelTest, TheWindowsUnclaimedGlobalEventsReachTheLastInstalledModel) {
    init();
    FFI first(context);
    FFI second(context);
    QStringList toasts;
    // `ffi` is captured by value because the loop variable changes, and `first` by reference so
    // that the addresses can be compared.
    for (auto* ffi : {&first, &second})
        QObject::connect(&ffi->ffiModel(), &FfiModel::toastRequested, &engine,
                         [&toasts, ffi, &first](const ToastRequest&) {
                             toasts << (ffi == &first ? u"first"_qs : u"second"_qs);
                         });
    // Each call installs its model for the window's global events. The second one replaces the
    // first, so the order of these two lines decides who gets the toast.
    awaitTask(first.ffiModel().updateEventListener(first.sessionId(), QString()));
    awaitTask(second.ffiModel().updateEventListener(second.sessionId(), QString()));
    ASSERT_EQ(standin.injectEvent("main", Json{{"name", "toast"}, {"text", "hello"}}), 1);
    ASSERT_TRUE(QTest::qWaitFor([&toasts] { return !toasts.isEmpty(); }, kTestWaitMs));
    // The wait above ends with the first toast. The extra 50 ms let a wrong second delivery show
    // up in the list.
    QTest::qWait(50);
    EXPECT_EQ(toasts, QStringList{u"second"_qs});
}

TEST_F(SessionModelTest, PeerDrivenStateReachesThePerPeerStates) {
    init();
    const auto peer = u"100000001"_qs;
    initSharedStates(context->registry(), peer);
    ConnectionTypeState::init(context->registry(), peer);
    FFI ffi(context);
    auto& model = ffi.ffiModel();
    auto dispatch = model.startEventListener(ffi.sessionId(), peer);

    EXPECT_TRUE(model.keyboard()); // unreported counts as granted
    // Permissions arrive as text and only "true" grants: "yes" is stored as refused. The event's
    // own "name" entry must not become a permission.
    awaitTask(
        dispatch({{"name", "permission"}, {"keyboard", "false"}, {"clipboard", "yes"}, {"audio", "true"}}));
    EXPECT_FALSE(model.keyboard());
    EXPECT_FALSE(model.permission(u"clipboard"_qs));
    EXPECT_TRUE(model.permission(u"audio"_qs));
    EXPECT_FALSE(model.permissions().contains(u"name"_qs));
    EXPECT_FALSE(KeyboardEnabledState::find(context->registry(), peer).value());
    // The same address on both sides: the model has no second copy of the permissions, so the
    // cached data cannot drift from it.
    EXPECT_EQ(&model.permissions(), &model.cachedPeerData().permissions);

    awaitTask(dispatch({{"name", "connection_ready"}, {"secure", "true"}, {"direct", "false"}}));
    // Kept as a reference, so the later checks see the shared state itself, even after the model
    // is cleared. "secure" with "true" becomes the text "secure", and "direct" with "false"
    // becomes "_relay".
    const auto& type = ConnectionTypeState::find(context->registry(), peer);
    EXPECT_EQ(type.secure.value(), u"secure"_qs);
    EXPECT_EQ(type.direct.value(), u"_relay"_qs);
    EXPECT_EQ(type.streamType.value(), QString());
    // An empty stream type does not make the connection type invalid.
    EXPECT_TRUE(type.isValid());
    EXPECT_EQ(model.secure(), true);

    awaitTask(dispatch({{"name", "update_block_input_state"}, {"input_state", "on"}}));
    EXPECT_TRUE(BlockInputState::find(context->registry(), peer).value());
    awaitTask(dispatch({{"name", "fingerprint"}, {"fingerprint", "ab:cd"}}));
    EXPECT_EQ(FingerprintState::find(context->registry(), peer).value(), u"ab:cd"_qs);
    awaitTask(dispatch({{"name", "portable_service_running"}, {"running", "true"}}));
    EXPECT_TRUE(ffi.elevationModel().portableServiceRunning());

    // View-only follows the peer only from version 1.2.0 on.
    model.peerInfo().version = u"1.1.9"_qs;
    awaitTask(dispatch({{"name", "sync_peer_option"}, {"k", "view-only"}, {"v", true}}));
    EXPECT_FALSE(model.viewOnly());
    model.peerInfo().version = u"1.2.0"_qs;
    awaitTask(dispatch({{"name", "sync_peer_option"}, {"k", "view-only"}, {"v", true}}));
    EXPECT_TRUE(model.viewOnly());
    // Turning on view-only also turns on the display of the remote cursor for this peer.
    EXPECT_TRUE(ShowRemoteCursorState::find(context->registry(), peer).value());

    std::vector<ToastRequest> toasts;
    QObject::connect(&model, &FfiModel::toastRequested, &engine,
                     [&toasts](const ToastRequest& toast) { toasts.push_back(toast); });
    // The duration comes as a number and the type "custom-error" marks an error. The second event
    // has neither and falls back to a plain toast of 2000 ms.
    awaitTask(dispatch({{"name", "toast"}, {"type", "custom-error"}, {"text", "Failed"}, {"dur_msec", 500}}));
    awaitTask(dispatch({{"name", "toast"}}));
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_TRUE(toasts[0].isError());
    EXPECT_EQ(toasts[0].durationMs, 500);
    EXPECT_FALSE(toasts[1].isError());
    EXPECT_TRUE(toasts[1].text.isEmpty()); // the loading indicator
    EXPECT_EQ(toasts[1].durationMs, 2000);

    // Clearing drops the permissions and makes the security flag unknown again, rather than false.
    model.clear();
    EXPECT_TRUE(model.permissions().empty());
    EXPECT_FALSE(model.secure().has_value());
    EXPECT_EQ(type.secure.value(), u"secure"_qs); // the per-peer type outlives the model's state
}

// The cached data is handed between windows as text, so writing, reading and writing again must
// give the same text. `direct` is left unset on purpose of the check: a missing value has to
// survive the trip too.
TEST_F(SessionModelTest, CachedPeerDataRoundTripsAndRejectsOtherTexts) {
    CachedPeerData data;
    data.peerInfo = Json{{"version", "1.4.0"}};
    data.permissions = {{u"keyboard"_qs, false}, {u"audio"_qs, true}};
    data.secure = true;
    data.streamType = u"h264"_qs;
    const auto text = data.toString();
    // The comparison with a fixed beginning also pins the order of the keys in the text.
    EXPECT_TRUE(text.startsWith(
        u"{\"updatePrivacyMode\":{},\"peerInfo\":{\"version\":\"1.4.0\"},\"lastCursorId\":{},"_qs));
    const auto back = CachedPeerData::fromString(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toString(), text);
    EXPECT_EQ(back->permissions, data.permissions);

    // Four kinds of bad input: no JSON at all, an object without its keys, `peerInfo` as an array,
    // and a permission given as text instead of a boolean. Each must give an empty result and a
    // log line, not an exception.
    for (const auto* bad : {"not json", "{}", R"({"updatePrivacyMode":{},"peerInfo":[],"lastCursorId":{},
        "permissions":{},"secure":true,"direct":false,"streamType":""})",
                            R"({"updatePrivacyMode":{},"peerInfo":{},"lastCursorId":{},
        "permissions":{"keyboard":"yes"},"secure":true,"direct":false,"streamType":""})"}) {
        SCOPED_TRACE(bad);
        QvLogCapture log;
        EXPECT_FALSE(CachedPeerData::fromString(QString::fromLatin1(bad)));
        EXPECT_TRUE(log.contains(u"Failed to parse CachedPeerData: "_qs));
    }
}

} // namespace
