/*
 * Asks the core for an id as text; a core that is not ready, a failed call or text that is no
 * integer is logged and answered from the window's counter, which starts at 1.
 */
#include "models/job_id.h"

#include "detach.h"
#include "generated_bridge.h"
#include "qv_log.h"

#include <stdexcept>

std::int64_t JobID::next() {
    try {
        const QString text = _facade().mainGetCommonSync(u"transfer-job-id"_qs);
        bool ok = false;
        const auto id = text.toLongLong(&ok);
        if (!ok) throw std::invalid_argument("not an integer: \"" + text.toStdString() + "\"");
        return id;
    } catch (...) {
        qvLog(u"Failed to get transfer job id: "_qs + currentExceptionLogText());
        return ++_fallback;
    }
}
