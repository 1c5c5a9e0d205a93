/*
 * Records claimed owners in one mutex-guarded set: the constructor adds an entry, the destructor
 * removes it and isBound() looks it up.
 */
#include "binding_guard.h"

#include "bridge_error.h"

#include <mutex>
#include <unordered_set>

namespace {

struct BoundOwners {
    std::mutex mutex;
    std::unordered_set<const QObject*> owners;
};

BoundOwners& boundOwners() {
    static BoundOwners instance;
    return instance;
}

} // namespace

BindingGuard::BindingGuard(const QObject* owner) : _owner(owner) {
    auto& bound = boundOwners();
    std::lock_guard lock(bound.mutex);
    // Throwing here skips the destructor, so a refused second claim leaves the first one's entry
    // in the set.
    if (!bound.owners.insert(owner).second) throw AlreadyBoundError();
}

BindingGuard::~BindingGuard() {
    auto& bound = boundOwners();
    std::lock_guard lock(bound.mutex);
    bound.owners.erase(_owner);
}

bool BindingGuard::isBound(const QObject* owner) {
    auto& bound = boundOwners();
    std::lock_guard lock(bound.mutex);
    return bound.owners.contains(owner);
}
