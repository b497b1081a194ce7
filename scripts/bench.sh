#!/usr/bin/env bash
# Runs the benchmark programs of the build directory given as $1: every
# bench/bench_* program (`make bench`), or with "server" as $2 the ones
# that measure the real server, bench/server_* (`make bench-server`),
# against one throwaway PostgreSQL cluster made here and removed when the
# run ends, however it ends. Each of those enters a private network
# namespace of its own, from where it reaches the cluster through the
# cluster's Unix-domain socket. Its exit status is 1 when any program
# failed.
#
#   bench.sh [BUILD_DIR [server]]
#
# The real-server programs take their durations from the environment:
# PELORIN_SERVER_FANOUT_SECONDS (60 a case) and PELORIN_ROUNDTRIP_REQUESTS
# (10000 of each request a case); PELORIN_BENCH_SERVER names another Pelorin
# binary to measure.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
mode=${2:-}
case "$mode" in
'') programs=("$build"/bench/bench_*) ;;
server)
    programs=("$build"/bench/server_*)
    cluster="$build/pgbench"
    trap '"$repo/scripts/pgcluster.sh" remove "$cluster" || true' EXIT
    "$repo/scripts/pgcluster.sh" start "$cluster" --throwaway
    export PELORIN_TEST_PGENV="$cluster/connection.env"
    ;;
*)
    echo "bench: the second argument may only be 'server', not '$mode'" >&2
    exit 2
    ;;
esac
status=0
for b in "${programs[@]}"; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
