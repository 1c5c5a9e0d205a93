/*
 * Serves an account API on loopback from data in memory: password and provider logins issue bearer
 * tokens, and later requests present them to identify a user. The routes installed here go through
 * route(), which records the request, applies a queued failure or a delay, then runs the handler.
 * Handlers run on server threads and share one mutex with the methods that tests call. Methods
 * ending in Locked expect the caller to hold it and don't take it themselves. Routes are installed
 * in the constructor, before start() or listen() runs the loop.
 */
#include "fake_account_server.h"

#include "json_reply.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

// A request body as a JSON object; null when it is none.
Json bodyOf(const httplib::Request& request) {
    // With exceptions off, malformed text gives a discarded value, which is no object; arrays and
    // plain numbers become null in the same way.
    Json body = Json::parse(request.body, nullptr, false);
    return body.is_object() ? body : Json();
}

// A missing key, a value of another type and a null body all give an empty string: {"tfaCode":
// 123} reads as "", not "123".
std::string textOf(const Json& body, const char* key) {
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Quotes are escaped too, because the result is placed in attribute values as well as in text.
// Each input character is handled once, so the & of a new entity isn't escaped again.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

FakeAccountServer::FakeAccountServer(int port) {
    _server.set_keep_alive_max_count(1); // stopping never waits for an idle connection
    // Port 0 lets the system pick a free port, which base() then reports; another number must be
    // free or construction fails.
    if (port == 0)
        _port = _server.bind_to_any_port("127.0.0.1");
    else if (_server.bind_to_port("127.0.0.1", port))
        _port = port;
    if (_port <= 0) throw std::runtime_error("no port for the fake account server");
    installRoutes();
    // The callback takes the mutex itself through userOf(), so it must be called while the mutex
    // is free.
    _books.install(_server, [this](const httplib::Request& request) { return userOf(request); });
}

FakeAccountServer::~FakeAccountServer() {
    stop();
}

void FakeAccountServer::start() {
    // The socket already listens: requests made before the loop runs wait in its backlog.
    _serving = std::thread([this] { _server.listen_after_bind(); });
}

// Runs the loop on the calling thread and returns only once it ends, so stop() has to come from
// another thread.
void FakeAccountServer::listen() {
    _server.listen_after_bind();
}

void FakeAccountServer::stop() {
    _server.stop();
    // There is nothing to join after listen(), which starts no thread, or after an earlier stop().
    if (_serving.joinable()) _serving.join();
}

std::string FakeAccountServer::base() const {
    return "http://127.0.0.1:" + std::to_string(_port);
}

void FakeAccountServer::addUser(User user) {
    std::lock_guard lock(_mutex);
    _users.push_back(std::move(user));
}

void FakeAccountServer::addDeviceGroup(std::string name) {
    std::lock_guard lock(_mutex);
    _groups.push_back(std::move(name));
}

void FakeAccountServer::addDevice(Device device) {
    std::lock_guard lock(_mutex);
    _devices.push_back(std::move(device));
}

void FakeAccountServer::addProvider(std::string name) {
    std::lock_guard lock(_mutex);
    _providers.push_back(std::move(name));
}

// The code is read when the client submits its answer, so a change also affects a login already
// waiting. An unknown user is ignored.
void FakeAccountServer::setEmailCode(const std::string& user, std::string code) {
    std::lock_guard lock(_mutex);
    for (auto& entry : _users)
        if (entry.name == user) entry.emailCode = code;
}

// A non-empty code also switches two-factor login on for the user, and an empty one switches it
// off.
void FakeAccountServer::setTfaCode(const std::string& user, std::string code) {
    std::lock_guard lock(_mutex);
    for (auto& entry : _users)
        if (entry.name == user) entry.tfaCode = code;
}

// Each pending login keeps the epoch in which it began. One begun in epoch 0 no longer matches
// once this makes it 1, and is dropped when its code arrives.
void FakeAccountServer::expireVerificationCodes() {
    std::lock_guard lock(_mutex);
    ++_codeEpoch;
}

// Ends all of the user's sessions, since one user may hold several tokens. issuedTokens() still
// lists them.
void FakeAccountServer::revokeTokens(const std::string& user) {
    std::lock_guard lock(_mutex);
    std::erase_if(_tokens, [&user](const auto& entry) { return entry.second == user; });
}

// Failures queue per path and each serves one request: after two calls the next two requests fail
// and the third is handled normally. The path must equal the one given to route().
void FakeAccountServer::failNext(const std::string& path, Failure failure) {
    std::lock_guard lock(_mutex);
    _failures[path].push_back(std::move(failure));
}

// Unlike a queued failure, the delay stays for all later requests to the path until it is set
// again.
void FakeAccountServer::setDelay(const std::string& path, std::chrono::milliseconds delay) {
    std::lock_guard lock(_mutex);
    _delays[path] = delay;
}

// The code stays available after its sign-in has ended, until a newer attempt replaces it.
std::optional<std::string> FakeAccountServer::latestProviderCode() const {
    std::lock_guard lock(_mutex);
    if (_latestAttempt.empty()) return std::nullopt;
    return _latestAttempt;
}

// Only marks the attempt; the token is issued when the client next polls /api/oidc/auth-query. An
// unknown code or user changes nothing and returns false.
bool FakeAccountServer::authorizeProvider(const std::string& code, const std::string& user) {
    std::lock_guard lock(_mutex);
    const auto attempt = _attempts.find(code);
    const bool known = std::any_of(_users.begin(), _users.end(), [&user](const User& u) { return u.name == user; });
    if (attempt == _attempts.end() || !known) return false;
    attempt->second.user = user;
    return true;
}

// The reason becomes the error text of the client's next poll and wins over an authorization. An
// empty reason counts as no refusal.
bool FakeAccountServer::refuseProvider(const std::string& code, const std::string& reason) {
    std::lock_guard lock(_mutex);
    const auto attempt = _attempts.find(code);
    if (attempt == _attempts.end()) return false;
    attempt->second.refusal = reason;
    return true;
}

std::optional<std::string> FakeAccountServer::userOf(const httplib::Request& request) const {
    std::lock_guard lock(_mutex);
    return userOfLocked(request);
}

// Expects the mutex to be held. The scheme is matched with its exact case, and a revoked token
// looks the same as one never issued.
std::optional<std::string> FakeAccountServer::userOfLocked(const httplib::Request& request) const {
    static const std::string prefix = "Bearer ";
    const std::string header = request.get_header_value("Authorization");
    if (!header.starts_with(prefix)) return std::nullopt;
    const auto found = _tokens.find(header.substr(prefix.size()));
    if (found == _tokens.end()) return std::nullopt;
    return found->second;
}

std::vector<FakeAccountServer::Request> FakeAccountServer::requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

// Compares the path without its query and also counts requests answered by a queued failure.
std::size_t FakeAccountServer::requestsTo(const std::string& path) const {
    std::lock_guard lock(_mutex);
    return std::count_if(_requests.begin(), _requests.end(), [&path](const Request& r) { return r.path == path; });
}

std::vector<std::string> FakeAccountServer::issuedTokens() const {
    std::lock_guard lock(_mutex);
    return _issued;
}

// Each byte becomes two hex digits, so 16 bytes give 32 digits: 175 is split into 10 and 15 and
// written "af".
std::string FakeAccountServer::randomText(int bytes) {
    static thread_local std::random_device device;
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        const unsigned value = device() & 0xff;
        text += digits[value >> 4];
        text += digits[value & 15];
    }
    // The counter keeps texts of the same length distinct even if the random digits repeat. The
    // callers here hold the mutex while it advances.
    return text + std::to_string(++_counter);
}

// _tokens holds what is valid now, while _issued keeps the history that revoking and logging out
// leave alone.
std::string FakeAccountServer::issueTokenLocked(const std::string& user) {
    std::string token = "tok-" + randomText(16);
    _tokens[token] = user;
    _issued.push_back(token);
    return token;
}

// The result is JSON text, so callers that nest it parse it first; otherwise it would appear as a
// quoted string.
std::string FakeAccountServer::userJson(const User& user, bool withEmail) const {
    Json json{{"name", user.name}, {"display_name", user.displayName}, {"avatar", user.avatar},
              {"status", user.status}, {"is_admin", user.admin}};
    if (withEmail) json["email"] = user.email;
    return json.dump();
}

// Each login adds a new token and leaves the user's earlier ones valid.
std::string FakeAccountServer::loginReplyLocked(const User& user) {
    return Json{{"access_token", issueTokenLocked(user.name)},
                {"type", "access_token"},
                {"user", Json::parse(userJson(user, true))}}
        .dump();
}

void FakeAccountServer::route(const char* method, const std::string& path,
                              std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    // The wrapper outlives this call, so it holds its own copies of the path and the handler.
    auto wrapped = [this, path, handler](const httplib::Request& request, httplib::Response& response) {
        std::optional<Failure> failure;
        std::chrono::milliseconds delay{0};
        {
            // The lock ends with this block: handlers take the mutex themselves, and a delayed
            // request must not hold up the others or the test.
            std::lock_guard lock(_mutex);
            std::string query;
            for (const auto& [key, value] : request.params) query += (query.empty() ? "" : "&") + key + "=" + value;
            _requests.push_back(
                {request.method, request.path, query, request.get_header_value("Authorization"), request.body});
            auto& queued = _failures[path];
            if (!queued.empty()) {
                // Copied before the pop destroys the queued entry.
                failure = queued.front();
                queued.pop_front();
            }
            if (const auto found = _delays.find(path); found != _delays.end()) delay = found->second;
        }
        // The two delays add up: 100 ms for the path and 50 ms for the failure hold the reply for
        // 150 ms.
        if (failure) delay += failure->delay;
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        // The failure replaces the handler, so the request has no other effect; a login failed
        // this way issues no token.
        if (failure) {
            response.status = failure->status;
            response.set_content(failure->body, failure->contentType);
            return;
        }
        handler(request, response);
    };
    if (std::string(method) == "GET")
        _server.Get(path, wrapped);
    else
        _server.Post(path, wrapped);
}

// Builds the full list the user may see, then cuts one page from it. Admins see all groups and
// devices, others only what belongs to them.
void FakeAccountServer::page(const httplib::Request& request, httplib::Response& response, const std::string& what) {
    std::lock_guard lock(_mutex);
    const auto me = userOfLocked(request);
    if (!me) return replyError(response, 401, "Invalid token");
    const auto self = std::find_if(_users.begin(), _users.end(), [&me](const User& u) { return u.name == *me; });
    const bool admin = self != _users.end() && self->admin;
    int current = 1, pageSize = 10;
    // std::stoi throws on an absent or non-numeric parameter, so both paging values are required.
    try {
        current = std::stoi(request.get_param_value("current"));
        pageSize = std::stoi(request.get_param_value("pageSize"));
    } catch (const std::exception&) {
        return replyError(response, 400, "Bad paging");
    }
    // These bounds keep the start index below from going negative.
    if (current < 1 || pageSize < 1 || pageSize > 1000) return replyError(response, 400, "Bad paging");

    Json items = Json::array();
    if (what == "groups") {
        // Without admin rights a group is listed only if one of the user's own devices is in it.
        for (const auto& group : _groups)
            if (admin || std::any_of(_devices.begin(), _devices.end(), [&](const Device& d) {
                    return d.deviceGroupName == group && d.userName == *me;
                }))
                items.push_back(Json{{"name", group}});
    } else if (what == "users") {
        // Users whose status isn't 1 are left out, even for an admin.
        for (const auto& user : _users)
            if ((admin || user.name == *me) && user.status == 1) items.push_back(Json::parse(userJson(user, true)));
    } else {
        for (const auto& device : _devices) {
            if (!admin && device.userName != *me) continue;
            items.push_back(Json{{"id", device.id},
                                 {"info", {{"username", device.username}, {"os", device.os}, {"device_name", device.hostname}}},
                                 {"user_name", device.userName},
                                 {"device_group_name", device.deviceGroupName},
                                 {"note", device.note},
                                 {"status", 1}});
        }
    }
    Json data = Json::array();
    // Pages count from 1. With 25 items, page 3 of size 10 starts at 20 and holds the last five; a
    // page past the end is empty but still reports the total of 25.
    const std::size_t from = std::size_t(current - 1) * pageSize;
    for (std::size_t i = from; i < items.size() && i < from + pageSize; ++i) data.push_back(items[i]);
    replyJson(response, 200, Json{{"total", items.size()}, {"data", data}});
}

void FakeAccountServer::installRoutes() {
    route("POST", "/api/login", [this](const httplib::Request& request, httplib::Response& response) {
        // Parsing needs no shared state, so it happens before the lock is taken.
        const Json body = bodyOf(request);
        if (body.is_null()) return replyError(response, 400, "Bad request");
        std::lock_guard lock(_mutex);
        const std::string type = textOf(body, "type");
        const std::string name = textOf(body, "username");
        const auto user = std::find_if(_users.begin(), _users.end(), [&name](const User& u) { return u.name == name; });
        if (type == "account") {
            // An unknown name and a wrong password get the same answer. A user without a password
            // can't log in this way, even by sending an empty one.
            if (user == _users.end() || user->password.empty() || user->password != textOf(body, "password"))
                return replyError(response, 200, "Wrong credentials");
            if (user->status == 0) return replyError(response, 200, "User is disabled");
            // A second step is needed, so no token is issued yet. The secret ties the client's
            // next request to this login; two-factor takes precedence when the email check is on
            // as well.
            if (!user->tfaCode.empty() || user->emailCheck) {
                const std::string secret = randomText(8);
                const bool twoFactor = !user->tfaCode.empty();
                _pending[secret] = {user->name, twoFactor, _codeEpoch};
                return replyJson(response, 200,
                                 Json{{"type", "email_check"},
                                      {"tfa_type", twoFactor ? "tfa_check" : "email_check"},
                                      {"secret", secret},
                                      {"user", Json::parse(userJson(*user, true))}});
            }
            return response.set_content(loginReplyLocked(*user), "application/json");
        }
        if (type == "email_code") {
            // The secret must belong to the user named in this request, so one user's secret can't
            // complete another's login.
            const auto pending = _pending.find(textOf(body, "secret"));
            if (pending == _pending.end() || user == _users.end() || pending->second.user != name)
                return replyError(response, 200, "Verification failed, please login again");
            // Checked before the code itself, so even a correct code fails once expired, and the
            // client has to begin again with the password.
            if (pending->second.epoch != _codeEpoch) {
                _pending.erase(pending);
                return replyError(response, 200, "Verification code expired");
            }
            const std::string code = pending->second.twoFactor ? textOf(body, "tfaCode") : textOf(body, "verificationCode");
            const std::string wanted = pending->second.twoFactor ? user->tfaCode : user->emailCode;
            // A wrong code keeps the pending login, so the client may retry with the same secret.
            // The empty test stops a missing code from matching one that was never set.
            if (wanted.empty() || code != wanted) return replyError(response, 200, "Wrong verification code");
            // A secret works once; repeating the request fails.
            _pending.erase(pending);
            return response.set_content(loginReplyLocked(*user), "application/json");
        }
        replyError(response, 400, "Unknown login type");
    });
    route("POST", "/api/currentUser", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(_mutex);
        const auto me = userOfLocked(request);
        if (!me) return replyError(response, 401, "Invalid token");
        const auto user = std::find_if(_users.begin(), _users.end(), [&me](const User& u) { return u.name == *me; });
        // A token can outlast its user entry in the lookup, so a name that isn't in the list is
        // refused like an invalid token.
        if (user == _users.end()) return replyError(response, 401, "Invalid token");
        response.set_content(userJson(*user, true), "application/json");
    });
    route("POST", "/api/logout", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(_mutex);
        const std::string header = request.get_header_value("Authorization");
        // 7 is the length of "Bearer ". An unknown or absent token changes nothing and still gets
        // a success reply.
        if (header.starts_with("Bearer ")) _tokens.erase(header.substr(7));
        replyJson(response, 200, Json::object());
    });
    route("GET", "/api/login-options", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(_mutex);
        Json options = Json::array();
        // The option carries a prefix, whereas /api/oidc/auth compares its "op" with the bare
        // provider name.
        for (const auto& provider : _providers) options.push_back("oidc/" + provider);
        replyJson(response, 200, options);
    });
    route("POST", "/api/oidc/auth", [this](const httplib::Request& request, httplib::Response& response) {
        const Json body = bodyOf(request);
        std::lock_guard lock(_mutex);
        const std::string op = body.is_null() ? std::string() : textOf(body, "op");
        if (std::find(_providers.begin(), _providers.end(), op) == _providers.end())
            return replyError(response, 200, "No such identity provider");
        const std::string code = randomText(8);
        // The attempt starts with no user and no refusal, and remembers the device's uuid, which
        // the poll must repeat.
        _attempts[code] = {op, textOf(body, "uuid"), std::nullopt, {}};
        _latestAttempt = code;
        replyJson(response, 200, Json{{"code", code}, {"url", base() + "/oidc/sign-in?code=" + code}});
    });
    route("GET", "/api/oidc/auth-query", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(_mutex);
        const auto attempt = _attempts.find(request.get_param_value("code"));
        // Code and uuid must both match, so another device can't collect the login with the code
        // alone.
        if (attempt == _attempts.end() || attempt->second.device != request.get_param_value("uuid"))
            return replyError(response, 200, "No such authentication");
        if (!attempt->second.refusal.empty()) {
            // Copied first, because erasing the attempt destroys the string. A refusal is reported
            // once; the next poll finds no attempt.
            const std::string refusal = attempt->second.refusal;
            _attempts.erase(attempt);
            return replyError(response, 200, refusal);
        }
        // Still undecided: the attempt stays, so the client can poll again.
        if (!attempt->second.user) return replyError(response, 200, "No authed oidc is found");
        const std::string name = *attempt->second.user;
        _attempts.erase(attempt);
        // authorizeProvider() accepted only a listed user, and users are never removed here, so
        // the search succeeds.
        const auto user = std::find_if(_users.begin(), _users.end(), [&name](const User& u) { return u.name == name; });
        response.set_content(loginReplyLocked(*user), "application/json");
    });
    // What the browser shows: the users to sign in as, one link each.
    route("GET", "/oidc/sign-in", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string code = request.get_param_value("code");
        if (request.has_param("user")) {
            // authorizeProvider() takes the mutex itself, so this branch must return before the
            // lock below.
            const bool done = authorizeProvider(code, request.get_param_value("user"));
            return response.set_content(done ? "Signed in. You may close this page." : "Unknown sign-in.",
                                        "text/plain");
        }
        std::lock_guard lock(_mutex);
        if (_attempts.find(code) == _attempts.end()) return response.set_content("Unknown sign-in.", "text/plain");
        std::string html = "<html><body><h1>Sign in</h1><ul>";
        for (const auto& user : _users)
            html += "<li><a href=\"/oidc/sign-in?code=" + htmlEscaped(code) + "&user=" + htmlEscaped(user.name) +
                    "\">" + htmlEscaped(user.name) + "</a></li>";
        response.set_content(html + "</ul></body></html>", "text/html");
    });
    // The three list routes take no lock of their own, since page() does.
    route("GET", "/api/device-group/accessible",
          [this](const httplib::Request& request, httplib::Response& response) { page(request, response, "groups"); });
    route("GET", "/api/users",
          [this](const httplib::Request& request, httplib::Response& response) { page(request, response, "users"); });
    route("GET", "/api/peers",
          [this](const httplib::Request& request, httplib::Response& response) { page(request, response, "peers"); });
}
