/*
 * Limits what a paged list may cost: page size is checked before decoding, items are counted while
 * they are handed on, and the caller's loop is told when to stop.
 */
#include "models/account_pages.h"

#include "common/zelqs/record_json.h"
#include "qv_log.h"

#include <stdexcept>

namespace account_pages {

void checkPageBytes(qint64 bytes) {
    if (bytes > kMaxPageBytes)
        throw std::runtime_error(u"The page is larger than %1 bytes"_qs.arg(kMaxPageBytes).toStdString());
}

bool readPage(const nlohmann::ordered_json& object, int page, qint64& total,
              const std::function<void(const nlohmann::ordered_json&)>& take, const QString& what) {
    qsizetype given = 0;
    if (const auto totalIt = object.find("total"); totalIt != object.end()) {
        // The first non-zero total holds for the whole list; later pages cannot change it.
        if (total == 0) {
            if (!totalIt->is_number_integer()) throw zelqs::RecordTypeError("\"total\" is not an integer");
            total = totalIt->get<qint64>();
        }
        const auto data = object.find("data");
        if (data != object.end() && data->is_array()) {
            for (const auto& item : *data) {
                if (given == kPageSize) {
                    qvLog(what + u": page %1 held %2 items, the first %3 taken"_qs.arg(page).arg(data->size()).arg(kPageSize));
                    break;
                }
                take(item);
                ++given;
            }
        }
    }
    // Counts pages asked for, not items received, with `page` starting at 1: a total of 250 goes
    // on after 100 and 200 and ends at 300. Without a total, it ends here at once.
    if (qint64(page) * kPageSize >= total) return false;
    if (given == 0 || page >= kMaxPages) {
        qvLog(what + u": stopped at page %1 of a total of %2"_qs.arg(page).arg(total));
        return false;
    }
    return true;
}

} // namespace account_pages
