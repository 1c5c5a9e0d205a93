#pragma once

// The connection manager's side of the core: the incoming clients of this computer, simulated on
// request through test control. Each change the core would report reaches the connection manager's
// global stream ("cm") as its event: "add_connection", "on_client_remove", "update_voice_call_state".

#include "operation_registry.h"
#include "standin_export.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace standin {

class CmService {
public:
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

    // The eight permission keys, in the order the connection manager shows them.
    static const std::vector<std::string>& permissionKeys();

private:
    Json* find(std::int32_t id);
    // Changes the client's voice-call flags and announces the new state.
    void setVoiceCall(std::int32_t id, bool inCall, bool incoming);

    std::mutex _mutex;
    Json _clients = Json::array();
    std::int32_t _nextId = 1;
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
