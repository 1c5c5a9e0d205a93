#include "standin_config.h"

#include "json_document.h"
#include "standin_home.h"
#include "standin_log.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <tuple>

namespace standin::config {
namespace {

namespace fs = std::filesystem;

struct Config {
    std::mutex mutex;
    Json overrides = Json::object();
    Json file = Json::object();
    std::tuple<std::int64_t, std::int64_t, std::uint64_t, std::uint64_t> stamp{}; // mtime, ctime, size, inode
    bool present = false;
};

Config& instance() {
    // Never destroyed: the core's threads may still use it while the process exits.
    static auto* config = new Config;
    return *config;
}

// Re-reads standin.json when its time stamp changed; a file that is not a JSON object is logged
// and ignored (it is the user's or the test's file: never moved or rewritten).
void refresh(Config& config) {
    const fs::path file = standinHome() / "standin.json";
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        config.file = Json::object();
        config.present = false;
        return;
    }
    // Size and inode too: a rewrite within one clock tick keeps the modification time.
    const auto stamp =
        std::tuple{static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec,
                   static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_ino)};
    if (config.present && stamp == config.stamp) return;
    config.present = true;
    config.stamp = stamp;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Json parsed = Json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        log("standin.json is not a JSON object; it is ignored");
        parsed = Json::object();
    }
    config.file = std::move(parsed);
}

} // namespace

Json value(std::string_view key) {
    auto& config = instance();
    std::lock_guard lock(config.mutex);
    if (const auto it = config.overrides.find(key); it != config.overrides.end()) return *it;
    refresh(config);
    if (const auto it = config.file.find(key); it != config.file.end()) return *it;
    return nullptr;
}

bool flag(std::string_view key, bool fallback) {
    const Json found = value(key);
    return found.is_boolean() ? found.get<bool>() : fallback;
}

std::string text(std::string_view key, std::string_view fallback) {
    const Json found = value(key);
    return found.is_string() ? found.get<std::string>() : std::string(fallback);
}

void clearOverrides() {
    auto& config = instance();
    std::lock_guard lock(config.mutex);
    config.overrides = Json::object();
}

void setOverride(std::string_view key, Json value) {
    auto& config = instance();
    std::lock_guard lock(config.mutex);
    if (value.is_null())
        config.overrides.erase(std::string(key));
    else
        config.overrides[std::string(key)] = std::move(value);
}

} // namespace standin::config
