/*
 * Hashes, seals, derives keys, draws random data and converts bytes to and from text. Calls into
 * libcrypto go through a table of function pointers filled on first use, and a library call that
 * reports failure becomes an exception; malformed text given to the decoders, or sealed data that
 * does not verify, comes back as nullopt instead. The one-time codes build on HMAC-SHA1 and the
 * constant-time comparison. Random numbers, hex, Base32 and Base64 work without the library.
 */
#include "crypto.h"

#include "standin_log.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <stdexcept>

namespace standin::crypto {
namespace {

// A character's position is its 5-bit value: the encoder indexes this string and the decoder
// searches it, so its order must not change.
constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// libcrypto is loaded on first use: linked in, its thousands of symbols were bound at every start,
// though a start with no stored secrets calls none of them. Its headers still type each pointer.
// clang-format off
#define STANDIN_LIBCRYPTO_FUNCTIONS(F)                                                                  \
    F(OPENSSL_init_crypto) F(CRYPTO_memcmp)                                                            \
    F(EVP_sha1) F(EVP_sha256) F(EVP_Digest)                                                            \
    F(EVP_MD_CTX_new) F(EVP_MD_CTX_free) F(EVP_DigestInit_ex) F(EVP_DigestUpdate) F(EVP_DigestFinal_ex) \
    F(EVP_Q_mac) F(PKCS5_PBKDF2_HMAC)                                                                  \
    F(EVP_aes_256_gcm) F(EVP_CIPHER_CTX_new) F(EVP_CIPHER_CTX_free) F(EVP_CIPHER_CTX_ctrl)             \
    F(EVP_CipherInit_ex) F(EVP_EncryptUpdate) F(EVP_EncryptFinal_ex) F(EVP_DecryptUpdate)              \
    F(EVP_DecryptFinal_ex)
// clang-format on

struct Libcrypto {
// Each listed name becomes a member of the same name, typed from the header's declaration; the
// leading :: names the library's function, not the member being declared. A function called
// through this struct must be in the list above.
#define STANDIN_POINTER(name) decltype(&::name) name = nullptr;
    STANDIN_LIBCRYPTO_FUNCTIONS(STANDIN_POINTER)
#undef STANDIN_POINTER
    std::string error; // empty once every function is there
};

Libcrypto loadLibcrypto() {
    Libcrypto lib;
    void* handle = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        lib.error = error ? error : "libcrypto.so.3 cannot be loaded";
        return lib;
    }
// Once an error is set the remaining lookups are skipped, so the message names the first missing
// function.
#define STANDIN_RESOLVE(name)                                                                                \
    if (lib.error.empty() && !(lib.name = reinterpret_cast<decltype(lib.name)>(::dlsym(handle, #name))))     \
        lib.error = "libcrypto.so.3 has no " #name;
    STANDIN_LIBCRYPTO_FUNCTIONS(STANDIN_RESOLVE)
#undef STANDIN_RESOLVE
    // No cleanup at exit: the first call may come from a worker, and a cleanup registered then would
    // run before the workers end, losing the state each holds; a thread's state goes when it ends.
    if (lib.error.empty() && lib.OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1)
        lib.error = "libcrypto.so.3 failed to initialise";
    return lib;
}

// Loaded once for the process's life (never unloaded); throws when that failed, as a failing call would.
const Libcrypto& libcrypto() {
    // The initialiser runs once, even when several threads arrive together. It returns a failed
    // load instead of throwing, because a throw would leave the static unset and repeat the load
    // at the next call; so the failure is logged once, while the throw below meets each caller.
    static const Libcrypto lib = [] {
        Libcrypto loaded = loadLibcrypto();
        if (!loaded.error.empty()) log("crypto is unavailable: " + loaded.error);
        return loaded;
    }();
    if (!lib.error.empty()) throw std::runtime_error("the crypto library is unavailable: " + lib.error);
    return lib;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("the crypto library failed to ") + what);
}

// The cipher and PBKDF2 calls take lengths as int; a plain cast of a larger size could turn
// negative, so it is refused here.
int intSize(std::size_t size) {
    if (size > std::size_t(INT_MAX)) throw std::length_error("too much data for one crypto call");
    return int(size);
}

Bytes digest(const EVP_MD* type, const Bytes& data) {
    const auto& lib = libcrypto();
    // Room for the longest digest, then cut to the reported length: 64 bytes become 32 for
    // SHA-256.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (lib.EVP_Digest(data.data(), data.size(), out.data(), &length, type, nullptr) != 1) fail("hash");
    out.resize(length);
    return out;
}

Bytes hmac(const char* digestName, const Bytes& key, const Bytes& message) {
    static const unsigned char noKey = 0; // the library wants a key pointer even for an empty key
    Bytes out(EVP_MAX_MD_SIZE);
    std::size_t length = 0;
    const auto& lib = libcrypto();
    if (!lib.EVP_Q_mac(nullptr, "HMAC", nullptr, digestName, nullptr, key.empty() ? &noKey : key.data(),
                       key.size(), message.data(), message.size(), out.data(), out.size(), &length))
        fail("compute an HMAC");
    out.resize(length);
    return out;
}

// Returns a context ready for the associated data and text; the unique_ptr frees it on every way
// out, including a throw from a caller's later step.
CipherContext gcmContext(bool encrypt, const Bytes& key, const Bytes& nonce) {
    if (key.size() != kAeadKeySize || nonce.size() != kAeadNonceSize)
        throw std::invalid_argument("AES-256-GCM needs a 32-byte key and a 12-byte nonce");
    const auto& lib = libcrypto();
    CipherContext context(lib.EVP_CIPHER_CTX_new(), lib.EVP_CIPHER_CTX_free);
    // The order matters: the first init picks the cipher without key or nonce, then the nonce
    // length is set, and the second init reads exactly that many nonce bytes. The null arguments
    // of the second init keep the cipher already chosen.
    if (!context ||
        lib.EVP_CipherInit_ex(context.get(), lib.EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) !=
            1 ||
        lib.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(kAeadNonceSize), nullptr) != 1 ||
        lib.EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data(), encrypt) != 1)
        fail("set up AES-256-GCM");
    return context;
}

// Turns a step number into a decimal code: HMAC of the counter, four bytes picked from the result,
// then the last `digits` decimal digits.
std::string codeFor(const Bytes& secret, std::uint64_t step, int digits) {
    Bytes counter(8);
    // Fills from the last byte backwards, giving the counter in big-endian order: step 258 ends in
    // the bytes 1, 2.
    for (int i = 7; i >= 0; --i, step >>= 8)
        counter[i] = static_cast<std::uint8_t>(step);
    const Bytes mac = hmacSha1(secret, counter);
    // The low four bits give an offset of 0 to 15, so the four bytes read end at index 18 at the
    // latest, within the 20 bytes of a SHA-1 MAC.
    const int offset = mac.back() & 0x0f;
    std::uint32_t binary =
        ((mac[offset] & 0x7f) << 24) | (mac[offset + 1] << 16) | (mac[offset + 2] << 8) | mac[offset + 3];
    std::uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    // Leading zeros lost in the number are put back: with six digits, 1000042 leaves 42, which
    // becomes "000042".
    std::string code = std::to_string(binary % modulus);
    return std::string(digits - code.size(), '0') + code;
}

} // namespace

Bytes toBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes sha1(const Bytes& data) {
    return digest(libcrypto().EVP_sha1(), data);
}

Bytes sha256(const Bytes& data) {
    return digest(libcrypto().EVP_sha256(), data);
}

Sha256Stream::Sha256Stream() {
    const auto& lib = libcrypto();
    _context = lib.EVP_MD_CTX_new();
    if (!_context ||
        lib.EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(_context), lib.EVP_sha256(), nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is freed here;
        // freeing a null one does nothing.
        lib.EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(_context));
        fail("start a hash");
    }
}

Sha256Stream::~Sha256Stream() {
    // The library lookup cannot throw here, since an object exists only after its constructor got
    // the library.
    libcrypto().EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(_context));
}

void Sha256Stream::update(const std::uint8_t* data, std::size_t size) {
    if (libcrypto().EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(_context), data, size) != 1) fail("hash");
}

// Finalising ends the context's use: call this once, with no update afterwards, because nothing
// here starts the hash again.
Bytes Sha256Stream::finish() {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (libcrypto().EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(_context), out.data(), &length) != 1)
        fail("hash");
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
    const auto& lib = libcrypto();
    Bytes out(length);
    // The iteration count is checked before its cast to int. Zero or a count above INT_MAX fails
    // like a library error, while an oversized password, salt or length throws std::length_error.
    if (iterations == 0 || iterations > std::uint32_t(INT_MAX) ||
        lib.PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), intSize(password.size()),
                              salt.data(), intSize(salt.size()), int(iterations), lib.EVP_sha256(),
                              intSize(length), out.data()) != 1)
        fail("derive a key with PBKDF2");
    return out;
}

Bytes aeadSeal(const Bytes& key, const Bytes& nonce, const Bytes& associated, const Bytes& plain) {
    const auto& lib = libcrypto();
    auto context = gcmContext(true, key, nonce);
    // GCM adds no padding, so the cipher text is as long as the plain text and the tag follows it:
    // 100 bytes become 116.
    Bytes out(plain.size() + kAeadTagSize);
    int length = 0, finalLength = 0;
    // A null output marks the input as associated data, which must go in before the text. The tag
    // can be read only after the final step.
    if (lib.EVP_EncryptUpdate(context.get(), nullptr, &length, associated.data(),
                              intSize(associated.size())) != 1 ||
        lib.EVP_EncryptUpdate(context.get(), out.data(), &length, plain.data(), intSize(plain.size())) != 1 ||
        lib.EVP_EncryptFinal_ex(context.get(), out.data() + length, &finalLength) != 1 ||
        lib.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(kAeadTagSize),
                                out.data() + plain.size()) != 1)
        fail("seal with AES-256-GCM");
    return out;
}

std::optional<Bytes> aeadOpen(const Bytes& key, const Bytes& nonce, const Bytes& associated,
                              const Bytes& sealed) {
    // Input shorter than a tag cannot have been sealed here. Exactly 16 bytes is valid in form and
    // stands for an empty text.
    if (sealed.size() < kAeadTagSize) return std::nullopt;
    const std::size_t textSize = sealed.size() - kAeadTagSize;
    Bytes tag(sealed.begin() + std::ptrdiff_t(textSize), sealed.end());
    const auto& lib = libcrypto();
    // A key or nonce of the wrong size throws, unlike altered data, which gives nullopt.
    auto context = gcmContext(false, key, nonce);
    Bytes out(textSize);
    int length = 0, finalLength = 0;
    if (lib.EVP_DecryptUpdate(context.get(), nullptr, &length, associated.data(),
                              intSize(associated.size())) != 1 ||
        lib.EVP_DecryptUpdate(context.get(), out.data(), &length, sealed.data(), intSize(textSize)) != 1 ||
        lib.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(kAeadTagSize), tag.data()) != 1)
        fail("open with AES-256-GCM");
    // The final step checks the tag: an altered text, tag, nonce or associated data fails here.
    if (lib.EVP_DecryptFinal_ex(context.get(), out.data() + length, &finalLength) != 1) return std::nullopt;
    // The text was decrypted into `out` before the tag was checked, so it may be handed out only
    // from this point on.
    return out;
}

// The kernel's generator, which also seeds the crypto library's: that library's own would first set up
// its provider machinery, some 2 MB and milliseconds at every start, where only a temporary password
// and an ID are drawn.
Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    for (std::size_t done = 0; done < count;) {
        // One call may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from `done`. A count of zero returns an empty result without a system call.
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

// Accepts both letter cases; an odd length or another character gives nullopt, while empty text
// gives an empty result.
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
        // Older bits shift out at the top harmlessly, as at most 12 bits are pending at a time.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            out += kBase32[(buffer >> (bits - 5)) & 0x1f];
            bits -= 5;
        }
    }
    // Leftover bits are filled with zeros on the right: the byte 0x66 gives 01100 and 110, which
    // becomes 11000, so "MY".
    if (bits > 0) out += kBase32[(buffer << (5 - bits)) & 0x1f];
    return out;
}

std::optional<Bytes> base32Decode(std::string_view text) {
    Bytes out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        // These are skipped wherever they stand, so a secret typed in groups decodes too.
        if (c == ' ' || c == '=' || c == '-') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const auto index = kBase32.find(c);
        if (index == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 5) | static_cast<std::uint32_t>(index);
        bits += 5;
        if (bits >= 8) {
            // The cast keeps the eight oldest pending bits. Fewer than eight left at the end are
            // dropped: "MY" holds ten bits and gives the one byte 0x66.
            out.push_back(static_cast<std::uint8_t>(buffer >> (bits - 8)));
            bits -= 8;
        }
    }
    return out;
}

// Plain code: terminal output is encoded here, and needs no crypto library for it.
std::string base64Encode(std::string_view data) {
    std::string out;
    out.reserve(4 * ((data.size() + 2) / 3));
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t left = data.size() - i;
        // The cast to uint8_t comes first because char may be signed, and a byte from 0x80 up
        // would otherwise spread ones over the whole group.
        std::uint32_t group = std::uint32_t(std::uint8_t(data[i])) << 16;
        if (left > 1) group |= std::uint32_t(std::uint8_t(data[i + 1])) << 8;
        if (left > 2) group |= std::uint8_t(data[i + 2]);
        out += kBase64[group >> 18];
        out += kBase64[(group >> 12) & 0x3f];
        // Missing bytes count as zero and their characters become padding: the single byte 0x66
        // gives "Zg==".
        out += left > 1 ? kBase64[(group >> 6) & 0x3f] : '=';
        out += left > 2 ? kBase64[group & 0x3f] : '=';
    }
    return out;
}

bool constantTimeEqual(const Bytes& a, const Bytes& b) {
    // Different sizes return at once, so the length is not hidden; two empty inputs are equal.
    return a.size() == b.size() && libcrypto().CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string totp(const Bytes& secret, std::int64_t unixTime, int digits) {
    return codeFor(secret, static_cast<std::uint64_t>(unixTime / 30), digits);
}

bool verifyTotp(const Bytes& secret, std::string_view code, std::int64_t unixTime, int digits) {
    // An empty secret is refused because HMAC accepts an empty key and would give codes anyone can
    // compute.
    if (code.size() != static_cast<std::size_t>(digits) || secret.empty()) return false;
    bool matched = false;
    // At time 95 this tries steps 2, 3 and 4. The loop goes on after a match, so its length does
    // not tell which step matched.
    for (std::int64_t drift = -1; drift <= 1; ++drift) {
        const std::string expected = totp(secret, unixTime + drift * 30, digits);
        matched |= constantTimeEqual(toBytes(expected), toBytes(code));
    }
    return matched;
}

} // namespace standin::crypto
