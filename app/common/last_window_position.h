#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The saved frame of a window. Every field may be unknown. Its text form is stored in the core's
// options and read back by other runs, so key order and number format are fixed.
class LastWindowPosition {
public:
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> offsetWidth;  // left edge on the virtual desktop
    std::optional<double> offsetHeight; // top edge
    std::optional<bool> isMaximized;
    std::optional<bool> isFullscreen;

    // Null for an empty or unreadable text (the latter is logged). Numbers must be written as reals
    // ("1280.0"): an integer rejects the whole text.
    static std::optional<LastWindowPosition> loadFromString(const QString& text);

    nlohmann::ordered_json toJson() const;
    QString toString() const;
    bool equals(const LastWindowPosition& other) const { return *this == other; }

    bool operator==(const LastWindowPosition&) const = default;
};
