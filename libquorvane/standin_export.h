#pragma once

// Marks a C function as part of the stand-in library's exported ABI (everything else is hidden).
#define QUORVANE_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
