#pragma once

#include "common/zelqs/record_json.h"

#include <QString>

#include <optional>

// A device group of the account.
struct DeviceGroupPayload {
    QString name;

    static DeviceGroupPayload fromJson(const zelqs::Json& json);
    zelqs::Json toGroupCacheJson() const;

    bool operator==(const DeviceGroupPayload&) const = default;
};

// One device of the account's device list.
struct PeerPayload {
    QString id;
    zelqs::Json info = zelqs::Json::object(); // the device's own report: "username", "os", "device_name"
    QString userName;
    QString deviceGroupName;
    QString note;

    static PeerPayload fromJson(const zelqs::Json& json);
    // The object the Peer record reads itself from (`Peer::fromJson(payload.toPeerJson())`); the
    // peer's other fields take that reading's defaults.
    zelqs::Json toPeerJson() const;
    // The platform name of a device's "os" report, none when it names no known platform.
    static std::optional<QString> _platform(const zelqs::Json& os);
};
