#include "account_service.h"

#include "http_road.h"
#include "identity_service.h"
#include "service_support.h"
#include "standin_config.h"
#include "standin_log.h"

#include <mutex>
#include <regex>

namespace standin {
namespace {

struct AuthState {
    std::mutex mutex;
    std::string result;
};

AuthState& auth() {
    // Never destroyed: the core's threads may still use it while the process exits.
    static auto* instance = new AuthState;
    return *instance;
}

// host, host:port, or [v6]:port; no scheme, path, blanks or control characters.
bool isValidServer(const std::string& server) {
    static const std::regex shape(
        R"(^([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\[[0-9A-Fa-f:.]+\])(:([0-9]{1,5}))?$)");
    std::smatch match;
    if (!std::regex_match(server, match, shape)) return false;
    return !match[4].matched || std::stoi(match[4].str()) <= 65535;
}

} // namespace

void registerAccountOperations() {
    serveCall("main_get_api_server", [](const Args&) { return Json(stores().main.get("api-server")); });
    serveCall("main_account_auth", [](const Args& args) {
        const std::string op = argText(args, 0);
        // No identity provider is reachable from the stand-in: the attempt ends with a clear failure.
        std::lock_guard lock(auth().mutex);
        auth().result =
            Json{{"state_msg", "Login failed"}, {"failed_msg", "No identity provider is available for " + op}}
                .dump(-1, ' ', false, Json::error_handler_t::replace);
        return Json();
    });
    serveCall("main_account_auth_cancel", [](const Args&) {
        std::lock_guard lock(auth().mutex);
        auth().result.clear();
        return Json();
    });
    serveCall("main_account_auth_result", [](const Args&) {
        std::lock_guard lock(auth().mutex);
        return Json(auth().result);
    });
    serveCall("main_get_login_device_info", [](const Args&) {
        return Json(
            Json{{"os", "windows"}, {"type", "client"}, {"name", config::text("device_name", "standin-pc")}}
                .dump());
    });
    serveCall("main_resolve_avatar_url", [](const Args& args) {
        const std::string avatar = argText(args, 0);
        const bool shown = avatar.starts_with("data:image/") || avatar.starts_with("http://") ||
                           avatar.starts_with("https://");
        return Json(shown ? avatar : "");
    });
    serveCall("main_get_proxy_status",
              [](const Args&) { return Json(!stores().main.get("proxy-url").empty()); });
    registerHttpOperations();
    serveCall("main_test_if_valid_server", [](const Args& args) {
        const std::string server = argText(args, 0);
        return Json(server.empty() || isValidServer(server) ? "" : "Invalid server address");
    });
    serveCall("main_is_using_public_server",
              [](const Args&) { return Json(stores().main.get("custom-rendezvous-server").empty()); });
    serveCall("main_get_socks", [](const Args&) {
        const std::string server = stores().main.get("proxy-url");
        if (server.empty()) return Json::array();
        return Json::array(
            {server, stores().main.get("proxy-username"), stores().main.get("proxy-password")});
    });
    serveCall("main_set_socks", [](const Args& args) {
        const std::string server = argText(args, 0);
        stores().main.set("proxy-url", server);
        stores().main.set("proxy-username", server.empty() ? "" : argText(args, 1));
        stores().main.set("proxy-password", server.empty() ? "" : argText(args, 2));
        return Json();
    });
    serveConstant("send_url_scheme", nullptr);
}

} // namespace standin
