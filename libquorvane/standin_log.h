#pragma once

// The stand-in's own log: one line per call on stderr, prefixed "[quorvane] ". Callers pass
// values through redactArgs() first; secrets never reach it.

#include "operation_registry.h"

#include <string>
#include <string_view>

namespace standin {

void log(std::string_view line);

// True for option keys whose values are secrets (passwords, tokens, PINs, two-factor secrets).
bool isSecretKey(std::string_view key);

// The arguments of an operation with every secret replaced by "***": whole arguments of the
// password, PIN, code and token operations, and the value of an option setter whose key is secret.
Json redactArgs(std::string_view operation, const Args& args);

} // namespace standin
