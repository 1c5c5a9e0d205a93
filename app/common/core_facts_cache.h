#pragma once

#include <QString>

#include <cstdint>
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

// The application name, asked of the core until it answers a non-empty name, then remembered.
QString appName(WindowContext* context);

// Negative, zero or positive as version `a` is older, equal or newer than `b` (the core's ordering).
std::int64_t versionCmp(WindowContext* context, const QString& a, const QString& b);
