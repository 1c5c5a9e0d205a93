/*
 * Answers the runner's start-up calls from the environment and the configuration, and converts
 * UTF-8 to UTF-16 for the app name. The argument list is chosen as JSON, then copied into C memory
 * that goes back through free_c_args() together with the count that was reported. The app name is
 * copied into a buffer the caller owns instead.
 */
#include "startup_exports.h"

#include "service_support.h"
#include "standin_config.h"
#include "standin_log.h"

#include <cstdlib>
#include <cstring>

namespace standin {
namespace {

Json chosenMainArgs() {
    if (const char* env = std::getenv("QUORVANE_STANDIN_MAIN_ARGS"); env && *env) {
        Json chosen = Json::parse(env, nullptr, false);
        // Any valid JSON wins here, even false or null, so the environment can also ask for no
        // list at all.
        if (!chosen.is_discarded()) return chosen;
        log("QUORVANE_STANDIN_MAIN_ARGS is not JSON; it is ignored");
    }
    const Json configured = config::value("main_args");
    return configured.is_null() ? Json::array() : configured;
}

} // namespace

std::vector<std::uint16_t> toUtf16(const std::string& utf8) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xe  ? 2
                          : (lead >> 3) == 0x1e ? 3
                                                : -1;
        // The last continuation byte must lie inside the text: a two-byte lead at the final index
        // gives i + 1 == size and fails.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= utf8.size()) return {};
        // The shift keeps the payload bits of the lead byte: 0x3f >> 2 is 0x0f for a three-byte
        // sequence.
        std::uint32_t code = extra == 0 ? lead : lead & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xc0) != 0x80) return {};
            code = (code << 6) | (next & 0x3f);
        }
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, such as 0xc0 0x80 for zero, as well as lone surrogates and
        // values past the last code point.
        if (code < kMinimum[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {};
        if (code >= 0x10000) {
            code -= 0x10000;
            // Each half of a surrogate pair carries ten bits: 0x1f600 becomes 0xd83d 0xde00.
            out.push_back(static_cast<std::uint16_t>(0xd800 + (code >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xdc00 + (code & 0x3ff)));
        } else {
            out.push_back(static_cast<std::uint16_t>(code));
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

void registerStartupOperations() {
    serveConstant("main_device_id", nullptr);
    serveConstant("main_device_name", nullptr);
    serveConstant("main_set_home_dir", nullptr);
    serveConstant("main_init", nullptr);
}

} // namespace standin

using namespace standin;

char** quorvane_core_main_args(std::int32_t* count) {
    if (count) *count = 0;
    const Json chosen = chosenMainArgs();
    if (!chosen.is_array()) return nullptr; // no list: this process shows no user interface
    std::vector<std::string> strings;
    for (const auto& item : chosen) {
        if (item.is_string()) strings.push_back(item.get<std::string>());
    }
    // One extra slot so that an empty list is still a valid, non-null array.
    auto** array = static_cast<char**>(std::calloc(strings.size() + 1, sizeof(char*)));
    if (!array) return nullptr;
    for (std::size_t i = 0; i < strings.size(); ++i)
        array[i] = strdup(strings[i].c_str());
    if (count) *count = static_cast<std::int32_t>(strings.size());
    return array;
}

void free_c_args(char** args, std::int32_t count) {
    if (!args) return;
    for (std::int32_t i = 0; i < count; ++i)
        std::free(args[i]);
    std::free(args);
}

std::int32_t quorvane_is_disable_installation(void) {
    return config::flag("disable_installation", false) ? 1 : 0;
}

std::int32_t get_quorvane_app_name(std::uint16_t* buffer, std::int32_t length) {
    const std::string name = config::text("app_name", "Kestrune");
    const auto wide = toUtf16(name);
    // Nothing is written unless the name and its closing zero both fit: "Kestrune" has eight units
    // and needs a length of at least nine. An empty name or invalid UTF-8 also answers 1.
    if (!buffer || length <= 0 || wide.empty() || wide.size() >= static_cast<std::size_t>(length)) return 1;
    std::memcpy(buffer, wide.data(), wide.size() * sizeof(std::uint16_t));
    buffer[wide.size()] = 0;
    return 0;
}
