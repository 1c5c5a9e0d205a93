/*
 * Turns plain text into a prefixed hex string and back, with open() choosing the reader by the
 * prefix. Both formats derive their working keys from one home key, which key() loads or creates
 * on first need and keeps in _key as hex. _mutex guards that field and is not recursive: seal()
 * and both readers take it themselves, so it must not be held when they are called. The write
 * filters at the end pass a store's data to resealOutdated(), which runs first-format values
 * through open() and then seal().
 */
#include "secret_box.h"

#include "crypto.h"
#include "json_document.h"
#include "standin_log.h"
#include "tabled_object.h"

namespace standin {
namespace {

constexpr std::string_view kPrefix = "sealed2:";
constexpr std::string_view kFirstPrefix = "sealed1:";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kFirstNonceSize = 16;
constexpr std::size_t kFirstTagSize = 32;

using crypto::Bytes;

// The sealing key is derived from the home's key so that no key serves two algorithms.
Bytes sealingKey(const Bytes& master) {
    // The label is part of the key: with another text here, no value sealed so far would open.
    return crypto::hmacSha256(master, crypto::toBytes("sealed2 aes-256-gcm"));
}

// The first format's key stream, needed only to read values written by it.
Bytes firstFormatKeyStream(const Bytes& key, const Bytes& nonce, std::size_t length) {
    Bytes stream;
    // Each round hashes the nonce plus a four-byte counter, highest byte first, and yields 32
    // bytes. A length of 40 takes counters 0 and 1, giving 64 bytes that are then cut to 40.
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

void logRefused() {
    log("a sealed value failed its authentication check and was refused");
}

} // namespace

SecretBox::SecretBox(std::filesystem::path keyFile) : _keyFile(std::move(keyFile)) {}

const std::string& SecretBox::key() {
    if (!_key.empty()) return _key;
    const Json stored = loadJsonObject(_keyFile);
    if (const auto it = stored.find("key"); it != stored.end() && it->is_string()) {
        // Only hex of exactly 32 bytes is accepted and cached, which is why callers may
        // dereference fromHex(key()) unchecked.
        if (const auto bytes = crypto::fromHex(it->get<std::string>()); bytes && bytes->size() == kKeySize) {
            _key = it->get<std::string>();
            return _key;
        }
        log("secret key file " + _keyFile.string() + " is unusable; a new key is made");
    }
    // Also reached, without the log line, when the file holds no text under "key". Values sealed
    // under an earlier key no longer open after this.
    const std::string fresh = crypto::toHex(crypto::randomBytes(kKeySize));
    saveJsonObject(_keyFile, Json{{"key", fresh}});
    // Cached only after the save, so a save that throws leaves no key in use that the file lacks.
    _key = fresh;
    return _key;
}

bool SecretBox::isSealed(std::string_view text) {
    return text.starts_with(kPrefix) || text.starts_with(kFirstPrefix);
}

std::string SecretBox::seal(std::string_view plain) {
    std::lock_guard lock(_mutex);
    const Bytes nonce = crypto::randomBytes(crypto::kAeadNonceSize);
    // The prefix is authenticated with the text, so openCurrent() must pass the same bytes or the
    // check fails.
    const Bytes sealed = crypto::aeadSeal(sealingKey(*crypto::fromHex(key())), nonce,
                                          crypto::toBytes(kPrefix), crypto::toBytes(plain));
    return std::string(kPrefix) + crypto::toHex(nonce) + crypto::toHex(sealed);
}

std::optional<std::string> SecretBox::open(std::string_view sealed) {
    if (sealed.starts_with(kPrefix)) return openCurrent(sealed.substr(kPrefix.size()));
    if (sealed.starts_with(kFirstPrefix)) return openFirstFormat(sealed.substr(kFirstPrefix.size()));
    // Text with neither prefix was never sealed; it gives nullopt without a log line.
    return std::nullopt;
}

std::optional<std::string> SecretBox::openCurrent(std::string_view hex) {
    const auto bytes = crypto::fromHex(hex);
    // Exactly nonce plus tag is a valid length: it is a sealed empty text.
    if (!bytes || bytes->size() < crypto::kAeadNonceSize + crypto::kAeadTagSize) {
        logRefused();
        return std::nullopt;
    }
    const Bytes nonce(bytes->begin(), bytes->begin() + crypto::kAeadNonceSize);
    const Bytes body(bytes->begin() + crypto::kAeadNonceSize, bytes->end());
    std::optional<Bytes> plain;
    {
        std::lock_guard lock(_mutex);
        plain = crypto::aeadOpen(sealingKey(*crypto::fromHex(key())), nonce, crypto::toBytes(kPrefix), body);
    }
    if (!plain) {
        logRefused();
        return std::nullopt;
    }
    return std::string(plain->begin(), plain->end());
}

std::optional<std::string> SecretBox::openFirstFormat(std::string_view hex) {
    const auto bytes = crypto::fromHex(hex);
    if (!bytes || bytes->size() < kFirstNonceSize + kFirstTagSize) {
        logRefused();
        return std::nullopt;
    }
    Bytes master;
    {
        std::lock_guard lock(_mutex);
        master = *crypto::fromHex(key());
    }
    const Bytes encKey = crypto::hmacSha256(master, crypto::toBytes("enc"));
    const Bytes macKey = crypto::hmacSha256(master, crypto::toBytes("mac"));
    // The tag covers nonce and cipher text and is checked before anything is decrypted. With 53
    // bytes, body is the first 21 (16 of nonce, 5 of cipher text) and tag the last 32.
    const Bytes body(bytes->begin(), bytes->end() - kFirstTagSize);
    const Bytes tag(bytes->end() - kFirstTagSize, bytes->end());
    if (!crypto::constantTimeEqual(crypto::hmacSha256(macKey, body), tag)) {
        logRefused();
        return std::nullopt;
    }
    const Bytes nonce(body.begin(), body.begin() + kFirstNonceSize);
    const std::size_t length = body.size() - kFirstNonceSize;
    const Bytes stream = firstFormatKeyStream(encKey, nonce, length);
    std::string plain(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        plain[i] = static_cast<char>(body[kFirstNonceSize + i] ^ stream[i]);
    return plain;
}

void SecretBox::resealOutdated(Json& data) {
    if (data.is_structured()) {
        // For an object this visits the values, not the keys.
        for (auto& item : data)
            resealOutdated(item);
        return;
    }
    if (!data.is_string() || !data.get_ref<const std::string&>().starts_with(kFirstPrefix)) return;
    if (const auto plain = open(data.get_ref<const std::string&>())) data = seal(*plain);
}

std::function<void(Json&)> resealOnWrite(std::shared_ptr<SecretBox> secrets) {
    // The filter shares ownership of the box, so it stays usable for as long as a store holds it.
    return [secrets = std::move(secrets)](Json& data) { secrets->resealOutdated(data); };
}

std::function<void(TabledObject&)> resealTablesOnWrite(std::shared_ptr<SecretBox> secrets) {
    return [secrets = std::move(secrets)](TabledObject& data) {
        data.revise([&secrets](Json& value) { secrets->resealOutdated(value); }, kFirstPrefix);
    };
}

} // namespace standin
