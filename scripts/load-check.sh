#!/usr/bin/env bash
# The tests of `make test` on a busy machine: `make build` first, then LOAD
# busy loops per core (4 by default) spin beside the tests at their priority
# and are ended by their process ids when the tests end, however they end
# (an interrupt too). The tests assert what the server promises whatever
# the load (values in the order of the patient's clock, none while paused);
# the rates a loaded machine reaches are the soak's and the benchmarks'.
# The build is made before the load: make's walk of an up-to-date tree alone
# takes many minutes on a machine this busy.
#
#   load-check.sh [LOAD [BUILD_DIR=dir] [JOBS=n]] [-- ctest arguments]
#   e.g. load-check.sh 4 JOBS=4              every test of make test
#        load-check.sh 4 JOBS=4 -- -R Server  only those named so
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
load=${1:-4}
shift $(($# > 0 ? 1 : 0))
case $load in
'' | *[!0-9]*) echo "load-check: LOAD must be a whole number of busy loops per core" >&2; exit 2 ;;
esac
build_dir=build
jobs=$(nproc)
make_args=()
while (($# > 0)) && [[ $1 != -- ]]; do
    case $1 in
    BUILD_DIR=*) build_dir=${1#BUILD_DIR=} ;;
    JOBS=*) jobs=${1#JOBS=} ;;
    esac
    make_args+=("$1")
    shift
done
(($# > 0)) && shift
ctest_args=("$@")
((${#ctest_args[@]} > 0)) || ctest_args=(-LE long)

make -C "$repo" build "${make_args[@]}"

children=()
end_children() {
    if ((${#children[@]} > 0)); then
        kill "${children[@]}" 2>/dev/null || true
        wait "${children[@]}" 2>/dev/null || true
    fi
}
trap end_children EXIT
trap 'exit 130' INT TERM
count=$((load * $(nproc)))
for ((i = 0; i < count; i++)); do
    (while :; do :; done) &
    children+=($!)
done
echo "load-check: $count busy loops beside the tests"
cd "$repo"
# In the background and waited for, so that a signal ends the loops at once.
scripts/test.sh "$build_dir" "$jobs" "${ctest_args[@]}" &
tests=$!
children+=("$tests")
wait "$tests"
