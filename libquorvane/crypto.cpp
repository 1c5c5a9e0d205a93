#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <stdexcept>

namespace standin::crypto {
namespace {

constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The crypto library's cleanup at exit is registered when the stand-in is loaded (its base only, not
// its providers: any option but 0 does that much). Registered on a worker's first call instead, it
// would run before the worker threads end at exit, and the state each of them holds would be lost.
[[maybe_unused]] const bool cleanedUpAtExit = OPENSSL_init_crypto(OPENSSL_INIT_ATFORK, nullptr) == 1;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("the crypto library failed to ") + what);
}

int intSize(std::size_t size) {
    if (size > std::size_t(INT_MAX)) throw std::length_error("too much data for one crypto call");
    return int(size);
}

Bytes digest(const EVP_MD* type, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, type, nullptr) != 1) fail("hash");
    out.resize(length);
    return out;
}

Bytes hmac(const char* digestName, const Bytes& key, const Bytes& message) {
    static const unsigned char noKey = 0; // the library wants a key pointer even for an empty key
    Bytes out(EVP_MAX_MD_SIZE);
    std::size_t length = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, digestName, nullptr, key.empty() ? &noKey : key.data(),
                   key.size(), message.data(), message.size(), out.data(), out.size(), &length))
        fail("compute an HMAC");
    out.resize(length);
    return out;
}

CipherContext gcmContext(bool encrypt, const Bytes& key, const Bytes& nonce) {
    if (key.size() != kAeadKeySize || nonce.size() != kAeadNonceSize)
        throw std::invalid_argument("AES-256-GCM needs a 32-byte key and a 12-byte nonce");
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(kAeadNonceSize), nullptr) != 1 ||
        EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data(), encrypt) != 1)
        fail("set up AES-256-GCM");
    return context;
}

std::string codeFor(const Bytes& secret, std::uint64_t step, int digits) {
    Bytes counter(8);
    for (int i = 7; i >= 0; --i, step >>= 8)
        counter[i] = static_cast<std::uint8_t>(step);
    const Bytes mac = hmacSha1(secret, counter);
    const int offset = mac.back() & 0x0f;
    std::uint32_t binary =
        ((mac[offset] & 0x7f) << 24) | (mac[offset + 1] << 16) | (mac[offset + 2] << 8) | mac[offset + 3];
    std::uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    std::string code = std::to_string(binary % modulus);
    return std::string(digits - code.size(), '0') + code;
}

} // namespace

Bytes toBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes sha1(const Bytes& data) {
    return digest(EVP_sha1(), data);
}

Bytes sha256(const Bytes& data) {
    return digest(EVP_sha256(), data);
}

Sha256Stream::Sha256Stream() : _context(EVP_MD_CTX_new()) {
    if (!_context || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(_context), EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(_context));
        fail("start a hash");
    }
}

Sha256Stream::~Sha256Stream() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(_context));
}

void Sha256Stream::update(const std::uint8_t* data, std::size_t size) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(_context), data, size) != 1) fail("hash");
}

Bytes Sha256Stream::finish() {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(_context), out.data(), &length) != 1) fail("hash");
    out.resize(length);
    return out;
}

Bytes hmacSha1(const Bytes& key, const Bytes& message) {
    return hmac("SHA1", key, message);
}

Bytes hmacSha256(const Bytes& key, const Bytes& message) {
    return hmac("SHA256", key, message);
}

Bytes pbkdf2Sha256(const Bytes& password, const Bytes& salt, std::uint32_t iterations, std::size_t length) {
    Bytes out(length);
    if (iterations == 0 || iterations > std::uint32_t(INT_MAX) ||
        PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), intSize(password.size()),
                          salt.data(), intSize(salt.size()), int(iterations), EVP_sha256(), intSize(length),
                          out.data()) != 1)
        fail("derive a key with PBKDF2");
    return out;
}

Bytes aeadSeal(const Bytes& key, const Bytes& nonce, const Bytes& associated, const Bytes& plain) {
    auto context = gcmContext(true, key, nonce);
    Bytes out(plain.size() + kAeadTagSize);
    int length = 0, finalLength = 0;
    if (EVP_EncryptUpdate(context.get(), nullptr, &length, associated.data(), intSize(associated.size())) !=
            1 ||
        EVP_EncryptUpdate(context.get(), out.data(), &length, plain.data(), intSize(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out.data() + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(kAeadTagSize),
                            out.data() + plain.size()) != 1)
        fail("seal with AES-256-GCM");
    return out;
}

std::optional<Bytes> aeadOpen(const Bytes& key, const Bytes& nonce, const Bytes& associated,
                              const Bytes& sealed) {
    if (sealed.size() < kAeadTagSize) return std::nullopt;
    const std::size_t textSize = sealed.size() - kAeadTagSize;
    Bytes tag(sealed.begin() + std::ptrdiff_t(textSize), sealed.end());
    auto context = gcmContext(false, key, nonce);
    Bytes out(textSize);
    int length = 0, finalLength = 0;
    if (EVP_DecryptUpdate(context.get(), nullptr, &length, associated.data(), intSize(associated.size())) !=
            1 ||
        EVP_DecryptUpdate(context.get(), out.data(), &length, sealed.data(), intSize(textSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(kAeadTagSize), tag.data()) != 1)
        fail("open with AES-256-GCM");
    // The final step checks the tag: an altered text, tag, nonce or associated data fails here.
    if (EVP_DecryptFinal_ex(context.get(), out.data() + length, &finalLength) != 1) return std::nullopt;
    return out;
}

// The kernel's generator, which also seeds the crypto library's: that library's own would first set up
// its provider machinery, some 2 MB and milliseconds at every start, where only a temporary password
// and an ID are drawn.
Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    for (std::size_t done = 0; done < count;) {
        const auto got = ::getrandom(out.data() + done, count - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw std::runtime_error("the system's random generator failed");
        done += std::size_t(got);
    }
    return out;
}

std::uint32_t randomBelow(std::uint32_t bound) {
    // Rejection sampling keeps every index equally likely.
    const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    for (;;) {
        const Bytes b = randomBytes(4);
        const std::uint32_t value =
            (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
        if (value < limit) return value % bound;
    }
}

std::string toHex(const Bytes& data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto byte : data)
        out += {digits[byte >> 4], digits[byte & 0x0f]};
    return out;
}

std::optional<Bytes> fromHex(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = nibble(hex[i]), low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return out;
}

std::string base32Encode(const Bytes& data) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (auto byte : data) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            out += kBase32[(buffer >> (bits - 5)) & 0x1f];
            bits -= 5;
        }
    }
    if (bits > 0) out += kBase32[(buffer << (5 - bits)) & 0x1f];
    return out;
}

std::optional<Bytes> base32Decode(std::string_view text) {
    Bytes out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == ' ' || c == '=' || c == '-') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const auto index = kBase32.find(c);
        if (index == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 5) | static_cast<std::uint32_t>(index);
        bits += 5;
        if (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(buffer >> (bits - 8)));
            bits -= 8;
        }
    }
    return out;
}

std::string base64Encode(std::string_view data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0'); // EVP_EncodeBlock writes a final NUL
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(data.data()), intSize(data.size()));
    out.resize(std::size_t(length));
    return out;
}

bool constantTimeEqual(const Bytes& a, const Bytes& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string totp(const Bytes& secret, std::int64_t unixTime, int digits) {
    return codeFor(secret, static_cast<std::uint64_t>(unixTime / 30), digits);
}

bool verifyTotp(const Bytes& secret, std::string_view code, std::int64_t unixTime, int digits) {
    if (code.size() != static_cast<std::size_t>(digits) || secret.empty()) return false;
    bool matched = false;
    for (std::int64_t drift = -1; drift <= 1; ++drift) {
        const std::string expected = totp(secret, unixTime + drift * 30, digits);
        matched |= constantTimeEqual(toBytes(expected), toBytes(code));
    }
    return matched;
}

} // namespace standin::crypto
