#!/usr/bin/env bash
# `make run`: starts the persistent PostgreSQL cluster of run/ (made with
# the schema and the demo seed on first use), writes run/service_config.xml
# for it (mode 0600: it holds the generated database password) and runs
# the built Pelorin in run/. The cluster is stopped again when Pelorin
# ends, also when the script is sent SIGINT or SIGTERM, which it passes on;
# its data stays for the next run. Delete run/ to start afresh.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
rundir="$repo/run"
cluster="$rundir/postgres"

mkdir -p "$rundir"
"$repo/scripts/pgcluster.sh" start "$cluster"
trap '"$repo/scripts/pgcluster.sh" stop "$cluster"' EXIT

value() { sed -n "s/^$1=//p" "$cluster/connection.env" | head -n 1; }
xml() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e "s/'/\&apos;/g" -e 's/"/\&quot;/g'; }

(
    umask 077
    cat >"$rundir/service_config.xml.new" <<XML
<?xml version="1.0"?>
<simulator>
  <database_name>$(value PELORIN_DB_NAME | xml)</database_name>
  <database_host>$(value PELORIN_DB_HOST | xml)</database_host>
  <database_port>$(value PELORIN_DB_PORT | xml)</database_port>
  <database_user>$(value PELORIN_DB_USER | xml)</database_user>
  <database_password>$(value PELORIN_DB_PASSWORD | xml)</database_password>
  <rest_net_interface>lo</rest_net_interface>
  <coreservice_ip>127.0.0.1</coreservice_ip>
</simulator>
XML
)
mv "$rundir/service_config.xml.new" "$rundir/service_config.xml"

cd "$rundir"
# The server runs aside and this script waits for it, so that a SIGINT or
# SIGTERM sent to the script reaches the server too and the cluster is
# stopped only once the server has ended: the shell runs no trap while a
# child runs in the foreground, and a shell ended by a signal runs its EXIT
# trap at once, leaving the server running without its database. The
# server is passed SIGTERM for either: a child run aside ignores SIGINT.
"$build/Pelorin/Pelorin" &
server=$!
trap 'kill -TERM "$server" 2>/dev/null || true' INT TERM
status=0
# A wait cut short by a trapped signal returns while the server still runs.
while kill -0 "$server" 2>/dev/null; do
    wait "$server" && status=0 || status=$?
done
exit $status
