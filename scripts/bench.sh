#!/usr/bin/env bash
# The benchmark command: set-up and build, then every benchmark executable in build/bench/, each
# once. Full outputs go to build/bench-results/; one table of the figures (ratios against each
# benchmark's own baseline, measured in the same run) is printed at the end. Without a display the
# run is wrapped in Xvfb (the start-up benchmark needs an X server). Arguments are passed to every
# Google Benchmark executable (e.g. --benchmark_min_time=0.1); the benchmarks with a main of their own
# run with their default sizes.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [[ -z "${DISPLAY:-}" && -z "${KESTRUNE_BENCH_IN_XVFB:-}" ]]; then
    "$top/scripts/setup.sh"
    KESTRUNE_BENCH_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
[[ -n "${KESTRUNE_BENCH_IN_XVFB:-}" ]] || "$top/scripts/setup.sh"

bench="$top/build/bench"
results="$top/build/bench-results"
mkdir -p "$results"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

table=""
failed=0
for program in "$bench"/*; do
    [[ -f "$program" && -x "$program" ]] || continue
    name=$(basename "$program")
    [[ "$name" == *_bench ]] || continue # helpers such as the bare window are started by a benchmark
    echo "== $name" >&2
    # Google Benchmark's flags go only to its executables: the others read their own arguments (sizes).
    args=()
    case "$name" in
    startup_bench | first_picture_bench | file_transfer_bench | file_pane_scale_bench | hostile_volume_bench | \
        session_soak_bench | terminal_bench) ;;
    *) args=(--benchmark_color=false "$@") ;;
    esac
    if ! "$program" "${args[@]}" >"$results/$name.txt" 2>"$results/$name.err"; then
        table+=$(printf '%-22s FAILED (see %s)' "$name" "$results/$name.err")$'\n'
        failed=1
        continue
    fi
    # The figures: what a benchmark prints after Google Benchmark's table (or all of it, when it has none).
    figures=$(sed 's/\x1b\[[0-9;]*m//g' "$results/$name.txt" | awk '
        /^-+$/ { table = 1; next }
        table && /^[^ ]+ +[0-9.e+-]+ (ns|us|ms|s|%) +[0-9.e+-]+ (ns|us|ms|s|%)/ { next }
        table && /^(Benchmark|Run on|CPU Caches|Load Average|  L[0-9])/ { next }
        { lines[++n] = $0 }
        END { for (i = 1; i <= n; ++i) print lines[i] }' |
        grep -v -E '^(Running |Run on|CPU Caches:|  L[0-9]|Load Average:|\*\*\*WARNING|Benchmark +Time|[0-9-]+T[0-9:]+)' || true)
    while IFS= read -r line; do
        [[ -n "$line" ]] && table+=$(printf '%-22s %s' "$name" "$line")$'\n'
    done <<<"$figures"
done

echo
printf '%-22s %s\n' "benchmark" "figure (full output in build/bench-results/)"
printf '%s\n' "--------------------------------------------------------------------------------------------"
printf '%s' "$table"
exit "$failed"
