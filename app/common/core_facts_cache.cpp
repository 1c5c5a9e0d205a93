#include "core_facts_cache.h"

#include "window_context.h"

#include <memory>

CoreFactsCache& CoreFactsCache::of(WindowContext* context) {
    auto& registry = context->registry();
    if (auto cache = registry.findOrNull<CoreFactsCache>()) return *cache;
    return registry.put(std::make_unique<CoreFactsCache>(), {}, /*permanent=*/true);
}
