#!/usr/bin/env bash
# `make build`, and so every make target that builds first: configures the
# build directory given as $1 (a Release build) and builds it with $2 jobs.
# What CMake and the compilers print goes to build.log in the build
# directory; this script prints one line: that nothing needed building, or
# how many files it compiled and targets it linked. Into a terminal it
# keeps that line up to date while the build runs. A failed build ends
# with the log's error lines, a line naming the log, and status 1.
#
#   build.sh [BUILD_DIR [JOBS]]
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
jobs=${2:-2}
mkdir -p "$build"
log="$build/build.log"

{
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release &&
        cmake --build "$build" -j "$jobs"
} 2>&1 | {
    : >"$log"
    compiled=0
    linked=0
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$log"
        case "$line" in
        *"Building C"*" object "*) compiled=$((compiled + 1)) ;;
        *"Linking C"*) linked=$((linked + 1)) ;;
        *) continue ;;
        esac
        if [ -t 1 ]; then
            printf '\rbuild: %d files compiled, %d targets linked so far' "$compiled" "$linked"
        fi
    done
    [ -t 1 ] && [ $((compiled + linked)) -gt 0 ] && printf '\r\033[K'
    echo "$compiled $linked" >"$log.counts"
}
status=${PIPESTATUS[0]}
read -r compiled linked <"$log.counts"
rm -f "$log.counts"

if [ "$status" -ne 0 ]; then
    grep -E -m 20 '(error|Error|ERROR)' "$log" >&2
    echo "build: failed; the build's whole output is in $log" >&2
    exit 1
fi
if [ "$compiled" -eq 0 ] && [ "$linked" -eq 0 ]; then
    echo "build: nothing to build in ${build%/}/ (the build's output: $log)"
else
    echo "build: $compiled files compiled, $linked targets linked in ${build%/}/ (the build's output: $log)"
fi
