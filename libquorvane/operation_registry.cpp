#include "operation_registry.h"

#include <map>
#include <mutex>

namespace standin {
namespace {

struct Registry {
    std::map<std::string, CallHandler, std::less<>> calls;
    std::map<std::string, StreamHandler, std::less<>> streams;
};

Registry& storage() {
    static Registry instance;
    return instance;
}

// Lookups fill the registry first; registration itself writes to storage() directly.
const Registry& registry() {
    static std::once_flag once;
    std::call_once(once, [] { registerOperations(); });
    return storage();
}

} // namespace

void registerCall(std::string_view operation, CallHandler handler) {
    storage().calls.insert_or_assign(std::string(operation), std::move(handler));
}

void registerStream(std::string_view operation, StreamHandler handler) {
    storage().streams.insert_or_assign(std::string(operation), std::move(handler));
}

const CallHandler* findCall(std::string_view operation) {
    const auto& calls = registry().calls;
    const auto it = calls.find(operation);
    return it == calls.end() ? nullptr : &it->second;
}

const StreamHandler* findStream(std::string_view operation) {
    const auto& streams = registry().streams;
    const auto it = streams.find(operation);
    return it == streams.end() ? nullptr : &it->second;
}

} // namespace standin
