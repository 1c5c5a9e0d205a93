// Replies of the account and audit servers, decoded as the application decodes them: a login, the
// current user, a device of the device list, a device group, the audit server's GUID, a run of
// list pages, and a reply's bytes as they arrive. The first byte picks the reply; the rest is the
// body. A decoder may refuse a reply (its caller logs that), but must not crash or read out of
// bounds, and what it keeps must survive being written back; the pages and the arriving bytes
// must also keep their bounds.
#include "common/zelqs/login.h"
#include "common/zelqs/peer_payload.h"
#include "common/zelqs/user_payload.h"
#include "models/account_pages.h"
#include "models/audit_client.h"
#include "models/peer_model.h"
#include "utils/reply_budget.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {
using zelqs::Json;

void decodeUser(const Json& json) {
    const auto user = UserPayload::fromJson(json);
    (void)user.toJson().dump();
    (void)user.toGroupCacheJson().dump();
    (void)user.displayNameOrName();
    (void)userStatusValue(user.status);
}

void decodeDevice(const Json& json) {
    const auto device = PeerPayload::fromJson(json);
    (void)Peer::fromJson(device.toPeerJson());
}

void require(bool holds) {
    if (!holds) std::abort();
}

// A JSON list of page replies, read as a paged list reads them: never more than a page's items
// from one page, never past the page cap, and never on after an empty page.
void readPages(const Json& pages) {
    if (!pages.is_array()) return;
    qint64 total = 0;
    qsizetype items = 0;
    for (int page = 1; page <= int(pages.size()); ++page) {
        require(page <= account_pages::kMaxPages);
        const Json& reply = pages[std::size_t(page - 1)];
        if (!reply.is_object()) return;
        qsizetype taken = 0;
        const bool more = account_pages::readPage(reply, page, total, [&taken](const Json&) { ++taken; }, u"fuzz"_qs);
        require(taken <= account_pages::kPageSize);
        items += taken;
        if (!more) break;
        require(taken > 0);
    }
    require(items <= account_pages::kMaxItems);
}

// Bytes as a reply's arrival: each pair of bytes a chunk size, 0xFF first a speed window, against
// small limits. The count never passes the limit and a broken budget stays broken.
void arrive(const QByteArray& bytes) {
    ReplyBudget budget({.maxBytes = 4096, .lowSpeedBytesPerSecond = 64, .lowSpeedTime = std::chrono::milliseconds(500)});
    if (!bytes.isEmpty() && bytes[0] & 1) budget.declare(qint64(std::uint8_t(bytes[0])) * 40 - 1000);
    for (qsizetype i = 1; i + 1 < bytes.size(); i += 2) {
        const bool wasBroken = budget.isBroken();
        if (std::uint8_t(bytes[i]) == 0xFF)
            budget.endWindow(std::chrono::milliseconds(std::uint8_t(bytes[i + 1]) * 10));
        else
            budget.take(qint64(std::uint8_t(bytes[i])) * 256 + std::uint8_t(bytes[i + 1]) - 32768);
        require(budget.received() <= 4096 && budget.received() >= 0);
        require(!wasBroken || budget.isBroken());
        require(budget.isBroken() == !budget.failure().isEmpty());
    }
}

void decode(std::uint8_t kind, const QString& body) {
    if (kind % 7 == 4) {
        (void)auditGuidFromReply(body);
        return;
    }
    if (kind % 7 == 6) {
        arrive(body.toUtf8());
        return;
    }
    const Json json = Json::parse(body.toStdString());
    switch (kind % 7) {
    case 0: {
        const auto reply = LoginResponse::fromJson(zelqs::requireObject(json, "a login reply"));
        if (reply.user) decodeUser(Json::parse(reply.user->toJson().dump()));
        break;
    }
    case 1:
        decodeUser(json);
        break;
    case 2:
        // A page of devices, or one device.
        if (json.is_object() && json.contains("data") && json["data"].is_array())
            for (const auto& item : json["data"])
                decodeDevice(item);
        else
            decodeDevice(json);
        break;
    case 3:
        (void)DeviceGroupPayload::fromJson(json).toGroupCacheJson().dump();
        break;
    case 5:
        readPages(json);
        break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        decode(data[0], body);
    } catch (const std::exception&) {
        // Refused: the callers catch and log exactly this.
    }
    return 0;
}
