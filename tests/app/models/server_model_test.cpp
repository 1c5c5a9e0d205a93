// The server model through the real binding and the stand-in's identity service and simulated
// incoming clients.
#include "models/server_model.h"

#include "await_task.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "desktop/cm_window.h"
#include "desktop/start_steps.h"
#include "engine.h"
#include "main_window_manager.h"
#include "managed_window_fixture.h"
#include "models/chat_model.h"
#include "models/desktop_tab_controller.h"
#include "models/model.h"
#include "qv_log.h"
#include "screens.h"
#include "standin_control.h"
#include "window_context.h"
#include "window_ui.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Json = StandinControl::Json;

// One window with its window manager, the core opened, and the window-wide session object.
class ServerModelTest : public ManagedWindowTest {
protected:
    // Opens the core for a window of `appType` and builds the window-wide session object, whose
    // poll runs every `poll`.
    ServerModel& start(const QString& appType, std::chrono::milliseconds poll = std::chrono::hours(1)) {
        // With the default poll of an hour no second tick falls within a test. Such tests drive
        // the model by calling its update methods themselves, which keeps the counts of calls and
        // notices exact.
        auto& model = openWindow(appType).serverModel();
        CmTimings timings;
        timings.serverPoll = poll;
        model.setTimings(timings);
        return model;
    }

    // The tab keys are the client ids as decimal text, in tab order, so the result can be compared
    // directly with that of ids().
    QStringList tabKeys() const {
        QStringList keys;
        for (const auto& tab : ffi->serverModel().tabController().state().tabs)
            keys << tab.key;
        return keys;
    }

    static QStringList ids(const ServerModel& model) {
        QStringList ids;
        for (const auto& client : model.clients())
            ids << QString::number(client->id);
        return ids;
    }
};

TEST_F(ServerModelTest, IdPasswordAndStatusComeFromTheCore) {
    auto& model = start(u"main"_qs);
    // Until the core has answered, the password and the id both show the placeholder, while the
    // options already read as their defaults.
    EXPECT_EQ(model.passwordController().text(), u"Generating ..."_qs);
    EXPECT_EQ(model.serverId().text(), u"Generating ..."_qs);
    EXPECT_EQ(model.verificationMethod(), u"use-both-passwords"_qs);
    EXPECT_EQ(model.temporaryPasswordLength(), u"6"_qs);

    // The first tick runs at once because the core reports its options synced.
    const auto password = awaitTask(context->platformFFI().bind().mainGetTemporaryPassword());
    ASSERT_TRUE(eventually([&model, &password] { return model.passwordController().text() == password; }));
    EXPECT_EQ(password.size(), 6);

    // Counting starts here, after the password has arrived, so the one change expected below comes
    // from fetchID alone.
    int changes = 0;
    QObject::connect(&model, &ServerModel::changed, &engine, [&changes] { ++changes; });
    awaitTask(model.fetchID());
    const auto id = awaitTask(context->platformFFI().bind().mainGetMyId());
    EXPECT_EQ(model.serverId().id(), id);
    // The model keeps the raw id and shows it formatted; the two are checked apart.
    EXPECT_EQ(model.serverId().text(), formatID(id));
    EXPECT_EQ(changes, 1);
    awaitTask(model.fetchID());
    EXPECT_EQ(changes, 1); // unchanged: silent

    awaitTask(model.startService());
    EXPECT_EQ(standin.callsOf("main_start_service").size(), 1u);
    // A tick made by hand, since the next one from the poll is an hour away; it is what brings the
    // status number in.
    awaitTask(model.timerCallback());
    EXPECT_EQ(model.statusNum(), 1);
    EXPECT_TRUE(standin.callsOf("cm_check_clients_length").empty()); // only the connection manager asks
}

TEST_F(ServerModelTest, ThePasswordFieldShowsADashWhenTheOneTimePasswordIsNotOffered) {
    auto& model = start(u"main"_qs);
    auto& bind = context->platformFFI().bind();
    const auto password = awaitTask(bind.mainGetTemporaryPassword());
    struct Case {
        const char* name;
        const char* key;
        const char* value;
        QString expected;
    };
    // The rows build on each other, because an option set by one row stays for the next. "approve
    // by click", for instance, runs with temporary passwords still allowed and shows the dash all
    // the same.
    const std::vector<Case> cases{
        {"stop-service on", "stop-service", "Y", u"-"_qs},
        {"service back", "stop-service", "", password},
        {"permanent password only", "verification-method", "use-permanent-password", u"-"_qs},
        {"temporary password only", "verification-method", "use-temporary-password", password},
        {"approve by click", "approve-mode", "click", u"-"_qs},
        {"approve by password", "approve-mode", "password", password},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        awaitTask(bind.mainSetOption(QString::fromLatin1(c.key), QString::fromLatin1(c.value)));
        awaitTask(model.updatePasswordModel());
        EXPECT_EQ(model.passwordController().text(), c.expected);
    }
    // These two values are what the last rows for each option left behind.
    EXPECT_EQ(model.approveMode(), u"password"_qs);
    EXPECT_EQ(model.verificationMethod(), u"use-temporary-password"_qs);

    // Values the model does not know are stored but not adopted: the method reads back as
    // use-both-passwords and the length 7 as 6.
    awaitTask(model.setVerificationMethod(u"something-else"_qs));
    awaitTask(model.setTemporaryPasswordLength(u"7"_qs));
    awaitTask(model.updatePasswordModel());
    EXPECT_EQ(model.verificationMethod(), u"use-both-passwords"_qs);
    EXPECT_EQ(model.temporaryPasswordLength(), u"6"_qs);

    EXPECT_FALSE(model.allowNumericOneTimePassword());
    // The switch writes "Y" to the core's option. The model's own getter is read after another
    // updatePasswordModel, which takes the option over.
    awaitTask(model.switchAllowNumericOneTimePassword());
    EXPECT_EQ(awaitTask(bind.mainGetOption(u"allow-numeric-one-time-password"_qs)), u"Y"_qs);
    awaitTask(model.updatePasswordModel());
    EXPECT_TRUE(model.allowNumericOneTimePassword());
}

TEST_F(ServerModelTest, OnlyALaterLengthChangeRegeneratesThePasswordOncePerModel) {
    auto& model = start(u"main"_qs);
    auto& bind = context->platformFFI().bind();
    // Sets the length before either model reads it, so that the first read finds 6 and the later
    // change to 10 is a real one.
    awaitTask(bind.mainSetOption(u"temporary-password-length"_qs, u"6"_qs));
    FFI second(context); // a session's model polls too
    // Gives the second model the same long poll, so that it makes no ticks of its own that could
    // add calls to the count.
    second.serverModel().setTimings(model.timings());
    awaitTask(model.updatePasswordModel());
    awaitTask(second.serverModel().updatePasswordModel());
    EXPECT_TRUE(standin.callsOf("main_update_temporary_password").empty()); // the first read only records

    awaitTask(model.setTemporaryPasswordLength(u"10"_qs));
    awaitTask(model.updatePasswordModel());
    awaitTask(second.serverModel().updatePasswordModel());
    // Each model remembers the length it saw last, so the one change to 10 asks for a new password
    // twice, once per model. The request is not over when the update returns, hence the wait.
    ASSERT_TRUE(eventually([this] { return standin.callsOf("main_update_temporary_password").size() == 2; }));
    // A further update picks up the new password. As the length is now the recorded one, it asks
    // for no third password, which the short wait below confirms.
    awaitTask(model.updatePasswordModel());
    EXPECT_EQ(model.temporaryPasswordLength(), u"10"_qs);
    EXPECT_EQ(model.passwordController().text().size(), 10);
    QTest::qWait(50);
    EXPECT_EQ(standin.callsOf("main_update_temporary_password").size(), 2u);
}

TEST_F(ServerModelTest, ThePollFollowsTheServiceState) {
    auto& model = start(u"main"_qs, std::chrono::milliseconds(20));
    auto& bind = context->platformFFI().bind();
    // The service is started and stopped behind the model's back, through the binding, so only the
    // poll can notice it. A running service reads as 1 and a stopped one as -1.
    awaitTask(bind.mainStartService());
    ASSERT_TRUE(eventually([&model] { return model.statusNum() == 1; }));
    awaitTask(bind.mainSetOption(u"stop-service"_qs, u"Y"_qs));
    ASSERT_TRUE(eventually([&model] { return model.statusNum() == -1; }));
    EXPECT_TRUE(eventually([&model] { return model.passwordController().text() == u"-"; }));

    // A status without an integer number fails that tick only.
    standin.answer("main_get_connect_status", "{\"status_num\": \"1\"}");
    // The number was sent as a string. The tick logs its failure and leaves the status at -1, the
    // last good value.
    ASSERT_TRUE(eventually([this] { return log.contains(u"ServerModel tick: "_qs); }));
    EXPECT_EQ(model.statusNum(), -1);
}

TEST_F(ServerModelTest, ASimulatedClientAppearsIsAuthorisedEndsAndReconnects) {
    auto& model = startCmService();
    // Starts from the timings in use and changes only the delay, so the others stay as the fixture
    // set them.
    CmTimings timings = model.timings();
    timings.cmHiddenDelay = std::chrono::milliseconds(50);
    model.setTimings(timings);
    int changes = 0;
    QObject::connect(&model, &ServerModel::changed, &engine, [&changes] { ++changes; });

    const int first = standin.addClient({{"name", "Alice"}, {"peer_id", "123456789"}});
    ASSERT_TRUE(eventually([&model] { return model.clients().size() == 1; }));
    // The tab is keyed by the connection id and labelled with the client's name.
    EXPECT_EQ(tabKeys(), QStringList{QString::number(first)});
    EXPECT_EQ(model.tabController().state().tabs[0].label, u"Alice"_qs);
    EXPECT_FALSE(model.tabController().state().tabs[0].closable);
    EXPECT_FALSE(model.clients()[0]->authorized);
    // An unauthorised client still needs an answer from the user, so no timer to minimise the
    // window is started yet.
    EXPECT_FALSE(model.hasCmHiddenTimer());
    // The chat follows the client's tab.
    EXPECT_EQ(ffi->chatModel().currentKey().peerId, u"123456789"_qs);
    EXPECT_EQ(ffi->chatModel().currentKey().connId, first);
    EXPECT_GE(changes, 1);

    // The login dialog goes once the client is authorised; the window is minimised a little later.
    context->ui()->dialogManager()->showDetached(
        [](DialogClose, QWidget* overlay) { return new QWidget(overlay); }, {getLoginDialogTag(first)});
    // Spells the tag out as "LOGIN" followed by the id, which also pins down what
    // getLoginDialogTag returns.
    ASSERT_TRUE(context->ui()->dialogManager()->existing(u"LOGIN"_qs + QString::number(first)));
    // Adding under an id that is already listed updates that client: the list and the tabs stay at
    // one entry each.
    standin.addClient({{"id", first}, {"name", "Alice"}, {"peer_id", "123456789"}, {"authorized", true}});
    ASSERT_TRUE(eventually([&model] { return model.clients()[0]->authorized; }));
    EXPECT_EQ(model.clients().size(), 1);
    EXPECT_EQ(tabKeys().size(), 1);
    EXPECT_FALSE(context->ui()->dialogManager()->existing(getLoginDialogTag(first)));
    // The timer is seen pending first and gone afterwards; only then is the window expected to be
    // minimised.
    EXPECT_TRUE(model.hasCmHiddenTimer());
    ASSERT_TRUE(eventually([&model] { return !model.hasCmHiddenTimer(); }));
    EXPECT_TRUE(manager->isMinimized());

    // A second add of an authorised client only refreshes its privacy-mode flag.
    const auto known = model.clients()[0];
    // The event also carries a new name, yet the record keeps "Alice" and stays the same object:
    // for an authorised client only the privacy flag is taken.
    standin.addClient({{"id", first},
                       {"name", "Renamed"},
                       {"peer_id", "123456789"},
                       {"authorized", true},
                       {"privacy_mode", true}});
    ASSERT_TRUE(eventually([&known] { return known->privacyMode; }));
    EXPECT_EQ(known->name, u"Alice"_qs);
    EXPECT_EQ(model.clients()[0], known);

    // The connection ends but its tab stays; the same peer comes back under a new id.
    ASSERT_TRUE(standin.removeClient(first, false));
    // Removal with close set to false marks the client as disconnected and keeps it listed. With
    // true, as further down, the client and its tab are removed.
    ASSERT_TRUE(eventually([&known] { return known->disconnected; }));
    EXPECT_EQ(tabKeys(), QStringList{QString::number(first)});
    // The new connection has the same peer_id as the disconnected one and takes its place, so one
    // client and one tab remain, now under the new id.
    const int second = standin.addClient({{"name", "Alice"}, {"peer_id", "123456789"}, {"authorized", true}});
    ASSERT_TRUE(eventually([&model, second] { return ids(model) == QStringList{QString::number(second)}; }));
    EXPECT_EQ(tabKeys(), QStringList{QString::number(second)});
    EXPECT_EQ(ffi->chatModel().currentKey().connId, second);

    // Closed for good: the last client and its tab go and the window hides.
    manager->setOpacity(0.5);
    ASSERT_TRUE(standin.removeClient(second, true));
    ASSERT_TRUE(eventually([&model] { return model.clients().isEmpty(); }));
    EXPECT_TRUE(tabKeys().isEmpty());
    // The opacity was 0.5 just before the removal, so reaching 0.0 shows that the hiding really
    // happened.
    EXPECT_TRUE(eventually([this] { return manager->opacity() == 0.0; }));
}

TEST_F(ServerModelTest, AReloadTakesTheCoresListAndSkipsBadRecords) {
    auto& model = start(u"cm"_qs);
    awaitTask(showCmWindow(context, true));
    standin.addClient({{"name", "Alice"}});
    standin.addClient({{"name", "Bob"}, {"authorized", true}});
    // Nothing has reached the model until now: start() does not make it listen for events, so this
    // read is what fills the list.
    awaitTask(model.updateClientState()); // the model does not listen: it reads the list
    EXPECT_EQ(ids(model), (QStringList{u"1"_qs, u"2"_qs}));
    EXPECT_EQ(tabKeys(), (QStringList{u"1"_qs, u"2"_qs}));
    EXPECT_EQ(model.clients()[1]->name, u"Bob"_qs);

    // A reload answering after a chat keeps the count of unread messages only the window knows.
    model.clients()[0]->unreadCount.set(2);
    // The core's list knows nothing of unread messages, so a reload that simply replaced the
    // records would put the count back to 0.
    awaitTask(model.updateClientState());
    EXPECT_EQ(model.clients()[0]->unreadCount.value(), 2);
    EXPECT_EQ(model.clients()[1]->unreadCount.value(), 0);

    // The same connections with new values: the records take them in place and the tabs stay, so
    // that their panels (a click of which may be waiting for its guard) are not rebuilt.
    const auto alice = model.clients()[0];
    standin.addClient({{"id", 1}, {"name", "Alice"}, {"authorized", true}});
    QSignalSpy tabChanges(&model.tabController(), &DesktopTabController::stateChanged);
    QSignalSpy modelChanges(&model, &ServerModel::changed);
    awaitTask(model.updateClientState());
    // This compares the objects themselves: anything holding Alice's record, such as her tab's
    // panel, goes on seeing current values.
    EXPECT_EQ(model.clients()[0], alice);
    EXPECT_TRUE(alice->authorized);
    EXPECT_EQ(alice->unreadCount.value(), 2);
    // The tab controller must stay silent even though the client's values changed; the model gives
    // exactly one notice for the whole reload.
    EXPECT_EQ(tabChanges.count(), 0);
    EXPECT_EQ(modelChanges.count(), 1);
    awaitTask(model.updateClientState()); // nothing new: no notice
    EXPECT_EQ(modelChanges.count(), 1);

    // An answer that cannot be read leaves both clients in place. This one is no JSON at all; the
    // "{}" further down is JSON but not a list, and is logged with its own reason.
    standin.answer("cm_get_clients_state", "oops");
    awaitTask(model.updateClientState());
    EXPECT_TRUE(log.contains(u"Failed to decode clientsJson: 'oops', error not JSON"_qs));
    EXPECT_EQ(ids(model).size(), 2);
    standin.answer("cm_get_clients_state", "{}");
    awaitTask(model.updateClientState());
    EXPECT_TRUE(log.contains(u"Failed to decode clientsJson: '{}', error not a list"_qs));
    EXPECT_EQ(ids(model).size(), 2);

    // Passing the record through Client and back gives a complete one, so that of the two records
    // sent only {"id": 4} can fail.
    auto good = Client::fromJson(Json::parse(
                                     R"({"id": 5, "authorized": false, "is_file_transfer": true,
        "is_view_camera": false, "port_forward": "", "name": "Eve", "peer_id": "5", "keyboard": true,
        "clipboard": true, "audio": true, "file": true, "restart": true, "recording": true,
        "block_input": true, "disconnected": false, "from_switch": false, "in_voice_call": false,
        "incoming_voice_call": false})"))
                    ->toJson();
    standin.answer("cm_get_clients_state", Json::array({{{"id", 4}}, good}).dump());
    awaitTask(model.updateClientState());
    // The unreadable record is skipped alone. The good one is accepted, and Alice and Bob, who are
    // not in the new list, are gone along with their tabs.
    EXPECT_EQ(ids(model), QStringList{u"5"_qs});
    EXPECT_EQ(tabKeys(), QStringList{u"5"_qs});
    EXPECT_EQ(model.clients()[0]->type(), ClientType::file);
    EXPECT_TRUE(
        log.contains(u"Failed to decode clientJson '{\"id\":4}', error \"authorized\" is missing"_qs));
}

TEST_F(ServerModelTest, TheConnectionManagersPollReloadsHidesAndClosesWhenEmpty) {
    auto& model = start(u"cm"_qs, std::chrono::milliseconds(20));
    awaitTask(showCmWindow(context, true));
    bool closed = false;
    // The flag latches: once the closed event has been seen, later events cannot clear it.
    QObject::connect(manager, &TopLevelWindow::windowEvent, &engine,
                     [&closed](WindowEvent event) { closed = closed || event == WindowEvent::closed; });
    mainWidget.show();

    // The core holds a client the window does not: the next tick reloads.
    standin.addClient({{"name", "Alice"}});
    // No event tells this model of Alice. The tick finds that the core's count of clients differs
    // from its own, logs it and reloads the list.
    ASSERT_TRUE(eventually([&model] { return model.clients().size() == 1; }));
    EXPECT_TRUE(log.contains(u"clients not match!"_qs));
    EXPECT_EQ(model.emptyClientTicks(), 0);

    // Empty ticks hide the window; a client arriving before the 13th resets the count.
    standin.removeClient(1, true);
    // Three empty ticks are enough to see the window hidden but still open, well before the count
    // that closes it.
    ASSERT_TRUE(eventually([&model] { return model.emptyClientTicks() >= 3; }));
    EXPECT_EQ(manager->opacity(), 0.0);
    EXPECT_FALSE(closed);
    standin.addClient({{"name", "Bob"}});
    // Waits for both the client and the reset count. The window is also visible again, as its
    // opacity shows.
    ASSERT_TRUE(eventually([&model] { return !model.clients().isEmpty() && model.emptyClientTicks() == 0; }));
    EXPECT_EQ(manager->opacity(), 1.0);

    // Bob has id 2: ids go on counting and Alice's 1 is not used again.
    standin.removeClient(2, true);
    ASSERT_TRUE(eventually([&closed] { return closed; }));
    // The window closes on the tick that takes the count past the constant, not on the one that
    // reaches it, hence the one more.
    EXPECT_EQ(model.emptyClientTicks(), kEmptyClientTicksBeforeClose + 1);
}

TEST_F(ServerModelTest, BadEventPayloadsAreLoggedAndChangeNothing) {
    auto& model = startCmService();
    // One good client stands by through all the cases, so each bad event could be seen to damage
    // the list, the tabs or the client's state.
    const int id = standin.addClient({{"name", "Alice"}});
    ASSERT_TRUE(eventually([&model] { return model.clients().size() == 1; }));
    struct Case {
        Json event;
        QString logLine;
    };
    // The three add_connection rows differ in what is wrong: text that is no JSON, an object
    // lacking required fields, and no client at all. The others have an id that is no number and a
    // list where an object belongs.
    const std::vector<Case> cases{
        {{{"name", "add_connection"}, {"client", "not json"}}, u"Failed to call loginRequest,error:"_qs},
        {{{"name", "add_connection"}, {"client", "{\"id\": 9}"}}, u"Failed to call loginRequest,error:"_qs},
        {{{"name", "add_connection"}}, u"Failed to call loginRequest,error:"_qs},
        {{{"name", "on_client_remove"}, {"id", "x"}, {"close", "true"}},
         u"onClientRemove failed,error:invalid connection id 'x'"_qs},
        {{{"name", "update_voice_call_state"}, {"client", "[]"}}, u"updateVoiceCallState failed: "_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event.dump());
        // A new capture for each case is needed because three rows expect the same text; a line
        // logged by an earlier row would otherwise satisfy a later one.
        QvLogCapture caseLog;
        ASSERT_EQ(standin.injectEvent("cm", c.event), 1);
        ASSERT_TRUE(eventually([&caseLog, &c] { return caseLog.contains(c.logLine); }));
        EXPECT_EQ(ids(model), QStringList{QString::number(id)});
        EXPECT_EQ(tabKeys(), QStringList{QString::number(id)});
        EXPECT_FALSE(model.clients()[0]->disconnected);
    }
    // An unknown id is no failure: nothing to remove.
    standin.injectEvent("cm", {{"name", "on_client_remove"}, {"id", "99"}, {"close", "true"}});
    // Nothing is logged for an unknown id, so there is no sign to wait for; a fixed pause gives
    // the event time to arrive.
    QTest::qWait(100);
    EXPECT_EQ(ids(model), QStringList{QString::number(id)});
}

TEST_F(ServerModelTest, VoiceCallsElevationLoginAndCloseAllReachTheCore) {
    auto& model = startCmService();
    auto& bind = context->platformFFI().bind();
    const int alice = standin.addClient({{"name", "Alice"}});
    const int bob = standin.addClient({{"name", "Bob"}});
    ASSERT_TRUE(eventually([&model] { return model.clients().size() == 2; }));

    // The peer asks for a call; the local user answers it through the core.
    auto incoming = model.clients()[0]->toJson();
    // Only this field is changed in a full copy of the record, as the event has to carry a
    // complete client.
    incoming["incoming_voice_call"] = true;
    standin.injectEvent("cm", {{"name", "update_voice_call_state"}, {"client", incoming.dump()}});
    ASSERT_TRUE(eventually([&model] { return model.clients()[0]->incomingVoiceCall; }));
    // Accepting goes through the core, and the model learns of it from the event that comes back:
    // the call becomes active and the incoming flag is cleared.
    awaitTask(bind.cmHandleIncomingVoiceCall(alice, true));
    ASSERT_TRUE(eventually([&model] { return model.clients()[0]->inVoiceCall; }));
    EXPECT_FALSE(model.clients()[0]->incomingVoiceCall);
    awaitTask(bind.cmCloseVoiceCall(alice));
    ASSERT_TRUE(eventually([&model] { return !model.clients()[0]->inVoiceCall; }));

    struct Elevation {
        const char* show;
        bool expected;
    };
    // Only the exact text "true" shows the elevation. The second "true" raises the flag again so
    // that the empty text has something to lower.
    for (const auto& c : {Elevation{"true", true}, Elevation{"false", false}, Elevation{"true", true},
                          Elevation{"", false}, Elevation{"yes", false}}) {
        standin.injectEvent("cm", {{"name", "show_elevation"}, {"show", c.show}});
        EXPECT_TRUE(eventually([&model, &c] { return model.showElevation() == c.expected; })) << c.show;
    }

    model.jumpTo(bob);
    EXPECT_EQ(model.tabController().state().selected, 1);
    // No client has the id 77, so the jump does nothing and Bob's tab, at index 1, stays selected.
    model.jumpTo(77);
    EXPECT_EQ(model.tabController().state().selected, 1);

    model.sendLoginResponse(model.clients()[1], true);
    // The record is marked as authorised at once, before the core has the answer; the call to the
    // core is awaited separately below.
    EXPECT_TRUE(model.clients()[1]->authorized);
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("cm_login_res").empty(); }));
    EXPECT_EQ(standin.callsOf("cm_login_res").back(), Json::array({bob, true}));

    awaitTask(model.closeAll());
    EXPECT_TRUE(model.clients().isEmpty());
    EXPECT_TRUE(tabKeys().isEmpty());
    auto closed = standin.callsOf("cm_close_connection"); // sent together: any order
    // Ids are handed out in rising order, so once sorted Alice's call comes before Bob's.
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, Json::array({Json::array({alice}), Json::array({bob})}));
    EXPECT_EQ(awaitTask(bind.cmGetClientsLength()), 0u);
}

TEST_F(ServerModelTest, StartStepsReachTheWindowWideModel) {
    auto& model = start(u"cm"_qs);
    // The setting is made before the service starts, so it already holds when the first client
    // arrives.
    start_steps::setCmHideWindow(context, true);
    EXPECT_TRUE(model.cmHiddenByConfig());
    awaitTask(hideCmWindow(context, true));
    start_steps::startService(context);
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("main_start_service").empty(); }));
    // The model now takes the window's unclaimed events.
    standin.addClient({{"name", "Alice"}});
    // The client is listed as usual; the configuration affects only whether the window is shown.
    ASSERT_TRUE(eventually([&model] { return model.clients().size() == 1; }));
    // Gives the model time to show the window, so that the opacity checked next means it chose not
    // to.
    QTest::qWait(50);
    EXPECT_EQ(manager->opacity(), 0.0); // hidden by configuration: never shown by the model
}

} // namespace

// A burst of client events that arrives in one turn (the core sent it while the window was busy)
// applies over several turns, in its order: arrivals, removals and updates of clients of the same
// burst all land, and the tabs follow the list. A window closed meanwhile drops the rest quietly.
TEST_F(ServerModelTest, ABurstOfClientEventsAppliesInOrderOverSeveralTurns) {
    auto& model = startCmService();
    auto timings = model.timings();
    timings.clientEventSlice = std::chrono::milliseconds(0); // one event per turn
    model.setTimings(timings);
    const int first = standin.addClient({{"name", "First"}, {"authorized", true}});
    ASSERT_TRUE(eventually([&model] { return model.clients().size() == 1; }));
    // A copy of the first client with only the call flag changed, kept for the last event of the
    // burst.
    auto calling = model.clients()[0]->toJson();
    calling["incoming_voice_call"] = true;
    QStringList expected{QString::number(first)};
    // Every third client, from i = 0 to 27, is removed as soon as it is added. That leaves 20 of
    // the 30, or 21 with the first one, in the order they were added.
    for (int i = 0; i < 30; ++i) {
        const int id = standin.addClient({{"name", "Client " + std::to_string(i)}, {"authorized", true}});
        if (i % 3 == 0)
            standin.removeClient(id, true);
        else
            expected << QString::number(id);
    }
    // Sent after all the arrivals and removals and meant for the oldest client, so its effect
    // shows that the end of the queue was applied too.
    standin.injectEvent("cm", {{"name", "update_voice_call_state"}, {"client", calling.dump()}});
    // Seeing the queue filled first proves that the burst really was spread out; waiting only for
    // an empty queue could succeed before anything had arrived.
    ASSERT_TRUE(eventually([&model] { return model.pendingClientEvents() > 0; }));
    ASSERT_TRUE(eventually([&model] { return model.pendingClientEvents() == 0; }));
    EXPECT_EQ(ids(model), expected);
    EXPECT_EQ(tabKeys(), expected);
    EXPECT_TRUE(model.clients()[0]->incomingVoiceCall);

    for (int i = 0; i < 10; ++i) standin.addClient({{"name", "Late " + std::to_string(i)}});
    ASSERT_TRUE(eventually([&model] { return model.pendingClientEvents() > 0; }));
    // The context goes while late arrivals are still queued. The model reference is dead from here
    // on, so the test only lets the event loop run and checks nothing more.
    delete context;
    context = nullptr;
    QTest::qWait(50);
}

// The window goes while the model's reads are on their way: each task ends without touching it.
TEST_F(ServerModelTest, AWindowClosedDuringTheModelsReadsEndsThemQuietly) {
    auto& model = startCmService();
    standin.addClient({{"name", "Alice"}});
    ASSERT_TRUE(eventually([&model] { return model.clients().size() == 1; }));
    std::vector<QCoro::Task<>> running;
    // A QCoro task starts running when it is called, so each of these is already under way before
    // the context is deleted.
    running.push_back(model.timerCallback());
    running.push_back(model.updatePasswordModel());
    running.push_back(model.updateClientState());
    running.push_back(model.fetchID());
    running.push_back(model.closeAll());
    delete context;
    // Cleared so that the fixture is not left with a pointer to the deleted context.
    context = nullptr;
    for (auto& task : running)
        awaitTask(std::move(task), kTestWaitMs);
}
