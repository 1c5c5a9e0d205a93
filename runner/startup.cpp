/*
 * Holds the start-up decisions as functions that make no system calls: text conversion and
 * checking, argument filtering, window role and title, and rectangle arithmetic. Results depend on
 * the parameters alone, and only removeInstallArguments changes its input in place. The order of
 * use matters to the caller, since removing arguments can change both the bypass answer and the
 * role.
 */
#include "startup.h"

#include <algorithm>

// Built on first use and kept until the process ends, so callers may hold the reference.
const std::vector<std::string>& singleInstanceBypass() {
    static const std::vector<std::string> bypass{"--install", "--cm"};
    return bypass;
}

// Matches whole arguments at any position, unlike windowRoleOf, which tests a prefix of the first
// one.
bool hasBypassArgument(const Arguments& arguments) {
    const auto& bypass = singleInstanceBypass();
    return std::any_of(arguments.begin(), arguments.end(), [&bypass](const std::string& argument) {
        return std::find(bypass.begin(), bypass.end(), argument) != bypass.end();
    });
}

namespace {
// Expects a code point that is no surrogate and at most U+10FFFF; toUtf8 ensures this. U+20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
} // namespace

std::string toUtf8(const char16_t* text) {
    if (!text) return {};
    std::string out;
    for (auto p = text; *p; ++p) {
        char32_t code = *p;
        if (isHighSurrogate(*p)) {
            // Reading p[1] stays within the text: at worst it is the final NUL, which is no low
            // surrogate. Text already converted is discarded too, so a caller never gets a partial
            // result.
            if (!isLowSurrogate(p[1])) return {};
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            code = 0x10000 + ((char32_t(*p) - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
            // Steps over the low half, which the next round would otherwise take for an unpaired
            // one.
            ++p;
        } else if (isLowSurrogate(*p)) {
            return {};
        }
        appendUtf8(out, code);
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            // This mask also lets leads F5 to F7 through; the range check after the loop rejects
            // them.
            length = 4, code = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // Must precede the loop, which reads `length` bytes without a bounds check of its own.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // `minimum` catches overlong forms: C0 80 decodes to 0, below 0x80. ED A0 80 decodes to
        // the surrogate D800, and F4 90 80 80 to 0x110000, past the last code point.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// The result owns its text, so the caller can free the core's array straight afterwards.
Arguments copyCoreStrings(const char* const* strings, int32_t count) {
    Arguments copied;
    if (!strings || count <= 0) return copied;
    copied.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        copied.emplace_back(strings[i] ? strings[i] : "");
    return copied;
}

// The others keep their order, but the first argument can change: {"--install", "x"} becomes
// {"x"}, which windowRoleOf then calls main.
void removeInstallArguments(Arguments& arguments) {
    std::erase(arguments, std::string("--install"));
}

std::u16string appNameFromBuffer(const char16_t* buffer, int32_t length) {
    if (!buffer || length <= 0) return {};
    // Without a NUL, find returns the end of the buffer and the name takes all `length` units.
    const auto end = std::find(buffer, buffer + length, u'\0');
    return std::u16string(buffer, end);
}

WindowRole windowRoleOf(const Arguments& processArguments) {
    if (processArguments.empty()) return WindowRole::main;
    const std::string_view first = processArguments.front();
    // A prefix is enough here: "--installx" gets the install role although it is neither a bypass
    // nor removed by removeInstallArguments.
    if (first.starts_with("--cm")) return WindowRole::connectionManager;
    if (first.starts_with("--install")) return WindowRole::install;
    return WindowRole::main;
}

// The main title is the bare name because a running instance is found by exactly that title; the
// suffixes keep the other roles from matching it.
std::u16string windowTitle(std::u16string_view appName, WindowRole role) {
    std::u16string title(appName);
    switch (role) {
    case WindowRole::connectionManager:
        title += u" - Connection Manager";
        break;
    case WindowRole::install:
        title += u" - Install";
        break;
    case WindowRole::main:
        break;
    }
    return title;
}

// Edges 100, 50, 1380, 1034 give origin 100,50 and size 1280 by 984. The right and bottom edges
// must not lie before the left and top ones, or the unsigned size wraps.
Placement placementOf(const std::optional<WorkArea>& area) {
    const auto a = area.value_or(kFallbackWorkArea);
    return {static_cast<uint32_t>(a.left), static_cast<uint32_t>(a.top),
            static_cast<uint32_t>(a.right - a.left), static_cast<uint32_t>(a.bottom - a.top)};
}

Placement clampToWorkArea(Placement placement, const std::optional<WorkArea>& area) {
    const auto a = area.value_or(kFallbackWorkArea);
    const auto left = static_cast<uint32_t>(a.left);
    const auto top = static_cast<uint32_t>(a.top);
    const auto right = static_cast<uint32_t>(a.right);
    const auto bottom = static_cast<uint32_t>(a.bottom);
    // The origin is settled first because the room left is measured from it: in the fallback area,
    // 800 by 600 at 900,500 becomes 380 by 484.
    placement.x = std::max(placement.x, left);
    placement.y = std::max(placement.y, top);
    // An origin past the work area's edge leaves no room rather than wrapping to a huge size.
    placement.width = std::min(placement.width, right > placement.x ? right - placement.x : 0u);
    placement.height = std::min(placement.height, bottom > placement.y ? bottom - placement.y : 0u);
    return placement;
}
