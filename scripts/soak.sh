#!/usr/bin/env bash
# `make soak`: runs the soak program of the build directory given as $1 for
# $2 seconds (120 by default) against a throwaway PostgreSQL cluster made
# here and removed when the run ends, however it ends. The soak enters a
# private network namespace of its own, from where it reaches the cluster
# through the cluster's Unix-domain socket. Its exit status is the run's.
#
#   soak.sh [BUILD_DIR [SECONDS]]
#
# PELORIN_SOAK_SERVER names another Pelorin binary to run (a copy kept
# apart from later builds); the bounds the run checks are described in
# bench/soak.cpp and may be set through its PELORIN_SOAK_* variables.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
seconds=${2:-120}
case "$seconds" in
'' | *[!0-9]*)
    echo "soak: the seconds must be a whole number, not '$seconds'" >&2
    exit 2
    ;;
esac
cluster="$build/pgsoak"
trap '"$repo/scripts/pgcluster.sh" remove "$cluster" || true' EXIT
"$repo/scripts/pgcluster.sh" start "$cluster" --throwaway
PELORIN_TEST_PGENV="$cluster/connection.env" PELORIN_SOAK_SECONDS="$seconds" "$build/bench/soak"
