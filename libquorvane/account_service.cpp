/*
 * Answers the application's account, server-check and proxy calls by registering a handler for
 * each under its name. External login is the asynchronous part: the start call raises a generation
 * number, stores a first state and detaches a thread, which polls the account server and writes
 * its progress as JSON text for the result call to hand out. These calls and the thread meet in
 * one mutex-guarded state. A cancel or a newer start does not wait for the old thread; it raises
 * the number, after which that thread's writes are dropped.
 */
#include "account_service.h"

#include "http_client.h"
#include "http_road.h"
#include "identity_service.h"
#include "service_support.h"
#include "standin_config.h"
#include "standin_log.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <regex>
#include <thread>

namespace standin {
namespace {

struct AuthState {
    std::mutex mutex;
    // JSON text of the latest login state; empty before the first start and after a cancel.
    std::string result;
    std::uint64_t generation = 0; // raised by each start and cancel: an older attempt's thread stops
};

AuthState& auth() {
    // Never destroyed: the core's threads may still use it while the process exits.
    static auto* instance = new AuthState;
    return *instance;
}

// host, host:port, or [v6]:port; no scheme, path, blanks or control characters.
bool isValidServer(const std::string& server) {
    // Group 4 holds the port's digits. "my-host:21" passes, while "my-host-" fails because a name
    // must end in a letter or digit.
    static const std::regex shape(
        R"(^([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\[[0-9A-Fa-f:.]+\])(:([0-9]{1,5}))?$)");
    std::smatch match;
    if (!std::regex_match(server, match, shape)) return false;
    // The pattern allows at most five digits, so std::stoi cannot overflow; the range still needs
    // this test, as "host:70000" fits the pattern.
    return !match[4].matched || std::stoi(match[4].str()) <= 65535;
}

// Publishes `state` for the attempt `generation`, unless a newer start or a cancel came meanwhile.
bool publishAuth(std::uint64_t generation, const Json& state) {
    // The comparison and the write share one lock, so a cancel cannot slip in between and have its
    // cleared result overwritten.
    std::lock_guard lock(auth().mutex);
    if (auth().generation != generation) return false;
    // By default dump throws on invalid UTF-8; this handler puts a replacement character there
    // instead.
    auth().result = state.dump(-1, ' ', false, Json::error_handler_t::replace);
    return true;
}

// The answer may be outdated as soon as the lock is released, so it only saves needless work;
// publishAuth compares again before it writes.
bool authIsCurrent(std::uint64_t generation) {
    std::lock_guard lock(auth().mutex);
    return auth().generation == generation;
}

// An identity-provider login through the account server: it hands out a sign-in address and a
// code, and answers the code's query with a login reply once the user has signed in. The token
// of a finished login is kept in the local option "access_token", as the application expects.
void runAccountAuth(std::uint64_t generation, std::string op, std::string server) {
    // Returns void, so "return failed(...)" both publishes the failure and ends the attempt. A
    // cancelled attempt's failure is dropped by publishAuth.
    auto failed = [generation](const std::string& message) {
        publishAuth(generation, Json{{"state_msg", "Login failed"}, {"failed_msg", message}});
    };
    static const std::regex shape(R"(^(https?://[^/?#]+)([^?#]*))", std::regex::icase);
    std::smatch match;
    if (!std::regex_search(server, match, shape)) return failed("No account server is set");
    const std::string origin = match[1].str();
    const std::string prefix = match[2].str();
    auto call = [&origin](std::string path, std::string method, std::string body = {}) {
        // Worked out before `method` is moved into the request below.
        std::string contentType = method == "post" ? "application/json" : "";
        return sendHttp({.origin = origin, .path = std::move(path), .method = std::move(method),
                         .body = std::move(body), .contentType = std::move(contentType),
                         .readTimeout = std::chrono::seconds(30)});
    };

    const Json request{{"op", op}, {"id", identity().myId()}, {"uuid", identity().uuid()}};
    const auto started = call(prefix + "/api/oidc/auth", "post", request.dump());
    if (!started) return failed("Failed to reach the account server");
    // With exceptions turned off, unparsable text gives a discarded value, which is no object and
    // so fails the next test.
    const Json start = Json::parse(started->body, nullptr, false);
    // A missing key yields null, which is no string. A reply of {"error":"x"} fails with "x";
    // {"code":1} fails with the general message.
    if (!start.is_object() || start.contains("error") || !start.value("code", Json()).is_string() ||
        !start.value("url", Json()).is_string())
        return failed(start.is_object() && start.value("error", Json()).is_string()
                          ? start["error"].get<std::string>()
                          : "Bad reply from the account server");
    const std::string code = start["code"].get<std::string>();
    const std::string url = start["url"].get<std::string>();
    // The stand-in opens no browser: the application does.
    if (!publishAuth(generation, Json{{"state_msg", "Waiting for authorization"}, {"failed_msg", ""},
                                      {"url", url}, {"url_launched", false}}))
        return;

    long long pollMs = 1000;
    try {
        // "0" becomes 10, which keeps the loop from spinning. Text without a leading number, such
        // as "abc", or a number out of range throws, and 1000 stays.
        pollMs = std::max(10LL, std::stoll(config::text("account_auth_poll_ms", "1000")));
    } catch (const std::exception&) {
    }
    const auto interval = std::chrono::milliseconds(pollMs);
    const std::string query = "?code=" + encodeQueryValue(code) + "&id=" + encodeQueryValue(identity().myId()) +
                              "&uuid=" + encodeQueryValue(identity().uuid());
    // Ends on a login reply, an error other than the waiting one, a failed request, or a changed
    // generation. The second check, after the sleep, spares a request when the cancel came during
    // the wait.
    while (authIsCurrent(generation)) {
        std::this_thread::sleep_for(interval);
        if (!authIsCurrent(generation)) return;
        const auto answer = call(prefix + "/api/oidc/auth-query" + query, "get");
        if (!answer) return failed("Failed to reach the account server");
        const Json body = Json::parse(answer->body, nullptr, false);
        if (!body.is_object()) return failed("Bad reply from the account server");
        if (const auto error = body.find("error"); error != body.end()) {
            const std::string text = error->is_string() ? error->get<std::string>() : error->dump();
            // This exact text means that the user has not signed in yet, so the polling goes on;
            // other errors end the attempt.
            if (text == "No authed oidc is found") continue;
            return failed(text);
        }
        const auto token = body.find("access_token");
        // Stored before the final state is published, so whoever reads that state finds the token
        // already in place.
        if (token != body.end() && token->is_string()) stores().local.set("access_token", token->get<std::string>());
        publishAuth(generation, Json{{"state_msg", "Login account auth"}, {"failed_msg", ""}, {"url", url},
                                     {"url_launched", false}, {"auth_body", body}});
        return;
    }
}

} // namespace

void registerAccountOperations() {
    serveCall("main_get_api_server", [](const Args&) { return Json(stores().main.get("api-server")); });
    serveCall("main_account_auth", [](const Args& args) {
        const std::string op = argText(args, 0);
        std::uint64_t generation = 0;
        {
            // Raising the number and writing the first state under one lock means a reader cannot
            // see the previous attempt's result once the new one has begun.
            std::lock_guard lock(auth().mutex);
            generation = ++auth().generation;
            auth().result = Json{{"state_msg", "Requesting account auth"}, {"failed_msg", ""}}.dump();
        }
        // The thread gets its own copies, and the address is read here, so a later change of
        // "api-server" does not affect a login under way.
        std::thread(runAccountAuth, generation, op, stores().main.get("api-server")).detach();
        return Json();
    });
    serveCall("main_account_auth_cancel", [](const Args&) {
        std::lock_guard lock(auth().mutex);
        ++auth().generation;
        auth().result.clear();
        return Json();
    });
    serveCall("main_account_auth_result", [](const Args&) {
        // Reading leaves the text in place, so repeated queries get the same state until it
        // changes.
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
        // An empty reply means accepted, and an empty address is accepted too.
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
        // Clearing the address clears the user name and password with it, whatever the other
        // arguments say.
        stores().main.set("proxy-username", server.empty() ? "" : argText(args, 1));
        stores().main.set("proxy-password", server.empty() ? "" : argText(args, 2));
        return Json();
    });
    serveConstant("send_url_scheme", nullptr);
}

} // namespace standin
