#!/usr/bin/env bash
# `make test`: runs every test of the build directory given as $1 with
# ctest. ctest itself starts and removes the throwaway PostgreSQL cluster
# of the run (the pgcluster fixture); if ctest is cut short, the cluster is
# removed here. Arguments after the first two go to ctest (a label to run,
# say).
#
#   test.sh [BUILD_DIR [JOBS [CTEST_ARGS...]]]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
jobs=${2:-2}
shift $(($# < 2 ? $# : 2))
trap '"$repo/scripts/pgcluster.sh" remove "$build/pgtest" || true' EXIT
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600 "$@"
