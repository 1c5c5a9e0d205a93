#!/usr/bin/env bash
# The run command: set-up, build, then start the main window from build/bundle with the stand-in core.
# Without a display it runs under Xvfb, waits for the window and writes a screenshot.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
bundle="$top/build/bundle"
export QUORVANE_STANDIN_HOME="${QUORVANE_STANDIN_HOME:-$top/build/standin-home}"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
mkdir -p "$QUORVANE_STANDIN_HOME"

if [[ -n "${DISPLAY:-}" ]]; then
    exec "$bundle/kestrune" "$@"
fi

shots="$top/build/screenshots"
mkdir -p "$shots"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""
cleanup() {
    [[ -n "$app" ]] && kill "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

"$bundle/kestrune" "$@" &
app=$!
shown=""
for _ in $(seq 100); do
    if xwininfo -root -tree 2>/dev/null | grep -q 'Kestrune'; then shown=1; break; fi
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
if [[ -z "$shown" ]]; then
    echo "No window of the program appeared." >&2
    exit 1
fi
sleep "${KESTRUNE_SCREENSHOT_DELAY:-1.5}"  # let the first frames paint
shot="$shots/main-$(date +%Y%m%d-%H%M%S).png"
"$top/build/tools/x11-screenshot" "$shot"
echo "Screenshot: $shot"
