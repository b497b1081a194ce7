#!/usr/bin/env bash
# `make run`: starts the persistent PostgreSQL cluster of run/ (made with
# the schema and the demo seed on first use), writes run/service_config.xml
# for it (mode 0600: it holds the generated database password) and runs
# the built Pelorin in run/, its hardware-board port on 127.0.0.1 (or the
# address PELORIN_RHMIP gives, `make run RHMIP=...`). The cluster is
# stopped again when Pelorin ends, also when the script is sent SIGINT or
# SIGTERM, which it passes on, unless it ran before this script started
# it; its data stays for the next run. Delete run/ to start afresh.
#
#   run.sh [BUILD_DIR [RUN_DIR]]     RUN_DIR is run/ of the checkout unless given
#
# One run at a time: while a run of the same directory goes on, or another
# server holds the client port, a second one says so in one line and ends
# with status 1 before it starts or writes anything.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
rundir=${2:-$repo/run}
cluster="$rundir/postgres"
rhmip=${PELORIN_RHMIP:-127.0.0.1}
client_port=55557

mkdir -p "$rundir"
rundir=$(cd "$rundir" && pwd)
# The lock is this script's alone: no child keeps the descriptor, so it
# goes with this run, however the run ends. The file names the holder.
exec 9>>"$rundir/run.lock"
if ! flock -n 9; then
    holder=$(head -n 1 "$rundir/run.lock" 2>/dev/null || true)
    echo "make run: a server of $rundir runs already (make run, pid ${holder:-unknown}); end it with Ctrl-C in its shell or kill -TERM ${holder:-<pid>}" >&2
    exit 1
fi
echo $$ >"$rundir/run.lock"
listener=$(ss -Htlnp "sport = :$client_port" 2>/dev/null | head -n 1 || true)
if [ -n "$listener" ]; then
    pid=$(sed -n 's/.*users:(("[^"]*",pid=\([0-9]*\),.*/\1/p' <<<"$listener")
    name=$(sed -n 's/.*users:(("\([^"]*\)",.*/\1/p' <<<"$listener")
    echo "make run: TCP port $client_port, the server's client port, is in use already${pid:+ by $name (pid $pid)}; end that server first${pid:+ (kill -TERM $pid)}" >&2
    exit 1
fi

# A cluster that already ran (a run killed without its end) is used but
# left running: only what this run started is stopped.
if ! "$repo/scripts/pgcluster.sh" status "$cluster" 9>&-; then
    trap '"$repo/scripts/pgcluster.sh" stop "$cluster" 9>&-' EXIT
fi
"$repo/scripts/pgcluster.sh" start "$cluster" 9>&-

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
# trap at once, leaving the server running without its database. A child
# run aside starts with SIGINT ignored, which the server would keep: env
# gives it back its default, so that the server takes a Ctrl-C as what it
# is, and each signal is passed on as it came.
# Its records carry their colours into a terminal only: output kept in a
# file or read through a pipe gets them plain (-nocolour).
plain=()
[ -t 1 ] && [ -t 2 ] || plain=(-nocolour)
env --default-signal=INT "$build/Pelorin/Pelorin" "${plain[@]}" -rhmip "$rhmip" 9>&- &
server=$!
trap 'kill -INT "$server" 2>/dev/null || true' INT
trap 'kill -TERM "$server" 2>/dev/null || true' TERM
status=0
# A wait cut short by a trapped signal returns while the server still runs.
while kill -0 "$server" 2>/dev/null; do
    wait "$server" && status=0 || status=$?
done
exit $status
