// Session events to the user: message routing, retries, restarts, displays, lifetimes.
#include "session_events_fixture.h"

#include "models/terminal_model.h"
#include "qv_log.h"

using namespace std::chrono_literals;

namespace {

// Sends one message per row and looks at the last thing recorded. No peer information is sent
// first, which matters for the error in the last row.
TEST_F(SessionEventsTest, EachMessageReachesItsDialog) {
    struct Case {
        const char* type;
        const char* title;
        const char* text;
        QString expected;
    };
    const std::vector<Case> cases{
        {"input-password", "Password Required", "", u"prompt:input-password"_qs},
        {"re-input-password", "Wrong Password", "Wrong Password", u"prompt:re-input-password"_qs},
        {"input-2fa", "", "", u"prompt:input-2fa"_qs},
        {"terminal-admin-login", "", "", u"prompt:terminal-admin-login"_qs},
        {"terminal-admin-login-password", "", "", u"prompt:terminal-admin-login-password"_qs},
        {"wait-remote-accept-nook", "Prompt", "Please wait", u"prompt:wait-remote-accept-nook"_qs},
        {"on-uac", "Prompt", "", u"prompt:on-uac"_qs},
        {"on-foreground-elevated", "Prompt", "", u"prompt:on-foreground-elevated"_qs},
        {"wait-uac", "Wait", "", u"prompt:wait-uac"_qs},
        {"elevation-error", "Error", "Failed", u"prompt:elevation-error"_qs},
        {"success", "Successful", "Connected, waiting for image...", u"waitingForImage"_qs},
        {"custom-nocancel", "Connection Error", "Timeout", u"msgBox:custom-nocancel/Timeout"_qs},
        // The connection error of a peer never connected is not retried automatically.
        {"error", "Connection Error", "Remote desktop is offline", u"msgBox:error/Remote desktop is offline"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Without this, a message that reached no dialog would be compared with the record of the
        // row before it, and the check for an empty list could not fail.
        prompts.shown.clear();
        message(QString::fromLatin1(c.type), QString::fromLatin1(c.title), QString::fromLatin1(c.text));
        ASSERT_FALSE(prompts.shown.isEmpty());
        EXPECT_EQ(prompts.shown.last(), c.expected);
    }
    // These actions come from the final row, the offline error, as it is the last to open a
    // message box.
    EXPECT_FALSE(prompts.lastActions->reconnectTimeout);
    EXPECT_FALSE(model().isReconnectScheduled());

    prompts.shown.clear();
    send({{"name", "cancel_msgbox"}, {"tag", "input-password"}});
    // The event carries the bare tag. The model puts the session id and a dash in front, so that
    // the dismissal names the box of this session.
    EXPECT_EQ(prompts.shown, QStringList{u"dismissByTag:"_qs + QString::fromStdString(sid()) + u"-input-password"_qs});
}

TEST_F(SessionEventsTest, TheWaitingBoxShowsOncePerPeerInfoAndClosesAtTheFirstFrame) {
    model().timings.waitingForImage = 1h; // no OS-password nudge during the test
    send(peerInfo({{0, 0, 1920, 1080}}));
    // Drops what the peer information itself recorded, so that the whole list can be compared
    // below.
    prompts.shown.clear();
    message(u"success"_qs, u"Successful"_qs, u"Connected, waiting for image..."_qs);
    EXPECT_EQ(prompts.shown, QStringList{u"waitingForImage"_qs});
    EXPECT_TRUE(model().waitingForImage.value());
    EXPECT_TRUE(reaches("session_on_waiting_for_image_dialog_show", 1));

    prompts.shown.clear();
    // The first frame closes the box by its tag, then dismisses the remaining dialogs, and takes
    // back both waiting flags.
    ffi->onEvent2UIRgba(); // what every frame runs
    const QString tag = QString::fromStdString(sid()) + u"-waiting-for-image"_qs;
    EXPECT_EQ(prompts.shown, (QStringList{u"dismissByTag:"_qs + tag, u"dismissAll"_qs}));
    EXPECT_FALSE(model().waitingForImage.value());
    EXPECT_FALSE(model().waitingForFirstImage.value());

    // Later messages of the same connection bring no new box.
    prompts.shown.clear();
    message(u"success"_qs, u"Successful"_qs, u"Connected, waiting for image..."_qs);
    ffi->onEvent2UIRgba();
    // An empty list shows two things: the message opened no box, and the second frame did not
    // repeat the dismissals of the first.
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// No frame is ever delivered here, so the delay of the waiting box runs out and the model calls
// the core's OS password input.
TEST_F(SessionEventsTest, AnUnansweredWaitingBoxNudgesTheLogonScreenOnce) {
    model().timings.waitingForImage = 20ms;
    send(peerInfo({{0, 0, 1920, 1080}}));
    message(u"success"_qs, u"Successful"_qs, u"Connected, waiting for image..."_qs);
    ASSERT_TRUE(QTest::qWaitFor([this] { return callCount("session_input_os_password") == 1; }, 5000));
    // Three more delays of 20 ms pass, long enough for a repeating timer to show itself as a
    // second call.
    QTest::qWait(60);
    EXPECT_EQ(callCount("session_input_os_password"), 1u);
}

TEST_F(SessionEventsTest, RetriesWaitOneTwoFourSecondsAndReconnectWhenTheDelayRunsOut) {
    // Shrinks the model's second to 30 ms, so the countdowns of 1, 2 and 4 take about 30, 60 and
    // 120 ms. The numbers given to the message box stay in whole seconds.
    model().timings.second = 30ms;
    send(peerInfo({{0, 0, 1920, 1080}}));
    std::vector<int> countdowns;
    for (int retry = 0; retry < 3; ++retry) {
        // The count starts from zero in each round, so that the checks for no call and then one
        // call concern this retry only.
        standin.clearRecordedCalls();
        message(u"error"_qs, u"Connection Error"_qs, u"Reset by the peer"_qs, true);
        ASSERT_TRUE(prompts.lastActions && prompts.lastActions->reconnectTimeout);
        countdowns.push_back(*prompts.lastActions->reconnectTimeout);
        EXPECT_TRUE(model().isReconnectScheduled());
        // Checked right after the message: the reconnect is scheduled, but must not have reached
        // the core before its delay is over.
        EXPECT_EQ(callCount("session_reconnect"), 0u);
        ASSERT_TRUE(QTest::qWaitFor([this] { return callCount("session_reconnect") == 1; }, 5000));
        EXPECT_EQ(prompts.shown.last(), u"loading:Connecting..."_qs);
    }
    EXPECT_EQ(countdowns, (std::vector<int>{1, 2, 4}));
    // The delay doubles after each use: the rounds took 1, 2 and 4, which leaves 8 for the next
    // one.
    EXPECT_EQ(model().reconnectDelaySeconds(), 8);
    // The second argument is false for an automatic retry. The relay hint test below gets true
    // there.
    EXPECT_EQ(standin.callsOf("session_reconnect").back(), Json::array({sid(), false}));

    // A message without retry starts the schedule over; a peer info with displays does too.
    message(u"error"_qs, u"Connection Error"_qs, u"Refused"_qs);
    EXPECT_EQ(model().reconnectDelaySeconds(), 1);
    message(u"error"_qs, u"Connection Error"_qs, u"Reset by the peer"_qs, true);
    // The box used the delay of 1, and the model already holds the doubled value for the next
    // retry.
    EXPECT_EQ(model().reconnectDelaySeconds(), 2);
    send(peerInfo({{0, 0, 1920, 1080}}));
    EXPECT_EQ(model().reconnectDelaySeconds(), 1);
}

TEST_F(SessionEventsTest, AnOfflinePeerIsRetriedForThirtySecondsThenNoMore) {
    model().timings.second = 1h; // the scheduled reconnects never fire here
    auto now = std::chrono::steady_clock::now();
    // The model reads the time through this function, which returns the local variable by
    // reference. Adding to the variable moves the model's clock without any real waiting.
    model().timings.now = [&now] { return now; };
    send(peerInfo({{0, 0, 1920, 1080}}));
    const auto offline = [this] {
        // The message carries no retry flag. It is retried all the same because a peer information
        // has arrived, unlike in the table test above, where the same text gets no retry.
        message(u"error"_qs, u"Connection Error"_qs, u"Remote desktop is offline"_qs);
        return prompts.lastActions->reconnectTimeout;
    };
    EXPECT_EQ(offline(), 1);
    now += 10s;
    EXPECT_EQ(offline(), 2);
    // 10 s and 19.9 s make 29.9 s, still inside the window, so the third delay of 4 is offered.
    // The next 0.1 s makes exactly 30 s, which already counts as outside.
    now += 19s + 900ms; // second 29 of the window
    EXPECT_EQ(offline(), 4);
    now += 100ms; // second 30: the box offers no retry, and the schedule starts over
    EXPECT_EQ(offline(), std::nullopt);
    EXPECT_FALSE(model().isReconnectScheduled());
    EXPECT_EQ(model().reconnectDelaySeconds(), 1);
    // A new window opens with the next offline message.
    EXPECT_EQ(offline(), 1);
}

TEST_F(SessionEventsTest, TwoRestartsWithinTheWindowReconnectOnce) {
    // Sets the length of the restart window. The waits of 300 ms below are longer, so that a
    // follow-up still pending would have fired by the time of the check.
    model().timings.restartReconnect = 200ms;
    message(u"restarting"_qs, u"Restarting remote device"_qs, u""_qs);
    message(u"restarting"_qs, u"Restarting remote device"_qs, u""_qs);
    EXPECT_TRUE(model().isRestartReconnectPending());
    // Two messages, but one immediate reconnect: the second message finds the window already open.
    EXPECT_TRUE(reaches("session_reconnect", 1));
    // The follow-up reconnect when the window ends, and no other.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model().isRestartReconnectPending(); }, 5000));
    EXPECT_TRUE(reaches("session_reconnect", 2));
    QTest::qWait(300);
    // One immediate call and one follow-up. A follow-up for each message would have made three.
    EXPECT_EQ(callCount("session_reconnect"), 2u);

    // "restarting-show" reconnects at once and drops the pending one; "connection_ready" ends it.
    standin.clearRecordedCalls();
    message(u"restarting"_qs, u"Restarting remote device"_qs, u""_qs);
    message(u"restarting-show"_qs, u"Restarting remote device"_qs, u""_qs);
    EXPECT_FALSE(model().isRestartReconnectPending());
    // One call belongs to "restarting" and one to "restarting-show".
    EXPECT_TRUE(reaches("session_reconnect", 2));
    message(u"restarting"_qs, u"Restarting remote device"_qs, u""_qs);
    send({{"name", "connection_ready"}, {"secure", "true"}, {"direct", "true"}});
    EXPECT_FALSE(model().isRestartReconnectPending());
    QTest::qWait(300);
    // The third call is the immediate one of the last "restarting". With the follow-up ended by
    // "connection_ready", no fourth is due after the wait.
    EXPECT_TRUE(reaches("session_reconnect", 3));

    // A session closed meanwhile is not reconnected.
    standin.clearRecordedCalls();
    message(u"restarting"_qs, u"Restarting remote device"_qs, u""_qs);
    // The close finishes while the restart window is still open, so the follow-up is pending when
    // the session goes.
    awaitTask(ffi->close(false));
    QTest::qWait(300);
    // The single call is the immediate one, made before the close.
    EXPECT_TRUE(reaches("session_reconnect", 1));
}

TEST_F(SessionEventsTest, RelayHintsOfferRetryAndRelay) {
    message(u"relay-hint"_qs, u"Connection Error"_qs, u"Failed to connect directly"_qs);
    // Only the start is compared: the peer's own text, a blank line and the beginning of the added
    // hint.
    ASSERT_TRUE(prompts.shown.last().startsWith(u"relayHint:Failed to connect directly\n\nA direct connection may not be possible"_qs));
    standin.clearRecordedCalls();
    // Calls the stored callback as the relay choice would. The true must arrive in the core as the
    // second argument of the reconnect.
    prompts.lastActions->reconnect(true);
    ASSERT_TRUE(reaches("session_reconnect", 1));
    EXPECT_EQ(standin.callsOf("session_reconnect"), Json::array({Json::array({sid(), true})}));
    // A reset connection needs no hint about the relay.
    message(u"relay-hint2"_qs, u"Connection Error"_qs, u"os error 10054"_qs);
    // Compared in full, so that a hint added after the text would fail the test.
    EXPECT_EQ(prompts.shown.last(), u"relayHint:os error 10054"_qs);
}

TEST_F(SessionEventsTest, DisplaySwitchesAndUnplugsTellTheCoreEveryShownSize) {
    // A peer of one view per session: the core's switch decides the shown display.
    send(peerInfo({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, 0, "1.2.0"));
    // The arguments are the session id, the display's index, its width and its height.
    EXPECT_EQ(standin.callsOf("session_set_size"), Json::array({Json::array({sid(), 0, 1920, 1080})}));

    standin.clearRecordedCalls();
    send({{"name", "switch_display"}, {"display", "1"}, {"x", "1920"}, {"y", "0"}, {"width", "1280"},
          {"height", "1024"}, {"cursor_embedded", "0"}, {"resolutions", "[]"}});
    EXPECT_EQ(model().peerInfo().currentDisplay, 1);
    EXPECT_EQ(standin.callsOf("session_set_size"), Json::array({Json::array({sid(), 1, 1280, 1024})}));

    // Display 1 is unplugged: the user is told, and the primary display is shown instead.
    standin.clearRecordedCalls();
    prompts.shown.clear();
    const Json one = Json::array({{{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}}});
    send({{"name", "sync_peer_info"}, {"displays", one.dump()}});
    // With one display left, 0 is the only valid index, so the current display 1 points past the
    // end of the list.
    EXPECT_EQ(model().peerInfo().displaysCount.value(), 1);
    EXPECT_EQ(prompts.shown,
              QStringList{u"msgBox:custom-nook-nocancel-hasclose-info/display_is_plugged_out_msg"_qs});
    // For this peer the model only asks the core to switch. The size follows with the core's
    // answer: the calls are not cleared in between, and the check below still finds just one size.
    EXPECT_EQ(standin.callsOf("session_switch_display"), Json::array({Json::array({true, sid(), Json::array({0})})}));
    // The core answers with the display it now shows.
    send({{"name", "switch_display"}, {"display", "0"}, {"x", "0"}, {"y", "0"}, {"width", "1920"},
          {"height", "1080"}, {"cursor_embedded", "0"}});
    EXPECT_EQ(standin.callsOf("session_set_size"), Json::array({Json::array({sid(), 0, 1920, 1080})}));

    // All displays at once: one size per shown display, by its place in the list.
    standin.clearRecordedCalls();
    // The value -1 stands for all displays, so the sync below reports a size for each entry and
    // not for a single one.
    model().peerInfo().currentDisplay = -1;
    const Json two = Json::array({{{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}},
                                  {{"x", 1920}, {"y", 0}, {"width", 2560}, {"height", 1440}}});
    send({{"name", "sync_peer_info"}, {"displays", two.dump()}});
    EXPECT_EQ(standin.callsOf("session_set_size"),
              Json::array({Json::array({sid(), 0, 1920, 1080}), Json::array({sid(), 1, 2560, 1440})}));
    // The rectangle encloses both displays: the second starts at x 1920 and is 2560 wide, which
    // gives 4480, and the taller one gives the height of 1440.
    EXPECT_EQ(model().displaysRect(), QRect(0, 0, 4480, 1440));

    prompts.shown.clear();
    model().peerInfo().currentDisplay = 0;
    // An empty list has no display to fall back to, so the user gets an error box in place of the
    // unplugged notice.
    send({{"name", "sync_peer_info"}, {"displays", "[]"}});
    EXPECT_EQ(prompts.shown, QStringList{u"msgBox:nocancel-error/No Displays"_qs});
}

TEST_F(SessionEventsTest, AnUnpluggedDisplayOfAMultiViewPeerSwitchesAtOnce) {
    // Uses the default version 1.4.0, where the test above passes 1.2.0 to get a peer with one
    // view per session. The current display given here also becomes the primary one.
    send(peerInfo({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, 1));
    EXPECT_EQ(model().peerInfo().primaryDisplay, 1);
    standin.clearRecordedCalls();
    const Json one = Json::array({{{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}}});
    model().peerInfo().currentDisplay = 3; // gone
    send({{"name", "sync_peer_info"}, {"displays", one.dump()}});
    // Neither index fits a list of one: the current display is 3 and the primary is 1. The model
    // then falls back to 0.
    EXPECT_EQ(model().peerInfo().currentDisplay, 0); // the primary display is gone too
    // The size is sent during the sync itself, with no "switch_display" event from the core in
    // between.
    EXPECT_EQ(standin.callsOf("session_set_size"), Json::array({Json::array({sid(), 0, 1920, 1080})}));
}

TEST_F(SessionEventsTest, AReconnectRestoresTheChosenMonitorAtTheFirstFrame) {
    // Puts the timer out of reach, so that only the frame can start the restore in this first
    // part.
    model().timings.monitorRestore = 1h;
    send(peerInfo({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {3200, 0, 1920, 1080}}));
    model().setLastSelectedDisplay(2);
    // The second peer information plays the part of the reconnect. It does not switch at once but
    // notes the chosen index 2 as pending.
    send(peerInfo({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {3200, 0, 1920, 1080}}));
    EXPECT_EQ(model().pendingMonitorRestore(), 2);
    standin.clearRecordedCalls();
    ffi->onEvent2UIRgba();
    EXPECT_FALSE(model().pendingMonitorRestore());
    // The pending index is cleared with the frame, while the switch itself may finish later, hence
    // the wait.
    ASSERT_TRUE(QTest::qWaitFor([this] { return model().peerInfo().currentDisplay == 2; }, 5000));
    ASSERT_TRUE(reaches("session_switch_display", 1));
    EXPECT_EQ(standin.callsOf("session_switch_display")[0], Json::array({true, sid(), Json::array({2})}));

    // Without a frame the restore comes after its delay; the core's use of all displays prevents it.
    model().timings.monitorRestore = 20ms;
    standin.clearRecordedCalls();
    // The choice of display 2 still stands from above, so this peer information makes a new
    // pending restore, and no frame follows it.
    send(peerInfo({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {3200, 0, 1920, 1080}}));
    ASSERT_TRUE(reaches("session_switch_display", 1)); // the timer restored it
    EXPECT_FALSE(model().pendingMonitorRestore());
    standin.answer("session_get_use_all_my_displays_for_the_remote_session", "Y");
    send(peerInfo({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {3200, 0, 1920, 1080}}));
    EXPECT_FALSE(model().pendingMonitorRestore());
    standin.answer("session_get_use_all_my_displays_for_the_remote_session", nullptr);
}

TEST_F(SessionEventsTest, APeerInfoOfATerminalSessionReopensEveryTerminal) {
    SessionStartOptions options;
    options.isTerminal = true;
    ffi->start(peerId, options);
    // The terminals open after the session's own first peer information.
    ASSERT_TRUE(QTest::qWaitFor([this] { return model().peerInfo().isSet.value(); }, 5000));
    TerminalModel first(ffi.get(), 1), second(ffi.get(), 2), gone(ffi.get(), 3);
    ffi->registerTerminalModel(1, &first);
    ffi->registerTerminalModel(2, &second);
    ffi->registerTerminalModel(3, &gone);
    ffi->unregisterTerminalModel(3);
    prompts.shown.clear();
    standin.clearRecordedCalls();
    // The peer information has no displays, and the terminals must open all the same.
    send(peerInfo({}));
    // The wait dialogs go, each registered terminal opens; the unregistered one stays closed.
    EXPECT_TRUE(prompts.shown.contains(u"dismissAll"_qs));
    ASSERT_TRUE(reaches("session_open_terminal", 2));
    QList<int> opened;
    for (const auto& args : standin.callsOf("session_open_terminal"))
        opened << args[1].get<int>();
    // Sorted because the test asks which terminals were opened, not in which order.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, QList<int>({1, 2}));
}

TEST_F(SessionEventsTest, WindowsSessionsScreenshotsAndPrintJobsReachTheirDialogs) {
    // The session list is passed on as the JSON text it came in, without being parsed on the way.
    send({{"name", "set_multiple_windows_session"}, {"windows_sessions", R"([{"sid":"1","name":"Console"}])"}});
    EXPECT_EQ(prompts.shown.last(), u"windowsSessions:[{\"sid\":\"1\",\"name\":\"Console\"}]"_qs);

    model().startScreenshotTimer();
    EXPECT_TRUE(model().isScreenshotPending());
    // A screenshot event with a message is a failure and shows its text. The one below has no
    // message and brings the choice of actions. The answer also ends the pending state begun by
    // the timer.
    send({{"name", "screenshot"}, {"msg", "No display"}});
    EXPECT_FALSE(model().isScreenshotPending());
    EXPECT_EQ(prompts.shown.last(), u"msgBox:custom-nook-nocancel-hasclose/No display"_qs);
    send({{"name", "screenshot"}});
    EXPECT_EQ(prompts.shown.last(), u"screenshotActions"_qs);

    send({{"name", "printer_request"}, {"id", 7}, {"path", "/tmp/job.pdf"}});
    EXPECT_EQ(prompts.shown.last(), u"printer:7:/tmp/job.pdf"_qs);
    QvLogCapture log;
    const auto before = prompts.shown.size();
    // Without an id there is no job to answer for: the event leaves a log line and opens no
    // dialog, so the number of records must not change.
    send({{"name", "printer_request"}, {"path", "/tmp/job.pdf"}});
    EXPECT_EQ(prompts.shown.size(), before);
    EXPECT_TRUE(log.contains(u"printer_request without a job id"_qs));
}

TEST_F(SessionEventsTest, ClosingTheSessionDuringAPeerInfoLeavesTheFreshStateUntouched) {
    // Close after 0, 1, 2, ... turns of the event loop, so that the close meets each of the
    // handler's waits (recent peers, touch mode, display sizes, keyboard mode).
    const auto info = peerInfo({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}});
    for (int turns = 0; turns < 40; ++turns) {
        SCOPED_TRACE(turns);
        auto session = std::make_unique<FFI>(context);
        auto handler = session->ffiModel().startEventListener(session->sessionId(), peerId);
        bool done = false;
        // The lambda has no captures, because they would die with the temporary lambda while the
        // coroutine still runs. Dispatcher and event are parameters by value, which the coroutine
        // keeps for itself. Only the flag is a reference, to a local that is waited for below.
        auto running = [](FfiModel::Dispatcher run, Json event, bool& finished) -> QCoro::Task<> {
            co_await run(std::move(event));
            finished = true;
        }(handler, info, done);
        for (int i = 0; i < turns && !done; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A handler that finished within this many turns would also finish within more, so the
        // later rounds could not interrupt it.
        if (done) break; // every wait has been met
        session->ffiModel().clear();
        // Taken after the clear, so that it refers to the state which the resumed handler must
        // leave alone.
        const auto& fresh = session->ffiModel().peerInfo();
        // The handler still has to run to its end after the clear. The checks come after that,
        // when a late write would already have happened.
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, 5000));
        EXPECT_FALSE(fresh.isSet.value());
        EXPECT_TRUE(fresh.displays.isEmpty());
        EXPECT_TRUE(fresh.version.isEmpty());
        EXPECT_EQ(fresh.currentDisplay, 0);
    }
}

// Each event gets a session of its own, which is destroyed while the event's handler may still be
// waiting.
TEST_F(SessionEventsTest, DestroyingTheSessionDuringItsHandlersIsHarmless) {
    const std::vector<Json> events{
        peerInfo({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}),
        {{"name", "sync_peer_info"}, {"displays", R"([{"x":0,"y":0,"width":800,"height":600}])"}},
        {{"name", "switch_display"}, {"display", "0"}, {"width", "1024"}, {"height", "768"}},
        {{"name", "msgbox"}, {"type", "relay-hint"}, {"title", "Connection Error"}, {"text", "x"}},
        {{"name", "follow_current_display"}, {"display_idx", "0"}},
    };
    for (const auto& event : events) {
        SCOPED_TRACE(event.dump());
        auto session = std::make_unique<FFI>(context);
        // The recorder belongs to the fixture and so outlives the session, whose message event may
        // ask for a dialog.
        session->ffiModel().setPrompts(&prompts);
        auto handler = session->ffiModel().startEventListener(session->sessionId(), peerId);
        bool done = false;
        auto running = [](FfiModel::Dispatcher run, Json e, bool& finished) -> QCoro::Task<> {
            co_await run(std::move(e));
            finished = true;
        }(handler, event, done);
        // No turn of the event loop comes between the start and this line, so the handler has got
        // no further than its first real wait.
        session.reset();
        // The handler must resume without its session and come to an end. One that never resumed
        // would leave the flag false and fail here after five seconds.
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, 5000));
    }
}

} // namespace
