#!/usr/bin/env bash
# Cross-compiles the runner's Win32 sources (no Qt) and its resources with mingw-w64.
# Usage: build_win32_runner.sh <source dir> <output dir>
set -euo pipefail
src=$1
out=$2
mkdir -p "$out"
target=x86_64-w64-mingw32
"$target-windres" -I "$src/runner/win32/resources" "$src/runner/win32/resources/runner.rc" -O coff \
    -o "$out/runner_resources.o"
"$target-g++" -std=c++20 -O1 -Wall -Wextra -Werror -Wno-missing-field-initializers \
    -municode -mwindows -static -DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 \
    -I "$src/runner" -I "$src/runner/win32" \
    "$src/runner/startup.cpp" "$src/runner/first_frame_watchdog.cpp" "$src/runner/host_channel.cpp" \
    "$src/runner/runner_main.cpp" "$src/runner/win32/win32_window.cpp" "$src/runner/win32/host_window.cpp" \
    "$src/runner/win32/win32_runner_native.cpp" "$src/runner/win32/win_main.cpp" \
    "$src/tests/runner/win32_stub_embedding.cpp" "$out/runner_resources.o" \
    -lole32 -luuid -lshell32 -o "$out/kestrune.exe"
test -s "$out/kestrune.exe"
echo "built $out/kestrune.exe"
