/*
 * Page keys in a set share one display wakelock: the first key acquires it and removing the last
 * releases it, with `_enabled` keeping the two native calls paired.
 */
#include "wakelock_manager.h"

#include "common/option_wrappers.h"
#include "native/display_wakelock.h"
#include "window_context.h"

#include <memory>

WakelockManager::~WakelockManager() {
    // A window closed with pages still holding the lock must not keep the display awake.
    if (_enabled) releaseDisplayWakelock();
}

WakelockManager& WakelockManager::of(WindowContext* context) {
    auto& registry = context->registry();
    if (auto manager = registry.findOrNull<WakelockManager>()) return *manager;
    return registry.put(std::make_unique<WakelockManager>(context), {}, /*permanent=*/true);
}

void WakelockManager::enable(const QString& key) {
    if (!mainGetLocalBoolOptionSync(_context, u"keep-awake-during-outgoing-sessions"_qs)) return;
    _keys.insert(key);
    if (!_enabled) {
        _enabled = true;
        acquireDisplayWakelock();
    }
}

void WakelockManager::disable(const QString& key) {
    // The option is not read here, so a lock taken while it was on is still released after the
    // user turns it off.
    _keys.remove(key);
    if (_keys.isEmpty() && _enabled) {
        releaseDisplayWakelock();
        _enabled = false;
    }
}
