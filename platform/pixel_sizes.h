#pragma once

// Sizes of frames, textures and cursors come from the core and are outside input: every product
// is taken in 64 bits and the sides are bounded before anything is allocated or copied.
#include <cstdint>
#include <optional>

// No display, texture or cursor is wider or taller than this.
inline constexpr std::int64_t kMaxPixelSide = 16384;

// The bytes a buffer of `height` rows, `stride` bytes apart, of `width` 4-byte pixels must hold;
// nothing when a side is not in 1..maxSide or the stride is shorter than a row.
inline std::optional<std::int64_t> rgbaBufferBytes(std::int64_t width, std::int64_t height, std::int64_t stride,
                                                   std::int64_t maxSide = kMaxPixelSide) {
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide) return std::nullopt;
    const std::int64_t row = width * 4;
    if (stride < row || stride > kMaxPixelSide * 4 * 4) return std::nullopt;
    return stride * (height - 1) + row;
}
