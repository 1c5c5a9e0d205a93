#pragma once

// Seals secrets that the stand-in must give back later (unlock PIN, two-factor secret, bot token,
// proxy and peer passwords) so that no store file holds them in the clear. The key is random per
// home folder, in its own file with mode 0600; nothing is built in. A value is sealed with
// AES-256-GCM under a fresh random nonce: "sealed2:" and the hex of nonce, cipher text and tag.
// Values of the first format ("sealed1:", an HMAC key stream with an HMAC tag) are still opened,
// and every store rewrites them in the current format on its next write (resealOnWrite).

#include "operation_registry.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

class TabledObject;

class SecretBox {
public:
    explicit SecretBox(std::filesystem::path keyFile);

    std::string seal(std::string_view plain);
    // nullopt when the text was not sealed with this key or was altered (logged, without the text).
    std::optional<std::string> open(std::string_view sealed);
    static bool isSealed(std::string_view text);
    // Replaces every text in `data` (at any depth) that was sealed in the first format by the same
    // value sealed in the current one; a text that does not open stays as it is.
    void resealOutdated(Json& data);

private:
    const std::string& key(); // under _mutex
    std::optional<std::string> openCurrent(std::string_view hex);
    std::optional<std::string> openFirstFormat(std::string_view hex);

    std::filesystem::path _keyFile;
    std::mutex _mutex;
    std::string _key;
};

// A store's write filter (JsonDocument) that brings sealed values up to date.
std::function<void(Json&)> resealOnWrite(std::shared_ptr<SecretBox> secrets);
// The same for a store with tables: only entries that hold a value of the first format are parsed.
std::function<void(TabledObject&)> resealTablesOnWrite(std::shared_ptr<SecretBox> secrets);

} // namespace standin
