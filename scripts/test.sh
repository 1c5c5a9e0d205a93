#!/usr/bin/env bash
# The test command: set-up, build, then every test offscreen and in parallel.
# Each test process makes its own temporary QUORVANE_STANDIN_HOME (tests/support/test_main.cpp).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
cd "$top/build"
QT_QPA_PLATFORM=offscreen ctest -j "$(nproc)" --output-on-failure --timeout 300 "$@"
