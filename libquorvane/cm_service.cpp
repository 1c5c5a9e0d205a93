#include "cm_service.h"

#include "global_streams.h"
#include "service_support.h"
#include "standin_config.h"
#include "standin_log.h"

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

Json addConnectionEvent(const Json& client) {
    return Json{{"name", "add_connection"}, {"client", client.dump()}};
}

Json voiceCallEvent(const Json& client) {
    return Json{{"name", "update_voice_call_state"}, {"client", client.dump()}};
}

Json removeEvent(std::int32_t id, bool close) {
    return Json{
        {"name", "on_client_remove"}, {"id", std::to_string(id)}, {"close", close ? "true" : "false"}};
}

} // namespace

const std::vector<std::string>& CmService::permissionKeys() {
    static const std::vector<std::string> keys{"keyboard", "clipboard", "audio",       "file",
                                               "restart",  "recording", "block_input", "privacy_mode"};
    return keys;
}

Json* CmService::find(std::int32_t id) {
    for (auto& client : _clients)
        if (client["id"].is_number_integer() && client["id"].get<std::int32_t>() == id) return &client;
    return nullptr;
}

std::int32_t CmService::addClient(const Json& partial) {
    if (!partial.is_object()) throw std::invalid_argument("a client is a JSON object");
    Json client;
    {
        std::lock_guard lock(_mutex);
        const auto given = partial.find("id");
        const std::int32_t id =
            given != partial.end() && given->is_number_integer() ? given->get<std::int32_t>() : _nextId;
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
        for (const auto& [key, value] : defaults.items())
            client[key] = key == "id" ? Json(id) : partial.value(key, value);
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

bool CmService::removeClient(std::int32_t id, bool close) {
    {
        std::lock_guard lock(_mutex);
        auto* client = find(id);
        if (!client) return false;
        if (close)
            _clients.erase(std::find(_clients.begin(), _clients.end(), *client));
        else
            (*client)["disconnected"] = true;
    }
    announce(removeEvent(id, close));
    return true;
}

Json CmService::clients() {
    std::lock_guard lock(_mutex);
    return _clients;
}

std::size_t CmService::length() {
    std::lock_guard lock(_mutex);
    return _clients.size();
}

void CmService::loginResponse(std::int32_t id, bool accepted) {
    if (!accepted) {
        removeClient(id, true);
        return;
    }
    std::lock_guard lock(_mutex);
    if (auto* client = find(id)) (*client)["authorized"] = true;
}

void CmService::closeConnection(std::int32_t id) {
    removeClient(id, true);
}

void CmService::removeDisconnected(std::int32_t id) {
    std::lock_guard lock(_mutex);
    if (auto* client = find(id); client && client->value("disconnected", false))
        _clients.erase(std::find(_clients.begin(), _clients.end(), *client));
}

void CmService::switchPermission(std::int32_t id, const std::string& name, bool enabled) {
    const auto& keys = permissionKeys();
    if (std::find(keys.begin(), keys.end(), name) == keys.end())
        throw CoreFailure("invalid_argument", "Unknown permission " + name);
    std::lock_guard lock(_mutex);
    if (auto* client = find(id)) (*client)[name] = enabled;
}

void CmService::setVoiceCall(std::int32_t id, bool inCall, bool incoming) {
    Json client;
    {
        std::lock_guard lock(_mutex);
        auto* known = find(id);
        if (!known) return;
        (*known)["in_voice_call"] = inCall;
        (*known)["incoming_voice_call"] = incoming;
        client = *known;
    }
    announce(voiceCallEvent(client));
}

void CmService::handleIncomingVoiceCall(std::int32_t id, bool accept) {
    setVoiceCall(id, accept, false);
}

void CmService::closeVoiceCall(std::int32_t id) {
    setVoiceCall(id, false, false);
}

CmService& cmService() {
    // Never destroyed: the core's threads may still use it while the process exits.
    static auto* instance = new CmService;
    return *instance;
}

void registerCmOperations() {
    serveCall("cm_get_config", [](const Args& args) {
        const std::string name = argText(args, 0);
        return Json(name == "hide_cm" && config::flag("hide_cm", false) ? "true" : "");
    });
    serveCall("cm_get_clients_state", [](const Args&) { return Json(cmService().clients().dump()); });
    serveCall("cm_get_clients_length", [](const Args&) { return Json(cmService().length()); });
    // Nothing when the window holds as many clients as the core, else the core's count.
    serveCall("cm_check_clients_length", [](const Args& args) {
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
    // Recorded only: the simulated clients neither chat, elevate nor switch sides, and inject no input.
    for (auto name : {"cm_close_connection_window", "cm_elevate_portable", "cm_switch_back", "cm_send_chat",
                      "cm_check_click_time"}) {
        serveConstant(name, nullptr);
    }
    serveConstant("cm_can_elevate", false);
    serveConstant("cm_get_click_time", 0.0);
}

} // namespace standin

using namespace standin;

std::int32_t quorvane_standin_add_client(const char* client_json) {
    if (!client_json) return -1;
    const Json client = Json::parse(client_json, nullptr, false);
    if (client.is_discarded() || !client.is_object()) return -1;
    return cmService().addClient(client);
}

std::int32_t quorvane_standin_remove_client(std::int32_t id, std::int32_t close) {
    return cmService().removeClient(id, close != 0) ? 0 : -1;
}
