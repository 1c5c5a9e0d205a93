// The toolbar's entry lists for the stand-in's preset peers, and what choosing an entry asks of the core.
#include "toolbar_session_fixture.h"

#include "common/toolbar/wayland_keyboard_prompt_set.h"
#include "generated_bridge.h"
#include "models/input_model.h"
#include "qv_log.h"

namespace {

// One peer with its full controls menu. `expected` is a finished list rather than text, so that a
// case can be put together from its own entries and the shared block below.
struct ControlsCase {
    const char* name;
    const char* peer;
    bool viewOnly;
    QStringList expected;
};

// The run of entries that every case in this table contains, whatever the peer, its permissions or
// view-only. It ends with the "---" divider, so what a case adds after it belongs to the next
// section of the menu.
const QString kConnects = u"Transfer file|View camera|Terminal (beta)|TCP tunneling|Note|---"_qs;

// Splits without treating empty text specially: an empty text would give one empty string, not an
// empty list, so this helper is for menus that have entries.
QStringList rows(const QString& text) {
    return text.split(u'|');
}

class ToolbarControlsTable : public ToolbarSessionTest, public ::testing::WithParamInterface<ControlsCase> {};

TEST_P(ToolbarControlsTable, LabelsOrderAndEnabledStateFollowThePeer) {
    const auto& row = GetParam();
    auto& session = start(QString::fromLatin1(row.peer));
    if (row.viewOnly) session.ffiModel().setViewOnly(peerId, true);
    // The lists are compared whole, so order counts. No expected label ends in "(off)", which
    // means an entry that is present but disabled fails the case too.
    EXPECT_EQ(describe(toolbarControls(&session, peerId, &prompts)), row.expected) << row.name;
}

// Some contrasts to keep when editing the rows: Ctrl + Alt + Del is listed for the Linux peer
// alone, the old Windows peer lacks Switch Sides and the screenshot, and view-only removes Insert
// Lock but keeps Block user input. Without permissions, the entries before the shared block vanish
// altogether.
INSTANTIATE_TEST_SUITE_P(
    Presets, ToolbarControlsTable,
    ::testing::Values(
        ControlsCase{"WindowsTwoDisplays", "100000002", false,
                     rows(u"Request Elevation|OS Password|Send clipboard keystrokes|"_qs + kConnects +
                          u"|Restart remote device|Insert Lock|Block user input|Switch Sides|Refresh|Take screenshot"_qs)},
        ControlsCase{"LinuxWayland", "100000003", false,
                     rows(u"OS Password|Send clipboard keystrokes|"_qs + kConnects +
                          u"|Insert Ctrl + Alt + Del|Restart remote device|Insert Lock|Switch Sides|Refresh|"
                          u"Take screenshot"_qs)},
        ControlsCase{"MacOS", "100000004", false,
                     rows(u"OS Password|Send clipboard keystrokes|"_qs + kConnects +
                          u"|Restart remote device|Insert Lock|Switch Sides|Refresh|Take screenshot"_qs)},
        ControlsCase{"OldAndroid", "100000005", false, rows(u"OS Password|"_qs + kConnects + u"|Insert Lock|Refresh"_qs)},
        ControlsCase{"OldWindows", "100000006", false,
                     rows(u"Request Elevation|OS Password|Send clipboard keystrokes|"_qs + kConnects +
                          u"|Restart remote device|Insert Lock|Block user input|Refresh"_qs)},
        ControlsCase{"NoPermissions", "100000007", false, rows(kConnects + u"|Refresh|Take screenshot"_qs)},
        ControlsCase{"ViewOnly", "100000001", true,
                     rows(u"Request Elevation|OS Password|Send clipboard keystrokes|"_qs + kConnects +
                          u"|Restart remote device|Block user input|Switch Sides|Refresh|Take screenshot"_qs)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolbarSessionTest, ACameraSessionOffersOnlyRefreshAndTheScreenshot) {
    auto& session = start(u"100000001"_qs, ConnType::viewCamera);
    const auto labels = describe(toolbarControls(&session, peerId, &prompts));
    // Either list is accepted, so the screenshot is optional here, but Refresh must be present and
    // no other entry may appear.
    EXPECT_TRUE(labels == rows(u"Refresh|Take screenshot"_qs) || labels == rows(u"Refresh"_qs)) << labels.join(u',').toStdString();
}

TEST_F(ToolbarSessionTest, AbsentPermissionsCountAsGrantedAndAccountlessBuildsHaveNoNote) {
    auto& session = start(u"100000001"_qs);
    // Clearing removes the permission entries instead of setting them to false. Entries that
    // depend on a permission must then still be offered, unlike for the preset peer whose
    // permissions are denied.
    session.ffiModel().clearPermissions();
    standin.setFlag("is_disable_account", true);
    const auto labels = describe(toolbarControls(&session, peerId, &prompts));
    EXPECT_TRUE(labels.contains(u"Restart remote device"_qs));
    EXPECT_TRUE(labels.contains(u"Block user input"_qs));
    EXPECT_FALSE(labels.contains(u"Note"_qs));
}

// Runs the entry labelled `label` of the list and waits for it.
void press(const QList<TTextMenu>& entries, const QString& label) {
    // Labels are matched exactly and the first match is run. A label that isn't found is recorded
    // as a failure, and the calling test goes on.
    for (const auto& entry : entries)
        if (entry.label == label) return awaitTask(entry.onPressed());
    ADD_FAILURE() << "no entry " << label.toStdString();
}

TEST_F(ToolbarSessionTest, CommandEntriesCallTheirCoreOperations) {
    auto& session = start(u"100000003"_qs); // Linux: every command of the list is offered
    const auto entries = toolbarControls(&session, peerId, &prompts);
    press(entries, u"Insert Ctrl + Alt + Del"_qs);
    press(entries, u"Insert Lock"_qs);
    press(entries, u"Refresh"_qs);
    EXPECT_EQ(standin.callsOf("session_ctrl_alt_del"), Json::array({Json::array({sid()})}));
    EXPECT_EQ(standin.callsOf("session_lock_screen"), Json::array({Json::array({sid()})}));
    // Refresh passes the index of the display to refresh, here 0, while the two commands above it
    // send the session id alone.
    EXPECT_EQ(standin.callsOf("session_refresh"), Json::array({Json::array({sid(), 0})}));
    press(entries, u"Restart remote device"_qs);
    press(entries, u"Switch Sides"_qs);
    press(entries, u"Note"_qs); // nobody logged in: the login comes first, and it is refused here
    // These three entries ask first, so each shows up as a prompt. The list is compared whole and
    // in order, which also shows that the three commands before them didn't prompt.
    EXPECT_EQ(prompts.shown, QStringList({u"restart"_qs, u"switchSides"_qs, u"login"_qs}));
}

TEST_F(ToolbarSessionTest, RefreshOfAllDisplaysRefreshesEachInTurn) {
    auto& session = start(u"100000002"_qs);
    // A current display of -1 stands for all displays. The peer has two, so one press must produce
    // two calls, for index 0 and then index 1.
    session.ffiModel().peerInfo().currentDisplay = -1;
    press(toolbarControls(&session, peerId, &prompts), u"Refresh"_qs);
    EXPECT_EQ(standin.callsOf("session_refresh"), Json::array({Json::array({sid(), 0}), Json::array({sid(), 1})}));
}

// With all displays selected the entry is still offered, but pressing it only shows a message.
// After a single display is selected, the same entry sends the request with that display's index.
TEST_F(ToolbarSessionTest, TheScreenshotIsRefusedForAllDisplaysAndPendingUntilItsResult) {
    auto& session = start(u"100000002"_qs);
    session.ffiModel().peerInfo().currentDisplay = -1;
    press(toolbarControls(&session, peerId, &prompts), u"Take screenshot"_qs);
    EXPECT_EQ(prompts.shown, QStringList({u"msgBox:custom-nook-nocancel-hasclose-info/Take screenshot/"
                                          u"screenshot-merged-screen-not-supported-tip"_qs}));
    EXPECT_EQ(callCount("session_take_screenshot"), 0u);

    session.ffiModel().peerInfo().currentDisplay = 1;
    press(toolbarControls(&session, peerId, &prompts), u"Take screenshot"_qs);
    EXPECT_EQ(standin.callsOf("session_take_screenshot"), Json::array({Json::array({sid(), 1})}));
    const auto pending = describe(toolbarControls(&session, peerId, &prompts));
    // The result may already have ended the pending state, so the changed label is checked only
    // while the session still reports a pending screenshot. The entry is then last in the menu,
    // renamed and disabled.
    if (session.ffiModel().isScreenshotPending()) {
        EXPECT_EQ(pending.last(), u"Taking screenshot ... (off)"_qs);
    }
}

// The state is kept per peer in the registry and decides the label, so the menu is built again
// between the presses. Blocking and unblocking send two different option names instead of toggling
// a single one.
TEST_F(ToolbarSessionTest, BlockInputFlipsAtOnceAndSendsTheMatchingOption) {
    auto& session = start(u"100000002"_qs);
    press(toolbarControls(&session, peerId, &prompts), u"Block user input"_qs);
    EXPECT_TRUE(BlockInputState::find(context->registry(), peerId).value());
    const auto entries = toolbarControls(&session, peerId, &prompts);
    press(entries, u"Unblock user input"_qs);
    EXPECT_FALSE(BlockInputState::find(context->registry(), peerId).value());
    EXPECT_EQ(standin.callsOf("session_toggle_option"),
              Json::array({Json::array({sid(), "block-input"}), Json::array({sid(), "unblock-input"})}));
}

TEST_F(ToolbarSessionTest, TheOsPasswordIsSentWhenStoredAndAskedForOtherwise) {
    auto& session = start(u"100000001"_qs);
    awaitTask(handleOsPasswordAction(&session, &prompts));
    EXPECT_EQ(prompts.shown, QStringList{u"osPassword:login"_qs});
    EXPECT_EQ(callCount("session_input_os_password"), 0u);

    // Stores a password directly through the core, without the prompt. The recorded calls are
    // cleared afterwards so that the counts below start from zero.
    awaitTask(context->core().sessionPeerOption(session.sessionId(), u"os-password"_qs, u"secret"_qs));
    standin.clearRecordedCalls();
    awaitTask(handleOsPasswordAction(&session, &prompts));
    EXPECT_EQ(callCount("session_input_os_password"), 1u);

    // While the editor opened from the edit icon is open, the entry itself only clears the guard.
    prompts.shown.clear();
    // Opening the editor sets a guard that swallows the next action: the prompt list gains only
    // the edit prompt and the count stays at 1. That action also clears the guard, so the one
    // after it sends the password again and the count becomes 2.
    awaitTask(handleOsPasswordEditIcon(&session, &prompts));
    awaitTask(handleOsPasswordAction(&session, &prompts));
    EXPECT_EQ(prompts.shown, QStringList{u"osPassword:edit"_qs});
    EXPECT_EQ(callCount("session_input_os_password"), 1u);
    awaitTask(handleOsPasswordAction(&session, &prompts));
    EXPECT_EQ(callCount("session_input_os_password"), 2u);
}

TEST_F(ToolbarSessionTest, ClipboardKeystrokesToAWaylandPeerWaitForConsentOncePerSession) {
    auto& session = start(u"100000003"_qs);
    const QString id = session.sessionId().toString(QUuid::WithoutBraces);
    // The press must not type anything yet. It hands the typing over as a pending action, which
    // the test then runs through the consent object.
    press(toolbarControls(&session, peerId, &prompts), u"Send clipboard keystrokes"_qs);
    EXPECT_EQ(prompts.shown, QStringList{u"waylandConsent"_qs});
    EXPECT_EQ(callCount("session_input_string"), 0u);

    // OK without "remember": typed, and not asked again in this session.
    WaylandKeyboardConsent consent(&session, peerId, prompts.pendingConsent, &prompts);
    bool closed = false;
    // Connected before consent() runs, since the close signal is emitted while the consent is
    // being handled and would otherwise be missed.
    QObject::connect(&consent, &WaylandKeyboardConsent::closeRequested, &consent, [&closed] { closed = true; });
    awaitTask(consent.consent());
    EXPECT_TRUE(closed);
    EXPECT_EQ(standin.callsOf("session_input_string"), Json::array({Json::array({sid(), "typed text"})}));
    // The answer is kept under the session id written without braces; a lookup with another form
    // of the id would not find it. No peer option is written because "remember" was not set.
    EXPECT_TRUE(isWaylandKeyboardPromptSuppressedForConnection(context, id));
    EXPECT_EQ(callCount("main_set_peer_option"), 0u);

    // The menu has to be rebuilt here: the entry for forgetting the choice isn't part of this
    // peer's menu before consent is given.
    const auto entries = toolbarControls(&session, peerId, &prompts);
    press(entries, u"Send clipboard keystrokes"_qs);
    EXPECT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(callCount("session_input_string"), 2u);

    // The answer can be forgotten; the next keystrokes ask again.
    press(entries, u"Forget the Wayland keyboard choice"_qs);
    EXPECT_FALSE(isWaylandKeyboardPromptSuppressedForConnection(context, id));
    EXPECT_EQ(prompts.shown.last(), u"toast:Successful"_qs);
    EXPECT_EQ(standin.callsOf("main_set_peer_option").back(), Json::array({peerId.toStdString(), "allow-wayland-keyboard", ""})); // "allow-" keys store "" for off
}

// Two failures with opposite outcomes. If the consented action itself fails, the dialog stays open
// for another try. If just the storing of the answer fails, the dialog closes and the consent
// still holds for this session.
TEST_F(ToolbarSessionTest, ARememberedConsentIsStoredAndAFailingConsentKeepsTheDialogUsable) {
    auto& session = start(u"100000003"_qs);
    QvLogCapture log;
    int attempts = 0;
    // The co_return is never reached, but it makes the lambda a coroutine. The exception is then
    // delivered when the task is awaited, the way a failing action would report it, and not thrown
    // by the call itself.
    auto failing = [&attempts]() -> QCoro::Task<> {
        ++attempts;
        throw std::runtime_error("no keyboard");
        co_return;
    };
    WaylandKeyboardConsent consent(&session, peerId, failing, &prompts);
    consent.setRemember(true);
    awaitTask(consent.consent());
    EXPECT_FALSE(consent.busy());
    EXPECT_FALSE(consent.closed());
    EXPECT_TRUE(log.contains(u"Failed to enable Wayland keyboard input consent: "_qs));

    // The action below succeeds at once, which leaves the write of the remembered answer as the
    // single step that fails.
    standin.failNext("main_set_peer_option", "store failed");
    WaylandKeyboardConsent storing(
        &session, peerId, []() -> QCoro::Task<> { co_return; }, &prompts);
    storing.setRemember(true);
    awaitTask(storing.consent());
    EXPECT_TRUE(storing.closed());
    EXPECT_TRUE(log.contains(u"Failed to persist Wayland keyboard input consent: "_qs));
    EXPECT_EQ(prompts.shown.last(), u"toast:Failed"_qs);
    EXPECT_TRUE(isWaylandKeyboardPromptSuppressedForConnection(
        context, session.sessionId().toString(QUuid::WithoutBraces)));
}

TEST(WaylandKeyboardPrompt, IsShownOnlyForAnUnansweredWaylandSessionWithoutStoredConsent) {
    Engine engine{{}};
    auto* context = new WindowContext(&engine);
    setWaylandKeyboardPromptSuppressedForConnection(context, u"answered"_qs);
    struct Row {
        bool allowed;
        const char* session;
        bool wayland;
        bool shown;
    };
    // The first row meets all the conditions and is the one that shows the prompt. Each other row
    // changes one of them: consent already stored, session already answered, or no Wayland.
    for (const auto& row : {Row{false, "fresh", true, true}, Row{true, "fresh", true, false},
                            Row{false, "answered", true, false}, Row{false, "fresh", false, false}})
        EXPECT_EQ(shouldShowWaylandKeyboardPrompt(context, row.allowed, QString::fromLatin1(row.session), row.wayland),
                  row.shown)
            << row.allowed << row.session << row.wayland;
    // Clearing the answer brings the prompt back for the same session id, which shows that the
    // stored answer was what held it back.
    clearWaylandKeyboardPromptSuppressedForConnection(context, u"answered"_qs);
    EXPECT_TRUE(shouldShowWaylandKeyboardPrompt(context, false, u"answered"_qs, true));
}

} // namespace
