#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>

class WindowContext;

// A device that passed the two-factor check and is trusted for 90 days; the core keeps the list.
struct TrustedDevice {
    static constexpr std::int64_t kValidityMs = 90LL * 24 * 60 * 60 * 1000;
    static constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

    QByteArray hwid;
    std::int64_t time = 0; // when it was trusted, ms since the epoch
    QString id;
    QString name;
    QString platform;

    // Every key is required with its type ("hwid" a list of byte values); throws otherwise.
    static TrustedDevice fromJson(const nlohmann::ordered_json& json);
    // The core's list, newest first. A failure while reading keeps the devices read before it.
    static QCoro::Task<QList<TrustedDevice>> get(WindowContext* context);
    // Reads the core's JSON text as get() does.
    static QList<TrustedDevice> parseList(const QString& text);

    // Whole days of validity left at `nowMs` (rounded), "0" once expired.
    QString daysRemaining(std::int64_t nowMs) const;
    QString daysRemaining() const;

    bool operator==(const TrustedDevice&) const = default;
};

// The removal request of the core: a JSON list of the hwids, each a list of its byte values.
QString trustedDeviceHwidsJson(const QList<QByteArray>& hwids);
