#pragma once

// PNG files from RGBA pixels, written without a compression library (stored deflate blocks):
// the screenshots of simulated sessions.

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

std::vector<std::uint8_t> encodePng(const std::uint8_t* rgba, int width, int height);
// Writes the PNG to `path` (replacing a file there); "" on success, else the error text.
std::string writePng(const std::string& path, const std::uint8_t* rgba, int width, int height);

} // namespace standin
