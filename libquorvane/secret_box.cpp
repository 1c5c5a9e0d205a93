#include "secret_box.h"

#include "crypto.h"
#include "json_document.h"
#include "standin_log.h"

namespace standin {
namespace {

constexpr std::string_view kPrefix = "sealed1:";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 16;
constexpr std::size_t kTagSize = 32;

using crypto::Bytes;

Bytes keyStream(const Bytes& key, const Bytes& nonce, std::size_t length) {
    Bytes stream;
    for (std::uint32_t counter = 0; stream.size() < length; ++counter) {
        Bytes block = nonce;
        for (int shift = 24; shift >= 0; shift -= 8)
            block.push_back(static_cast<std::uint8_t>(counter >> shift));
        const Bytes part = crypto::hmacSha256(key, block);
        stream.insert(stream.end(), part.begin(), part.end());
    }
    stream.resize(length);
    return stream;
}

} // namespace

SecretBox::SecretBox(std::filesystem::path keyFile) : _keyFile(std::move(keyFile)) {}

const std::string& SecretBox::key() {
    if (!_key.empty()) return _key;
    const Json stored = loadJsonObject(_keyFile);
    if (const auto it = stored.find("key"); it != stored.end() && it->is_string()) {
        if (const auto bytes = crypto::fromHex(it->get<std::string>()); bytes && bytes->size() == kKeySize) {
            _key = it->get<std::string>();
            return _key;
        }
        log("secret key file " + _keyFile.string() + " is unusable; a new key is made");
    }
    const std::string fresh = crypto::toHex(crypto::randomBytes(kKeySize));
    saveJsonObject(_keyFile, Json{{"key", fresh}});
    _key = fresh;
    return _key;
}

bool SecretBox::isSealed(std::string_view text) {
    return text.starts_with(kPrefix);
}

std::string SecretBox::seal(std::string_view plain) {
    std::lock_guard lock(_mutex);
    const Bytes master = *crypto::fromHex(key());
    const Bytes encKey = crypto::hmacSha256(master, crypto::toBytes("enc"));
    const Bytes macKey = crypto::hmacSha256(master, crypto::toBytes("mac"));
    Bytes sealed = crypto::randomBytes(kNonceSize);
    const Bytes nonce = sealed;
    const Bytes stream = keyStream(encKey, nonce, plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        sealed.push_back(static_cast<std::uint8_t>(plain[i]) ^ stream[i]);
    const Bytes tag = crypto::hmacSha256(macKey, sealed);
    sealed.insert(sealed.end(), tag.begin(), tag.end());
    return std::string(kPrefix) + crypto::toHex(sealed);
}

std::optional<std::string> SecretBox::open(std::string_view sealed) {
    if (!isSealed(sealed)) return std::nullopt;
    const auto bytes = crypto::fromHex(sealed.substr(kPrefix.size()));
    if (!bytes || bytes->size() < kNonceSize + kTagSize) return std::nullopt;
    std::lock_guard lock(_mutex);
    const Bytes master = *crypto::fromHex(key());
    const Bytes encKey = crypto::hmacSha256(master, crypto::toBytes("enc"));
    const Bytes macKey = crypto::hmacSha256(master, crypto::toBytes("mac"));
    const Bytes body(bytes->begin(), bytes->end() - kTagSize);
    const Bytes tag(bytes->end() - kTagSize, bytes->end());
    if (!crypto::constantTimeEqual(crypto::hmacSha256(macKey, body), tag)) return std::nullopt;
    const Bytes nonce(body.begin(), body.begin() + kNonceSize);
    const std::size_t length = body.size() - kNonceSize;
    const Bytes stream = keyStream(encKey, nonce, length);
    std::string plain(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        plain[i] = static_cast<char>(body[kNonceSize + i] ^ stream[i]);
    return plain;
}

} // namespace standin
