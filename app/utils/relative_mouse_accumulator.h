#pragma once

#include <optional>

// Whole pixels of relative motion.
struct RelativeMouseDelta {
    int x = 0;
    int y = 0;
    friend bool operator==(const RelativeMouseDelta&, const RelativeMouseDelta&) = default;
};

// Turns fractional pointer deltas into whole pixels; fractions, and whatever lies beyond the
// per-message clamp, stay for later deltas.
class RelativeMouseAccumulator {
public:
    static constexpr int kMaxDelta = 10000;

    std::optional<RelativeMouseDelta> add(double dx, double dy);
    void reset();

private:
    double _x = 0;
    double _y = 0;
};
