#pragma once

// The core's start-up entries for the runner, and the start-up operations every window calls.
// Tests choose the answers through standin.json or the environment:
//   "main_args": false (no list: the runner ends), [] (the default) or a list of strings;
//     QUORVANE_STANDIN_MAIN_ARGS holding the same JSON takes precedence;
//   "disable_installation": true; "app_name": "Other name".

#include "standin_export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

std::vector<std::uint16_t> toUtf16(const std::string& utf8); // empty when not valid UTF-8
void registerStartupOperations();

} // namespace standin

QUORVANE_STANDIN_EXPORT char** quorvane_core_main_args(std::int32_t* count);
QUORVANE_STANDIN_EXPORT void free_c_args(char** args, std::int32_t count);
QUORVANE_STANDIN_EXPORT std::int32_t quorvane_is_disable_installation(void);
QUORVANE_STANDIN_EXPORT std::int32_t get_quorvane_app_name(std::uint16_t* buffer, std::int32_t length);
