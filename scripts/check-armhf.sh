#!/usr/bin/env bash
# `make check-armhf`: the product's own target. Installs the armhf cross
# compiler, libraries and qemu-user when missing, configures the build
# directory given as $1 with cmake/armhf-toolchain.cmake, builds Pelorin,
# the tests and the benchmarks for 32-bit ARM and runs the tests under
# qemu-arm as `make test` does; the servers that the whole-program tests
# start there load the tests' own library for the one multicast option the
# emulator refuses (tests/e2e/EmulatedMulticastInterface.cpp). The
# throwaway PostgreSQL cluster is the native one (the pgcluster fixture
# runs the host's scripts), reached on loopback.
#
#   check-armhf.sh [BUILD_DIR [JOBS]]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-armhf}
jobs=${2:-2}

"$repo/scripts/install-deps.sh" armhf
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/armhf-toolchain.cmake" >/dev/null
cmake --build "$build" -j "$jobs"
"$repo/scripts/test.sh" "$build" "$jobs" -LE long
