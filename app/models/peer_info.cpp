/*
 * Turns a peer's display records into bounded RemoteDisplay values and answers questions about the
 * current display and the installation. evtToDisplay reads each number through displayNumber,
 * which passes it to boundedDisplayNumber, so later conversions and arithmetic start from limited
 * values. The PeerInfo methods only read the fields as they stand.
 */
#include "models/peer_info.h"

#include "qv_log.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

double boundedDisplayNumber(double value) {
    return std::isfinite(value) ? std::clamp(value, -kMaxDisplayNumber, kMaxDisplayNumber) : 0;
}

namespace {
// A number of the record (a number of another type throws, as any decode failure), bounded.
double displayNumber(const nlohmann::ordered_json& record, const char* key, double missing) {
    const auto found = record.find(key);
    // An absent key gives `missing` as is, but a key holding null throws, since null is not a
    // number.
    return found == record.end() ? missing : boundedDisplayNumber(found->get<double>());
}
} // namespace

bool RemoteDisplay::isOriginalResolution() const {
    // 1920 x 1080 at scale 1.5 matches a display of 2880 x 1620.
    const double s = scale > 1 ? scale : 1.0;
    return width == qRound(originalWidth * s) && height == qRound(originalHeight * s);
}

RemoteDisplay evtToDisplay(const nlohmann::ordered_json& record) {
    if (!record.is_object()) throw std::invalid_argument("a display record is not an object");
    RemoteDisplay display;
    display.x = displayNumber(record, "x", display.x);
    display.y = displayNumber(record, "y", display.y);
    // The bound keeps the value within int's range, so the conversion is defined.
    display.width = int(displayNumber(record, "width", display.width));
    display.height = int(displayNumber(record, "height", display.height));
    const auto embedded = record.find("cursor_embedded");
    // Only the number 1 counts; a JSON true is not a number and reads as false.
    display.cursorEmbedded =
        embedded != record.end() && embedded->is_number() && embedded->get<double>() == 1;
    display.originalWidth = int(displayNumber(record, "original_width", -1));
    display.originalHeight = int(displayNumber(record, "original_height", -1));
    const auto scaled = record.find("scaled_width");
    if (scaled != record.end()) {
        // Accepts text or a JSON number, the latter through its dump: 1280 and "1280" read alike,
        // 1280.5 fails toInt.
        const auto text =
            QString::fromStdString(scaled->is_string() ? scaled->get<std::string>() : scaled->dump());
        bool ok = false;
        const int scaledWidth = text.toInt(&ok);
        // 1920 over a scaled width of 1280 gives 1.5, and a quotient below 1 is raised to 1. An
        // unusable value is logged and leaves the scale at 1.0 instead of throwing.
        if (ok && scaledWidth > 0 && display.width > 0)
            display.scale = std::max(1.0, double(display.width) / scaledWidth);
        else
            qvLog(u"Invalid scaled_width ("_qs + logText(text) + u") or width ("_qs +
                  QString::number(display.width) + u"), using default scale 1.0"_qs);
    }
    return display;
}

std::optional<RemoteDisplay> PeerInfo::tryGetDisplay() const {
    if (displays.isEmpty()) return std::nullopt;
    if (currentDisplay < 0 || currentDisplay >= displays.size()) return displays.first();
    return displays.at(currentDisplay);
}

QList<RemoteDisplay> PeerInfo::getCurDisplays() const {
    if (currentDisplay == -1) return displays;
    // Unlike tryGetDisplay, an index out of range gives an empty list, not the first display.
    if (currentDisplay >= 0 && currentDisplay < displays.size()) return {displays.at(currentDisplay)};
    return {};
}

bool PeerInfo::isInstalled() const {
    if (platform != u"Windows"_qs) return true;
    const auto it = platformAdditions.find("is_installed");
    // On Windows a missing or non-boolean entry counts as not installed.
    return it != platformAdditions.end() && it->is_boolean() && it->get<bool>();
}
