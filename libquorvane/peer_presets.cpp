/*
 * Describes the simulated peers and the secrets they ask for. presetFor turns a typed ID into a
 * preset by searching the fixed table that peerPresets builds, and makes a default Windows peer
 * when nothing matches. The password and two-factor code are not part of a preset: both are looked
 * up through one chain of configuration, environment and built-in default, so the presets that ask
 * for them share the same values.
 */
#include "peer_presets.h"

#include "standin_config.h"

#include <cstdlib>

namespace standin {
namespace {

constexpr std::string_view kCurrentVersion = "1.4.0";

// Defaults of the test peers' secrets; each is a setting (see presetPeerPassword).
constexpr std::string_view kDefaultPeerPassword = "standin-peer";
constexpr std::string_view kDefaultTwoFactorCode = "123456";

// The first source that has a value wins: a JSON string from the configuration, then a non-empty
// environment variable, then the fallback. A configured empty string still counts, while an empty
// variable is treated as unset.
std::string setting(std::string_view key, std::string_view environment, std::string_view fallback) {
    const Json configured = config::value(key);
    if (configured.is_string()) return configured.get<std::string>();
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    if (const char* value = std::getenv(std::string(environment).c_str()); value && *value) return value;
    return std::string(fallback);
}

} // namespace

// Built once, on the first call. The text fields are string_views into literals, so an entry made
// from a temporary string would dangle. IDs must stay unique, because presetFor takes the first
// match.
const std::vector<PeerPreset>& peerPresets() {
    // The one table of preset peers. IDs ending in "2" keep the two-display rule of other IDs.
    static const std::vector<PeerPreset> presets{
        {.id = "100000002",
         .summary = "Windows, two displays and the product's virtual-display driver",
         .platform = "Windows",
         .version = kCurrentVersion,
         .displayCount = 2,
         .virtualDisplayDriver = "quorvane_idd"},
        {.id = "100000003",
         .summary = "Linux under Wayland",
         .platform = "Linux",
         .version = kCurrentVersion,
         .wayland = true},
        {.id = "100000004", .summary = "macOS", .platform = "Mac OS", .version = kCurrentVersion},
        {.id = "100000005",
         .summary = "Android of an old version (1.1.9)",
         .platform = "Android",
         .version = "1.1.9"},
        {.id = "100000006",
         .summary = "Windows of an old version (1.1.9)",
         .platform = "Windows",
         .version = "1.1.9"},
        {.id = "100000007",
         .summary = "Windows that grants no permissions",
         .platform = "Windows",
         .version = kCurrentVersion,
         .grantsPermissions = false},
        {.id = "100000008",
         .summary = "Windows that asks for the peer password",
         .platform = "Windows",
         .version = kCurrentVersion,
         .login = PeerLogin::Password},
        {.id = "100000009",
         .summary = "Windows that asks for the password, then a two-factor code",
         .platform = "Windows",
         .version = kCurrentVersion,
         .login = PeerLogin::PasswordTwoFactor},
        {.id = "100000010",
         .summary = "offline: an error box with retry",
         .platform = "Windows",
         .version = kCurrentVersion,
         .offline = true},
        {.id = "100000011",
         .summary = "restarts 5 s into the session and is back after reconnect",
         .platform = "Windows",
         .version = kCurrentVersion,
         .restartsMidSession = true},
        {.id = "100000012",
         .summary = "Windows, two displays and the Amyuni virtual-display driver",
         .platform = "Windows",
         .version = kCurrentVersion,
         .displayCount = 2,
         .virtualDisplayDriver = "amyuni_idd"},
        {.id = "100000013",
         .summary = "the user on the other side accepts after 1.5 s",
         .platform = "Windows",
         .version = kCurrentVersion,
         .needsAccept = true},
        {.id = "100000014",
         .summary = "asks the application to render through textures",
         .platform = "Windows",
         .version = kCurrentVersion,
         .textureRender = true},
        {.id = "100000015",
         .summary = "Linux with a scaled display: 3840 x 2160 at 200 % beside 1920 x 1080 at 100 %",
         .platform = "Linux",
         .version = kCurrentVersion,
         .displayCount = 2,
         .scaledDisplays = true},
        {.id = "100000016",
         .summary = "Windows whose user and host names are markup",
         .platform = "Windows",
         .version = kCurrentVersion,
         .username = "<b>x</b><img src=\"file:///etc/hostname\">",
         .hostname = "<i>host</i><a href=\"http://127.0.0.1/\">link</a>"},
    };
    return presets;
}

// The table comes before the last-digit rule, so 100000004 is the plain macOS preset and gets no
// 4K display, while an unlisted ID such as 555000004 becomes Windows with one.
PeerPreset presetFor(std::string_view peerId) {
    for (const auto& preset : peerPresets()) {
        if (preset.id == peerId) return preset;
    }
    // The id stays empty instead of taking peerId, whose text may not outlive the returned preset.
    PeerPreset preset{.id = "", .summary = "Windows", .platform = "Windows", .version = kCurrentVersion};
    if (peerId.ends_with('2')) preset.displayCount = 2;
    if (peerId.ends_with('4')) preset.uhdDisplay = true;
    return preset;
}

// Looked up anew on each call, so a changed setting applies from the next call.
std::string presetPeerPassword() {
    return setting("peer_password", "QUORVANE_STANDIN_PEER_PASSWORD", kDefaultPeerPassword);
}

std::string presetPeerTwoFactorCode() {
    return setting("peer_2fa_code", "QUORVANE_STANDIN_PEER_2FA_CODE", kDefaultTwoFactorCode);
}

} // namespace standin
