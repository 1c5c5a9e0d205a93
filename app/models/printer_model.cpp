/*
 * Loads the print job settings from the core's local options and repairs them when the selected
 * printer no longer exists. A null context gives the defaults; otherwise the facade must already
 * exist, since bind() throws before that.
 */
#include "models/printer_model.h"

#include "detach.h"
#include "models/platform_model.h"
#include "utils/printer_names.h"
#include "window_context.h"

PrinterOptions PrinterOptions::load(WindowContext* context) {
    PrinterOptions options;
    if (!context) return options;
    auto& bind = context->platformFFI().bind();
    options.action = bind.mainGetLocalOption(QString::fromLatin1(kPrinterIncomingJobAction));
    if (options.action != u"dismiss"_qs && options.action != u"selected"_qs) options.action.clear();
    options.printerNames = getPrinterNames(context);
    options.printerName = bind.mainGetLocalOption(QString::fromLatin1(kPrinterSelectedName));
    // The first listed printer takes over, or an empty name when the list is empty. Both writes
    // run detached, so the returned options do not wait for them.
    if (!options.printerNames.contains(options.printerName) && options.action == u"selected"_qs) {
        options.action.clear();
        options.printerName = options.printerNames.value(0);
        detach(bind.mainSetLocalOption(QString::fromLatin1(kPrinterIncomingJobAction), QString()),
               u"main_set_local_option: "_qs);
        detach(bind.mainSetLocalOption(QString::fromLatin1(kPrinterSelectedName), options.printerName),
               u"main_set_local_option: "_qs);
    }
    return options;
}
