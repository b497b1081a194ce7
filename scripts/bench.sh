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
# The programs take their durations from the environment:
# PELORIN_REALTIME_SECONDS and PELORIN_FANOUT_SECONDS (60 a case each) for
# bench_realtime_patient and bench_subscription_fanout,
# PELORIN_SERVER_FANOUT_SECONDS (60 a case) and PELORIN_ROUNDTRIP_REQUESTS
# (10000 of each request a case) for the real server's;
# PELORIN_BENCH_SERVER names another Pelorin binary to measure.
#
# It starts by saying about how long the run takes. The log records that
# the server's code in the programs writes, of every level, go to one file,
# named at the start (bench/records.log of the build directory), not
# between the results.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
mode=${2:-}

# Minutes, rounded up, of a fixed part in seconds and cases of a duration:
# minutes FIXED [CASES SECONDS_EACH]...
minutes() {
    awk -v args="$*" 'BEGIN {
        n = split(args, a, " "); s = a[1]
        for (i = 2; i < n; i += 2) s += a[i] * a[i + 1]
        m = int((s + 59) / 60); print (m < 1 ? 1 : m)
    }'
}
# A duration from the environment, its default when unset or not a number.
seconds_of() {
    local v=${!1:-}
    if [[ "$v" =~ ^[0-9]+([.][0-9]+)?$ ]]; then echo "$v"; else echo "$2"; fi
}
case "$mode" in
'')
    programs=("$build"/bench/bench_*)
    # The tick cases take about 50 s, the rest a few; each real-time case
    # its time and a second or two, each fan-out case its time and the
    # clients' start.
    estimate=$(minutes 70 6 "$(seconds_of PELORIN_REALTIME_SECONDS 60)" 6 2 \
        2 "$(seconds_of PELORIN_FANOUT_SECONDS 60)" 2 3)
    ;;
server)
    programs=("$build"/bench/server_*)
    # Each of the 4 fan-out cases twice its time (its floor, then the
    # server), the two goal cases a third (the floor of several writers),
    # and a server's start; each round-trip case a server's start and half
    # a minute a 10000 requests of each kind.
    requests=$(seconds_of PELORIN_ROUNDTRIP_REQUESTS 10000)
    estimate=$(minutes 20 10 "$(seconds_of PELORIN_SERVER_FANOUT_SECONDS 60)" 8 5 \
        2 "$(awk -v r="$requests" 'BEGIN { print r * 30 / 10000 }')")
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
records="$build/bench/records.log"
: >"$records"
export PELORIN_BENCH_RECORDS="$records"
echo "bench: ${#programs[@]} programs, about $estimate minutes on an idle machine (longer on a busy one);" \
    "their log records go to $records"
status=0
for b in "${programs[@]}"; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
