#pragma once

// The connection manager's side of the core: the incoming clients of this computer, simulated on
// request through test control or by the scenario below. Each change the core would report reaches
// the connection manager's global stream ("cm") as its event: "add_connection", "on_client_remove",
// "update_voice_call_state", "chat_server_mode", "show_elevation", "cm_file_transfer_log" and the
// voice-call events.
//
// The scenario (the "cm_scenario" setting, the environment variable QUORVANE_STANDIN_CM_SCENARIO=1
// or test control) brings clients over time, one step every kScenarioStep: a client asking for
// authorisation, a file-transfer client with its log, chat, an elevation offer, an incoming voice
// call, a terminal client that leaves (close "true"), and at the end the remaining clients' ends
// with close "false", so the window closes once the user removed them.

#include "operation_registry.h"
#include "standin_export.h"
#include "timeline.h"

#include <chrono>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace standin {

class CmService {
public:
    static constexpr auto kScenarioStep = std::chrono::seconds(3);
    static constexpr auto kClientAnswer = std::chrono::milliseconds(800);

    // Completes a partial client record (missing keys take their neutral values, a missing or
    // non-integer "id" the next free connection id), keeps it (replacing one with the same id) and
    // announces it. Returns the connection id; throws std::invalid_argument for a non-object.
    std::int32_t addClient(const Json& partial);
    // Removes the client (close) or marks it disconnected; false when the id is unknown.
    bool removeClient(std::int32_t id, bool close);

    Json clients();
    std::size_t length();
    void loginResponse(std::int32_t id, bool accepted);
    void closeConnection(std::int32_t id);
    void removeDisconnected(std::int32_t id);
    void switchPermission(std::int32_t id, const std::string& name, bool enabled);
    void handleIncomingVoiceCall(std::int32_t id, bool accept);
    void closeVoiceCall(std::int32_t id);
    void receiveChat(std::int32_t id, const std::string& text);
    void elevate(std::int32_t id);
    bool canElevate();
    // A client clicked on this computer: the click time cm_get_click_time answers.
    void noteClick();
    double clickTime();

    // The scenario: startScenario() runs its steps over time until stopScenario(); scenarioStep()
    // runs the next one now (false when none is left); advance() runs every pending step and the
    // clients' pending answers now.
    void startScenario();
    void stopScenario();
    bool scenarioStep();
    void advance();
    // Ends the clients' own thread for good (the process is ending).
    void stop();
    // No client and no scenario, as a freshly started core has (test control).
    void reset();

    // The eight permission keys, in the order the connection manager shows them.
    static const std::vector<std::string>& permissionKeys();

private:
    Json* find(std::int32_t id);
    // Changes the client's voice-call flags and announces the new state; false for an unknown id.
    bool setVoiceCall(std::int32_t id, bool inCall, bool incoming);
    void scheduleScenario();
    // Each step of the scenario; false past the last.
    bool runScenarioStep(std::size_t step);

    std::mutex _mutex;
    Json _clients = Json::array();
    std::int32_t _nextId = 1;
    bool _elevationOffered = false;
    double _clickTime = 0;
    std::size_t _scenarioNext = 0;
    bool _scenarioRunning = false;
    std::int32_t _alice = 0, _bob = 0, _carol = 0;
    std::mutex _scenarioMutex; // one step at a time, in order
    Timeline _timeline;
};

CmService& cmService();
void registerCmOperations();

} // namespace standin

// Test control: a simulated incoming client (JSON object text, partial records completed) arrives;
// returns its connection id, or -1 when the text is not a JSON object.
QUORVANE_STANDIN_EXPORT std::int32_t quorvane_standin_add_client(const char* client_json);
// The client's connection ends: removed when `close` is non-zero, else kept as disconnected.
// Returns 0, or -1 when no client has that id.
QUORVANE_STANDIN_EXPORT std::int32_t quorvane_standin_remove_client(std::int32_t id, std::int32_t close);
// The connection-manager scenario: "start" runs it over time, "step" runs its next step now (returns
// -1 when none is left), "advance" runs every pending step and client answer now, "stop" ends it.
// Returns 0, or -1 for an unknown command.
QUORVANE_STANDIN_EXPORT std::int32_t quorvane_standin_cm_scenario(const char* command);
// A remote side clicked just now: main_get_mouse_time and cm_get_click_time answer this time.
QUORVANE_STANDIN_EXPORT void quorvane_standin_remote_click(void);
