/*
 * Writes log lines to stderr one at a time and masks secret arguments meant for them. Two tables
 * drive the masking: one gives the position of a secret in an operation, the other the position of
 * an option's key, whose text then decides whether the value after it is masked. redactArgs() logs
 * nothing and log() masks nothing, so callers have to use them in that order.
 */
#include "standin_log.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <utility>

namespace standin {
namespace {

constexpr std::string_view kMasked = "***";

// Operations whose argument at the given index is always a secret.
constexpr std::array<std::pair<std::string_view, std::size_t>, 16> kSecretArguments{{
    {"main_set_permanent_password_with_result", 0},
    {"main_set_unlock_pin", 0},
    {"main_verify2fa", 0},
    {"main_verify_bot", 0},
    {"main_set_socks", 2},
    {"session_add_sync", 9},  // password
    {"session_add_sync", 11}, // connToken
    {"session_elevate_with_logon", 2},
    {"session_login", 2},
    {"session_login", 3},
    {"session_send2fa", 1},
    {"session_input_os_password", 1},
    {"main_save_ab", 0},
    {"main_save_group", 0},
    {"main_http_request", 2}, // bodies carry login passwords
    {"main_http_request", 3}, // headers carry the bearer token
}};

// Option setters: index of the key argument; the value follows it.
constexpr std::array<std::pair<std::string_view, std::size_t>, 6> kOptionSetters{{
    {"main_set_option", 0},
    {"main_set_local_option", 0},
    {"set_local_frontend_option", 0},
    {"main_set_peer_option", 1},
    {"session_peer_option", 1},
    {"main_set_user_default_option", 0},
}};

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

void log(std::string_view line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // A string_view need not end in a zero byte, so its length goes along as the precision.
    std::fprintf(stderr, "[quorvane] %.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

bool isSecretKey(std::string_view key) {
    return key == "2fa" || key == "bot" || key == "pin" || key == "unlock-pin" || key == "hash" ||
           endsWith(key, "password") || endsWith(key, "token") || endsWith(key, "secret");
}

Json redactArgs(std::string_view operation, const Args& args) {
    Json shown = Json::array();
    for (const auto& arg : args)
        shown.push_back(arg);
    // The loop goes on after a match: session_login is listed twice, and both its arguments 2 and
    // 3 have to be masked.
    for (const auto& [name, index] : kSecretArguments) {
        if (name == operation && index < shown.size()) shown[index] = kMasked;
    }
    for (const auto& [name, keyIndex] : kOptionSetters) {
        // A setter called without its value has nothing to mask: with key index 1, the list needs
        // at least three arguments.
        if (name != operation || keyIndex + 1 >= shown.size()) continue;
        const auto& key = shown[keyIndex];
        if (key.is_string() && isSecretKey(key.get_ref<const std::string&>())) shown[keyIndex + 1] = kMasked;
    }
    return shown;
}

} // namespace standin
