// The session dialogs as a user meets them, on the real stand-in core: typed into, confirmed with
// the keyboard, and closed by the session's own events.
#include "../../models/session_events_fixture.h"

#include "account_server.h"
#include "common/option_wrappers.h"
#include "common/shared_state.h"
#include "common/widgets/connection_note_dialog.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/custom_image_quality.h"
#include "common/widgets/custom_image_quality_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/dialog_text_field.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/password_widget.h"
#include "common/widgets/session_dialogs.h"
#include "common/widgets/session_prompt_dialogs.h"
#include "detach.h"
#include "dialog_key_walk.h"
#include "models/audit_client.h"
#include "models/peer_info.h"
#include "qv_log.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Gives the session dialogs a visible page to open on and counts closed tabs instead of closing
// them. The tests feed in session events, answer the dialogs by key or click, and then read the
// calls that reached the core. The lookups search below the page, so they see just the dialogs of
// this session.
class SessionDialogsTest : public SessionEventsTest {
protected:
    SessionDialogsTest() {
        engine.view()->resize(900, 700);
        engine.view()->show();
        // The page is a child of the engine's view, which deletes it.
        page = new QWidget(engine.view());
        page->setGeometry(0, 0, 900, 700);
        page->show();
        dialogs = new SessionDialogs(ffi.get(), page);
        // Replaces the hook that would close the tab, so a test can tell an ended connection from
        // a dialog that merely went away.
        context->ui()->hooks.closeTab = [this](std::optional<QString>) { ++closedTabs; };
    }
    // Resets the answers that allowNotes() and the audit tests give. A test that changes others
    // has to put them back itself, as the image quality test does at its end.
    ~SessionDialogsTest() override {
        // The stand-in's answers live as long as the process.
        for (const char* operation : {"session_get_audit_server_sync", "session_get_audit_guid",
                                      "session_get_conn_session_id", "session_get_last_audit_note"})
            standin.answer(operation, "");
    }

    // The dialog on top of the session's overlay, when it is one of `name`.
    CustomAlertDialog* shown(const QString& name) const {
        // A dialog can still be a child of the page after it has closed, so a matching name is not
        // enough and it must be visible too.
        for (auto* dialog : page->findChildren<CustomAlertDialog*>())
            if (dialog->isVisible() && dialog->property(kDialogNameProperty).toString() == name) return dialog;
        return nullptr;
    }
    // Runs the event loop until the dialog appears. Gives null after five seconds, so callers have
    // to check the result before using it.
    CustomAlertDialog* waitFor(const QString& name) const {
        CustomAlertDialog* found = nullptr;
        (void)QTest::qWaitFor([this, &name, &found] { return (found = shown(name)) != nullptr; }, 5000);
        return found;
    }
    // The visible dialog shown last.
    CustomAlertDialog* topShown() const {
        // Lets queued events run first, so that a dialog about to open or close has done so.
        QTest::qWait(10);
        CustomAlertDialog* top = nullptr;
        // Goes by the order of the page's children: the last visible one wins. Null when no dialog
        // is open, which some tests use to wait for the end of one.
        for (auto* dialog : page->findChildren<CustomAlertDialog*>())
            if (dialog->isVisible()) top = dialog;
        return top;
    }
    // Compares the beginning of the text, because a label may carry a countdown: "Reconnect" also
    // finds "Reconnect (1s)". Null means there is no such button, which several tests expect.
    static QPushButton* button(CustomAlertDialog* dialog, const QString& text) {
        for (auto* action : dialog->actions())
            if (auto* pushButton = qobject_cast<QPushButton*>(action); pushButton && pushButton->text().startsWith(text))
                return pushButton;
        return nullptr;
    }
    static void enter(QWidget* widget) { QTest::keyClick(widget, Qt::Key_Return); }
    // Sets up what a note needs: the user's option, the account server's address, the audit
    // address and a known GUID, so that no query for one has to come first. The server has to be
    // started before, as its address is stored here.
    void allowNotes(AccountServer& server) {
        awaitTask(context->platformFFI().bind().mainSetLocalOption(u"allow-ask-for-note"_qs, u"Y"_qs));
        awaitTask(context->platformFFI().bind().mainSetOption(u"api-server"_qs, server.base()));
        standin.answer("session_get_audit_server_sync", server.url(u"/api/audit/conn/active"_qs).toStdString());
        standin.answer("session_get_audit_guid", "guid-1");
    }

    QWidget* page;
    SessionDialogs* dialogs;
    // How often the session asked for its tab to be closed.
    int closedTabs = 0;
};

// Follows one login from the prompt through a wrong password to the start of the session. Each
// step has to remove the dialog before it, and none may close the tab.
TEST_F(SessionDialogsTest, WrongThenRightPasswordThroughTheDialog) {
    message(u"input-password"_qs, u"Password Required"_qs, u""_qs);
    auto* prompt = waitFor(u"connectDialog"_qs);
    ASSERT_TRUE(prompt);
    // The edit sits inside the password widget, so it has to be fetched again for each new prompt.
    auto* field = prompt->findChild<PasswordWidget*>(u"passwordField"_qs)->field()->lineEdit();
    // An empty password is not sent.
    enter(prompt);
    EXPECT_EQ(callCount("session_login"), 0u);
    EXPECT_TRUE(shown(u"connectDialog"_qs));
    QTest::keyClicks(field, u"wrong"_qs);
    enter(prompt);
    ASSERT_TRUE(QTest::qWaitFor([this] { return callCount("session_login") == 1; }, 5000));
    EXPECT_FALSE(shown(u"connectDialog"_qs));

    message(u"re-input-password"_qs, u"Wrong Password"_qs, u"Wrong Password"_qs);
    auto* wrong = waitFor(u"wrongPasswordDialog"_qs);
    ASSERT_TRUE(wrong);
    // The title is not said twice.
    int saying = 0;
    // Title and text of this message are the same, so the box must show them once. Hidden labels
    // do not count.
    for (auto* label : wrong->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == u"Wrong Password"_qs) ++saying;
    EXPECT_EQ(saying, 1);
    // Enter takes the default answer, which leads back to a new password prompt.
    enter(wrong); // Retry
    prompt = waitFor(u"connectDialog"_qs);
    ASSERT_TRUE(prompt);
    EXPECT_FALSE(shown(u"wrongPasswordDialog"_qs));
    field = prompt->findChild<PasswordWidget*>(u"passwordField"_qs)->field()->lineEdit();
    EXPECT_TRUE(field->text().isEmpty()); // nothing typed is kept
    QTest::keyClicks(field, u"  right  "_qs);
    button(prompt, u"OK"_qs)->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return callCount("session_login") == 2; }, 5000));
    const auto login = standin.callsOf("session_login").back();
    // The session id is the first argument and the choice to remember the password the fifth.
    EXPECT_EQ(login[0], sid());
    EXPECT_EQ(login[4], false); // not remembered

    // The session starts: every prompt of the session goes.
    send(peerInfo({{0, 0, 1920, 1080}}));
    EXPECT_TRUE(dialogs->dialogManager()->tags().isEmpty());
    // Prompts that go because the session started are not cancelled ones, so the tab stays open.
    EXPECT_EQ(closedTabs, 0);
}

TEST_F(SessionDialogsTest, CancellingAPromptOrItsWaitEndsTheConnection) {
    message(u"input-2fa"_qs, u""_qs, u""_qs);
    auto* twoFa = waitFor(u"twoFaDialog"_qs);
    ASSERT_TRUE(twoFa);
    EXPECT_FALSE(button(twoFa, u"OK"_qs)->isEnabled());
    // The peer did not offer to trust this device, so the tick box is missing.
    EXPECT_FALSE(twoFa->findChild<QCheckBox*>(u"trustThisDevice"_qs));
    // Three digits are too few for OK, yet Enter sends them. The two ways to submit follow
    // different rules.
    QTest::keyClicks(twoFa->findChild<QLineEdit*>(), u"123"_qs);
    EXPECT_FALSE(button(twoFa, u"OK"_qs)->isEnabled());
    enter(twoFa); // Enter sends whatever the field holds
    ASSERT_TRUE(QTest::qWaitFor([this] { return callCount("session_send2fa") == 1; }, 5000));
    // Without the tick box the third argument goes out as false.
    EXPECT_EQ(standin.callsOf("session_send2fa")[0][2], false);
    // "Logging in..." is the loading box; its Cancel closes the tab.
    auto* loading = topShown();
    ASSERT_TRUE(loading);
    QTest::keyClick(loading, Qt::Key_Escape);
    // The count is read right after the key press: cancelling the wait closes the tab at once.
    EXPECT_EQ(closedTabs, 1);

    // The same dialog name is used for this login, now with a user name field in it.
    message(u"terminal-admin-login"_qs, u""_qs, u""_qs);
    auto* login = waitFor(u"connectDialog"_qs);
    ASSERT_TRUE(login);
    auto* user = login->findChild<DialogTextField*>(u"osUsernameField"_qs);
    // Blanks count as no name: Enter shows the error instead of sending a login.
    QTest::keyClicks(user->lineEdit(), u"   "_qs);
    enter(login);
    EXPECT_TRUE(user->errorLine()->isVisible());
    EXPECT_EQ(user->errorLine()->text(), u"Empty Username"_qs);
    // Typing into the field takes the error away, without another attempt to submit.
    QTest::keyClicks(user->lineEdit(), u"admin"_qs);
    EXPECT_FALSE(user->errorLine()->isVisible());
    QTest::keyClick(login, Qt::Key_Escape);
    // The second cancelled prompt brings the second closed tab.
    EXPECT_EQ(closedTabs, 2);
    // Neither the refused Enter nor the Escape sent a login.
    EXPECT_EQ(callCount("session_login"), 0u);
}

TEST_F(SessionDialogsTest, TheOfflineErrorOffersRetryWithACountDownUntilTheWindowCloses) {
    context->ui()->timings.countDownTick = 1h; // the count stays where it starts
    // The model's second lasts an hour, so the scheduled reconnect cannot fire during the test and
    // a reconnect has to come from the button.
    model().timings.second = 1h;
    auto now = std::chrono::steady_clock::now();
    // The model reads its time from this local variable, so adding to it moves the clock without
    // waiting.
    model().timings.now = [&now] { return now; };
    send(peerInfo({{0, 0, 1920, 1080}}));
    // Each call repeats the same error and gives the box that results, so the three boxes differ
    // only by the time between them and what was clicked.
    const auto offline = [this] {
        message(u"error"_qs, u"Connection Error"_qs, u"Remote desktop is offline"_qs);
        return topShown();
    };
    auto* box = offline();
    ASSERT_TRUE(box);
    ASSERT_TRUE(button(box, u"Reconnect"_qs));
    // The first offline error offers a wait of one second, and the next one, five seconds on, a
    // wait of two.
    EXPECT_EQ(button(box, u"Reconnect"_qs)->text(), u"Reconnect (1s)"_qs);
    now += 5s;
    box = offline();
    EXPECT_EQ(button(box, u"Reconnect"_qs)->text(), u"Reconnect (2s)"_qs);
    // Calls made before the click must not count as the button's reconnect.
    standin.clearRecordedCalls();
    button(box, u"Reconnect"_qs)->click();
    ASSERT_TRUE(reaches("session_reconnect", 1));
    EXPECT_EQ(standin.callsOf("session_reconnect"), Json::array({Json::array({sid(), false})}));
    EXPECT_FALSE(model().isReconnectScheduled()); // the box's reconnect replaces the scheduled one
    // The clock now stands 35 seconds past its start. By then the error is shown without a
    // Reconnect button.
    now += 30s;
    box = offline();
    EXPECT_FALSE(button(box, u"Reconnect"_qs));
}

// Walks through one elevation: a notice, the request, the wait and an error. The dialog tags show
// at each step which dialog has taken the place of which.
TEST_F(SessionDialogsTest, ElevationDialogsFollowTheRemoteSide) {
    // A tag is the session id followed by the dialog's kind, so the expected tags are built from
    // it.
    const QString sessionText = QString::fromStdString(sid());
    message(u"on-uac"_qs, u"Prompt"_qs, u"Please wait"_qs);
    message(u"on-foreground-elevated"_qs, u"Prompt"_qs, u"Please wait"_qs);
    auto* manager = dialogs->dialogManager();
    // The two notices have different tags, so the second does not replace the first.
    EXPECT_TRUE(manager->existing(sessionText + u"-on-uac"_qs));
    EXPECT_TRUE(manager->existing(sessionText + u"-on-foreground-elevated"_qs));
    auto* notice = topShown();
    enter(notice); // Request Elevation
    auto* request = waitFor(u"requestElevationDialog"_qs);
    ASSERT_TRUE(request);
    // Opening the request removes both notices, not just the one that was answered.
    EXPECT_EQ(manager->tags(), QStringList{sessionText + u"-request-elevation"_qs});
    // A block notice while the request is open shows nothing new.
    message(u"on-uac"_qs, u"Prompt"_qs, u"Please wait"_qs);
    EXPECT_EQ(manager->tags(), QStringList{sessionText + u"-request-elevation"_qs});

    // Choosing to log on brings the user name and password into play. Both must be filled before a
    // request is sent.
    request->findChild<QRadioButton*>(u"methodLogon"_qs)->click();
    enter(request);
    auto* username = request->findChild<DialogTextField*>(u"elevationUsername"_qs);
    EXPECT_EQ(username->errorLine()->text(), u"Empty Username"_qs);
    QTest::keyClicks(username->lineEdit(), u"admin"_qs);
    enter(request);
    // With a user name but no password the core still gets nothing.
    EXPECT_EQ(callCount("session_elevate_with_logon"), 0u);
    QTest::keyClicks(request->findChild<PasswordWidget*>(u"elevationPassword"_qs)->field()->lineEdit(), u"pw"_qs);
    enter(request);
    ASSERT_TRUE(QTest::qWaitFor([this] { return callCount("session_elevate_with_logon") == 1; }, 5000));
    // Once the request is sent, the dialog gives way to the one that waits for the remote side.
    EXPECT_EQ(manager->tags(), QStringList{sessionText + u"-wait-uac"_qs});

    message(u"elevation-error"_qs, u"Elevation Error"_qs, u"No permission"_qs);
    auto* error = topShown();
    // This error comes without a Retry button, so the keyboard is the way back that is tested
    // here.
    EXPECT_FALSE(button(error, u"Retry"_qs));
    enter(error); // Enter still asks again
    EXPECT_TRUE(waitFor(u"requestElevationDialog"_qs));
}

TEST_F(SessionDialogsTest, TheWaitingBoxClosesAtTheFirstFrame) {
    // An hour keeps the timer of the waiting box out of the test, so it is the frame that closes
    // the box.
    model().timings.waitingForImage = 1h;
    send(peerInfo({{0, 0, 1920, 1080}}));
    message(u"success"_qs, u"Successful"_qs, u"Connected, waiting for image..."_qs);
    ASSERT_TRUE(waitFor(u"waitingForImageDialog"_qs));
    // Reports a frame as the core would. The short wait below lets the closing run.
    ffi->onEvent2UIRgba();
    QTest::qWait(10);
    EXPECT_FALSE(shown(u"waitingForImageDialog"_qs));
    EXPECT_TRUE(dialogs->dialogManager()->tags().isEmpty());
}

TEST_F(SessionDialogsTest, TheAuditGuidIsAskedOfTheServerUntilItKnowsOne) {
    AccountServer server;
    // Atomic because the handler runs on the server's thread while the test reads the count.
    std::atomic<int> asked = 0;
    server.on("/api/audit/conn/active", [&asked](const httplib::Request&, httplib::Response& response) {
        // The first two answers are an empty JSON string, meaning no GUID yet. The third gives
        // "guid-7", so three requests are expected.
        response.set_content(++asked < 3 ? "\"\"" : "\"guid-7\"", "application/json");
    });
    server.on("/api/audit/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("none", "text/plain");
    });
    server.start();
    // allowNotes() would not do here: it also sets a known GUID, and the query would then end
    // without asking the server.
    awaitTask(context->platformFFI().bind().mainSetLocalOption(u"allow-ask-for-note"_qs, u"Y"_qs));
    standin.answer("session_get_audit_server_sync", server.url(u"/api/audit/conn/active"_qs).toStdString());
    standin.answer("session_get_conn_session_id", "conn-1");
    SessionTimings fast;
    // Shortens the model's second to 5 ms, so the pauses between the attempts hardly take time.
    fast.second = 5ms;
    QvLogCapture log;
    awaitTask(queryAuditGuid(context, ffi->sessionId(), peerId, 0, fast));
    EXPECT_EQ(asked, 3);
    // The GUID is handed to the core once. The empty answers are not stored.
    EXPECT_EQ(standin.callsOf("session_set_audit_guid"), Json::array({Json::array({sid(), "guid-7"})}));
    const auto request = server.requests().back();
    EXPECT_EQ(request.path, "/api/audit/conn/active");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_TRUE(log.contains(u"Successfully retrieved audit GUID"_qs));

    // A refusal ends the query at once; a known GUID sends nothing.
    standin.answer("session_get_audit_server_sync", server.url(u"/api/audit/missing"_qs).toStdString());
    // Unlike an empty answer, a 404 is not tried again: the task ends and the status and body go
    // to the log.
    awaitTask(queryAuditGuid(context, ffi->sessionId(), peerId, 0, fast));
    EXPECT_TRUE(log.contains(u"Failed to query audit GUID. Status: 404, Body: none"_qs));
    // The count is kept to show that the last query, with the GUID already known to the core,
    // sends no request.
    const auto requests = server.requests().size();
    standin.answer("session_get_audit_guid", "known");
    awaitTask(queryAuditGuid(context, ffi->sessionId(), peerId, 0, fast));
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_TRUE(log.contains(u"Get cached audit GUID"_qs));
}

TEST_F(SessionDialogsTest, AConnectionErrorAsksForANoteAndSendsItToTheAccountServer) {
    AccountServer server;
    server.on("/api/audit", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    server.start();
    // Comes after start(), since it stores the server's address.
    allowNotes(server);
    post({{"name", "msgbox"}, {"type", "error"}, {"title", "Connection Error"}, {"text", "Refused"}});
    auto* note = waitFor(u"connEndAuditDialog"_qs);
    ASSERT_TRUE(note);
    auto* field = note->findChild<NoteTextField*>();
    QTest::keyClicks(field, u"fixed the printer"_qs);
    // The note may have several lines, so Enter must stay in the field. The dialog is still open
    // below, and the line break shows up in the body that is sent.
    enter(field); // a line break, not a submit
    QTest::keyClicks(field, u"done"_qs);
    EXPECT_TRUE(shown(u"connEndAuditDialog"_qs));
    button(note, u"OK"_qs)->click();
    // The tab closes after OK, so waiting for it also waits for the note to be dealt with.
    ASSERT_TRUE(QTest::qWaitFor([this] { return closedTabs == 1; }, 5000));
    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.method, "PUT");
    // Compared as parsed JSON, so the order of the keys does not matter. The GUID is the one set
    // by allowNotes().
    EXPECT_EQ(Json::parse(request.body), (Json{{"guid", "guid-1"}, {"note", "fixed the printer\ndone"}}));
}

TEST_F(SessionDialogsTest, TheNoteWaitsForASlowServerOnlySoLong) {
    AccountServer server;
    // The server takes the request but holds its answer until release(), which makes it slow for
    // as long as the test likes.
    server.onHeld("/api/audit", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    server.start();
    allowNotes(server);
    QvLogCapture log;
    bool kept = true;
    bool done = false;
    // The coroutine gets what it needs as parameters, not as captures: the lambda is a temporary
    // that is gone after this statement, while the parameters live on in the coroutine. The two
    // references point to locals that outlast it.
    auto running = [](FFI* session, OverlayDialogManager* manager, bool& keep, bool& finished) -> QCoro::Task<> {
        keep = co_await showConnEndAuditDialogCloseCanceled(session, manager, std::nullopt, 100ms);
        finished = true;
    }(ffi.get(), dialogs->dialogManager(), kept, done);
    // Only when closing ends the connection is the close question replaced.
    EXPECT_TRUE(done);
    EXPECT_FALSE(kept);
    standin.answer("will_session_close_close_session", true);
    // Set back to true, so that a false at the end can come only from the second run.
    kept = true;
    done = false;
    auto again = [](FFI* session, OverlayDialogManager* manager, bool& keep, bool& finished) -> QCoro::Task<> {
        keep = co_await showConnEndAuditDialogCloseCanceled(session, manager, std::nullopt, 100ms);
        finished = true;
    }(ffi.get(), dialogs->dialogManager(), kept, done);
    auto* note = waitFor(u"connEndAuditDialog"_qs);
    ASSERT_TRUE(note);
    QTest::keyClicks(note->findChild<NoteTextField*>(), u"slow"_qs);
    // Unticks the wish to be asked again. The option is expected to change from "Y" further down.
    note->findChild<QCheckBox*>(u"allowAskForNote"_qs)->click();
    button(note, u"OK"_qs)->click();
    // Ends although the server still holds its answer: the 100 ms limit frees the caller.
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, 5000));
    EXPECT_FALSE(kept);
    EXPECT_TRUE(log.contains(u"updateAuditNoteByGuid timeout after 6s"_qs));
    ASSERT_TRUE(QTest::qWaitFor([this] {
        return context->platformFFI().bind().mainGetLocalOption(u"allow-ask-for-note"_qs) != u"Y"_qs;
    }, 5000));
    // Giving up the wait did not drop the request. Once the server answers, its success is still
    // logged.
    server.release();
    ASSERT_TRUE(QTest::qWaitFor([&log] { return log.contains(u"Successfully updated audit note"_qs); }, 5000));
    // The answer would otherwise stay for the tests that follow in this process.
    standin.answer("will_session_close_close_session", false);
}

TEST_F(SessionDialogsTest, SessionPromptsSendOnlyWhatTheUserConfirmed) {
    auto* manager = dialogs->dialogManager();
    // The restart question: Escape sends nothing, OK restarts; empty names keep the shape.
    PeerInfo info;
    // The task ends when the dialog is answered, so awaiting it here would block the test before
    // it could answer.
    detach(showRestartRemoteDevice(context, info, peerId, ffi->sessionId(), manager), u"[test] "_qs);
    auto* restart = waitFor(u"restartRemoteDeviceDialog"_qs);
    ASSERT_TRUE(restart);
    // User and host name are empty in a fresh PeerInfo, which leaves "@" and the peer id in
    // brackets.
    EXPECT_TRUE(restart->findChild<QLabel*>(u"dialogText"_qs)->text().endsWith(u"@(100000002) ?"_qs));
    QTest::keyClick(restart, Qt::Key_Escape);
    detach(showRestartRemoteDevice(context, info, peerId, ffi->sessionId(), manager), u"[test] "_qs);
    restart = waitFor(u"restartRemoteDeviceDialog"_qs);
    enter(restart);
    EXPECT_TRUE(reaches("session_restart_remote_device", 1));

    // The OS password is stored trimmed; it is typed remotely only when asked to log in.
    int closed = 0;
    // The first pass just stores the password, the second also logs in. Clearing the calls makes
    // each pass count from zero.
    for (const bool login : {false, true}) {
        standin.clearRecordedCalls();
        detach(showSetOSPassword(context, ffi->sessionId(), login, manager, std::nullopt, [&closed] { ++closed; }),
               u"[test] "_qs);
        auto* dialog = waitFor(u"osPasswordDialog"_qs);
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->findChild<QCheckBox*>(u"autoLogin"_qs)->isChecked()); // never set: on
        QTest::keyClicks(dialog->findChild<PasswordWidget*>(u"osPasswordField"_qs)->field()->lineEdit(), u" pw "_qs);
        enter(dialog);
        // Two peer options are expected for each confirmed dialog. The one for automatic login is
        // looked for by value, because their order is not fixed.
        ASSERT_TRUE(reaches("session_peer_option", 2));
        // Two calls on their way at once: the core may take them in either order.
        const auto options = standin.callsOf("session_peer_option");
        EXPECT_TRUE(std::find(options.begin(), options.end(), Json::array({sid(), "auto-login", "Y"})) != options.end())
            << options.dump();
        EXPECT_TRUE(reaches("session_input_os_password", login ? 1 : 0));
    }
    // The callback ran once in each pass.
    EXPECT_EQ(closed, 2);

    // The Windows sessions: nothing for an empty or malformed list; Connect sends the chosen one.
    const auto before = manager->tags();
    // An empty list and one that cannot be parsed leave the open dialogs as they were.
    for (const char* list : {"[]", "not json"}) {
        send({{"name", "set_multiple_windows_session"}, {"windows_sessions", list}});
        EXPECT_EQ(manager->tags(), before) << list;
    }
    // The list travels as JSON text inside the event, not as a nested array.
    send({{"name", "set_multiple_windows_session"}, {"windows_sessions", R"([{"sid":"7","name":"Console"}])"}});
    auto* sessions = topShown();
    ASSERT_TRUE(sessions);
    // Escape has to leave the same dialog on top, unlike in the other prompts, where it cancels.
    QTest::keyClick(sessions, Qt::Key_Escape); // only Connect leaves it
    EXPECT_EQ(topShown(), sessions);
    button(sessions, u"Connect"_qs)->click();
    ASSERT_TRUE(reaches("session_send_selected_session_id", 1));
    EXPECT_EQ(standin.callsOf("session_send_selected_session_id")[0], Json::array({sid(), "7"}));
}

// Switching sides goes to the core only on OK, and then the tab closes; the note opens on the one
// sent last and sends what is typed.
TEST_F(SessionDialogsTest, SwitchSidesAndTheNoteSendOnlyOnOk) {
    auto* manager = dialogs->dialogManager();
    standin.answer("session_get_last_audit_note", "earlier note");
    showAuditDialog(ffi.get(), manager);
    auto* note = waitFor(u"auditDialog"_qs);
    ASSERT_TRUE(note);
    auto* field = note->findChild<NoteTextField*>();
    EXPECT_EQ(field->toPlainText(), u"earlier note"_qs);
    button(note, u"Cancel"_qs)->click();
    // The closed dialog has to be gone before the next one opens under the same name, or waitFor()
    // could return the old one.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !shown(u"auditDialog"_qs); }, 5000));
    showAuditDialog(ffi.get(), manager);
    note = waitFor(u"auditDialog"_qs);
    ASSERT_TRUE(note);
    // Cancelling the first dialog sent nothing, although it was filled with the earlier note.
    EXPECT_EQ(callCount("session_send_note"), 0u);
    // Replaces the earlier note, so what is sent must be the new text alone.
    note->findChild<NoteTextField*>()->setPlainText(u"checked the printer"_qs);
    button(note, u"OK"_qs)->click();
    ASSERT_TRUE(reaches("session_send_note", 1));
    EXPECT_EQ(standin.callsOf("session_send_note")[0], Json::array({sid(), "checked the printer"}));

    showConfirmSwitchSidesDialog(context, ffi->sessionId(), peerId, manager);
    auto* sides = waitFor(u"switchSidesDialog"_qs);
    ASSERT_TRUE(sides);
    QTest::keyClick(sides, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !shown(u"switchSidesDialog"_qs); }, 5000));
    showConfirmSwitchSidesDialog(context, ffi->sessionId(), peerId, manager);
    sides = waitFor(u"switchSidesDialog"_qs);
    ASSERT_TRUE(sides);
    // The question was answered once with Escape by now, and that must not have reached the core.
    EXPECT_EQ(callCount("session_switch_sides"), 0u);
    enter(sides);
    EXPECT_TRUE(reaches("session_switch_sides", 1));
    // After the switch the tab closes, once.
    EXPECT_TRUE(QTest::qWaitFor([this] { return closedTabs == 1; }, 5000));
}

TEST_F(SessionDialogsTest, AnIncomingPrintJobIsAnsweredWithTheChosenPrinter) {
    standin.setFlag("printers", Json::array({"Office", "Lab"}));
    auto& bind = context->platformFFI().bind();
    awaitTask(bind.mainSetLocalOption(u"printer-incomming-job-action"_qs, u"selected"_qs));
    // This name is not in the printer list above, so the remembered choice cannot be used.
    awaitTask(bind.mainSetLocalOption(u"printer-selected-name"_qs, u"Gone"_qs));
    send({{"name", "printer_request"}, {"id", 3}, {"path", "/tmp/job"}});
    auto* dialog = waitFor(u"printerJobDialog"_qs);
    ASSERT_TRUE(dialog);
    // The remembered printer is gone: the default printer is offered and the choice rewritten.
    EXPECT_TRUE(dialog->findChild<QRadioButton*>(u"useDefaultPrinter"_qs)->isChecked());
    // Opening the dialog alone rewrites the option, before the user confirms. The call is on its
    // way, so it is polled for.
    EXPECT_TRUE(QTest::qWaitFor([&bind] { return bind.mainGetLocalOption(u"printer-selected-name"_qs) == u"Office"_qs; }, 5000));
    enter(dialog);
    ASSERT_TRUE(reaches("session_printer_response", 1));
    // The job's id and path come back as they were sent. An empty printer name stands for the
    // default printer.
    EXPECT_EQ(standin.callsOf("session_printer_response")[0], Json::array({sid(), 3, "/tmp/job", ""}));
    // The list belongs to this test and is taken away again.
    standin.setFlag("printers", nullptr);
}

// Each case sets the peer's version, the kind of connection and the stored values, and then checks
// the opening values and which controls are hidden.
TEST_F(SessionDialogsTest, CustomImageQualityOffersWhatThePeerAndTheConnectionAllow) {
    struct Case {
        const char* version;
        std::optional<const char*> direct; // none: the connection type is not known yet
        bool publicServer;
        Json storedQuality;
        Json storedFps;
        CustomImageQualityStart expected;
    };
    // The expected values are quality, frame rate, hide frame rate and hide "More". Peer 1.1.9
    // gets neither control, 1.2.0 the frame rate, and 1.2.2 both. A quality of 500 is kept for
    // 1.2.2, but falls back to 50 for 1.2.0, which is not offered "More". A quality of 5, a rate
    // of "121", "abc" and missing values fall back to 50 and 30.
    const Case cases[] = {
        {"1.1.9", "", false, Json::array({80}), "60", {80, 60, true, true}},
        {"1.2.0", "", false, Json::array({80}), "60", {80, 60, false, true}},
        {"1.2.2", "", false, Json::array({500}), "60", {500, 60, false, false}},
        // Relayed through the public servers, or of unknown type: as an old peer.
        {"1.4.0", "_relay", true, Json::array({80}), "60", {80, 60, true, true}},
        {"1.4.0", std::nullopt, true, Json::array({80}), "60", {80, 60, true, true}},
        {"1.4.0", "_relay", false, Json::array({80}), "60", {80, 60, false, false}},
        // Out of range or unreadable values fall back.
        {"1.2.0", "", false, Json::array({500}), "abc", {50, 30, false, true}},
        {"1.4.0", "", false, Json::array({5}), "121", {50, 30, false, false}},
        {"1.4.0", "", false, nullptr, nullptr, {50, 30, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version + std::string(" ") + c.direct.value_or("unknown"));
        // Removes what the case before left, so that a case without a type really runs with the
        // type unknown.
        ConnectionTypeState::remove(context->registry(), peerId);
        if (c.direct) {
            ConnectionTypeState::init(context->registry(), peerId);
            ConnectionTypeState::find(context->registry(), peerId).direct.set(QString::fromLatin1(*c.direct));
        }
        standin.answer("main_is_using_public_server", c.publicServer);
        standin.answer("session_get_custom_image_quality", c.storedQuality);
        // Answers every read of a session option with this value, whichever option is asked for.
        standin.answer("session_get_option", c.storedFps);
        const auto start = awaitTask(loadCustomImageQuality(context, ffi->sessionId(), peerId, QString::fromLatin1(c.version)));
        EXPECT_EQ(start.quality, c.expected.quality);
        EXPECT_EQ(start.fps, c.expected.fps);
        EXPECT_EQ(start.hideFps, c.expected.hideFps);
        EXPECT_EQ(start.hideMoreQuality, c.expected.hideMoreQuality);
    }
    // These answers are not among those the destructor resets.
    for (const char* operation : {"main_is_using_public_server", "session_get_custom_image_quality", "session_get_option"})
        standin.answer(operation, nullptr);
}

TEST_F(SessionDialogsTest, TheFirstCustomQualityChangeSendsBothValuesAndCloseSendsWhatIsLeft) {
    // An empty type is a direct connection. Together with peer 1.4.0 it lets the dialog offer both
    // sliders.
    ConnectionTypeState::init(context->registry(), peerId);
    ConnectionTypeState::find(context->registry(), peerId).direct.set(QString());
    model().peerInfo().version = u"1.4.0"_qs;
    auto* manager = dialogs->dialogManager();
    const auto sent = [this](const char* operation) { return standin.callsOf(operation); };

    // Escape leaves without sending anything.
    awaitTask(customImageQualityDialog(ffi->sessionId(), peerId, ffi.get(), manager));
    auto* dialog = topShown();
    ASSERT_TRUE(dialog);
    // Cleared after opening, so that just what Escape causes is counted.
    standin.clearRecordedCalls();
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([this] { return topShown() == nullptr; }, 5000));
    EXPECT_TRUE(sent("session_set_custom_image_quality").empty());
    EXPECT_TRUE(sent("session_set_custom_fps").empty());

    // Moving the frame rate sends it, and the opening quality once.
    awaitTask(customImageQualityDialog(ffi->sessionId(), peerId, ffi.get(), manager));
    dialog = topShown();
    ASSERT_TRUE(dialog);
    const auto sliders = dialog->findChildren<QSlider*>();
    // The order matters below: the first slider is the quality and the second the frame rate.
    ASSERT_EQ(sliders.size(), 2);
    // A step is five frames per second, so 12 gives 60.
    sliders[1]->setValue(12); // 60 FPS
    ASSERT_TRUE(reaches("session_set_custom_fps", 1));
    ASSERT_TRUE(reaches("session_set_custom_image_quality", 1));
    EXPECT_EQ(sent("session_set_custom_fps")[0].back(), 60);
    // The quality was not touched, yet it goes along with the first change. Nothing is stored for
    // it, so it is the fallback of 50.
    EXPECT_EQ(sent("session_set_custom_image_quality")[0].back(), 50);
    sliders[0]->setValue(16); // 80 %
    ASSERT_TRUE(reaches("session_set_custom_image_quality", 2));
    EXPECT_EQ(sent("session_set_custom_image_quality")[1].back(), 80);
    // After the first change a slider sends its own value and no longer the other's.
    EXPECT_EQ(callCount("session_set_custom_fps"), 1u);

    // "Close" has nothing left to send and closes every dialog of the session.
    button(dialog, u"Close"_qs)->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return topShown() == nullptr; }, 5000));
    // The counts are unchanged after "Close", since both values had already been sent.
    EXPECT_EQ(callCount("session_set_custom_image_quality"), 2u);
    EXPECT_EQ(callCount("session_set_custom_fps"), 1u);

    // Untouched, "Close" sends the opening pair.
    standin.clearRecordedCalls();
    awaitTask(customImageQualityDialog(ffi->sessionId(), peerId, ffi.get(), manager));
    // Nothing was moved this time, so "Close" is what sends the two values, once each.
    button(topShown(), u"Close"_qs)->click();
    ASSERT_TRUE(reaches("session_set_custom_image_quality", 1));
    ASSERT_TRUE(reaches("session_set_custom_fps", 1));
}

TEST_F(SessionDialogsTest, UntickingMoreBringsAHighQualityBackToAHundred) {
    QList<double> reported;
    CustomImageQualityEditor editor;
    // Just the quality setter is given. The frame-rate setter stays unset, which the last check
    // relies on.
    editor.setQuality = [&reported](double quality) { reported << quality; };
    editor.quality = 500;
    // The widget has no parent here, so the test owns it.
    std::unique_ptr<QWidget> widget(customImageQualityWidget(context->ui(), editor));
    auto* more = widget->findChild<QCheckBox*>();
    ASSERT_TRUE(more);
    EXPECT_TRUE(more->isChecked());
    auto* slider = widget->findChildren<QSlider*>().first();
    // With "More" ticked a step is 10 %, so the slider ends at 200 for 2000 %. Unticked, a step is
    // 5 % and it ends at 20 for 100 %.
    EXPECT_EQ(slider->maximum() * 10, 2000);
    more->setChecked(false);
    EXPECT_EQ(slider->maximum() * 5, 100);
    // 500 % does not fit the shorter range, so the slider moves to its end: 20 steps, 100 %.
    EXPECT_EQ(slider->value() * 5, 100);
    ASSERT_TRUE(QTest::qWaitFor([&reported] { return !reported.isEmpty(); }, 5000));
    // The change is reported once, with the new value and none in between.
    EXPECT_EQ(reported, QList<double>{100});
    EXPECT_FALSE(widget->findChildren<QSlider*>()[1]->isEnabled()); // no frame-rate setter
}

} // namespace

// A session's prompts from the keyboard: fill, Tab once round, Enter from the first field sends
// once; each stop is visible and named.
TEST_F(SessionDialogsTest, PromptsSubmitOnceByEnterAfterATabRound) {
    struct Prompt {
        const char* type;
        const char* name;
        QString text;
    };
    // The code has five digits, one short of a full one, so it is Enter that sends it and not a
    // complete entry.
    const Prompt prompts[] = {{"input-password", "connectDialog", u"secret"_qs},
                              {"terminal-admin-login", "connectDialog", u"admin"_qs},
                              {"input-2fa", "twoFaDialog", u"12345"_qs}};
    for (const auto& prompt : prompts) {
        SCOPED_TRACE(prompt.type);
        message(QString::fromLatin1(prompt.type), u""_qs, u""_qs);
        auto* dialog = waitFor(QString::fromLatin1(prompt.name));
        ASSERT_TRUE(dialog);
        // Runs the event loop for a while, so that queued show and focus events are handled before
        // the walk begins.
        QTest::qWait(100);
        const auto walk = dialog_keys::walk(dialog, prompt.text);
        EXPECT_TRUE(walk.backAtStart);
        // The faults are joined into one text, so that a failure prints which stops were at fault.
        EXPECT_EQ(walk.faults.join(u"; "_qs).toStdString(), "");
        EXPECT_EQ(walk.submitted, 1);
        // The prompt has to be sent by Enter in the field, not by way of a button.
        EXPECT_EQ(walk.buttonsPressed, 0);
        // The first two prompts share a dialog name, so each round has to clear its dialogs or
        // waitFor() might pick up the old one.
        dialogs->dialogManager()->dismissAll();
    }
    // This dialog is opened by a call and not by a session message, so it gets its own round after
    // the loop. It is detached because its task lasts until the dialog is answered.
    detach(showSetOSPassword(context, ffi->sessionId(), false, dialogs->dialogManager(), std::nullopt, {}), u"[test] "_qs);
    auto* os = waitFor(u"osPasswordDialog"_qs);
    ASSERT_TRUE(os);
    const auto walk = dialog_keys::walk(os, u"pw"_qs);
    EXPECT_TRUE(walk.backAtStart);
    EXPECT_EQ(walk.faults.join(u"; "_qs).toStdString(), "");
    EXPECT_EQ(walk.submitted, 1);
}
