#pragma once

// This computer's identity and security: the 9-digit ID, UUID and fingerprint, the one-time
// password (memory only), the permanent password (salted PBKDF2 hash only), the unlock PIN
// (sealed), two-factor login (RFC 6238), the notification bot, trusted devices, and the service
// with its connection status.

#include "json_document.h"
#include "option_store.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace standin {

class IdentityService {
public:
    IdentityService(std::filesystem::path file, std::shared_ptr<SecretBox> secrets, OptionStore& mainOptions);

    std::string myId();
    std::string uuid();
    std::string fingerprint();
    void changeId(const std::string& newId);
    std::string asyncStatus();

    std::string temporaryPassword();
    void updateTemporaryPassword();
    // A fresh password of the configured length and alphabet.
    std::string newTemporaryPassword() const;
    bool setPermanentPassword(const std::string& password);
    bool hasPermanentPassword();
    bool checkPermanentPassword(const std::string& password);

    std::string unlockPin();
    std::string setUnlockPin(const std::string& pin);

    std::string generate2fa();
    bool verify2fa(const std::string& code, std::int64_t unixTime);
    bool hasValid2fa();
    std::string verifyBot(const std::string& token);

    std::string trustedDevices();
    void removeTrustedDevices(const std::string& hwidsJson);
    void clearTrustedDevices();

    void startService();
    void checkConnectStatus();
    std::string connectStatus();

    static constexpr std::size_t kMaxEncryptLen = 128;

    // What lives only in memory (the one-time password, a pending 2FA secret, the service state)
    // as a freshly started core has it (test control).
    void reset();

private:
    std::string ensure(const char* key, std::string (*make)());

    JsonDocument _document;
    std::shared_ptr<SecretBox> _secrets;
    OptionStore& _mainOptions;
    std::mutex _mutex;
    std::string _temporaryPassword;
    std::string _pending2faSecret;
    std::string _asyncStatus;
    bool _serviceStarted = false;
};

IdentityService& identity();
void registerIdentityOperations();

} // namespace standin
