#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The host channel on which the main window's application asks the runner to move the cursor.
inline constexpr const char* kHostChannel = "org.quorvane.quorvane/host";
inline constexpr const char* kBumpMouseMethod = "bumpMouse";

// A read-only view of a call's arguments in the engine's value model, so that the Qt and the Win32
// builds decode "bumpMouse" the same way. Only 32-bit integers count: 64-bit values, reals and
// texts read as nothing.
class HostCallArguments {
public:
    virtual ~HostCallArguments() = default;
    virtual bool isMap() const = 0;
    virtual bool isList() const = 0;
    virtual std::optional<int32_t> int32AtKey(std::string_view key) const = 0;
    virtual std::optional<int32_t> int32AtIndex(std::size_t index) const = 0;
};

struct CursorDelta {
    int32_t dx = 0;
    int32_t dy = 0;
    bool operator==(const CursorDelta&) const = default;
};

// {"dx": int32, "dy": int32} or [dx, dy]; anything missing or of another type counts as 0.
CursorDelta bumpMouseDelta(const HostCallArguments& arguments);
