/*
 * Keeps the list of incoming clients and plays the clients' side of the conversation. Handlers and
 * exported functions change a client's record under _mutex, release it, and then send an event on
 * the "cm" stream, mostly from a copy of the record. Delayed answers and the scripted scenario run
 * from a timeline, and the scenario goes through the same methods as the real calls.
 * _scenarioMutex guards the scenario's progress; a step holds it while taking _mutex, so code
 * needing both must not take _mutex first and then wait for the other.
 */
#include "cm_service.h"

#include "global_streams.h"
#include "service_support.h"
#include "standin_config.h"
#include "standin_log.h"
#include "system_facts.h"

#include <chrono>
#include <cstdlib>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace standin {
namespace {

constexpr std::string_view kCmStream = "cm";

// Sent outside the service's lock: a stream sink may call back into the stand-in.
void announce(const Json& event) {
    globalStreams().sendTo(kCmStream, event);
}

// The record travels as JSON text inside the event, so a receiver has to parse it a second time.
Json addConnectionEvent(const Json& client) {
    return Json{{"name", "add_connection"}, {"client", client.dump()}};
}

Json voiceCallEvent(const Json& client) {
    return Json{{"name", "update_voice_call_state"}, {"client", client.dump()}};
}

// The id and the flag go as text: removing client 7 for good sends id "7" and close "true".
Json removeEvent(std::int32_t id, bool close) {
    return Json{
        {"name", "on_client_remove"}, {"id", std::to_string(id)}, {"close", close ? "true" : "false"}};
}

} // namespace

const std::vector<std::string>& CmService::permissionKeys() {
    // switchPermission writes the given name straight into a record as its key, so this list is
    // also what keeps a caller from changing fields such as "authorized" through it.
    static const std::vector<std::string> keys{"keyboard", "clipboard", "audio",       "file",
                                               "restart",  "recording", "block_input", "privacy_mode"};
    return keys;
}

// The caller must hold _mutex. The pointer leads into _clients, so it must not be used after the
// lock is released or after a record is added or erased. An unknown id gives null.
Json* CmService::find(std::int32_t id) {
    for (auto& client : _clients)
        if (client["id"].is_number_integer() && client["id"].get<std::int32_t>() == id) return &client;
    return nullptr;
}

// Returns the id used. An id already in the list has its whole record replaced, so its earlier
// permissions and call state are lost, and the count stays the same.
std::int32_t CmService::addClient(const Json& partial) {
    if (!partial.is_object()) throw std::invalid_argument("a client is a JSON object");
    Json client;
    {
        std::lock_guard lock(_mutex);
        const auto given = partial.find("id");
        const std::int32_t id =
            given != partial.end() && given->is_number_integer() ? given->get<std::int32_t>() : _nextId;
        // Keeps automatic ids clear of given ones: with _nextId at 1, a given 5 moves it to 6, and
        // the next client without an id becomes 6. A later given 3 leaves it unchanged.
        _nextId = std::max(_nextId, id + 1);
        const std::string peerId = std::to_string(100000000 + id);
        // The record's keys in the order the core writes them; the caller's values win.
        const Json defaults{{"id", id},
                            {"authorized", false},
                            {"is_file_transfer", false},
                            {"is_view_camera", false},
                            {"is_terminal", false},
                            {"port_forward", ""},
                            {"name", "User " + std::to_string(id)},
                            {"avatar", ""},
                            {"peer_id", peerId},
                            {"keyboard", true},
                            {"clipboard", true},
                            {"audio", true},
                            {"file", true},
                            {"restart", true},
                            {"recording", true},
                            {"block_input", true},
                            {"privacy_mode", false},
                            {"disconnected", false},
                            {"from_switch", false},
                            {"in_voice_call", false},
                            {"incoming_voice_call", false}};
        // The id comes from the number chosen above, since the caller's "id" may be missing or not
        // an integer.
        for (const auto& [key, value] : defaults.items())
            client[key] = key == "id" ? Json(id) : partial.value(key, value);
        // Keys without a default are carried over as given.
        for (const auto& [key, value] : partial.items())
            if (!client.contains(key)) client[key] = value;
        if (auto* existing = find(id))
            *existing = client;
        else
            _clients.push_back(client);
    }
    log("incoming client " + std::to_string(client["id"].get<std::int32_t>()) + " added");
    announce(addConnectionEvent(client));
    return client["id"].get<std::int32_t>();
}

// With `close` the record is erased; without it the record is only marked disconnected, and
// length() still counts it until it is removed. An unknown id returns false and sends no event.
bool CmService::removeClient(std::int32_t id, bool close) {
    {
        std::lock_guard lock(_mutex);
        auto* client = find(id);
        if (!client) return false;
        // Erasing needs an iterator, found by comparing whole records. Ids are unique in the list,
        // so only this client's record can be equal.
        if (close)
            _clients.erase(std::find(_clients.begin(), _clients.end(), *client));
        else
            (*client)["disconnected"] = true;
    }
    announce(removeEvent(id, close));
    return true;
}

// Hands out a copy, so the caller can read it without the lock.
Json CmService::clients() {
    std::lock_guard lock(_mutex);
    return _clients;
}

std::size_t CmService::length() {
    std::lock_guard lock(_mutex);
    return _clients.size();
}

// A refusal erases the client. An acceptance counts once: for an unknown or already authorised
// client nothing is sent.
void CmService::loginResponse(std::int32_t id, bool accepted) {
    if (!accepted) {
        removeClient(id, true);
        return;
    }
    Json client;
    {
        std::lock_guard lock(_mutex);
        auto* known = find(id);
        if (!known || known->value("authorized", false)) return;
        (*known)["authorized"] = true;
        client = *known;
    }
    announce(addConnectionEvent(client)); // the accepted client again, now authorised
}

void CmService::closeConnection(std::int32_t id) {
    removeClient(id, true);
}

// Erases only a record already marked disconnected, so a client still connected stays. No event is
// sent.
void CmService::removeDisconnected(std::int32_t id) {
    std::lock_guard lock(_mutex);
    if (auto* client = find(id); client && client->value("disconnected", false))
        _clients.erase(std::find(_clients.begin(), _clients.end(), *client));
}

// An unknown permission name throws, while an unknown id is ignored. No event follows the change.
void CmService::switchPermission(std::int32_t id, const std::string& name, bool enabled) {
    const auto& keys = permissionKeys();
    if (std::find(keys.begin(), keys.end(), name) == keys.end())
        throw CoreFailure("invalid_argument", "Unknown permission " + name);
    std::lock_guard lock(_mutex);
    if (auto* client = find(id)) (*client)[name] = enabled;
}

// Changes both flags under one lock, so no reader sees a call that is half switched. False means
// an unknown id, which tells the callers to skip their own event.
bool CmService::setVoiceCall(std::int32_t id, bool inCall, bool incoming) {
    Json client;
    {
        std::lock_guard lock(_mutex);
        auto* known = find(id);
        if (!known) return false;
        (*known)["in_voice_call"] = inCall;
        (*known)["incoming_voice_call"] = incoming;
        client = *known;
    }
    announce(voiceCallEvent(client));
    return true;
}

// Accepting gives in_voice_call true, refusing gives false, and incoming_voice_call ends false
// both ways. The client's new state is sent before the started or closed event.
void CmService::handleIncomingVoiceCall(std::int32_t id, bool accept) {
    if (setVoiceCall(id, accept, false))
        announce(accept ? Json{{"name", "on_voice_call_started"}}
                        : Json{{"name", "on_voice_call_closed"}, {"reason", ""}});
}

void CmService::closeVoiceCall(std::int32_t id) {
    if (setVoiceCall(id, false, false)) announce(Json{{"name", "on_voice_call_closed"}, {"reason", ""}});
}

void CmService::receiveChat(std::int32_t id, const std::string& text) {
    {
        std::lock_guard lock(_mutex);
        if (!find(id)) return;
    }
    // The client answers; the message is quoted and only ever shown as text.
    _timeline.after(kClientAnswer, [this, id, answer = "Thanks, I read: " + text] {
        {
            std::lock_guard lock(_mutex);
            auto* client = find(id);
            if (!client || client->value("disconnected", false)) return;
        }
        announce(Json{{"name", "chat_server_mode"}, {"id", std::to_string(id)}, {"text", answer}});
    });
}

// The offer is withdrawn at once and only the event is delayed, so a second request during the
// wait finds no offer and schedules nothing.
void CmService::elevate(std::int32_t id) {
    {
        std::lock_guard lock(_mutex);
        if (!find(id) || !_elevationOffered) return;
        _elevationOffered = false;
    }
    // Elevated: nothing is left to offer.
    _timeline.after(kClientAnswer, [] { announce(Json{{"name", "show_elevation"}, {"show", "false"}}); });
}

// The configuration flag counts on its own, so with it set the answer stays true even after
// elevate() has used up the offer.
bool CmService::canElevate() {
    std::lock_guard lock(_mutex);
    return _elevationOffered || config::flag("cm_can_elevate", false);
}

// Milliseconds since the Unix epoch, from the wall clock; a double holds such values exactly.
void CmService::noteClick() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::lock_guard lock(_mutex);
    _clickTime = double(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Zero until the first click and again after reset().
double CmService::clickTime() {
    std::lock_guard lock(_mutex);
    return _clickTime;
}

// --- the scenario ------------------------------------------------------------------------------------

void CmService::startScenario() {
    {
        // Testing and setting the flag under one lock lets only one of two simultaneous starts
        // schedule the steps.
        std::lock_guard lock(_scenarioMutex);
        if (_scenarioRunning) return;
        _scenarioRunning = true;
    }
    log("connection-manager scenario started");
    scheduleScenario();
}

// Takes no timer away: a pending one finds the flag down and ends without a step. _scenarioNext is
// kept, so a later start continues where this one stopped.
void CmService::stopScenario() {
    std::lock_guard lock(_scenarioMutex);
    _scenarioRunning = false;
}

// Each timer runs one step and schedules the next, until scenarioStep reports that no step is
// left.
void CmService::scheduleScenario() {
    _timeline.after(kScenarioStep, [this] {
        {
            // Released before scenarioStep is called, which locks the same mutex itself.
            std::lock_guard lock(_scenarioMutex);
            if (!_scenarioRunning) return;
        }
        if (scenarioStep()) scheduleScenario();
    });
}

// The lock covers the whole step, so a timer and a step asked for by hand cannot both run the same
// one. The number moves on only after a step has run; past step 9 it stays put and the result is
// false.
bool CmService::scenarioStep() {
    std::lock_guard lock(_scenarioMutex);
    if (!runScenarioStep(_scenarioNext)) return false;
    ++_scenarioNext;
    return true;
}

void CmService::advance() {
    _timeline.advance();
}

void CmService::stop() {
    _timeline.stop();
}

// Stopping comes before the common lock because stopScenario takes _scenarioMutex itself. The
// clients vanish without remove events, and ids begin at 1 again.
void CmService::reset() {
    stopScenario();
    _timeline.clear(); // the clients' answers still to come, too
    // Takes both mutexes with deadlock avoidance, so it can run against a step that holds one and
    // waits for the other.
    std::scoped_lock lock(_mutex, _scenarioMutex);
    _clients = Json::array();
    _nextId = 1;
    _elevationOffered = false;
    _clickTime = 0;
    _scenarioNext = 0;
    _alice = _bob = _carol = 0;
}

// The caller holds _scenarioMutex. Later steps use the ids kept by earlier ones, so the order
// matters: on an empty service with no other clients added, Alice is 1, Bob 2 and Carol 3.
bool CmService::runScenarioStep(std::size_t step) {
    // The record is sent as text under a key naming the kind of action, with the connection's id
    // added to it first.
    const auto transferLog = [](std::int32_t connId, const char* key, Json record) {
        record["connId"] = connId;
        announce(Json{{"name", "cm_file_transfer_log"}, {key, record.dump()}});
    };
    switch (step) {
    case 0: // a remote-desktop client asks to be let in: cm_login_res answers
        _alice = addClient(Json{{"name", "Alice"}, {"peer_id", "100000021"}, {"authorized", false}});
        return true;
    case 1: // a file-transfer client that was let in by its password
        _bob = addClient(Json{
            {"name", "Bob"}, {"peer_id", "100000022"}, {"authorized", true}, {"is_file_transfer", true}});
        return true;
    case 2:
        announce(Json{{"name", "chat_server_mode"},
                      {"id", std::to_string(_alice)},
                      {"text", "Hello, can you see my screen?"}});
        return true;
    case 3: {
        // The offer is set before the event goes out, so a cm_can_elevate call made in response
        // already gets true.
        std::lock_guard lock(_mutex);
        _elevationOffered = true;
    }
        announce(Json{{"name", "show_elevation"}, {"show", "true"}});
        return true;
    case 4: // Alice asks for a voice call
        setVoiceCall(_alice, false, true);
        announce(Json{{"name", "on_voice_call_incoming"}});
        return true;
    case 5: // Bob's transfers
        // Transfer 1 is reported twice, first half done with 524288 of 1048576 bytes and later
        // complete with "done", so a receiver can match the two by id.
        transferLog(_bob, "transfer",
                    Json{{"id", 1},
                         {"dataSource", "C:\\Users\\bob\\report.pdf"},
                         {"isRemote", false},
                         {"totalSize", 1048576},
                         {"finishedSize", 524288},
                         {"transferred", 524288}});
        transferLog(_bob, "create_dir", Json{{"id", 2}, {"path", "/home/demo/photos"}, {"dir", true}});
        transferLog(_bob, "rename", Json{{"path", "/home/demo/notes.txt"}, {"newName", "notes-old.txt"}});
        transferLog(_bob, "transfer",
                    Json{{"id", 1},
                         {"dataSource", "C:\\Users\\bob\\report.pdf"},
                         {"isRemote", false},
                         {"totalSize", 1048576},
                         {"finishedSize", 1048576},
                         {"transferred", 1048576},
                         {"done", true}});
        transferLog(_bob, "remove", Json{{"id", 3}, {"path", "/home/demo/old.log"}, {"dir", false}});
        return true;
    case 6: // a terminal client comes...
        _carol = addClient(
            Json{{"name", "Carol"}, {"peer_id", "100000023"}, {"authorized", true}, {"is_terminal", true}});
        return true;
    case 7: // ...and leaves: its entry goes at once
        removeClient(_carol, true);
        return true;
    case 8: // the others end; their entries stay until the user removes them
        removeClient(_bob, false);
        return true;
    case 9:
        removeClient(_alice, false);
        return true;
    default:
        return false;
    }
}

CmService& cmService() {
    // Never destroyed: the core's threads may still use it while the process exits. Its timeline
    // stops first, when the library's statics go.
    static auto* instance = new CmService;
    static struct StopAtExit {
        ~StopAtExit() { instance->stop(); }
    } stopAtExit;
    return *instance;
}

void registerCmOperations() {
    serveCall("cm_get_config", [](const Args& args) {
        const std::string name = argText(args, 0);
        // Only "hide_cm" can give "true"; with its flag off, or for another name, the reply is
        // empty text.
        return Json(name == "hide_cm" && config::flag("hide_cm", false) ? "true" : "");
    });
    serveCall("cm_get_clients_state", [](const Args&) { return Json(cmService().clients().dump()); });
    serveCall("cm_get_clients_length", [](const Args&) { return Json(cmService().length()); });
    // Nothing when the window holds as many clients as the core, else the core's count.
    serveCall("cm_check_clients_length", [](const Args& args) {
        // With three clients here, a caller that says 3 gets null, and one that says 2 gets the
        // text "3".
        const auto length = cmService().length();
        return std::int64_t(length) == argInt(args, 0) ? Json() : Json(std::to_string(length));
    });
    serveCall("cm_login_res", [](const Args& args) {
        cmService().loginResponse(std::int32_t(argInt(args, 0)), argBool(args, 1));
        return Json();
    });
    serveCall("cm_close_connection", [](const Args& args) {
        cmService().closeConnection(std::int32_t(argInt(args, 0)));
        return Json();
    });
    serveCall("cm_remove_disconnected_connection", [](const Args& args) {
        cmService().removeDisconnected(std::int32_t(argInt(args, 0)));
        return Json();
    });
    serveCall("cm_switch_permission", [](const Args& args) {
        cmService().switchPermission(std::int32_t(argInt(args, 0)), argText(args, 1), argBool(args, 2));
        return Json();
    });
    serveCall("cm_handle_incoming_voice_call", [](const Args& args) {
        cmService().handleIncomingVoiceCall(std::int32_t(argInt(args, 0)), argBool(args, 1));
        return Json();
    });
    serveCall("cm_close_voice_call", [](const Args& args) {
        cmService().closeVoiceCall(std::int32_t(argInt(args, 0)));
        return Json();
    });
    serveCall("cm_close_connection_window", [](const Args& args) {
        cmService().closeConnection(std::int32_t(argInt(args, 0)));
        return Json();
    });
    serveCall("cm_send_chat", [](const Args& args) {
        cmService().receiveChat(std::int32_t(argInt(args, 0)), argText(args, 1));
        return Json();
    });
    serveCall("cm_elevate_portable", [](const Args& args) {
        cmService().elevate(std::int32_t(argInt(args, 0)));
        return Json();
    });
    serveCall("cm_can_elevate", [](const Args&) { return Json(cmService().canElevate()); });
    // Recorded only: switching back is the other side's business.
    serveConstant("cm_switch_back", nullptr);
    serveConstant("cm_check_click_time", nullptr);
    serveCall("cm_get_click_time", [](const Args&) { return Json(cmService().clickTime()); });
    serveCall("cm_init", [](const Args&) {
        const char* environment = std::getenv("QUORVANE_STANDIN_CM_SCENARIO");
        // Either switch is enough, but the variable must be exactly "1". Repeated calls start no
        // second run while one is marked as running.
        if (config::flag("cm_scenario", false) || (environment && std::string_view(environment) == "1"))
            cmService().startScenario();
        return Json();
    });
}

} // namespace standin

using namespace standin;

// Returns the client's id, or -1 for null, unparsable text or JSON that is no object. Testing here
// keeps addClient's exception for non-objects from reaching the caller.
std::int32_t quorvane_standin_add_client(const char* client_json) {
    if (!client_json) return -1;
    const Json client = Json::parse(client_json, nullptr, false);
    if (client.is_discarded() || !client.is_object()) return -1;
    return cmService().addClient(client);
}

// Zero when the client was found, -1 for an unknown id; a nonzero `close` erases the record.
std::int32_t quorvane_standin_remove_client(std::int32_t id, std::int32_t close) {
    return cmService().removeClient(id, close != 0) ? 0 : -1;
}

std::int32_t quorvane_standin_cm_scenario(const char* command) {
    // Null is read as empty text, which matches no command and so gives -1.
    const std::string_view what = command ? command : "";
    if (what == "start") {
        cmService().startScenario();
    } else if (what == "step") {
        // Works without "start", which lets a caller go through the scenario by hand; -1 means the
        // last step has already run.
        return cmService().scenarioStep() ? 0 : -1;
    } else if (what == "advance") {
        cmService().advance();
    } else if (what == "stop") {
        cmService().stopScenario();
    } else {
        return -1;
    }
    return 0;
}

void quorvane_standin_remote_click(void) {
    cmService().noteClick();
    noteRemoteMouseTime();
}
