#pragma once

// What a simulated peer looks like, chosen by its ID (peer_presets.h): platform, version, displays,
// permissions and what its "peer_info" says. Camera sessions show one small camera display;
// file-transfer, terminal and port-forward sessions have no displays.

#include "operation_registry.h"
#include "peer_presets.h"
#include "quorvane_wire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

enum class SessionKind { Desktop, FileTransfer, ViewCamera, PortForward, Terminal };

// What one frame of a display's test pattern shows.
struct PatternFrame {
    std::uint64_t number = 0;
    int pointerX = 0; // the remote cursor in the frame's pixels
    int pointerY = 0;
    bool pressed = false;
    std::string typed;
    bool locked = false;
};

struct PeerDisplay {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int originalWidth = 0; // 0 by 0 for a virtual display
    int originalHeight = 0;
    // Above 1: the peer lays the display out in scaled coordinates (x and y are scaled ones).
    int scalePercent = 100;

    Json toJson() const;
};

struct PeerCursor {
    std::string id;
    int hotx = 0;
    int hoty = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> colors; // packed RGBA

    Json shape() const; // [hotx, hoty, width, height, bytes]
    Json item() const;  // the session stream's cursor item
};

class SimulatedPeer {
public:
    // The most virtual displays a peer's driver adds.
    static constexpr int kMaxVirtualDisplays = 4;

    SimulatedPeer(std::string id, SessionKind kind);

    const std::string& id() const { return _id; }
    SessionKind kind() const { return _kind; }
    const PeerPreset& preset() const { return _preset; }
    bool showsDisplays() const { return _kind == SessionKind::Desktop || _kind == SessionKind::ViewCamera; }
    // The displays when the session starts.
    const std::vector<PeerDisplay>& displays() const { return _displays; }
    // The most displays the session can have (its own and virtual ones).
    std::size_t maxDisplays() const;
    PeerDisplay virtualDisplay(const std::vector<PeerDisplay>& after) const;

    // The "peer_info" event for the current displays and the virtual displays that are plugged in.
    Json peerInfo(const std::vector<PeerDisplay>& displays, int currentDisplay, const Json& additions) const;
    // "platform_additions" with the virtual displays: indexes (own driver) or a count (Amyuni).
    Json platformAdditions(const std::vector<int>& virtualDisplays) const;
    static std::string displaysText(const std::vector<PeerDisplay>& displays);
    // {"resolutions": [...]} as text: what a display of this size can switch to.
    static std::string resolutionsText(const PeerDisplay& display);
    // The "permission" event.
    Json permissions() const;
    bool supportsKeyboardMode(const std::string& mode) const;
    // {"vp8", "av1", "h264", "h265"}: the codecs the peer can encode besides VP9.
    Json alternativeCodecs() const;
    std::string fingerprint() const;

    const std::vector<PeerCursor>& cursors() const;
    std::optional<PeerCursor> cursor(const std::string& id) const;

    // Frame `number` of a display's test pattern: colour bars with a bar and a line that move.
    static void paintTestPattern(std::uint8_t* rgba, int width, int height, int display,
                                 std::uint64_t number);
    // Paints frame `now` with its lock screen, typed text and pointer, and returns the rectangles
    // that changed. Given `before`, the frame the buffer holds, only those rectangles are painted
    // anew (the whole frame while either is locked); without it, the whole frame, one rectangle.
    static std::vector<QvRect> paintFrame(std::uint8_t* rgba, int width, int height, int display,
                                          const PatternFrame& now, const PatternFrame* before);
    // The remote cursor as a small square at (x, y) of the frame, filled while a button is held.
    static void paintPointer(std::uint8_t* rgba, int width, int height, int x, int y, bool pressed);
    // The text typed to the peer (key names in brackets), white on black at the frame's bottom left,
    // in a block font of digits, capitals and a few signs.
    static void paintTyped(std::uint8_t* rgba, int width, int height, const std::string& text);
    // The peer's lock screen over a frame: the desktop dimmed, "LOCKED" in its middle.
    static void paintLocked(std::uint8_t* rgba, int width, int height);
    // How a touch message reaches the typed text: its type in brackets ("" for no touch message).
    static std::string touchKey(const std::string& message);
    // How a key reaches the typed text: its character, or its name in brackets ("" for none).
    static std::string typedKey(const std::string& character, int usbHid);
    // The typed text keeps this many characters, the newest.
    static constexpr std::size_t kTypedKept = 32;

private:
    std::string _id;
    SessionKind _kind;
    PeerPreset _preset;
    std::vector<PeerDisplay> _displays;
};

} // namespace standin
