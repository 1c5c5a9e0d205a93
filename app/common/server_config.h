#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

// The servers this computer uses, as kept in four main options and copied between installations
// as one line of text.
class ServerConfig {
public:
    // Main option keys of the four fields.
    static constexpr const char* kIdServerOption = "custom-rendezvous-server";
    static constexpr const char* kRelayServerOption = "relay-server";
    static constexpr const char* kApiServerOption = "api-server";
    static constexpr const char* kKeyOption = "key";

    struct DecodeError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    ServerConfig() = default;
    // Each text is stored trimmed.
    ServerConfig(const QString& idServer, const QString& relayServer, const QString& apiServer,
                 const QString& key);

    // From the object of all main options; a missing key gives "", nothing is trimmed.
    static ServerConfig fromOptions(const nlohmann::ordered_json& options);
    // A plain JSON object {"host", "relay", "api", "key"} or the encoded text form; throws DecodeError.
    static ServerConfig decode(const QString& text);
    // The text form: the JSON text as UTF-8, URL-safe Base64 with padding, characters reversed.
    QString encode() const;

    // The form that is stored: servers lose one trailing "/" (a second one is kept), all trimmed.
    ServerConfig cleaned() const;
    // An API server must be empty or an http(s) address.
    static bool isValidApiServer(const QString& apiServer);

    QString idServer;
    QString relayServer;
    QString apiServer;
    QString key;

    bool operator==(const ServerConfig&) const = default;
};
