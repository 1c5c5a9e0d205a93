#!/usr/bin/env bash
# Cross-compiles the Win32 side of the keyboard helpers (no Qt) with mingw-w64 and links it into a
# small probe program.
# Usage: build_win32_keyboard.sh <source dir> <output dir>
set -euo pipefail
src=$1
out=$2
mkdir -p "$out"
target=x86_64-w64-mingw32
"$target-g++" -std=c++20 -O1 -Wall -Wextra -Werror -static -I "$src/platform" \
    "$src/platform/keyboard/hid_usage.cpp" "$src/platform/win32/keyboard_locks_win32.cpp" \
    "$src/tests/platform/win32_keyboard_probe.cpp" -o "$out/keyboard_probe.exe"
test -s "$out/keyboard_probe.exe"
echo "built $out/keyboard_probe.exe"
