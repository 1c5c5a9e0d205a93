#pragma once

// Seals secrets that the stand-in must give back later (unlock PIN, two-factor secret, bot token,
// proxy and peer passwords) so that no store file holds them in the clear. The key is random per
// home folder, in its own file with mode 0600; nothing is built in. Sealing is encrypt-then-MAC:
// an HMAC-SHA256 key stream in counter mode and an HMAC-SHA256 tag over nonce and cipher text.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

class SecretBox {
public:
    explicit SecretBox(std::filesystem::path keyFile);

    std::string seal(std::string_view plain);
    // nullopt when the text was not sealed with this key or was altered.
    std::optional<std::string> open(std::string_view sealed);
    static bool isSealed(std::string_view text);

private:
    const std::string& key();

    std::filesystem::path _keyFile;
    std::mutex _mutex;
    std::string _key;
};

} // namespace standin
