#pragma once

#include <QString>

#include <optional>

class WindowContext;

// The only core facts a window remembers after the first answer; every other edition flag and fact
// is asked anew at each use.
struct CoreFactsCache {
    std::optional<bool> isCustomClient;
    QString appName; // empty: ask again

    // The window's cache, created on first use.
    static CoreFactsCache& of(WindowContext* context);
};
