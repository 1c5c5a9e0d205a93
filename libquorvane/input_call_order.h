#pragma once

// Test control: the input calls (keys, mouse, pointer, focus, cursor confinement) in the order the
// application made them, noted when the call enters the core and before any worker answers it.
#include "operation_registry.h"
#include "standin_export.h"

#include <string_view>

namespace standin::testcontrol {
void noteInputOrder(std::string_view operation, const Args& args);
} // namespace standin::testcontrol

// [{"operation", "args"}, ...] as JSON text; release it with quorvane_standin_free_text.
QUORVANE_STANDIN_EXPORT char* quorvane_standin_input_call_order(void);
QUORVANE_STANDIN_EXPORT void quorvane_standin_clear_input_call_order(void);
