/*
 * Builds a complete PNG in memory from 8-bit RGBA pixels and can save it to disk. Each row gets a
 * filter byte, the rows become one zlib stream, and header, data and end marker are framed as
 * chunks with their own checksums. Saving encodes first and opens the file afterwards, reporting
 * failure as text.
 */
#include "png_writer.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace standin {
namespace {

// Passing an earlier result as `crc` continues the checksum over further bytes, because the
// inversion on entry undoes the one on return.
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    putBigEndian(out, std::uint32_t(data.size()));
    // The length field counts the data alone, while the CRC covers type and data but not the
    // length, so its range starts here.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> storedZlib(const std::vector<std::uint8_t>& raw) {
    constexpr std::size_t kBlock = 65535;
    std::vector<std::uint8_t> out{0x78, 0x01};
    // Adler-32 over the uncompressed bytes; reducing at every step keeps both sums within 32 bits.
    // A single byte 1 gives a = 2, b = 2, stored as 0x00020002.
    std::uint32_t a = 1, b = 0;
    for (auto byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    std::size_t offset = 0;
    // Runs at least once, so empty input still gets its final block. 70000 bytes give a block of
    // 65535 with flag 0, then one of 4465 with flag 1.
    do {
        const std::size_t length = std::min(kBlock, raw.size() - offset);
        const bool last = offset + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(std::uint8_t(length & 0xff));
        out.push_back(std::uint8_t(length >> 8));
        // The length's complement follows it, low byte first, unlike the big-endian PNG fields.
        out.push_back(std::uint8_t(~length & 0xff));
        out.push_back(std::uint8_t((~length >> 8) & 0xff));
        out.insert(out.end(), raw.begin() + std::ptrdiff_t(offset),
                   raw.begin() + std::ptrdiff_t(offset + length));
        offset += length;
    } while (offset < raw.size());
    putBigEndian(out, (b << 16) | a);
    return out;
}

} // namespace

// `rgba` must hold width * height * 4 bytes with no padding between rows.
std::vector<std::uint8_t> encodePng(const std::uint8_t* rgba, int width, int height) {
    const std::size_t rowBytes = std::size_t(width) * 4;
    std::vector<std::uint8_t> raw;
    raw.reserve((rowBytes + 1) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // no filter
        raw.insert(raw.end(), rgba + std::size_t(y) * rowBytes, rgba + std::size_t(y + 1) * rowBytes);
    }
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    putBigEndian(header, std::uint32_t(width));
    putBigEndian(header, std::uint32_t(height));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", storedZlib(raw));
    putChunk(png, "IEND", {});
    return png;
}

std::string writePng(const std::string& path, const std::uint8_t* rgba, int width, int height) {
    if (path.empty()) return "No file name";
    const auto png = encodePng(rgba, width, height);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return "Cannot write " + path + ": " + std::strerror(errno);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // Closing flushes buffered bytes, so a late write error shows in the check below.
    out.close();
    if (!out) return "Cannot write " + path;
    return "";
}

} // namespace standin
