#include "operation_registry.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace standin {
namespace {

// Handlers are registered up front and looked up from worker threads; a registered handler stays
// where it is, so a found pointer remains valid.
struct Registry {
    std::shared_mutex mutex;
    std::map<std::string, CallHandler, std::less<>> calls;
    std::map<std::string, StreamHandler, std::less<>> streams;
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

} // namespace

void registerCall(std::string_view operation, CallHandler handler) {
    std::unique_lock lock(storage().mutex);
    storage().calls.insert_or_assign(std::string(operation), std::move(handler));
}

void registerStream(std::string_view operation, StreamHandler handler) {
    std::unique_lock lock(storage().mutex);
    storage().streams.insert_or_assign(std::string(operation), std::move(handler));
}

const CallHandler* findCall(std::string_view operation) {
    auto& all = registry();
    std::shared_lock lock(all.mutex);
    const auto& calls = all.calls;
    const auto it = calls.find(operation);
    return it == calls.end() ? nullptr : &it->second;
}

const StreamHandler* findStream(std::string_view operation) {
    auto& all = registry();
    std::shared_lock lock(all.mutex);
    const auto& streams = all.streams;
    const auto it = streams.find(operation);
    return it == streams.end() ? nullptr : &it->second;
}

} // namespace standin
