/*
 * Converts window kinds to and from their index and to the names used in frame keys.
 */
#include "consts.h"

#include <array>

namespace {
// Indexed by the enum's value, so the order must follow WindowType exactly.
constexpr std::array kWindowTypeNames = {"Main",        "RemoteDesktop", "FileTransfer", "ViewCamera",
                                         "PortForward", "Terminal",      "Unknown"};
}

WindowType windowTypeFromIndex(int index) {
    return index >= 0 && index < static_cast<int>(WindowType::Unknown) ? static_cast<WindowType>(index)
                                                                       : WindowType::Unknown;
}

int windowTypeIndex(WindowType type) {
    return static_cast<int>(type);
}

QString windowTypeName(WindowType type) {
    return QString::fromLatin1(kWindowTypeNames[windowTypeIndex(type)]);
}
