/*
 * Reads the core's JSON list of trusted devices into records and writes hwids back as JSON for a
 * removal request. get() awaits the text and hands it to parseList(), which decodes each element
 * with fromJson() and sorts the result. fromJson() throws on the first field that is missing or of
 * the wrong type; parseList() and get() catch and log, so their callers see a shorter or empty
 * list instead of an exception.
 */
#include "trusted_device.h"

#include "detach.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

// The reference points into `json`, so it must not outlive that object.
const Json& field(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end()) throw std::runtime_error(std::string("missing key ") + key);
    return *it;
}

QString text(const Json& json, const char* key) {
    const Json& value = field(json, key);
    if (!value.is_string()) throw std::runtime_error(std::string("not a text: ") + key);
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

TrustedDevice TrustedDevice::fromJson(const Json& json) {
    if (!json.is_object()) throw std::runtime_error("a trusted device is not an object");
    TrustedDevice device;
    const Json& hwid = field(json, "hwid");
    if (!hwid.is_array()) throw std::runtime_error("hwid is not a list");
    for (const auto& byte : hwid) {
        // The range is checked before the cast to char, since 256 would otherwise wrap to 0 and
        // give a different hwid. Fractions and booleans are refused too, as they are not JSON
        // integers.
        if (!byte.is_number_integer() || byte.get<std::int64_t>() < 0 || byte.get<std::int64_t>() > 255)
            throw std::runtime_error("hwid holds a value that is not a byte");
        device.hwid.append(char(byte.get<int>()));
    }
    const Json& time = field(json, "time");
    if (!time.is_number_integer()) throw std::runtime_error("time is not an integer");
    device.time = time.get<std::int64_t>();
    device.id = text(json, "id");
    device.name = text(json, "name");
    device.platform = text(json, "platform");
    return device;
}

QList<TrustedDevice> TrustedDevice::parseList(const QString& text) {
    QList<TrustedDevice> devices;
    if (!text.isEmpty()) {
        // Devices are appended one at a time, so a bad third element still leaves the first two.
        // Text that does not parse leaves the list empty, and so does valid JSON that is not a
        // list, though without a log line.
        try {
            const Json list = Json::parse(text.toStdString());
            if (list.is_array())
                for (const auto& element : list)
                    devices.append(fromJson(element));
        } catch (const std::exception&) {
            qvLog(currentExceptionLogText());
        }
    }
    // Devices with the same time keep the order in which the core listed them.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const TrustedDevice& a, const TrustedDevice& b) { return a.time > b.time; });
    return devices;
}

QCoro::Task<QList<TrustedDevice>> TrustedDevice::get(WindowContext* context) {
    QString text;
    try {
        text = co_await context->core().mainGetTrustedDevices();
    } catch (...) {
        // The text stays empty after a failure, and parseList() turns that into an empty list.
        qvLog(currentExceptionLogText());
    }
    co_return parseList(text);
}

QString TrustedDevice::daysRemaining(std::int64_t nowMs) const {
    const std::int64_t remaining = time + kValidityMs - nowMs;
    if (remaining < 0) return u"0"_qs;
    // With 79.6 days left this gives "80"; with 11 hours left, 0.46 of a day, it already gives
    // "0".
    return QString::number(std::llround(double(remaining) / double(kDayMs)));
}

QString TrustedDevice::daysRemaining() const {
    return daysRemaining(QDateTime::currentMSecsSinceEpoch());
}

QString trustedDeviceHwidsJson(const QList<QByteArray>& hwids) {
    Json list = Json::array();
    for (const auto& hwid : hwids) {
        Json bytes = Json::array();
        // Going through unsigned char keeps bytes above 127 positive where char is signed: 200 is
        // held as -56 and written as 200 again, the range fromJson() accepts.
        for (const char byte : hwid)
            bytes.push_back(int(static_cast<unsigned char>(byte)));
        list.push_back(std::move(bytes));
    }
    return QString::fromStdString(list.dump());
}
