#include "simulated_peer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace standin {
namespace {

PeerCursor paintCursor(std::string id, int hotx, int hoty, int width, int height, bool beam) {
    PeerCursor cursor{std::move(id), hotx, hoty, width, height, {}};
    cursor.colors.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // An arrow (a filled triangle) or an I-beam (a column with serifs), black on transparent.
            const bool on = beam ? (x == width / 2 || y == 0 || y == height - 1) : x <= y / 2 + y / 4;
            if (on) cursor.colors[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + 3] = 255;
        }
    }
    return cursor;
}

const std::vector<PeerCursor>& allCursors() {
    static const std::vector<PeerCursor> cursors{paintCursor("1", 0, 0, 16, 16, false),
                                                 paintCursor("2", 4, 8, 9, 16, true)};
    return cursors;
}

} // namespace

Json PeerCursor::shape() const {
    return Json::array({hotx, hoty, width, height, Json::binary(colors)});
}

Json PeerCursor::item() const {
    return Json::array({3, id, hotx, hoty, width, height, Json::binary(colors)});
}

SimulatedPeer::SimulatedPeer(std::string id, SessionKind kind) : _id(std::move(id)), _kind(kind) {
    switch (_kind) {
    case SessionKind::Desktop:
        if (!_id.empty() && _id.back() == '4') {
            _displays.push_back({0, 0, 3840, 2160});
            break;
        }
        _displays.push_back({0, 0, 1920, 1080});
        if (!_id.empty() && _id.back() == '2') _displays.push_back({1920, 0, 1280, 1024});
        break;
    case SessionKind::ViewCamera:
        _displays.push_back({0, 0, 640, 480});
        break;
    default:
        break;
    }
}

std::string SimulatedPeer::peerInfo() const {
    auto displays = Json::array();
    for (const auto& display : _displays) {
        displays.push_back({{"x", display.x},
                            {"y", display.y},
                            {"width", display.width},
                            {"height", display.height},
                            {"cursor_embedded", 0},
                            {"original_width", display.width},
                            {"original_height", display.height}});
    }
    auto resolutions = Json::array();
    for (const auto& [width, height] :
         std::array<std::pair<int, int>, 3>{{{1920, 1080}, {1600, 900}, {1280, 720}}})
        resolutions.push_back({{"width", width}, {"height", height}});
    const Json features{{"privacy_mode", _kind == SessionKind::Desktop}};
    const Json additions{{"is_installed", true}};
    const Json event{{"name", "peer_info"},
                     {"version", "1.4.0"},
                     {"username", "demo"},
                     {"hostname", "SIM-" + _id},
                     {"platform", "Windows"},
                     {"sas_enabled", "false"},
                     {"current_display", "0"},
                     {"displays", displays.dump()},
                     {"features", features.dump()},
                     {"resolutions", Json{{"resolutions", resolutions}}.dump()},
                     {"platform_additions", additions.dump()}};
    return event.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const std::vector<PeerCursor>& SimulatedPeer::cursors() const {
    return allCursors();
}

std::optional<PeerCursor> SimulatedPeer::cursor(const std::string& id) const {
    for (const auto& cursor : allCursors()) {
        if (cursor.id == id) return cursor;
    }
    return std::nullopt;
}

void SimulatedPeer::paintTestPattern(std::uint8_t* rgba, int width, int height, int display,
                                     std::uint64_t number) {
    static constexpr std::array<std::array<std::uint8_t, 3>, 8> kBars{{{255, 255, 255},
                                                                       {255, 255, 0},
                                                                       {0, 255, 255},
                                                                       {0, 255, 0},
                                                                       {255, 0, 255},
                                                                       {255, 0, 0},
                                                                       {0, 0, 255},
                                                                       {16, 16, 16}}};
    if (width <= 0 || height <= 0) return;
    const std::size_t rowBytes = std::size_t(width) * 4;
    const int movingColumn = int((number * 8) % std::uint64_t(width));
    const int movingRow = int((number * 4) % std::uint64_t(height));
    // One row is computed; every row but the moving line is a copy of it.
    for (int x = 0; x < width; ++x) {
        const auto& bar = kBars[std::size_t((x * 8 / width + display) % 8)];
        const bool moving = x >= movingColumn && x < movingColumn + 16;
        std::uint8_t* pixel = rgba + std::size_t(x) * 4;
        for (int c = 0; c < 3; ++c)
            pixel[c] = moving ? std::uint8_t(255 - bar[std::size_t(c)]) : bar[std::size_t(c)];
        pixel[3] = 255;
    }
    for (int y = 1; y < height; ++y)
        std::memcpy(rgba + std::size_t(y) * rowBytes, rgba, rowBytes);
    std::memset(rgba + std::size_t(movingRow) * rowBytes, 0xff, rowBytes);
}

} // namespace standin
