/*
 * Maps text options onto a JSON document, sealing secret values on the way in and opening them on
 * the way out, so callers handle plain text only.
 */
#include "option_store.h"

#include "standin_log.h"

namespace standin {

// Members initialise in declaration order, so _document must stay declared before _secrets: the
// pointer is passed to resealOnWrite first and moved from afterwards.
OptionStore::OptionStore(std::filesystem::path file, std::shared_ptr<SecretBox> secrets)
    : _document(std::move(file), resealOnWrite(secrets)), _secrets(std::move(secrets)) {}

std::string OptionStore::get(std::string_view key) const {
    std::string value = _document.read([key](const Json& data) {
        const auto it = data.find(key);
        return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
    });
    if (!value.empty() && isSecretKey(key)) {
        auto plain = _secrets->open(value);
        if (!plain) {
            log("option " + std::string(key) + " in " + _document.file().filename().string() +
                " cannot be unsealed; read as empty");
            // A value that cannot be opened reads like an unset one, but stays in the file.
            return {};
        }
        return *plain;
    }
    return value;
}

void OptionStore::set(std::string_view key, std::string_view value) {
    if (key.empty()) throw CoreFailure("invalid_argument", "An option key must not be empty");
    requireUtf8(key, "The option key");
    requireUtf8(value, "The value of option " + std::string(key));
    // Sealed before update takes the document's locks; an empty value is never sealed, since
    // emptiness marks removal below.
    const std::string stored =
        value.empty() || !isSecretKey(key) ? std::string(value) : _secrets->seal(value);
    _document.update([&key, &stored](Json& data) {
        if (stored.empty())
            data.erase(std::string(key));
        else
            data[std::string(key)] = stored;
    });
}

Json OptionStore::values() const {
    return _document.read([](const Json& data) {
        Json shown = Json::object();
        for (const auto& [key, value] : data.items()) {
            if (value.is_string() && !isSecretKey(key)) shown[key] = value;
        }
        return shown;
    });
}

} // namespace standin
