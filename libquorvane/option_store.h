#pragma once

// One option store: text keys to text values in a JSON file. A key never written reads "";
// writing "" removes it. Values of secret keys (isSecretKey) are sealed on disk.

#include "json_document.h"
#include "secret_box.h"

#include <memory>
#include <string>
#include <string_view>

namespace standin {

class OptionStore {
public:
    OptionStore(std::filesystem::path file, std::shared_ptr<SecretBox> secrets);

    std::string get(std::string_view key) const;
    // Throws CoreFailure for an empty key or text that is not UTF-8.
    void set(std::string_view key, std::string_view value);
    // Every stored option but the secret ones, as a JSON object of texts.
    Json values() const;

private:
    JsonDocument _document;
    std::shared_ptr<SecretBox> _secrets;
};

} // namespace standin
