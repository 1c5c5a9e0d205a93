/*
 * Answers questions about the core for a window, keeping the application name in a cache that the
 * window's registry owns, while versions are converted by the core at each comparison.
 */
#include "core_facts_cache.h"

#include "generated_bridge.h"
#include "window_context.h"

#include <memory>

CoreFactsCache& CoreFactsCache::of(WindowContext* context) {
    auto& registry = context->registry();
    if (auto cache = registry.findOrNull<CoreFactsCache>()) return *cache;
    // Later calls find this same object.
    return registry.put(std::make_unique<CoreFactsCache>(), {}, /*permanent=*/true);
}

QString appName(WindowContext* context) {
    auto& cache = CoreFactsCache::of(context);
    if (cache.appName.isEmpty()) cache.appName = context->core().mainGetAppNameSync();
    return cache.appName;
}

std::int64_t versionCmp(WindowContext* context, const QString& a, const QString& b) {
    auto& core = context->core();
    return core.versionToNumber(a) - core.versionToNumber(b);
}
