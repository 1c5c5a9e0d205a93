/*
 * Turns the core's JSON text into a list of names, keeping its order and dropping the entry that
 * equals the application's own printer name.
 */
#include "printer_names.h"

#include "common/core_facts_cache.h"
#include "detach.h"
#include "generated_bridge.h"
#include "qv_log.h"
#include "window_context.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

QStringList parsePrinterNames(const QString& coreAnswer, const QString& appName) {
    if (coreAnswer.isEmpty()) return {};
    try {
        const auto list = nlohmann::ordered_json::parse(coreAnswer.toStdString());
        // Thrown so that valid JSON of another shape ends in the same log entry and empty list as
        // a syntax error.
        if (!list.is_array()) throw std::runtime_error("not a JSON list");
        const QString ownPrinter = appName + u" Printer"_qs;
        QStringList names;
        for (const auto& entry : list) {
            // A non-string entry is kept as its JSON text: the number 5 becomes "5".
            const QString name =
                QString::fromStdString(entry.is_string() ? entry.get<std::string>() : entry.dump());
            if (name != ownPrinter) names.append(name);
        }
        return names;
    } catch (const std::exception&) {
        qvLog(u"failed to parse printer names, err: "_qs + currentExceptionLogText());
        return {};
    }
}

QStringList getPrinterNames(WindowContext* context) {
    return parsePrinterNames(context->core().mainGetPrinterNames(), appName(context));
}
