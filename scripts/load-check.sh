#!/usr/bin/env bash
# `make test` on a busy machine: after the build, LOAD busy loops per core
# (4 by default) spin beside the tests at their priority, and are ended by
# their process ids when the tests end, however they end. The tests assert
# what the server promises whatever the load (values in the order of the
# patient's clock, none while paused); the rates a loaded machine reaches
# are the soak's and the benchmarks' figures.
#
#   load-check.sh [LOAD [make arguments...]]     e.g. load-check.sh 4 JOBS=4
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
load=${1:-4}
shift $(($# > 0 ? 1 : 0))
case $load in
'' | *[!0-9]*) echo "load-check: LOAD must be a whole number of busy loops per core" >&2; exit 2 ;;
esac

make -C "$repo" build "$@"

loops=()
end_loops() {
    if ((${#loops[@]} > 0)); then
        kill "${loops[@]}" 2>/dev/null || true
        wait "${loops[@]}" 2>/dev/null || true
    fi
}
trap end_loops EXIT
trap 'exit 130' INT TERM
count=$((load * $(nproc)))
for ((i = 0; i < count; i++)); do
    (while :; do :; done) &
    loops+=($!)
done
echo "load-check: $count busy loops beside make test"
make -C "$repo" test "$@"
