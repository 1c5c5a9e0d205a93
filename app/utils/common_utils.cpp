/*
 * Answers queries through the window context's core, state and registry, caching only the
 * application name, which getPrinterNames also needs; matchPeer works on its arguments alone.
 */
#include "common_utils.h"

#include "common/core_facts_cache.h"
#include "desktop/widgets/desktop_tab_controller.h"
#include "models/platform_model.h"
#include "printer_names.h"
#include "window_context.h"

QString appName(WindowContext* context) {
    auto& cache = CoreFactsCache::of(context);
    if (cache.appName.isEmpty()) cache.appName = context->core().mainGetAppNameSync();
    return cache.appName;
}

std::int64_t versionCmp(WindowContext* context, const QString& a, const QString& b) {
    auto& core = context->core();
    // Only the sign carries the order; the size of the difference depends on the core's numbering.
    return core.versionToNumber(a) - core.versionToNumber(b);
}

QStringList getPrinterNames(WindowContext* context) {
    return parsePrinterNames(context->core().mainGetPrinterNames(), appName(context));
}

bool isInputSourceFrontend(WindowContext* context) {
    return context->stateGlobal().getInputSource() == u"Input source 2"_qs;
}

bool matchPeer(const QString& searchText, const PeerSearchFields& peer, bool searchNote) {
    if (searchText.isEmpty()) return true;
    // Only the field is lowered here: "bob" finds "Bobby", while "Bob" finds nothing.
    const auto has = [&searchText](const QString& field) { return field.toLower().contains(searchText); };
    return has(peer.id) || has(peer.hostname) || has(peer.username) || has(peer.alias) ||
           (searchNote && has(peer.note));
}

bool isInHomePage(WindowContext* context) {
    const auto controller = context->registry().findOrNull<DesktopTabController>();
    // Tab index 0 counts as home whatever it shows; the null check must come before state().
    return controller && controller->state().selected == 0;
}
