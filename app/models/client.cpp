/*
 * Turns a client record into JSON and back, driven by one table that pairs each JSON key with the
 * member holding its value. Decoding, encoding and updateFrom all walk this table, and std::visit
 * picks the handling from the member's type, so another key of a known type needs just one more
 * row. Decoding fills a fresh object and throws at the first key that breaks a rule, so a caller
 * gets a complete record or an exception. Members without a row, such as unreadCount and
 * connectedSeconds, are neither decoded, encoded nor copied.
 */
#include "models/client.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>

namespace {

using Json = nlohmann::ordered_json;

enum class Absent { fails, allowed }; // an allowed key may also be null

struct Field {
    const char* key;
    std::variant<int Client::*, bool Client::*, QString Client::*> member;
    Absent absent;
};

// The record's keys in the core's order.
const std::array<Field, 21> kFields{{
    {"id", &Client::id, Absent::fails},
    {"authorized", &Client::authorized, Absent::fails},
    {"is_file_transfer", &Client::isFileTransfer, Absent::fails},
    {"is_view_camera", &Client::isViewCamera, Absent::fails},
    {"is_terminal", &Client::isTerminal, Absent::allowed},
    {"port_forward", &Client::portForward, Absent::fails},
    {"name", &Client::name, Absent::fails},
    {"avatar", &Client::avatar, Absent::allowed},
    {"peer_id", &Client::peerId, Absent::fails},
    {"keyboard", &Client::keyboard, Absent::fails},
    {"clipboard", &Client::clipboard, Absent::fails},
    {"audio", &Client::audio, Absent::fails},
    {"file", &Client::file, Absent::fails},
    {"restart", &Client::restart, Absent::fails},
    {"recording", &Client::recording, Absent::fails},
    {"block_input", &Client::blockInput, Absent::fails},
    {"privacy_mode", &Client::privacyMode, Absent::allowed},
    {"disconnected", &Client::disconnected, Absent::fails},
    {"from_switch", &Client::fromSwitch, Absent::fails},
    {"in_voice_call", &Client::inVoiceCall, Absent::fails},
    {"incoming_voice_call", &Client::incomingVoiceCall, Absent::fails},
}};

[[noreturn]] void fail(const char* key, const char* what) {
    throw ClientDecodeError(std::string("\"") + key + "\" " + what);
}

void read(Client& client, const Field& field, const Json& value) {
    std::visit(
        [&client, &field, &value](auto member) {
            using T = std::remove_reference_t<decltype(client.*member)>;
            if constexpr (std::is_same_v<T, int>) {
                // A number written with a fraction is refused even when it is whole: 3.0 is a
                // float to the parser.
                if (!value.is_number_integer()) fail(field.key, "is not an integer");
                // Read into 64 bits first so the range check sees the real value: 2147483648 is
                // refused here, while a direct read as int would convert it silently.
                const auto number = value.get<std::int64_t>();
                if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
                    fail(field.key, "is out of range");
                client.*member = int(number);
            } else if constexpr (std::is_same_v<T, bool>) {
                if (!value.is_boolean()) fail(field.key, "is not a bool");
                client.*member = value.get<bool>();
            } else {
                if (!value.is_string()) fail(field.key, "is not a text");
                client.*member = QString::fromStdString(value.get<std::string>());
            }
        },
        field.member);
}

} // namespace

std::shared_ptr<Client> Client::fromJson(const Json& json) {
    if (!json.is_object()) throw ClientDecodeError("a client is not a JSON object");
    auto client = std::make_shared<Client>();
    for (const auto& field : kFields) {
        const auto value = json.find(field.key);
        // Null counts as missing just for the optional keys. Under a required key it goes on to
        // read(), which reports a wrong type instead of a missing key.
        const bool missing = value == json.end() || (field.absent == Absent::allowed && value->is_null());
        if (missing) {
            if (field.absent == Absent::fails) fail(field.key, "is missing");
            continue; // the member keeps its neutral value
        }
        read(*client, field, *value);
    }
    return client;
}

std::shared_ptr<Client> Client::fromJsonText(const QString& text) {
    // With exceptions turned off, malformed text yields a discarded value, so the caller sees
    // ClientDecodeError rather than the library's own exception.
    const auto json = Json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded()) throw ClientDecodeError("the client is not JSON");
    return fromJson(json);
}

Json Client::toJson() const {
    Json json = Json::object();
    // An ordered_json keeps insertion order, so the order of the table's rows is the order of the
    // keys in the output.
    for (const auto& field : kFields) {
        std::visit(
            [this, &json, &field](auto member) {
                const auto& value = this->*member;
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, QString>)
                    json[field.key] = value.toStdString();
                else
                    json[field.key] = value;
            },
            field.member);
    }
    return json;
}

ClientType Client::type() const {
    // The first match wins, so the order matters: a record with both isFileTransfer and isTerminal
    // set is a file client.
    if (isFileTransfer) return ClientType::file;
    if (isViewCamera) return ClientType::camera;
    if (isTerminal) return ClientType::terminal;
    if (!portForward.isEmpty()) return ClientType::portForward;
    return ClientType::remote;
}

void Client::updateFrom(const Client& other) {
    // Assigns member by member into the existing object, so holders of its shared pointer see the
    // new values without swapping pointers.
    for (const auto& field : kFields)
        std::visit([this, &other](auto member) { this->*member = other.*member; }, field.member);
}
