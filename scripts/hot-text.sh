#!/usr/bin/env bash
# Writes cmake/hot-text.order, the list of functions that a running
# patient executes in every period, hottest first, as the linker's section
# names. The build hands the list to the linker, which lays those functions
# out side by side, so that a tick that finds the caches cold (as it does
# after 12 ms of sleep) fetches its code from a few pages rather than from
# all over the program. The list is measured under callgrind: one
# real-time adult (its model thread and its scheduler) and the childbirth
# patient's ticks. Regenerate it after large changes to the models; a stale
# list costs locality, never correctness. Needs valgrind and a Release build.
# The build does not track the list: relink (a fresh build) to use a new one.
#
#   hot-text.sh [BUILD_DIR]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
out="$repo/cmake/hot-text.order"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The functions of our own program that make up 99.99 % of the
# instructions measured, hottest first, as mangled names.
hottest() {
    callgrind_annotate --threshold=99.99 "$1" |
        sed -nE 's/^ *[0-9,]+ +\([ 0-9.]+%\) +[^ ]*:(_Z[^ ]+) \[.*\/bench\/[^]]+\]$/\1/p'
}

PELORIN_REALTIME_SECONDS=20 valgrind --tool=callgrind --demangle=no \
    --toggle-collect=_Z26runPatientModelThreadGroupPv --toggle-collect=_Z12runSchedulerPv \
    --callgrind-out-file="$tmp/realtime.out" \
    "$build/bench/bench_realtime_patient" --benchmark_filter='BM_RealtimePatients/patients:1/' >/dev/null 2>&1
valgrind --tool=callgrind --demangle=no --toggle-collect=_ZN7com_zir5model11ModelEngine4tickEv \
    --callgrind-out-file="$tmp/childbirth.out" "$build/bench/bench_childbirth_tick" >/dev/null 2>&1

{
    echo "# Written by scripts/hot-text.sh: the functions of a running patient's period, hottest first."
    { hottest "$tmp/realtime.out"; hottest "$tmp/childbirth.out"; } | awk '!seen[$0]++ { print ".text." $0 }'
} >"$out"
echo "$(($(wc -l <"$out") - 1)) functions written to $out"
