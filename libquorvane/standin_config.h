#pragma once

// The stand-in's configuration: "standin.json" in the home folder, re-read when it changes, with
// values set at run time by the test-control exports taking precedence. Keys are mostly the
// operation whose answer they choose ("is_incoming_only": true, "main_get_version": "1.5.0"), plus
// "buildin_options", "fixed_options", "displays", "online_peers", "recent_peers", "lan_peers", ...

#include "operation_registry.h"

#include <string>
#include <string_view>

namespace standin::config {

// The configured value, or null when neither an override nor the file sets it.
Json value(std::string_view key);
bool flag(std::string_view key, bool fallback);
std::string text(std::string_view key, std::string_view fallback);
// Overrides one key for the rest of the process (test control); null removes the override.
void setOverride(std::string_view key, Json value);

} // namespace standin::config
