#pragma once

#include <chrono>

// How long the core may still write into a texture after its pointer was withdrawn (registered as
// 0); the texture is closed only after this.
inline constexpr std::chrono::milliseconds kTextureWithdrawDelay{100};
