#!/usr/bin/env bash
# `make check-sanitize` and `make check-tsan`: the tests built with a
# sanitizer in a build directory of its own and run as `make test` runs
# them, with the throwaway PostgreSQL cluster.
#
#   check-sanitize.sh address [BUILD_DIR [JOBS]]   every unit and whole-program
#       test with AddressSanitizer and UndefinedBehaviorSanitizer, but those
#       labelled "sweep" (the models run through every variable's extremes,
#       arithmetic that takes minutes under the sanitizers)
#   check-sanitize.sh thread [BUILD_DIR [JOBS]]    the tests labelled "threaded"
#       with ThreadSanitizer; with TSAN_PROGRAMS set (test programs'
#       names, separated by spaces), only those programs' tests
#
# A sanitizer's report fails the test that made it.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
jobs=${3:-2}
case "$kind" in
address) build=${2:-build-asan} ;;
thread) build=${2:-build-tsan} ;;
*)
    echo "usage: $0 address|thread [BUILD_DIR [JOBS]]" >&2
    exit 2
    ;;
esac

"$repo/scripts/install-deps.sh"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELORIN_SANITIZE="$kind" -DPELORIN_BENCH=OFF >/dev/null
if [ "$kind" = address ]; then
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1:strict_string_checks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
    cmake --build "$build" -j "$jobs"
    "$repo/scripts/test.sh" "$build" "$jobs" -LE 'long|sweep'
else
    export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1}
    if [ -n "${TSAN_PROGRAMS:-}" ]; then
        read -r -a programs <<<"$TSAN_PROGRAMS"
        cmake --build "$build" --target "${programs[@]}" -j "$jobs"
        # ctest knows a test by its name alone: the programs' test suites
        # pick them (a suite of the same name elsewhere runs too).
        suites=()
        for program in "${programs[@]}"; do
            binary=$(find "$build" -type f -name "$program" -perm -u+x | head -n 1)
            [ -n "$binary" ] || { echo "check-sanitize: no test program $program" >&2; exit 2; }
            while read -r suite; do
                suites+=("${suite%.}")
            done < <("$binary" --gtest_list_tests | awk '!/^ / {print $1}')
        done
        pattern=$(IFS='|'; echo "${suites[*]}")
        "$repo/scripts/test.sh" "$build" "$jobs" -L threaded -LE long -R "^(${pattern})\\."
    else
        cmake --build "$build" --target pelorin_threaded_tests -j "$jobs"
        "$repo/scripts/test.sh" "$build" "$jobs" -L threaded -LE long
    fi
fi
