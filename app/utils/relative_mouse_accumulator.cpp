#include "utils/relative_mouse_accumulator.h"

#include <algorithm>
#include <cmath>

std::optional<RelativeMouseDelta> RelativeMouseAccumulator::add(double dx, double dy) {
    _x += dx;
    _y += dy;
    // Truncation goes toward zero, so -0.6 sends nothing and stays stored until further motion
    // completes a pixel.
    const double wholeX = std::trunc(_x);
    const double wholeY = std::trunc(_y);
    if (wholeX == 0 && wholeY == 0) return std::nullopt;
    const int x = int(std::clamp(wholeX, double(-kMaxDelta), double(kMaxDelta)));
    const int y = int(std::clamp(wholeY, double(-kMaxDelta), double(kMaxDelta)));
    // Only what is sent is subtracted: 10250.5 sends 10000 and keeps 250.5.
    _x -= x;
    _y -= y;
    return RelativeMouseDelta{x, y};
}

void RelativeMouseAccumulator::reset() {
    _x = 0;
    _y = 0;
}
