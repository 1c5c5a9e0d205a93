#include "operation_registry.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace standin {
namespace {

// Handlers are looked up from worker threads; a lookup shares ownership of the handler, so a
// call in progress keeps it alive while a re-registration replaces it.
struct Registry {
    std::shared_mutex mutex;
    std::map<std::string, FoundCall, std::less<>> calls;
    std::map<std::string, FoundStream, std::less<>> streams;
};


Registry& storage() {
    // Never destroyed: the core's threads may still use it while the process exits.
    static auto* instance = new Registry;
    return *instance;
}

// Lookups fill the registry first; registration itself writes to storage() directly.
Registry& registry() {
    static std::once_flag once;
    std::call_once(once, [] { registerOperations(); });
    return storage();
}

template <typename Map>
typename Map::mapped_type find(std::string_view operation, Map Registry::*map) {
    auto& all = registry();
    std::shared_lock lock(all.mutex);
    const auto& handlers = all.*map;
    const auto it = handlers.find(operation);
    return it == handlers.end() ? nullptr : it->second;
}

} // namespace

void registerCall(std::string_view operation, CallHandler handler) {
    std::unique_lock lock(storage().mutex);
    storage().calls.insert_or_assign(std::string(operation), std::make_shared<const CallHandler>(std::move(handler)));
}

void registerStream(std::string_view operation, StreamHandler handler) {
    std::unique_lock lock(storage().mutex);
    storage().streams.insert_or_assign(std::string(operation),
                                       std::make_shared<const StreamHandler>(std::move(handler)));
}

void resetOperations() {
    auto& all = registry();
    {
        std::unique_lock lock(all.mutex);
        all.calls.clear();
        all.streams.clear();
    }
    registerOperations();
}

FoundCall findCall(std::string_view operation) {
    return find(operation, &Registry::calls);
}

FoundStream findStream(std::string_view operation) {
    return find(operation, &Registry::streams);
}

} // namespace standin
