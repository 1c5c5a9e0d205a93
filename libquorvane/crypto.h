#pragma once

// The primitives the stand-in needs for its secrets, all from libcrypto: SHA-1 and HMAC-SHA1
// (time-based one-time codes), SHA-256, HMAC-SHA256 and PBKDF2-HMAC-SHA256 (password hashes),
// AES-256-GCM (sealing), random bytes; plus the encodings around them (hex, Base32, Base64).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin::crypto {

using Bytes = std::vector<std::uint8_t>;

Bytes toBytes(std::string_view text);
Bytes sha1(const Bytes& data);
Bytes sha256(const Bytes& data);
// SHA-256 over data given in pieces (a file read in chunks).
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void update(const std::uint8_t* data, std::size_t size);
    Bytes finish();

private:
    void* _context;
};
Bytes hmacSha1(const Bytes& key, const Bytes& message);
Bytes hmacSha256(const Bytes& key, const Bytes& message);
Bytes pbkdf2Sha256(const Bytes& password, const Bytes& salt, std::uint32_t iterations, std::size_t length);

// Authenticated encryption with AES-256-GCM: a 32-byte key, a 12-byte nonce that is never reused
// with the same key, and data that is authenticated but not encrypted. The result is the cipher
// text followed by the 16-byte tag; open gives nullopt when anything was altered.
constexpr std::size_t kAeadKeySize = 32;
constexpr std::size_t kAeadNonceSize = 12;
constexpr std::size_t kAeadTagSize = 16;
Bytes aeadSeal(const Bytes& key, const Bytes& nonce, const Bytes& associated, const Bytes& plain);
std::optional<Bytes> aeadOpen(const Bytes& key, const Bytes& nonce, const Bytes& associated,
                              const Bytes& sealed);

// Bytes from the library's generator, seeded by the system; throws std::runtime_error when it fails.
Bytes randomBytes(std::size_t count);
// A uniformly chosen index below `bound` (bound > 0).
std::uint32_t randomBelow(std::uint32_t bound);

std::string toHex(const Bytes& data);
std::optional<Bytes> fromHex(std::string_view hex);
std::string base32Encode(const Bytes& data);              // RFC 4648 alphabet, no padding
std::optional<Bytes> base32Decode(std::string_view text); // ignores case, blanks and padding
std::string base64Encode(std::string_view data);          // RFC 4648 alphabet, padded

// Comparison whose time does not depend on where the inputs differ.
bool constantTimeEqual(const Bytes& a, const Bytes& b);

// Time-based one-time code of RFC 6238 (HMAC-SHA1, 30 s steps) for the given Unix time.
std::string totp(const Bytes& secret, std::int64_t unixTime, int digits = 6);
// True when `code` is the code of the current step or of one step before or after.
bool verifyTotp(const Bytes& secret, std::string_view code, std::int64_t unixTime, int digits = 6);

} // namespace standin::crypto
