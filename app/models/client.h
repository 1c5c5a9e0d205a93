#pragma once

#include "observable.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

// The kind of an incoming connection.
enum class ClientType { remote, file, camera, portForward, terminal };

// A client record that cannot be read; what() names the key.
class ClientDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One incoming connection as the core describes it. Shared between the server model's list, the
// client's tab and its page; the connection manager edits the flags in place.
struct Client {
    int id = 0;
    bool authorized = false;
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isTerminal = false;
    QString portForward;
    QString name;
    QString avatar;
    QString peerId;
    bool keyboard = false;
    bool clipboard = false;
    bool audio = false;
    bool file = false;
    bool restart = false;
    bool recording = false;
    bool blockInput = false;
    bool privacyMode = false;
    bool disconnected = false;
    bool fromSwitch = false;
    bool inVoiceCall = false;
    bool incomingVoiceCall = false;
    // Unread chat messages and file-log rows; not part of the record.
    Observable<int> unreadCount{0};
    // Authorised, connected seconds the manager has counted; kept when a reload replaces the record.
    int connectedSeconds = 0;

    // Throws ClientDecodeError when a required key is missing or any key holds another type.
    static std::shared_ptr<Client> fromJson(const nlohmann::ordered_json& json);
    // Reads the JSON text of one client, as the core's events carry it.
    static std::shared_ptr<Client> fromJsonText(const QString& text);
    // The 21 keys from "id" to "incoming_voice_call", in the core's order.
    nlohmann::ordered_json toJson() const;
    // Takes the other record's values (the 21 keys); the unread count stays.
    void updateFrom(const Client& other);

    ClientType type() const;
};
