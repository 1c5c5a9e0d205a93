/*
 * Converts the four server settings between the options object, a pasted text and an encoded text,
 * and normalises them before they are stored. Lookups in the options turn a value of the wrong
 * type into an empty text, while decoding a pasted text throws on it. Decoding first tries bare
 * JSON and only then undoes the reversal and Base64 that encoding applies, so an encoded text
 * comes back with its fields trimmed.
 */
#include "server_config.h"

#include <QByteArray>

#include <algorithm>
#include <optional>

namespace {

QString optionText(const nlohmann::ordered_json& options, const char* key) {
    const auto found = options.find(key);
    return found != options.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                        : QString();
}

// A null counts as missing. A number or list throws, so a malformed text is not taken for a
// configuration with an empty field.
QString fieldText(const nlohmann::ordered_json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return {};
    if (!found->is_string()) throw ServerConfig::DecodeError(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(found->get<std::string>());
}

// Parsing runs without exceptions: bad text gives a discarded value. Lists and plain numbers are
// refused too, because the callers look up keys.
std::optional<nlohmann::ordered_json> parseObject(const std::string& text) {
    auto object = nlohmann::ordered_json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    return object;
}

// Accepts both Base64 alphabets and missing padding.
QByteArray decodeBase64(QByteArray text) {
    text.replace('-', '+').replace('_', '/');
    // Base64 comes in groups of four: a text of 6 characters gets two "=", one of 8 gets none.
    while (text.size() % 4 != 0)
        text.append('=');
    // Without the abort flag Qt skips invalid characters and would return bytes for a garbled
    // text.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw ServerConfig::DecodeError("invalid Base64 text");
    return *decoded;
}

QString withoutTrailingSlash(QString text) {
    // Trimming comes first so that a "/" followed by blanks is still found at the end.
    text = text.trimmed();
    if (text.endsWith(u'/')) text.chop(1);
    return text;
}

} // namespace

ServerConfig::ServerConfig(const QString& idServer, const QString& relayServer, const QString& apiServer,
                           const QString& key)
    : idServer(idServer.trimmed()), relayServer(relayServer.trimmed()), apiServer(apiServer.trimmed()),
      key(key.trimmed()) {}

ServerConfig ServerConfig::fromOptions(const nlohmann::ordered_json& options) {
    ServerConfig config;
    config.idServer = optionText(options, kIdServerOption);
    config.relayServer = optionText(options, kRelayServerOption);
    config.apiServer = optionText(options, kApiServerOption);
    config.key = optionText(options, kKeyOption);
    return config;
}

ServerConfig ServerConfig::decode(const QString& text) {
    auto object = parseObject(text.toStdString());
    if (!object) {
        // The encoded form is written backwards, so its padding stands in front. It has to be
        // turned round before the Base64 step.
        QByteArray reversed = text.toLatin1();
        std::reverse(reversed.begin(), reversed.end());
        // Malformed UTF-8 becomes replacement characters rather than failing.
        object = parseObject(QString::fromUtf8(decodeBase64(reversed)).toStdString());
        if (!object) throw DecodeError("not a server configuration");
    }
    return ServerConfig(fieldText(*object, "host"), fieldText(*object, "relay"), fieldText(*object, "api"),
                        fieldText(*object, "key"));
}

QString ServerConfig::encode() const {
    // The ordered object keeps insertion order, so equal settings give the same text.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["host"] = idServer.trimmed().toStdString();
    object["relay"] = relayServer.trimmed().toStdString();
    object["api"] = apiServer.trimmed().toStdString();
    object["key"] = key.trimmed().toStdString();
    const std::string json = object.dump();
    QByteArray encoded =
        QByteArray(json.data(), static_cast<qsizetype>(json.size())).toBase64(QByteArray::Base64UrlEncoding);
    std::reverse(encoded.begin(), encoded.end());
    return QString::fromLatin1(encoded);
}

ServerConfig ServerConfig::cleaned() const {
    ServerConfig config;
    config.idServer = withoutTrailingSlash(idServer);
    config.relayServer = withoutTrailingSlash(relayServer);
    config.apiServer = withoutTrailingSlash(apiServer);
    config.key = key.trimmed();
    return config;
}

bool ServerConfig::isValidApiServer(const QString& apiServer) {
    // The comparison is case-sensitive and allows no leading blanks, which is why setServerConfig
    // passes the cleaned text.
    return apiServer.isEmpty() || apiServer.startsWith(u"http://"_qs) || apiServer.startsWith(u"https://"_qs);
}
