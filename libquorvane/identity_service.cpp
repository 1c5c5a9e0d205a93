/*
 * Keeps what identifies and protects this computer and serves it to the application as named
 * calls. registerIdentityOperations binds the call names to the one object that identity() builds.
 * Its state is split three ways: lasting values go through _document, the two-factor secret, the
 * bot token and the stop switch go to the main options, and short-lived values stay in members
 * guarded by _mutex. That mutex is not recursive, so a method must release it before calling
 * another that locks it. Some work takes two calls: changeId leaves its result for asyncStatus,
 * and generate2fa comes before verify2fa.
 */
#include "identity_service.h"

#include "crypto.h"
#include "service_support.h"
#include "standin_config.h"
#include "standin_home.h"
#include "standin_log.h"

#include <algorithm>
#include <chrono>
#include <regex>

namespace standin {
namespace {

// Written into the password record beside the hash, so a new value here affects new records while
// stored ones are still checked with their own count.
constexpr std::uint32_t kPasswordIterations = 100000;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;
constexpr std::size_t kMinPinLength = 4;

// The first digit is drawn from 1 to 9 and the other eight from 0 to 9, so the ID has nine digits
// and no leading zero.
std::string makeId() {
    std::string id(1, static_cast<char>('1' + crypto::randomBelow(9)));
    while (id.size() < 9)
        id += static_cast<char>('0' + crypto::randomBelow(10));
    return id;
}

std::string makeUuid() {
    auto bytes = crypto::randomBytes(16);
    bytes[6] = (bytes[6] & 0x0f) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3f) | 0x80; // variant 1
    const std::string hex = crypto::toHex(bytes);
    // Sixteen bytes give 32 hex digits, cut 8-4-4-4-12; the last substr takes the remaining 12.
    // Byte 6 opens the third group, so a random 0xa7 has become 0x47 and the group starts with 4.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

// Sixteen random bytes become eight groups of four hex digits, 39 characters with the spaces. The
// value is not derived from a key, so it stays the same between calls because ensure stores it.
std::string makeFingerprint() {
    const std::string hex = crypto::toHex(crypto::randomBytes(16));
    std::string grouped;
    for (std::size_t i = 0; i < hex.size(); i += 4)
        grouped += (grouped.empty() ? "" : " ") + hex.substr(i, 4);
    return grouped;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of nothing but whitespace must end here: substr with npos as its start would throw.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Whole seconds since the Unix epoch, the time base from which TOTP counts its steps.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Members are initialized in the order of their declaration, _document before _secrets, so
// resealOnWrite still sees the pointer before it is moved. Declaring _secrets first would hand it
// an empty one. The options are held by reference and must outlive this object.
IdentityService::IdentityService(std::filesystem::path file, std::shared_ptr<SecretBox> secrets,
                                 OptionStore& mainOptions)
    : _document(std::move(file), resealOnWrite(secrets)), _secrets(std::move(secrets)),
      _mainOptions(mainOptions) {}

// Returns the stored text under key, or makes and stores it on first use. A missing, non-string or
// empty value counts as not made yet. The first read takes no _mutex, which keeps the usual case
// short. Since make runs with _mutex held, it must not lock it again.
std::string IdentityService::ensure(const char* key, std::string (*make)()) {
    std::string value = _document.read([key](const Json& data) {
        const auto it = data.find(key);
        return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
    });
    if (!value.empty()) return value;
    std::lock_guard lock(_mutex); // one generator at a time: two first calls must agree
    _document.update([key, make, &value](Json& data) {
        // Checked again because another caller may have stored a value between the read above and
        // the lock; without this the second caller would overwrite an ID already handed out.
        if (const auto it = data.find(key);
            it != data.end() && it->is_string() && !it->get<std::string>().empty()) {
            value = it->get<std::string>();
            return;
        }
        value = make();
        data[key] = value;
    });
    return value;
}

std::string IdentityService::myId() {
    return ensure("id", &makeId);
}
std::string IdentityService::uuid() {
    return ensure("uuid", &makeUuid);
}
std::string IdentityService::fingerprint() {
    return ensure("fingerprint", &makeFingerprint);
}

// Reports through asyncStatus: a single space while the change runs, an empty string once it is
// stored, "Invalid ID" when it is refused. The mutex is free during the document update, so a poll
// can see the space.
void IdentityService::changeId(const std::string& newId) {
    {
        std::lock_guard lock(_mutex);
        _asyncStatus = " ";
    }
    // One letter plus 5 to 15 more characters, 6 to 16 in all: "desk-01" passes, while "123456789"
    // fails on its first character. The nine-digit IDs from makeId therefore cannot be set by
    // hand.
    static const std::regex valid("^[a-zA-Z][A-Za-z0-9_-]{5,15}$");
    std::string status;
    if (!std::regex_match(newId, valid)) {
        status = "Invalid ID";
    } else {
        _document.update([&newId](Json& data) { data["id"] = newId; });
        log("own ID changed");
    }
    std::lock_guard lock(_mutex);
    _asyncStatus = status;
}

std::string IdentityService::asyncStatus() {
    std::lock_guard lock(_mutex);
    return _asyncStatus;
}

std::string IdentityService::temporaryPassword() {
    {
        std::lock_guard lock(_mutex);
        // An existing password is returned as it is, so changed length or alphabet options take
        // effect with the next password made, not at once.
        if (!_temporaryPassword.empty()) return _temporaryPassword;
    }
    // Two first reads at once get the same password: only the first made is kept.
    std::string made = newTemporaryPassword();
    // The password was made before locking, so the option store is not called with _mutex held.
    std::lock_guard lock(_mutex);
    if (_temporaryPassword.empty()) _temporaryPassword = std::move(made);
    return _temporaryPassword;
}

void IdentityService::updateTemporaryPassword() {
    std::string password = newTemporaryPassword();
    std::lock_guard lock(_mutex);
    _temporaryPassword = std::move(password);
}

std::string IdentityService::newTemporaryPassword() const {
    const std::string lengthText = _mainOptions.get("temporary-password-length");
    // Any text other than "8" or "10", an unset option included, gives 6 characters.
    const std::size_t length = lengthText == "8" ? 8 : lengthText == "10" ? 10 : 6;
    const bool numeric = _mainOptions.get("allow-numeric-one-time-password") == "Y";
    // The mixed alphabet leaves out l, o, 0 and 1, which are easily misread, and keeps 24 letters
    // and 8 digits.
    const std::string_view alphabet = numeric ? "0123456789" : "abcdefghijkmnpqrstuvwxyz23456789";
    std::string password;
    for (std::size_t i = 0; i < length; ++i)
        password += alphabet[crypto::randomBelow(static_cast<std::uint32_t>(alphabet.size()))];
    return password;
}

bool IdentityService::setPermanentPassword(const std::string& password) {
    // The limit counts bytes, not characters: 64 two-byte characters just fit into 128.
    if (password.size() > kMaxEncryptLen) return false;
    requireUtf8(password, "The password");
    // An empty password removes the record instead of storing a hash of nothing, so
    // hasPermanentPassword turns false.
    if (password.empty()) {
        _document.update([](Json& data) { data.erase("permanent_password"); });
        log("permanent password removed");
        return true;
    }
    // A fresh salt for each setting makes the same password give a different hash next time.
    const auto salt = crypto::randomBytes(kSaltSize);
    const auto hash = crypto::pbkdf2Sha256(crypto::toBytes(password), salt, kPasswordIterations, kHashSize);
    _document.update([&salt, &hash](Json& data) {
        data["permanent_password"] = Json{{"kdf", "pbkdf2-sha256"},
                                          {"iterations", kPasswordIterations},
                                          {"salt", crypto::toHex(salt)},
                                          {"hash", crypto::toHex(hash)}};
    });
    log("permanent password set");
    return true;
}

bool IdentityService::hasPermanentPassword() {
    return _document.read([](const Json& data) { return data.contains("permanent_password"); });
}

// Recomputes the hash with the salt, iteration count and hash length of the stored record, not
// with today's constants. No record, undecodable hex or a zero count means false.
bool IdentityService::checkPermanentPassword(const std::string& password) {
    const Json record =
        _document.read([](const Json& data) { return data.value("permanent_password", Json()); });
    if (!record.is_object()) return false;
    const auto salt = crypto::fromHex(record.value("salt", ""));
    const auto hash = crypto::fromHex(record.value("hash", ""));
    const auto iterations = record.value("iterations", 0u);
    if (!salt || !hash || iterations == 0) return false;
    // The comparison takes the same time wherever the hashes differ, so its duration does not tell
    // how much of a guess matched.
    return crypto::constantTimeEqual(
        crypto::pbkdf2Sha256(crypto::toBytes(password), *salt, iterations, hash->size()), *hash);
}

std::string IdentityService::unlockPin() {
    const std::string sealed =
        _document.read([](const Json& data) { return data.value("unlock_pin", std::string()); });
    if (sealed.empty()) return {};
    auto pin = _secrets->open(sealed);
    if (!pin) log("the stored unlock PIN cannot be unsealed; read as none");
    return pin.value_or("");
}

// Returns an empty string on success, else the message why the PIN was refused. An empty PIN means
// removal and must be handled before the length check, which would reject it as too short.
std::string IdentityService::setUnlockPin(const std::string& pin) {
    if (pin.empty()) {
        _document.update([](Json& data) { data.erase("unlock_pin"); });
        return {};
    }
    requireUtf8(pin, "The PIN");
    if (pin.size() < kMinPinLength) return "Too short, at least 4 characters.";
    if (pin.size() > kMaxEncryptLen) return "Too long.";
    // Sealed before the document is touched: if sealing throws, the earlier PIN stays in place.
    const std::string sealed = _secrets->seal(pin);
    _document.update([&sealed](Json& data) { data["unlock_pin"] = sealed; });
    log("unlock PIN set");
    return {};
}

// Twenty random bytes encode to exactly 32 base32 characters, so the URI needs no padding. The
// secret is merely pending until verify2fa accepts a code for it, and a second call replaces it,
// which makes an earlier QR code useless.
std::string IdentityService::generate2fa() {
    const std::string secret = crypto::base32Encode(crypto::randomBytes(20));
    // Fetched before locking, because myId may lock _mutex itself through ensure and would
    // deadlock.
    const std::string id = myId();
    const std::string app = config::text("app_name", "Kestrune");
    {
        std::lock_guard lock(_mutex);
        _pending2faSecret = secret;
    }
    return "otpauth://totp/" + app + ":" + id + "?secret=" + secret + "&issuer=" + app;
}

// Works on a copy of the pending secret, so the mutex is not held during the check. A wrong code
// leaves the secret pending and the user can try again. The time is a parameter, so the caller
// chooses the clock.
bool IdentityService::verify2fa(const std::string& code, std::int64_t unixTime) {
    std::string secret;
    {
        std::lock_guard lock(_mutex);
        secret = _pending2faSecret;
    }
    const auto key = crypto::base32Decode(secret);
    if (!key || !crypto::verifyTotp(*key, trim(code), unixTime)) return false;
    // Two-factor login takes effect here. Storing comes before clearing, so the pending secret
    // survives if the store throws.
    _mainOptions.set("2fa", secret);
    std::lock_guard lock(_mutex);
    _pending2faSecret.clear();
    log("two-factor login set up");
    return true;
}

bool IdentityService::hasValid2fa() {
    const auto key = crypto::base32Decode(_mainOptions.get("2fa"));
    // Text that does not decode and text that decodes to no bytes both count as not set up.
    return key && !key->empty();
}

// Judges the token by its shape alone, at least five digits, a colon and at least 30 more
// characters, and sends nothing. The trimmed text is what gets stored.
std::string IdentityService::verifyBot(const std::string& token) {
    static const std::regex shape("^[0-9]{5,}:[A-Za-z0-9_-]{30,}$");
    const std::string trimmed = trim(token);
    if (!std::regex_match(trimmed, shape)) return "Invalid bot token";
    _mainOptions.set("bot", trimmed);
    log("notification bot set up");
    return {};
}

std::string IdentityService::trustedDevices() {
    Json list = _document.read([](const Json& data) { return data.value("trusted_devices", Json()); });
    // The configured list applies only while no list is stored. A stored empty list wins over it
    // and reads as an empty string.
    if (!list.is_array()) list = config::value("trusted_devices");
    return list.is_array() && !list.empty() ? list.dump() : "";
}

void IdentityService::removeTrustedDevices(const std::string& hwidsJson) {
    const Json hwids = Json::parse(hwidsJson, nullptr, false);
    if (hwids.is_discarded() || !hwids.is_array()) {
        throw CoreFailure("invalid_argument", "The devices to remove are not a JSON list");
    }
    // An empty list arrives as "", which is not valid JSON, so "[]" stands in for it.
    Json current = Json::parse(trustedDevices().empty() ? "[]" : trustedDevices());
    Json kept = Json::array();
    for (const auto& device : current) {
        // With devices "a" and "b" and the request ["a"], only "b" is kept. A device without an
        // hwid compares as null, and an entry that is not an object is kept.
        const bool removed = device.is_object() && std::find(hwids.begin(), hwids.end(),
                                                             device.value("hwid", Json())) != hwids.end();
        if (!removed) kept.push_back(device);
    }
    // Stores the whole remainder, so after the first removal the configured list no longer
    // applies.
    _document.update([&kept](Json& data) { data["trusted_devices"] = kept; });
}

void IdentityService::clearTrustedDevices() {
    // Writes an empty list rather than erasing the key, since without the key trustedDevices would
    // show the configured devices again.
    _document.update([](Json& data) { data["trusted_devices"] = Json::array(); });
}

void IdentityService::startService() {
    _mainOptions.set("stop-service", "");
    std::lock_guard lock(_mutex);
    _serviceStarted = true;
}

// Leaves the stop-service option alone, so a stopped service still reports -1 after this call;
// startService clears it.
void IdentityService::checkConnectStatus() {
    std::lock_guard lock(_mutex);
    _serviceStarted = true; // the stand-in's rendezvous server is always reachable
}

std::string IdentityService::connectStatus() {
    const bool stopped = _mainOptions.get("stop-service") == "Y";
    bool started;
    {
        std::lock_guard lock(_mutex);
        started = _serviceStarted;
    }
    // The stop option outranks the flag: "Y" gives -1 even when started, otherwise 1 when started
    // and 0 before. Key and ID count as confirmed at 1 alone.
    const int status = stopped ? -1 : started ? 1 : 0;
    return Json{{"status_num", status},
                {"key_confirmed", status == 1},
                {"id_confirmed", status == 1},
                {"video_conn_count", 0}}
        .dump();
}

// The document and the options stay untouched, so the ID and permanent password survive. The next
// temporaryPassword call makes a new one.
void IdentityService::reset() {
    std::lock_guard lock(_mutex);
    _temporaryPassword.clear();
    _pending2faSecret.clear();
    _asyncStatus.clear();
    _serviceStarted = false;
}

IdentityService& identity() {
    // Never destroyed: the core's threads may still use it while the process exits.
    static auto* instance =
        new IdentityService(standinHome() / "identity.json", stores().secrets, stores().main);
    return *instance;
}

void registerIdentityOperations() {
    serveCall("main_get_home_dir", [](const Args&) {
        const char* home = std::getenv("HOME");
        return Json(home ? home : "");
    });
    serveCall("main_get_my_id", [](const Args&) { return Json(identity().myId()); });
    serveCall("main_get_uuid", [](const Args&) { return Json(identity().uuid()); });
    serveCall("main_get_fingerprint", [](const Args&) { return Json(identity().fingerprint()); });
    // Returns null even for a refused ID; the application learns the outcome by polling
    // main_get_async_status.
    serveCall("main_change_id", [](const Args& args) {
        identity().changeId(argText(args, 0));
        return Json();
    });
    serveCall("main_get_async_status", [](const Args&) { return Json(identity().asyncStatus()); });
    serveCall("main_get_temporary_password",
              [](const Args&) { return Json(identity().temporaryPassword()); });
    serveCall("main_update_temporary_password", [](const Args&) {
        identity().updateTemporaryPassword();
        return Json();
    });
    serveCall("main_set_permanent_password_with_result",
              [](const Args& args) { return Json(identity().setPermanentPassword(argText(args, 0))); });
    serveConstant("is_preset_password", false); // nothing is preset: no built-in password exists
    serveCall("main_get_unlock_pin", [](const Args&) { return Json(identity().unlockPin()); });
    serveCall("main_set_unlock_pin",
              [](const Args& args) { return Json(identity().setUnlockPin(argText(args, 0))); });
    serveConstant("main_max_encrypt_len", IdentityService::kMaxEncryptLen);
    serveCall("main_has_valid_2fa_sync", [](const Args&) { return Json(identity().hasValid2fa()); });
    serveCall("main_generate2fa", [](const Args&) { return Json(identity().generate2fa()); });
    serveCall("main_verify2fa",
              [](const Args& args) { return Json(identity().verify2fa(argText(args, 0), nowSeconds())); });
    serveCall("main_has_valid_bot_sync", [](const Args&) { return Json(!stores().main.get("bot").empty()); });
    serveCall("main_verify_bot",
              [](const Args& args) { return Json(identity().verifyBot(argText(args, 0))); });
    serveCall("main_get_trusted_devices", [](const Args&) { return Json(identity().trustedDevices()); });
    serveCall("main_remove_trusted_devices", [](const Args& args) {
        identity().removeTrustedDevices(argText(args, 0));
        return Json();
    });
    serveCall("main_clear_trusted_devices", [](const Args&) {
        identity().clearTrustedDevices();
        return Json();
    });
    serveCall("main_start_service", [](const Args&) {
        identity().startService();
        return Json();
    });
    serveCall("main_check_connect_status", [](const Args&) {
        identity().checkConnectStatus();
        return Json();
    });
    serveCall("main_get_connect_status", [](const Args&) { return Json(identity().connectStatus()); });
    serveCall("main_get_error", [](const Args&) { return Json(config::text("main_get_error", "")); });
    serveCall("main_check_super_user_permission",
              [](const Args&) { return Json(config::flag("main_check_super_user_permission", true)); });
}

} // namespace standin
