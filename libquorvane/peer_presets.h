#pragma once

// Simulated peers chosen by the ID the user types. Every ID that is not in the table is a Windows
// computer of the current version with one display, two displays when the ID ends in "2", or one
// 3840 x 2160 display when it ends in "4".
// The README's stand-in section lists the same table for testers.

#include <string>
#include <string_view>
#include <vector>

namespace standin {

enum class PeerLogin {
    None,              // the session starts at once
    Password,          // asks for the peer password (the "peer_password" setting)
    PasswordTwoFactor, // then for a two-factor code (the "peer_2fa_code" setting)
};

struct PeerPreset {
    std::string_view id;       // "" for the default peer
    std::string_view summary;  // one line for the README table and the log
    std::string_view platform; // "Windows", "Linux", "Mac OS", "Android"
    std::string_view version;
    int displayCount = 1;
    bool uhdDisplay = false; // one 3840 x 2160 display instead of 1920 x 1080
    std::string_view virtualDisplayDriver; // "" none, "quorvane_idd" or "amyuni_idd"
    bool wayland = false;
    bool grantsPermissions = true;
    PeerLogin login = PeerLogin::None;
    bool offline = false;
    bool restartsMidSession = false; // sends "restarting" a while after the session is live
    bool needsAccept = false;        // the user on the other side accepts after a moment
    bool textureRender = false;      // asks the application to switch to texture rendering
    bool scaledDisplays = false;     // a 3840 x 2160 display at 200 % beside a 1920 x 1080 one at 100 %
    std::string_view username = "demo"; // the hostname is "SIM-" and the ID unless given
    std::string_view hostname;
};

// The preset of a peer ID: an exact match in the table, else the default peer (with two displays
// for an ID ending in "2", a 4K display for one ending in "4").
PeerPreset presetFor(std::string_view peerId);
const std::vector<PeerPreset>& peerPresets();

// The setting that holds a preset peer's password, and its two-factor code. Test peers only:
// settable through standin.json, test control or the environment variable of the same name in
// upper case with the prefix QUORVANE_STANDIN_.
std::string presetPeerPassword();
std::string presetPeerTwoFactorCode();

} // namespace standin
