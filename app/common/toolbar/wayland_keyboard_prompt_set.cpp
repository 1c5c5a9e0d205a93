/*
 * The answered sessions live in the window's own registry, and the three free functions reach them
 * through `of`, which makes the set on first use; asking about a session before any answer
 * therefore finds an empty set and gives false.
 */
#include "common/toolbar/wayland_keyboard_prompt_set.h"

#include "window_context.h"

WaylandKeyboardPromptSet& WaylandKeyboardPromptSet::of(WindowContext* context) {
    auto& registry = context->registry();
    if (auto found = registry.findOrNull<WaylandKeyboardPromptSet>()) return *found;
    return registry.put(std::make_unique<WaylandKeyboardPromptSet>(), {}, true);
}

bool isWaylandKeyboardPromptSuppressedForConnection(WindowContext* context, const QString& sessionId) {
    return WaylandKeyboardPromptSet::of(context).isSuppressed(sessionId);
}

void setWaylandKeyboardPromptSuppressedForConnection(WindowContext* context, const QString& sessionId) {
    WaylandKeyboardPromptSet::of(context).suppress(sessionId);
}

void clearWaylandKeyboardPromptSuppressedForConnection(WindowContext* context, const QString& sessionId) {
    WaylandKeyboardPromptSet::of(context).clear(sessionId);
}
