#pragma once

// What a simulated peer looks like, chosen by its ID: a Windows computer with one display, or two
// displays when the ID ends in "2" (for example "100000002"), one 3840 x 2160 display when it ends
// in "4". Camera sessions show one small
// camera display; file-transfer, terminal and port-forward sessions have no displays.

#include "operation_registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

enum class SessionKind { Desktop, FileTransfer, ViewCamera, PortForward, Terminal };

struct PeerDisplay {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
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
    SimulatedPeer(std::string id, SessionKind kind);

    const std::string& id() const { return _id; }
    const std::vector<PeerDisplay>& displays() const { return _displays; }

    // The "peer_info" event as the session stream carries it (JSON text).
    std::string peerInfo() const;
    const std::vector<PeerCursor>& cursors() const;
    std::optional<PeerCursor> cursor(const std::string& id) const;

    // Frame `number` of a display's test pattern: colour bars with a bar and a line that move.
    static void paintTestPattern(std::uint8_t* rgba, int width, int height, int display,
                                 std::uint64_t number);

private:
    std::string _id;
    SessionKind _kind;
    std::vector<PeerDisplay> _displays;
};

} // namespace standin
