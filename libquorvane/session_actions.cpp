// What a session's peer answers to the actions of the session pages, and the input calls, which
// are recorded in order (test control reads them) and move the simulated remote pointer.
#include "peers_store.h"
#include "service_support.h"
#include "session_service.h"
#include "simulated_peer.h"
#include "standin_config.h"
#include "standin_export.h"
#include "standin_log.h"
#include "test_control.h"

#include <cstdlib>
#include <cstring>

namespace standin {
namespace {

using SessionAction = std::function<void(SimulatedSession& session, const Args& args)>;

// An action on the session named by the first argument; answers nothing. For a session that
// ended meanwhile (a page still closing) it does nothing, as nobody is on the other side.
void serveAction(std::string_view operation, SessionAction action, std::size_t sessionIndex = 0) {
    // The operation goes through serveCall, so it is noted before the session is looked up, even
    // if that session is gone.
    serveCall(operation,
              [name = std::string(operation), action = std::move(action), sessionIndex](const Args& args) {
                  const auto sessionId = sessionIdArg(args, sessionIndex);
                  const auto session = sessions().find(sessionId);
                  if (!session || session->isClosed()) {
                      log(name + ": no session " + sessionId + "; nothing done");
                      return Json();
                  }
                  // The action checks its own further arguments, so wrong ones are reported only
                  // while the session is live. What it throws reaches the caller as a CoreFailure.
                  action(*session, args);
                  return Json();
              });
}

// Recorded only: the peer carries out what it was asked and reports nothing back.
void serveRecorded(std::string_view operation) {
    // The empty body is enough, since the recording happens in serveCall. A session that is gone
    // still gets the "nothing done" log line.
    serveAction(operation, [](SimulatedSession&, const Args&) {});
}

// Recorded as input of the session, in order; `apply` lets the peer react.
// Demos watch the input reach the simulated peer with QUORVANE_STANDIN_LOG_INPUT set.
bool logsInput() {
    // Read once, at the first input call; a later change of the variable has no effect. Any text
    // that is not empty turns logging on, even "0".
    static const bool on = [] {
        const char* value = std::getenv("QUORVANE_STANDIN_LOG_INPUT");
        return value && *value;
    }();
    return on;
}

// Without `apply` the input is only recorded. Unlike serveAction, a missing or closed session is
// passed over without a log line.
void serveInput(std::string_view operation, SessionAction apply = nullptr) {
    serveCall(operation, [name = std::string(operation), apply = std::move(apply)](const Args& args) {
        const auto sessionId = sessionIdArg(args, 0);
        // Recorded before the peer reacts, so the input order holds even for a session that has
        // ended or an `apply` that throws.
        testcontrol::noteInput(name, sessionId, args);
        // Logs the redacted arguments, never the raw ones; they are built only when logging is on.
        if (logsInput()) log("input " + name + " " + redactArgs(name, args).dump());
        const auto session = sessions().find(sessionId);
        if (apply && session && !session->isClosed()) apply(*session, args);
        return Json();
    });
}

// The audit endpoints of the "audit_server" setting ("" when none is set).
std::string auditServer(const std::string& kind) {
    const std::string base = config::text("audit_server", "");
    // The kind is appended as it stands: "conn" gives the base followed by "/api/audit/conn".
    return base.empty() ? "" : base + "/api/audit/" + kind;
}

} // namespace

void registerSessionActionOperations() {
    serveAction("session_reconnect", [](SimulatedSession& session, const Args&) { session.reconnect(); });
    serveAction("session_login", [](SimulatedSession& session, const Args& args) {
        session.login(argText(args, 3), argBool(args, 4));
        // Stored per peer, not per session, and only if login() did not throw. "Y" is the exact
        // text session_get_remember compares with; an unticked box overwrites an earlier "Y" with
        // "".
        peersStore().setOption(session.peer().id(), "remember", argBool(args, 4) ? "Y" : "");
    });
    // Queries about a session the core does not have (any more) answer "nothing", as pages may
    // still ask while they are torn down.
    serveCall("session_get_remember", [](const Args& args) {
        // Looks only at whether the session is found, not at isClosed(), so a closed session that
        // is still listed gets its peer's stored answer.
        const auto session = sessions().find(sessionIdArg(args, 0));
        return Json(session && peersStore().option(session->peer().id(), "remember") == "Y");
    });
    serveAction("session_send2fa", [](SimulatedSession& session, const Args& args) {
        session.sendTwoFactor(argText(args, 1), argBool(args, 2));
    });
    serveCall("session_get_enable_trusted_devices", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        // Follows from the peer's preset alone: true for a peer whose login asks for password and
        // two-factor code, whatever was entered so far.
        return Json(session && session->peer().preset().login == PeerLogin::PasswordTwoFactor);
    });
    // Both elevate operations end in the same method; nullopt means without credentials, and the
    // pair below carries the two texts in argument order.
    serveAction("session_elevate_direct",
                [](SimulatedSession& session, const Args&) { session.elevate(std::nullopt); });
    serveAction("session_elevate_with_logon", [](SimulatedSession& session, const Args& args) {
        session.elevate(std::pair{argText(args, 1), argText(args, 2)});
    });
    // The simulated peer answers this key combination exactly as it answers session_lock_screen.
    serveAction("session_ctrl_alt_del", [](SimulatedSession& session, const Args&) { session.lockScreen(); });
    serveAction("session_lock_screen", [](SimulatedSession& session, const Args&) { session.lockScreen(); });
    serveAction("session_restart_remote_device", [](SimulatedSession& session, const Args&) {
        // Refused before restartRemote() runs, so the session is left as it was. The caller gets
        // "permission_denied" rather than the silent null of an ended session.
        if (!session.peer().preset().grantsPermissions)
            throw CoreFailure("permission_denied", "The peer does not allow a restart");
        session.restartRemote();
    });
    serveAction("session_switch_sides", [](SimulatedSession& session, const Args&) { session.switchSides(); });
    serveAction(
        "session_switch_display",
        [](SimulatedSession& session, const Args& args) {
            // The session id is the second argument here, hence the 1 at the end of this
            // registration, and the displays are the third. Their order is kept: [2, 0] arrives as
            // 2, then 0. A missing list or a text in it throws a library error, which the caller
            // sees as "internal".
            std::vector<int> shown;
            for (const auto& index : args.at(2))
                shown.push_back(index.get<int>());
            session.switchDisplays(std::move(shown));
        },
        1);
    serveAction("session_refresh",
                [](SimulatedSession& session, const Args& args) { session.refresh(argInt(args, 1)); });
    serveRecorded("session_request_new_display_init_msgs");
    // Recorded among the inputs with no reaction from the peer, so its order relative to mouse and
    // key input is kept.
    serveInput("session_set_size");
    serveAction("session_change_resolution", [](SimulatedSession& session, const Args& args) {
        session.changeResolution(int(argInt(args, 1)), int(argInt(args, 2)), int(argInt(args, 3)));
    });
    serveAction("session_toggle_virtual_display", [](SimulatedSession& session, const Args& args) {
        session.toggleVirtualDisplay(int(argInt(args, 1)), argBool(args, 2));
    });
    serveAction("session_toggle_privacy_mode", [](SimulatedSession& session, const Args& args) {
        session.setPrivacyMode(argText(args, 1), argBool(args, 2));
    });
    // The answer is fixed, so the session id is not even looked at.
    serveConstant("session_is_multi_ui_session", false);
    serveAction("session_record_screen",
                [](SimulatedSession& session, const Args& args) { session.setRecording(argBool(args, 1)); });
    serveCall("session_get_is_recording",
              [](const Args& args) {
                  const auto session = sessions().find(sessionIdArg(args, 0));
                  return Json(session && session->isRecording());
              });
    serveAction("session_take_screenshot",
                [](SimulatedSession& session, const Args& args) { session.takeScreenshot(argInt(args, 1)); });
    serveCall("session_handle_screenshot", [](const Args& args) {
        // The result of liveSession is used without a check, unlike that of find(), so it must not
        // be replaced by a plain find().
        return Json(liveSession(sessionIdArg(args, 0))->handleScreenshot(argText(args, 1)));
    });
    serveAction("session_request_voice_call",
                [](SimulatedSession& session, const Args&) { session.requestVoiceCall(); });
    serveAction("session_close_voice_call",
                [](SimulatedSession& session, const Args&) { session.closeVoiceCall(); });
    serveAction("session_send_chat",
                [](SimulatedSession& session, const Args& args) { session.receiveChat(argText(args, 1)); });
    serveCall("session_get_audit_server_sync", [](const Args& args) {
        // The kind is read only once the session is found; an unknown session and an unset
        // "audit_server" both answer "".
        if (!sessions().find(sessionIdArg(args, 0))) return Json("");
        return Json(auditServer(argText(args, 1)));
    });
    serveCall("session_get_audit_guid", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        // Empty when the session is unknown; session_set_audit_guid supplies the value for a live
        // one.
        return Json(session ? session->auditGuid() : std::string());
    });
    serveAction("session_set_audit_guid",
                [](SimulatedSession& session, const Args& args) { session.setAuditGuid(argText(args, 1)); });
    serveCall("session_get_conn_session_id", [](const Args& args) {
        // The connection's own id: a number of the session, stable for its life.
        const auto session = liveSession(sessionIdArg(args, 0));
        // The remainder keeps at most nine digits: a hash of 12345678901 gives "345678901". Equal
        // ids are sure to hash alike only within one run of the program, so the number should not
        // be stored.
        return Json(std::to_string(std::hash<std::string>{}(session->id()) % 1000000000ULL));
    });
    serveCall("session_get_last_audit_note",
              [](const Args& args) {
                  const auto session = sessions().find(sessionIdArg(args, 0));
                  return Json(session ? session->lastNote() : std::string());
              });
    serveAction("session_send_note",
                [](SimulatedSession& session, const Args& args) { session.setLastNote(argText(args, 1)); });
    serveCall("session_get_conn_token", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        // Null covers both an unknown session and one without a token, so callers cannot tell the
        // two apart.
        return session && session->connToken() ? Json(*session->connToken()) : Json();
    });
    serveRecorded("session_send_selected_session_id");
    serveRecorded("session_on_waiting_for_image_dialog_show");
    serveAction("session_printer_response", [](SimulatedSession& session, const Args& args) {
        session.answerPrinter(argInt(args, 1), argText(args, 2), argText(args, 3));
    });
    serveCall("set_cur_session_id", [](const Args& args) {
        // The session found is not kept: no current session is stored here, and the answer is
        // null.
        liveSession(sessionIdArg(args, 0));
        return Json();
    });
    serveCall("will_session_close_close_session", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        // True only for a session that is still open; an unknown or already closed one answers
        // false.
        return Json(session && !session->isClosed());
    });

    // The handlers from here on go through serveInput, so the input is on record even when its
    // text turns out to be malformed.
    serveInput("session_send_mouse",
               [](SimulatedSession& session, const Args& args) { session.applyMouse(argText(args, 1)); });
    serveInput("session_send_pointer",
               [](SimulatedSession& session, const Args& args) { session.applyPointer(argText(args, 1)); });
    // Keys and text show in the peer's frames: typing can be seen end to end.
    serveInput("session_handle_frontend_key_event", [](SimulatedSession& session, const Args& args) {
        // Only events whose fifth argument is true are typed; the others are still recorded. The
        // third argument is passed along so that typedKey can work from the number as well as the
        // text.
        if (argBool(args, 4)) session.applyTyped(SimulatedPeer::typedKey(argText(args, 1), int(argInt(args, 2))));
    });
    serveInput("session_handle_frontend_raw_key_event", [](SimulatedSession& session, const Args& args) {
        // No USB usage here: a key without a character shows as its platform code.
        const auto code = argInt(args, 2);
        // With empty text, code 30 shows as "[30]", while code 0 goes on to typedKey with nothing
        // but the empty text. Text that is not empty goes to typedKey whatever the code. The code
        // is read before this test, so it must be an integer even in events that type nothing.
        if (argBool(args, 5))
            session.applyTyped(argText(args, 1).empty() && code > 0 ? "[" + std::to_string(code) + "]"
                                                                     : SimulatedPeer::typedKey(argText(args, 1), 0));
    });
    serveInput("session_input_key", [](SimulatedSession& session, const Args& args) {
        // Either flag is enough, and both together still type once. The name is put in brackets to
        // set it apart from typed text: "Return" shows as "[Return]".
        if (argBool(args, 2) || argBool(args, 3)) session.applyTyped("[" + argText(args, 1) + "]");
    });
    // The whole text is applied in one step, without typedKey, so brackets in it stay as they are.
    serveInput("session_input_string",
               [](SimulatedSession& session, const Args& args) { session.applyTyped(argText(args, 1)); });
    serveInput("session_input_os_password",
               [](SimulatedSession& session, const Args& args) { session.typeOsPassword(argText(args, 1)); });
    serveInput("session_enter_or_leave");
}

} // namespace standin

using namespace standin;

// Test control for simulated sessions. Each returns 0, or -1 when no live session has the id.

std::int32_t quorvane_standin_inject_session_event(const char* session_id, const char* event_json) {
    // Null pointers must be turned away before they are used as text.
    if (!session_id || !event_json) return -1;
    const auto session = sessions().find(session_id);
    // With exceptions switched off, malformed JSON gives a discarded value. That is not an object,
    // so it ends in -1 below, as do valid arrays and plain values.
    const Json event = Json::parse(event_json, nullptr, false);
    if (!session || session->isClosed() || !event.is_object()) return -1;
    session->sendEvent(event);
    return 0;
}

std::int32_t quorvane_standin_session_trigger(const char* session_id, const char* what) {
    if (!session_id || !what) return -1;
    const auto session = sessions().find(session_id);
    if (!session || session->isClosed()) return -1;
    // Here -1 can also mean that the live session did not accept `what`, not only that there is no
    // such session.
    return session->trigger(what) ? 0 : -1;
}

char* quorvane_standin_session_state(const char* session_id) {
    // A closed session that is still listed gives its state too, so a test can look at it after
    // the end; only a null or unknown id gives null.
    const auto session = session_id ? sessions().find(session_id) : nullptr;
    if (!session) return nullptr;
    // The copy comes from malloc and belongs to the caller, who must release it with free().
    return strdup(session->state().dump().c_str());
}
