#!/usr/bin/env bash
# Checks beyond the test suite, run by CI after it:
#   1. the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, leak checking on (build-asan, clang),
#      each test in a process of its own (ctest);
#   2. the threaded tests (stand-in, bridge, platform) under ThreadSanitizer (build-tsan);
#   3. every libFuzzer harness for a bounded time from its seed corpus in tests/fuzz/ (build-asan);
#   4. whole: each test binary whole under AddressSanitizer + UndefinedBehaviorSanitizer, its tests
#      shuffled (build-asan), as the program runs for hours.
# Any sanitizer report, harness crash or failing test fails the run.
#
# Usage: scripts/check.sh [asan|tsan|fuzz|whole ...]   (default: asan tsan fuzz whole)
# Environment: SHUFFLE_SEED (the whole-binary runs' seed, default: a new one per run, printed),
#              FUZZ_SECONDS (per harness, default 60), FUZZ_ONLY (harness names, e.g. "links
#              redaction"; default: all), FUZZ_CORPUS_OUT (a folder to keep new corpus entries in,
#              one subfolder per harness; default: a scratch folder), CHECK_JOBS (build jobs,
#              default: all cores).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
"$top/scripts/setup.sh" --packages-only

jobs=${CHECK_JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-60}
suppressions="$top/tests/sanitizers"
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(asan tsan fuzz whole)

launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# configure <dir> <extra cmake arguments...>
configure() {
    local dir=$1
    shift
    cmake -S "$top" -B "$top/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
}

section() { printf '\n=== %s (%s)\n' "$1" "$(date +%T)"; }

# One clang build serves the suite under AddressSanitizer + UndefinedBehaviorSanitizer and the
# libFuzzer harnesses (coverage instrumentation is on for all code, the fuzzer's main only in them).
# build_asan <targets...>
build_asan() {
    section "build-asan (clang, AddressSanitizer + UndefinedBehaviorSanitizer + fuzzer coverage)"
    # -fno-sanitize=function: clang 14 cannot emit its check together with the coverage tables in
    # coroutines ("Cannot represent a difference across sections"). Undefined behaviour is
    # recoverable only so that tests/sanitizers/ubsan.supp can apply (a non-recoverable report ends
    # the process even when suppressed); UBSAN_OPTIONS halt_on_error=1 still stops at every other.
    local flags="-O1 -gline-tables-only -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize=function -fsanitize-recover=undefined"
    configure build-asan -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS="$flags -fsanitize=fuzzer-no-link" -DCMAKE_C_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" -DKESTRUNE_FUZZ=ON
    cmake --build build-asan -j "$jobs" --target "$@"
}

run_asan() {
    build_asan all
    section "the suite under AddressSanitizer + UndefinedBehaviorSanitizer, leak checking on"
    (
        cd build-asan
        export ASAN_OPTIONS="$asan_leaks:halt_on_error=1:detect_stack_use_after_return=0:$asan_common"
        export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"
        QT_QPA_PLATFORM=offscreen ctest -j "$(nproc)" --output-on-failure --timeout 600 -E "$asan_exclude"
    )
}

# A real program keeps one process for hours: what one test leaves behind (a window, a timer, a
# coroutine, state of the core) must not reach the next. Each binary runs all its tests in one
# process, in an order of the seed; a failure names the binary and the seed that repeats it.
run_asan_whole() {
    local seed=${SHUFFLE_SEED:-$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))}
    section "each test binary whole under AddressSanitizer + UndefinedBehaviorSanitizer, shuffled (seed $seed)"
    local logs="$top/build-asan/whole-logs" binary failed=0
    rm -rf "$logs" && mkdir -p "$logs"
    local binaries=()
    while IFS= read -r binary; do binaries+=("$binary"); done < <(find build-asan/tests -name '*_tests' -type f -perm -u+x | sort)
    [ ${#binaries[@]} -gt 0 ] || { echo "no test binary built"; return 1; }
    export ASAN_OPTIONS="$asan_leaks:halt_on_error=1:detect_stack_use_after_return=0:$asan_common"
    export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"
    printf '%s\n' "${binaries[@]}" | xargs -P "$(nproc)" -I{} bash -c '
        binary=$1 seed=$2 logs=$3
        name=${binary##*/}
        cd "${binary%/*}" &&
            QT_QPA_PLATFORM=offscreen timeout 900 "./$name" --gtest_shuffle --gtest_random_seed="$seed" \
                >"$logs/$name.log" 2>&1
        echo $? >"$logs/$name.rc"' _ {} "$seed" "$logs"
    for binary in "${binaries[@]}"; do
        local name=${binary##*/}
        if [ "$(cat "$logs/$name.rc" 2>/dev/null)" != 0 ]; then
            echo "whole $name: FAILED with seed $seed (log: $logs/$name.log)"
            grep -E '^\[  FAILED  \]|ERROR: (Address|Leak)Sanitizer|runtime error' "$logs/$name.log" | head -20
            tail -n 20 "$logs/$name.log"
            failed=1
        fi
    done
    [ $failed = 0 ] && echo "every test binary passed whole (seed $seed): ${#binaries[@]} binaries"
    return $failed
}

run_tsan() {
    section "the threaded tests (stand-in, bridge, platform) under ThreadSanitizer"
    local flags="-O1 -g -fno-omit-frame-pointer -fsanitize=thread"
    configure build-tsan -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
    cmake --build build-tsan -j "$jobs" --target libquorvane_tests bridge_tests platform_tests
    # The tests of those folders only (each folder's ctest runs its own), Valgrind's excluded.
    local folder
    for folder in tests/libquorvane tests/bridge tests/platform; do
        (
            cd "build-tsan/$folder"
            export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"
            QT_QPA_PLATFORM=offscreen ctest -j "$(nproc)" --output-on-failure --timeout 600 -E 'UnderValgrind$'
        )
    done
}

run_fuzz() {
    local harnesses=() pids=() failed=0 name
    if [ -n "${FUZZ_ONLY:-}" ]; then
        for name in $FUZZ_ONLY; do harnesses+=("build-asan/tests/fuzz/fuzz_$name"); done
        build_asan "${harnesses[@]##*/}"
    else
        build_asan fuzzers
        for harness in build-asan/tests/fuzz/fuzz_*; do
            [[ -f "$harness" && -x "$harness" ]] || continue # not the *_autogen folders
            [[ " $fuzz_on_demand " == *" ${harness##*/fuzz_} "* ]] && continue
            harnesses+=("$harness")
        done
    fi
    section "libFuzzer harnesses, ${fuzz_seconds} s each, in parallel"
    [ ${#harnesses[@]} -gt 0 ] || { echo "no fuzz harness built"; return 1; }
    local logs="$top/build-asan/fuzz-logs"
    rm -rf "$logs" && mkdir -p "$logs"
    for harness in "${harnesses[@]}"; do
        name=${harness##*/fuzz_}
        local corpus=${FUZZ_CORPUS_OUT:+$FUZZ_CORPUS_OUT/$name}
        corpus=${corpus:-$logs/$name.corpus}
        mkdir -p "$corpus"
        local leaks=1
        [[ " $fuzz_without_leak_check " == *" $name "* ]] && leaks=0
        local dictionary=()
        [ -f "$top/tests/fuzz/$name.dict" ] && dictionary=(-dict="$top/tests/fuzz/$name.dict")
        (
            cd "$logs"
            export ASAN_OPTIONS="halt_on_error=1:$asan_fuzz"
            export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
            export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"
            # New inputs go to the first folder; the seeds in the tree are only read.
            "$top/$harness" -max_total_time="$fuzz_seconds" -timeout=20 -rss_limit_mb=4096 \
                -detect_leaks=$leaks -artifact_prefix="$logs/$name-" -print_final_stats=1 "${dictionary[@]}" \
                "$corpus" "$top/tests/fuzz/$name"
        ) >"$logs/$name.log" 2>&1 &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        name=${harnesses[$i]##*/fuzz_}
        if wait "${pids[$i]}"; then
            echo "fuzz $name: $(grep -m1 -o 'number_of_executed_units: *[0-9]*' "$logs/$name.log" | grep -o '[0-9]*$') runs, no crash"
        else
            echo "fuzz $name: FAILED (log: $logs/$name.log)"
            tail -n 60 "$logs/$name.log"
            failed=1
        fi
    done
    return $failed
}

# Strict string checks only in the harnesses: the suite also runs X11 libraries (a real display for
# the whole-program tests) whose own string reads they would report.
asan_common="symbolize=1"
# The leak checker's own record of dynamic TLS (kept by intercepting __tls_get_addr) goes stale in
# this toolchain's runtime once libraries with thread-local storage are loaded late: its scan at
# exit then crashes ("Tracer caught signal 11") after every test passed. Without the interception it
# still scans each thread's TLS and the heap blocks glibc gives dynamic TLS.
asan_leaks="detect_leaks=1:intercept_tls_get_addr=0"
asan_fuzz="$asan_common:strict_string_checks=1"
# Harnesses whose handlers keep state on purpose between inputs (a window with its models, handlers
# left waiting on timers, Qt's caches): libFuzzer's per-input leak check would report those.
fuzz_without_leak_check="events cm_events pixel_sizes"
# Harnesses run only when named in FUZZ_ONLY (none at present).
fuzz_on_demand=""

# Not run again under AddressSanitizer: the Win32 runner's cross-compile (mingw, nothing of ours
# runs), the tests that run under Valgrind, which cannot watch an instrumented binary, and the
# benchmarks' smoke runs (their sizes are for the plain build).
asan_exclude='^RunnerWin32\.|UnderValgrind$|^BenchSmoke\.'

started=$(date +%s)
for step in "${steps[@]}"; do
    case $step in
    asan) run_asan ;;
    tsan) run_tsan ;;
    fuzz) run_fuzz ;;
    whole) build_asan all && run_asan_whole ;;
    *) echo "unknown step: $step" >&2; exit 2 ;;
    esac
done
section "checks passed in $(( $(date +%s) - started )) s"
