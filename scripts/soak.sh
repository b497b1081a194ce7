#!/usr/bin/env bash
# `make soak`: runs the soak program of the build directory given as $1 for
# $2 seconds (120 by default) with $3 library clients (32 by default, at
# most 128) against a throwaway PostgreSQL cluster made here and removed
# when the run ends, however it ends. The soak enters a private network
# namespace of its own, from where it reaches the cluster through the
# cluster's Unix-domain socket. Its exit status is the run's.
#
#   soak.sh [BUILD_DIR [SECONDS [CLIENTS]]]
#
# PELORIN_SOAK_SERVER names another Pelorin binary to run (a copy kept
# apart from later builds); the bounds the run checks are described in
# bench/soak.cpp and may be set through its PELORIN_SOAK_* variables.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
seconds=${2:-120}
clients=${3:-32}
case "$seconds" in
'' | *[!0-9]*)
    echo "soak: the seconds must be a whole number, not '$seconds'" >&2
    exit 2
    ;;
esac
# 128: every agent of the server's application service.
if ! [[ "$clients" =~ ^[0-9]{1,3}$ ]] || [ "$clients" -lt 1 ] || [ "$clients" -gt 128 ]; then
    echo "soak: the clients must be a whole number of 1 to 128, not '$clients'" >&2
    exit 2
fi
cluster="$build/pgsoak"
trap '"$repo/scripts/pgcluster.sh" remove "$cluster" || true' EXIT
"$repo/scripts/pgcluster.sh" start "$cluster" --throwaway
PELORIN_TEST_PGENV="$cluster/connection.env" PELORIN_SOAK_SECONDS="$seconds" PELORIN_SOAK_CLIENTS="$clients" \
    "$build/bench/soak"
