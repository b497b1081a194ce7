#!/usr/bin/env bash
# `make fuzz` and `make fuzz-corpus`: the libFuzzer targets of fuzz/, built
# with clang in a build directory of their own. Installs clang and its
# runtimes when missing; `make test` never does.
#
#   fuzz.sh run [BUILD_DIR [JOBS [SECONDS]]]
#       runs each target for SECONDS (60 by default) from its committed seed
#       corpus fuzz/corpus/<target>/. What a run adds to the corpus stays in
#       BUILD_DIR/fuzz-corpus/<target>/; a crashing, leaking or hanging input
#       is written to BUILD_DIR/fuzz-artifacts/<target>/ and fails the run
#       once every target has had its turn.
#   fuzz.sh corpus [BUILD_DIR [JOBS]]
#       writes the seed corpora anew with the project's builders.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-run}
build=${2:-build-fuzz}
jobs=${3:-2}
seconds=${4:-60}

"$repo/scripts/install-deps.sh" fuzz
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
    -DPELORIN_FUZZ=ON -DPELORIN_TESTS=OFF -DPELORIN_BENCH=OFF >/dev/null
build=$(cd "$build" && pwd)
if [ "$what" = corpus ]; then
    cmake --build "$build" --target fuzz_corpus -j "$jobs"
    exec "$build/fuzz/fuzz_corpus" "$repo"
fi
cmake --build "$build" --target pelorin_fuzzers -j "$jobs"

# The longest input worth trying: a stream of two of the longest frames, a
# frame or message of the receiving buffer's size (behind one byte of the
# target's own for the cross bar's identity and routing targets), a run of
# flow-control messages of 4 KiB, a document of 16 KiB.
max_len() {
    case "$1" in
    phy_stream | client_stream) echo 20500 ;;
    phy_frame | app_protocol | sim_protocol | sim_board | xservice_protocol | aggregate_protocol | log_protocol | cs_advertise) echo 10240 ;;
    conn_identity | routing) echo 10241 ;;
    flow_control) echo 4096 ;;
    *) echo 16384 ;;
    esac
}

# A target whose code under test prints its own console lines has them
# closed; libFuzzer keeps its reports on a stream of its own.
own_flags() {
    case "$1" in
    client_messages) echo -close_fd_mask=3 ;;
    esac
}

failed=()
for seeds in "$repo"/fuzz/corpus/*/; do
    target=$(basename "$seeds")
    corpus="$build/fuzz-corpus/$target"
    artifacts="$build/fuzz-artifacts/$target"
    log="$build/fuzz-$target.log"
    mkdir -p "$corpus" "$artifacts"
    echo "fuzz: $target for ${seconds}s"
    if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10 $(own_flags "$target") \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$log" 2>&1; then
        failed+=("$target")
        tail -n 60 "$log"
    fi
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units|^stat::average_exec_per_sec' "$log" || true
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in ${failed[*]} (inputs under $build/fuzz-artifacts/)" >&2
    exit 1
fi
echo "fuzz: no finding"
