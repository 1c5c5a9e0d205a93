/*
 * Builds a pretend remote machine from a preset looked up by ID, and gives out its data as JSON
 * and its screen as RGBA pixels. The constructor fixes the preset and the starting displays; the
 * JSON methods only read them, and the current display list and index are passed in, so changes
 * during a session are held outside the object. Painting is static and remembers no frame:
 * paintFrame layers pattern, lock dimming, typed text and pointer in that order. For a partial
 * repaint it relies on the caller to describe what the buffer already holds.
 */
#include "simulated_peer.h"

#include "editions_and_facts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace standin {
namespace {

// The pixels start as zeros, which is transparent black, so setting the alpha byte alone is enough
// to make a lit pixel solid black.
PeerCursor paintCursor(std::string id, int hotx, int hoty, int width, int height, bool beam) {
    PeerCursor cursor{std::move(id), hotx, hoty, width, height, {}};
    cursor.colors.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    for (int y = 0; y < height; ++y) {
        // The arrow's edge uses two integer divisions: row 0 lights only x = 0, row 5 lights x up
        // to 2 + 1 = 3, and row 15 of the 16-pixel cursor lights x up to 7 + 3 = 10.
        for (int x = 0; x < width; ++x) {
            // An arrow (a filled triangle) or an I-beam (a column with serifs), black on transparent.
            const bool on = beam ? (x == width / 2 || y == 0 || y == height - 1) : x <= y / 2 + y / 4;
            if (on) cursor.colors[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + 3] = 255;
        }
    }
    return cursor;
}

const std::vector<PeerCursor>& allCursors() {
    // Built once, on first use, and kept until the program ends, so references handed out by
    // cursors() stay valid. The I-beam's hot spot x of 4 is its stem column, 9 / 2.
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

Json PeerDisplay::toJson() const {
    Json display{{"x", x},
                 {"y", y},
                 {"width", width},
                 {"height", height},
                 {"cursor_embedded", 0},
                 {"original_width", originalWidth},
                 {"original_height", originalHeight}};
    // The key is present only for a scaled display: 3840 pixels at 200 percent give 1920.
    if (scalePercent > 100) display["scaled_width"] = width * 100 / scalePercent;
    return display;
}

// The preset is looked up with the member _id, because the parameter has already been moved from.
// This needs _id to stay declared before _preset in the class, since members are initialised in
// declaration order.
SimulatedPeer::SimulatedPeer(std::string id, SessionKind kind)
    : _id(std::move(id)), _kind(kind), _preset(presetFor(_id)) {
    switch (_kind) {
    case SessionKind::Desktop:
        // The first matching layout wins: a UHD preset gets its one display whatever its scaling
        // flag or display count says, and the count matters only when neither flag is set.
        if (_preset.uhdDisplay) {
            _displays.push_back({0, 0, 3840, 2160, 3840, 2160});
            break;
        }
        if (_preset.scaledDisplays) {
            // The second display starts where the first ends in scaled coordinates; the first's
            // original size is in those coordinates too.
            _displays.push_back({0, 0, 3840, 2160, 1920, 1080, 200});
            _displays.push_back({1920, 0, 1920, 1080, 1920, 1080});
            break;
        }
        _displays.push_back({0, 0, 1920, 1080, 1920, 1080});
        if (_preset.displayCount > 1) _displays.push_back({1920, 0, 1280, 1024, 1280, 1024});
        break;
    case SessionKind::ViewCamera:
        _displays.push_back({0, 0, 640, 480, 640, 480});
        break;
    default:
        break;
    }
}

// An upper bound, not the current number: two starting displays plus a virtual display driver give
// 2 + 4 = 6.
std::size_t SimulatedPeer::maxDisplays() const {
    return _displays.size() + (_preset.virtualDisplayDriver.empty() ? 0 : kMaxVirtualDisplays);
}

// Places the new display at the right edge of those in the list, so displays added earlier must be
// in it or the new one lands on top of them. Widths of 1920 and 1280 side by side give x = 3200;
// an empty list gives x = 0.
PeerDisplay SimulatedPeer::virtualDisplay(const std::vector<PeerDisplay>& after) const {
    int right = 0;
    for (const auto& display : after)
        right = std::max(right, display.x + display.width);
    return {right, 0, 1920, 1080, 0, 0};
}

Json SimulatedPeer::platformAdditions(const std::vector<int>& virtualDisplays) const {
    Json additions{{"is_installed", true}};
    if (_preset.wayland) additions["is_wayland"] = true;
    // Without a driver the virtual displays passed in are ignored. With one, the driver is named
    // even while none are plugged in, and the key for the displays is left out rather than sent
    // empty.
    if (!_preset.virtualDisplayDriver.empty()) {
        additions["idd_impl"] = _preset.virtualDisplayDriver;
        if (!virtualDisplays.empty()) {
            if (_preset.virtualDisplayDriver == "amyuni_idd")
                additions["amyuni_virtual_displays"] = virtualDisplays.size();
            else
                additions["quorvane_virtual_displays"] = virtualDisplays;
        }
    }
    return additions;
}

std::string SimulatedPeer::displaysText(const std::vector<PeerDisplay>& displays) {
    // Starts as an explicit array so that no displays give "[]"; a default Json value would give
    // "null".
    auto list = Json::array();
    for (const auto& display : displays)
        list.push_back(display.toJson());
    return list.dump();
}

std::string SimulatedPeer::resolutionsText(const PeerDisplay& display) {
    auto resolutions = Json::array();
    // The display's own size comes first and is not repeated if it is also one of the fixed sizes:
    // 1920 x 1080 yields three entries, 1280 x 1024 yields four. An empty display has width 0,
    // which drops its entry and leaves the three fixed ones.
    for (const auto& [width, height] : std::array<std::pair<int, int>, 4>{
             {{display.width, display.height}, {1920, 1080}, {1600, 900}, {1280, 720}}}) {
        const Json entry{{"width", width}, {"height", height}};
        if (width > 0 && std::find(resolutions.begin(), resolutions.end(), entry) == resolutions.end())
            resolutions.push_back(entry);
    }
    return Json{{"resolutions", resolutions}}.dump();
}

Json SimulatedPeer::peerInfo(const std::vector<PeerDisplay>& displays, int currentDisplay,
                             const Json& additions) const {
    const bool desktop = _kind == SessionKind::Desktop;
    const Json features{{"privacy_mode", desktop && _preset.platform == "Windows"}};
    // An index outside the list falls back to an empty display, so the event still carries the
    // fixed resolutions instead of reading past the vector.
    const PeerDisplay current = currentDisplay >= 0 && currentDisplay < int(displays.size())
                                    ? displays[std::size_t(currentDisplay)]
                                    : PeerDisplay{};
    // Displays, features, resolutions and platform additions are JSON dumped to text inside the
    // event, so a reader has to parse those values a second time. Flags and the display index are
    // strings too, and an index of -1 is reported as "0".
    return Json{{"name", "peer_info"},
                {"version", _preset.version},
                {"username", std::string(_preset.username)},
                {"hostname", _preset.hostname.empty() ? "SIM-" + _id : std::string(_preset.hostname)},
                {"platform", _preset.platform},
                {"sas_enabled", "false"},
                {"current_display", std::to_string(std::max(currentDisplay, 0))},
                {"displays", displaysText(displays)},
                {"features", features.dump()},
                {"resolutions", resolutionsText(current)},
                {"platform_additions", additions.dump()}};
}

Json SimulatedPeer::permissions() const {
    Json event{{"name", "permission"}};
    // One preset flag decides all eight permissions together, and the values are the words "true"
    // and "false", not JSON booleans.
    const char* granted = _preset.grantsPermissions ? "true" : "false";
    for (const auto* key :
         {"keyboard", "clipboard", "audio", "file", "restart", "recording", "block_input", "privacy_mode"})
        event[key] = granted;
    return event;
}

bool SimulatedPeer::supportsKeyboardMode(const std::string& mode) const {
    // Compared as numbers because text order would put "1.10.0" before "1.2.0". Version 1.2.0
    // itself counts as modern; alternativeCodecs uses the same threshold.
    const bool modern = versionToNumber(std::string(_preset.version)) >= versionToNumber("1.2.0");
    if (mode == "legacy") return true;
    if (mode == "map") return modern;
    if (mode == "translate") return modern && _preset.platform != "Android" && !_preset.wayland;
    return false;
}

Json SimulatedPeer::alternativeCodecs() const {
    const bool modern = versionToNumber(std::string(_preset.version)) >= versionToNumber("1.2.0");
    return Json{
        {"vp8", true}, {"av1", modern}, {"h264", modern && _preset.platform == "Windows"}, {"h265", false}};
}

std::string SimulatedPeer::fingerprint() const {
    // Stable per peer ID: eight groups of four hex digits.
    std::uint64_t hash = 1469598103934665603ULL;
    std::string text;
    // The hash is not reset between groups, so each group depends on the ID and on the groups
    // before it. Unsigned multiplication wraps, which is well defined and gives the same text on
    // each run.
    for (int group = 0; group < 8; ++group) {
        for (char c : _id + std::to_string(group))
            hash = (hash ^ std::uint8_t(c)) * 1099511628211ULL;
        // Masking to 16 bits limits the output to four digits and the terminator, five of the
        // eight bytes. The finished text is 8 * 4 digits plus 7 spaces, 39 characters.
        char part[8];
        std::snprintf(part, sizeof part, "%04x", unsigned(hash & 0xffff));
        text += (group ? " " : "") + std::string(part);
    }
    return text;
}

const std::vector<PeerCursor>& SimulatedPeer::cursors() const {
    return allCursors();
}

// Returns a copy with its own pixels, so the caller may change it without touching the shared
// list; an unknown ID gives no value.
std::optional<PeerCursor> SimulatedPeer::cursor(const std::string& id) const {
    for (const auto& cursor : allCursors()) {
        if (cursor.id == id) return cursor;
    }
    return std::nullopt;
}

namespace {

// 3 x 5 glyphs, rows from the top, "1" for a lit cell.
const char* glyphOf(char c) {
    // Each glyph must have exactly 15 characters, since paintText indexes rows * 3 + column
    // without checking the length.
    static const std::pair<char, const char*> kGlyphs[] = {
        {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "111001111100111"}, {'3', "111001111001111"},
        {'4', "101101111001001"}, {'5', "111100111001111"}, {'6', "111100111101111"}, {'7', "111001001001001"},
        {'8', "111101111101111"}, {'9', "111101111001111"}, {'A', "010101111101101"}, {'B', "110101110101110"},
        {'C', "011100100100011"}, {'D', "110101101101110"}, {'E', "111100110100111"}, {'F', "111100110100100"},
        {'G', "011100101101011"}, {'H', "101101111101101"}, {'I', "111010010010111"}, {'J', "001001001101010"},
        {'K', "101101110101101"}, {'L', "100100100100111"}, {'M', "101111111101101"}, {'N', "110101101101101"},
        {'O', "010101101101010"}, {'P', "110101110100100"}, {'Q', "010101101110011"}, {'R', "110101110101101"},
        {'S', "011100010001110"}, {'T', "111010010010010"}, {'U', "101101101101111"}, {'V', "101101101101010"},
        {'W', "101101111111101"}, {'X', "101101010101101"}, {'Y', "101101010010010"}, {'Z', "111001010100111"},
        {'[', "110100100100110"}, {']', "011001001001011"}, {'-', "000000111000000"}, {'.', "000000000000010"},
        {' ', "000000000000000"},
    };
    // Folds only ASCII letters, independent of the locale. A character with no entry, including
    // each byte of a multi-byte UTF-8 one, is drawn as a question mark.
    const char upper = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    for (const auto& [key, glyph] : kGlyphs)
        if (key == upper) return glyph;
    return "111001010000010"; // "?"
}

constexpr int kGlyphCell = 6; // frame pixels per glyph cell
constexpr int kTypedMargin = 16;

} // namespace

std::string SimulatedPeer::typedKey(const std::string& character, int usbHid) {
    // A character takes precedence over the key code. Otherwise 0x28 gives "[ENTER]", the space
    // key a bare space, and an unlisted code its decimal number, such as "[58]" for 0x3A; zero and
    // negative codes give nothing. Left and right modifiers share a name.
    if (!character.empty()) return character;
    static const std::pair<int, const char*> kNames[] = {
        {0x28, "ENTER"}, {0x29, "ESC"},   {0x2A, "BACK"},  {0x2B, "TAB"},  {0x2C, " "},    {0x4C, "DEL"},
        {0x4F, "RIGHT"}, {0x50, "LEFT"},  {0x51, "DOWN"},  {0x52, "UP"},   {0xE0, "CTRL"}, {0xE1, "SHIFT"},
        {0xE2, "ALT"},   {0xE3, "META"},  {0xE4, "CTRL"},  {0xE5, "SHIFT"}, {0xE6, "ALT"}, {0xE7, "META"},
    };
    for (const auto& [code, name] : kNames)
        if (code == usbHid) return std::string(name) == " " ? " " : "[" + std::string(name) + "]";
    return usbHid > 0 ? "[" + std::to_string(usbHid) + "]" : "";
}

namespace {

void setGrey(std::uint8_t* rgba, int width, int height, int x, int y, std::uint8_t value) {
    // Clipping happens here for each pixel, which lets paintText place glyphs partly or wholly
    // outside the frame without checks of its own.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    auto* pixel = rgba + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    pixel[0] = pixel[1] = pixel[2] = value;
    pixel[3] = 255;
}

// White block glyphs of `cell` pixels per glyph cell, the first one's top left at (left, top).
void paintText(std::uint8_t* rgba, int width, int height, const std::string& text, int left, int top, int cell) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* glyph = glyphOf(text[i]);
        // Each character advances four cells: three for the glyph and one blank as spacing.
        const int glyphLeft = left + int(i) * 4 * cell;
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 3; ++column) {
                if (glyph[row * 3 + column] != '1') continue;
                for (int dy = 0; dy < cell; ++dy)
                    for (int dx = 0; dx < cell; ++dx)
                        setGrey(rgba, width, height, glyphLeft + column * cell + dx, top + row * cell + dy, 255);
            }
    }
}

} // namespace

namespace {

// The black box behind the typed text (its glyphs lie inside); empty without text.
QvRect typedBox(int height, std::size_t length) {
    // Must cover everything paintTyped draws, because paintFrame uses it to erase old text. For 3
    // characters at height 1080 the box starts at (10, 1028) and is 78 x 42; the glyphs start at
    // (16, 1031) and are 30 high. Capping the length keeps the multiplication by 24 within an int.
    if (length == 0) return {};
    const int left = kTypedMargin - kGlyphCell;
    const int top = height - kTypedMargin - 6 * kGlyphCell;
    const int right = kTypedMargin + int(std::min<std::size_t>(length, 1 << 20)) * 4 * kGlyphCell;
    return {left, top, right - left, 7 * kGlyphCell};
}

constexpr int kPointerSize = 12;
constexpr int kMovingBarWidth = 16;

} // namespace

void SimulatedPeer::paintTyped(std::uint8_t* rgba, int width, int height, const std::string& text) {
    const QvRect box = typedBox(height, text.size());
    if (box.width == 0) return;
    // The box goes down before the text, which it would otherwise cover.
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, height); ++y)
        for (int x = std::max(box.x, 0); x < std::min(box.x + box.width, width); ++x)
            setGrey(rgba, width, height, x, y, 0);
    paintText(rgba, width, height, text, kTypedMargin, box.y + kGlyphCell / 2, kGlyphCell);
}

void SimulatedPeer::paintLocked(std::uint8_t* rgba, int width, int height) {
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    // Dimming works on what is already in the buffer, so a second pass darkens it again: 255
    // becomes 63, then 15. The pattern must therefore be repainted before each call. Alpha is left
    // alone.
    for (std::size_t i = 0; i < pixels; ++i) {
        auto* pixel = rgba + i * 4;
        pixel[0] = std::uint8_t(pixel[0] / 4);
        pixel[1] = std::uint8_t(pixel[1] / 4);
        pixel[2] = std::uint8_t(pixel[2] / 4);
    }
    const std::string text = "LOCKED";
    const int cell = 2 * kGlyphCell;
    // The blank cell after the last letter is taken off so that the visible text is centred: 6 *
    // 48 - 12 = 276 pixels, which starts at x = 822 in a frame 1920 wide.
    const int textWidth = int(text.size()) * 4 * cell - cell;
    paintText(rgba, width, height, text, (width - textWidth) / 2, (height - 5 * cell) / 2, cell);
}

std::string SimulatedPeer::touchKey(const std::string& message) {
    // Parsing without exceptions turns malformed text into a discarded value, which fails the
    // object test. That test must come first, as value() throws on anything but an object.
    const Json touch = Json::parse(message, nullptr, false);
    if (!touch.is_object() || touch.value("k", Json()) != "touch") return "";
    const auto value = touch.find("v");
    if (value == touch.end() || !value->is_object()) return "";
    const auto type = value->find("t");
    if (type == value->end() || !type->is_string()) return "";
    // The name is cut to 16 bytes, and underscores become dashes because the block font has a dash
    // but no underscore: "pan_start" gives "[pan-start]".
    std::string name = type->get<std::string>().substr(0, 16);
    for (auto& c : name)
        if (c == '_') c = '-';
    return "[" + name + "]";
}

void SimulatedPeer::paintPointer(std::uint8_t* rgba, int width, int height, int x, int y, bool pressed) {
    constexpr int kSize = kPointerSize;
    for (int row = std::max(y, 0); row < std::min(y + kSize, height); ++row) {
        for (int column = std::max(x, 0); column < std::min(x + kSize, width); ++column) {
            // Edges are measured from the unclipped position, so a pointer partly outside the
            // frame loses that side instead of getting a new outline at the border. At x = -4 only
            // columns 0 to 7 are drawn, with no left edge.
            const bool edge = row == y || row == y + kSize - 1 || column == x || column == x + kSize - 1;
            // An unpressed pointer leaves its inside untouched and shows what is below, so the
            // pattern there has to be fresh before this runs.
            if (!edge && !pressed) continue;
            std::uint8_t* pixel = rgba + (std::size_t(row) * std::size_t(width) + std::size_t(column)) * 4;
            pixel[0] = 255;
            pixel[1] = 0;
            pixel[2] = edge ? 0 : 255;
            pixel[3] = 255;
        }
    }
}

namespace {

// Moves 8 pixels a frame and wraps at the width, after 240 frames at 1920. A width of 0 would
// divide by zero; the painting entry points return before that can happen.
int movingColumn(std::uint64_t number, int width) {
    return int((number * 8) % std::uint64_t(width));
}

int movingRow(std::uint64_t number, int height) {
    return int((number * 4) % std::uint64_t(height));
}

// One row of the pattern: the bars and the moving bar.
void paintPatternRow(std::uint8_t* row, int width, int display, std::uint64_t number) {
    static constexpr std::array<std::array<std::uint8_t, 3>, 8> kBars{{{255, 255, 255},
                                                                       {255, 255, 0},
                                                                       {0, 255, 255},
                                                                       {0, 255, 0},
                                                                       {255, 0, 255},
                                                                       {255, 0, 0},
                                                                       {0, 0, 255},
                                                                       {16, 16, 16}}};
    const int moving = movingColumn(number, width);
    for (int x = 0; x < width; ++x) {
        // Maps x to one of eight equal bars, shifted by the display index so that displays can be
        // told apart: x = 960 of 1920 is bar 4 on display 0 and bar 5 on display 1. The index must
        // not be negative, as it selects an array element. The 64-bit product avoids overflow.
        const auto& bar = kBars[std::size_t((std::int64_t(x) * 8 / width + display) % 8)];
        // Near the right border the moving bar is cut off, not wrapped: at column 1912 of 1920
        // only 8 of its 16 pixels show.
        const bool inverted = x >= moving && x < moving + kMovingBarWidth;
        std::uint8_t* pixel = row + std::size_t(x) * 4;
        for (int c = 0; c < 3; ++c)
            pixel[c] = inverted ? std::uint8_t(255 - bar[std::size_t(c)]) : bar[std::size_t(c)];
        pixel[3] = 255;
    }
}

// The rectangle within a frame of width x height; empty when it lies outside.
QvRect clipped(QvRect rect, int width, int height) {
    const int left = std::max(rect.x, 0);
    const int top = std::max(rect.y, 0);
    // The sums are 64-bit so that a pointer position near the int limit cannot overflow. A
    // 12-pixel pointer at x = 1915 in a 1920-wide frame is cut to a width of 5.
    const int right = std::min(std::int64_t(rect.x) + rect.width, std::int64_t(width));
    const int bottom = std::min(std::int64_t(rect.y) + rect.height, std::int64_t(height));
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

} // namespace

void SimulatedPeer::paintTestPattern(std::uint8_t* rgba, int width, int height, int display,
                                     std::uint64_t number) {
    if (width <= 0 || height <= 0) return;
    const std::size_t rowBytes = std::size_t(width) * 4;
    // One row is computed; every row but the moving line is a copy of it.
    paintPatternRow(rgba, width, display, number);
    for (int y = 1; y < height; ++y)
        std::memcpy(rgba + std::size_t(y) * rowBytes, rgba, rowBytes);
    // Painted after the copies because the moving line can fall on row 0, as it does for frame 0,
    // and row 0 is the source of all the others. Filling with 0xff gives white and full alpha at
    // once.
    std::memset(rgba + std::size_t(movingRow(number, height)) * rowBytes, 0xff, rowBytes);
}

std::vector<QvRect> SimulatedPeer::paintFrame(std::uint8_t* rgba, int width, int height, int display,
                                              const PatternFrame& now, const PatternFrame* before) {
    if (width <= 0 || height <= 0) return {};
    // Dimming comes first so that typed text and pointer keep full brightness on a locked screen.
    const auto overlays = [&] {
        if (now.locked) paintLocked(rgba, width, height);
        paintTyped(rgba, width, height, now.typed);
        paintPointer(rgba, width, height, now.pointerX, now.pointerY, now.pressed);
    };
    // Dimming touches every pixel and cannot be applied twice to the same ones, so entering,
    // staying in and leaving the lock each need a full repaint.
    if (!before || before->locked || now.locked) {
        paintTestPattern(rgba, width, height, display, now.number);
        overlays();
        return {{0, 0, width, height}};
    }
    // The moving bar and line of both frames, and where the pointer and the typed text were and are.
    std::vector<QvRect> changed;
    // The old frame's rectangles erase what moved away, and the new frame's cover what is about to
    // be drawn. From frame 10 to 11 at 1920 x 1080 the bar covers columns 80 to 95, then 88 to
    // 103, and the line goes from row 40 to 44. The rectangles may overlap, and those outside the
    // frame are dropped.
    for (const auto* frame : {before, &now}) {
        for (const QvRect rect : {QvRect{movingColumn(frame->number, width), 0, kMovingBarWidth, height},
                                  QvRect{0, movingRow(frame->number, height), width, 1},
                                  QvRect{frame->pointerX, frame->pointerY, kPointerSize, kPointerSize},
                                  typedBox(height, frame->typed.size())})
            if (const QvRect inside = clipped(rect, width, height); inside.width > 0) changed.push_back(inside);
    }
    // Only the pattern under them is painted again, before the overlays come back on top.
    thread_local std::vector<std::uint8_t> row;
    // The row buffer is kept per thread to save an allocation on each frame. Old contents do no
    // harm, since paintPatternRow writes all four bytes of each pixel.
    row.resize(std::size_t(width) * 4);
    paintPatternRow(row.data(), width, display, now.number);
    const int line = movingRow(now.number, height);
    // Each rectangle is filled from the same new row and line, so overlapping ones agree and their
    // order does not matter. The line wins over the bars, as in paintTestPattern, so a partial
    // repaint matches a full one.
    for (const QvRect& rect : changed)
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            std::uint8_t* into = rgba + (std::size_t(y) * std::size_t(width) + std::size_t(rect.x)) * 4;
            if (y == line)
                std::memset(into, 0xff, std::size_t(rect.width) * 4);
            else
                std::memcpy(into, row.data() + std::size_t(rect.x) * 4, std::size_t(rect.width) * 4);
        }
    // Text and pointer are redrawn in full, yet stay within the rectangles returned, because their
    // new areas were added to the list above.
    overlays();
    return changed;
}

} // namespace standin
