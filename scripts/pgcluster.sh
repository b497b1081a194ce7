#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests and `make run`: a data directory
# of its own, listening on 127.0.0.1 only, on a free port, with password
# login; the schema and the seed of db/ are loaded when the cluster is made
# (and, for a throwaway cluster, the tests' data of tests/data/).
# PostgreSQL refuses to run as root, so under root the server runs as the
# postgres user.
#
#   pgcluster.sh start  DIR [--throwaway]  make the cluster of DIR if needed and start it
#   pgcluster.sh stop   DIR                stop it and keep its data
#   pgcluster.sh status DIR                status 0 when the cluster of DIR runs, else 1
#   pgcluster.sh remove DIR                stop it and delete it
#
# DIR/connection.env (mode 0600) holds the connection details, one KEY=value
# a line, the value taken to the end of the line: PELORIN_DB_HOST,
# PELORIN_DB_PORT, PELORIN_DB_NAME, PELORIN_DB_USER, PELORIN_DB_PASSWORD,
# and for a throwaway cluster PELORIN_DB_SOCKET_DIR.
# A throwaway cluster is made anew by every start, runs without fsync, and
# its password holds a blank, a quote and a backslash, so that every client
# is shown to quote it properly. It also listens on a Unix-domain socket in
# the directory PELORIN_DB_SOCKET_DIR names (with the same password login),
# which a test in a network namespace of its own still reaches; the key is
# left out when the directory's path is too long for a socket address.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cmd=${1:-}
dir=${2:-}
throwaway=0
[ "${3:-}" = "--throwaway" ] && throwaway=1
if [ -z "$cmd" ] || [ -z "$dir" ]; then
    echo "usage: $0 start|stop|status|remove DIR [--throwaway]" >&2
    exit 2
fi

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$pgbin" ] || [ ! -x "$pgbin/pg_ctl" ]; then
    echo "pgcluster: no PostgreSQL server installed; run scripts/install-deps.sh" >&2
    exit 1
fi

root=0
[ "$(id -u)" -eq 0 ] && root=1
# Runs a server command as the owner of the cluster.
as_server() {
    if [ $root -eq 1 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

if [ -d "$dir" ]; then dir=$(cd "$dir" && pwd); fi
user=pelorin
dbname=pelorin
env_file="$dir/connection.env"
link="$dir/cluster" # the cluster's own directory, or a link to it
ready="$dir/seeded" # the schema and seed are in

# The cluster's directory, empty when there is none.
cluster_dir() {
    if [ -e "$link" ]; then readlink -f "$link"; fi
}

running() {
    local c
    c=$(cluster_dir)
    [ -n "$c" ] && [ -f "$c/data/PG_VERSION" ] &&
        as_server "$pgbin/pg_ctl" -D "$c/data" status >/dev/null 2>&1
}

env_value() {
    [ -f "$env_file" ] && sed -n "s/^$1=//p" "$env_file" | head -n 1
}

write_env() {
    (
        umask 077
        {
            echo "PELORIN_DB_HOST=127.0.0.1"
            echo "PELORIN_DB_PORT=$1"
            echo "PELORIN_DB_NAME=$dbname"
            echo "PELORIN_DB_USER=$user"
            printf 'PELORIN_DB_PASSWORD=%s\n' "$2"
            if [ -n "$(socket_dir)" ]; then echo "PELORIN_DB_SOCKET_DIR=$(socket_dir)"; fi
        } >"$env_file.new"
    )
    mv "$env_file.new" "$env_file"
}

# The socket directory of a throwaway cluster, empty when it has none.
socket_dir() {
    local c
    c=$(cluster_dir)
    if [ -n "$c" ] && [ -d "$c/socket" ]; then echo "$c/socket"; fi
}

random_hex() {
    od -An -N16 -tx1 /dev/urandom | tr -d ' \n'
}

port_free() {
    ! ss -Htln "sport = :$1" 2>/dev/null | grep -q .
}

free_port() {
    local p i
    for i in $(seq 1 50); do
        p=$(((RANDOM * 32768 + RANDOM) % 40000 + 20000))
        if port_free "$p"; then
            echo "$p"
            return 0
        fi
    done
    echo "pgcluster: no free port found" >&2
    return 1
}

# The server user must be able to reach the data directory; under root a
# checkout below a private home directory is out of its reach, and the
# cluster then lives in /var/tmp behind a link.
make_cluster_dir() {
    if [ $root -eq 0 ]; then
        mkdir -p "$link"
        chmod 700 "$link"
        return
    fi
    mkdir -p "$link"
    chown postgres:postgres "$link"
    chmod 700 "$link"
    if ! runuser -u postgres -- test -w "$link"; then
        rmdir "$link"
        local target
        target=$(mktemp -d /var/tmp/pelorin-pg.XXXXXX)
        chown postgres:postgres "$target"
        chmod 700 "$target"
        ln -s "$target" "$link"
    fi
}

init_cluster() {
    make_cluster_dir
    local c password
    c=$(cluster_dir)
    if [ $throwaway -eq 1 ]; then
        password="pel 'o\\rin $(random_hex)"
    else
        password=$(random_hex)
    fi
    (umask 077 && printf '%s\n' "$password" >"$c/pwfile")
    if [ $root -eq 1 ]; then chown postgres:postgres "$c/pwfile"; fi
    local sync=()
    if [ $throwaway -eq 1 ]; then sync=(--no-sync); fi
    if ! as_server "$pgbin/initdb" -D "$c/data" -U "$user" --pwfile="$c/pwfile" -A scram-sha-256 \
        -E UTF8 --locale=C "${sync[@]}" >"$c/initdb.log" 2>&1; then
        rm -f "$c/pwfile"
        cat "$c/initdb.log" >&2
        exit 1
    fi
    rm -f "$c/pwfile"
    local sockets=""
    # A socket's address holds at most 107 bytes: the directory, "/socket",
    # "/.s.PGSQL." and a port of up to five digits.
    if [ $throwaway -eq 1 ] && [ $((${#c} + 7 + 15)) -le 107 ]; then
        sockets="$c/socket"
        mkdir -m 700 "$sockets"
        if [ $root -eq 1 ]; then chown postgres:postgres "$sockets"; fi
    fi
    cat >>"$c/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$sockets'
EOF
    if [ $throwaway -eq 1 ]; then
        cat >>"$c/data/postgresql.conf" <<'EOF'
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
    fi
    echo "host all $user 127.0.0.1/32 scram-sha-256" >"$c/data/pg_hba.conf"
    if [ -n "$sockets" ]; then echo "local all $user scram-sha-256" >>"$c/data/pg_hba.conf"; fi
    write_env "" "$password"
    rm -f "$ready"
}

start_server() {
    local c port attempt
    c=$(cluster_dir)
    port=$(env_value PELORIN_DB_PORT)
    for attempt in $(seq 1 10); do
        if [ -z "$port" ] || ! port_free "$port"; then port=$(free_port); fi
        if as_server "$pgbin/pg_ctl" -D "$c/data" -l "$c/server.log" -w -t 60 -o "-p $port" start >/dev/null; then
            write_env "$port" "$(env_value PELORIN_DB_PASSWORD)"
            return 0
        fi
        as_server "$pgbin/pg_ctl" -D "$c/data" -m immediate stop >/dev/null 2>&1 || true
        port=""
    done
    echo "pgcluster: the server did not start; see $c/server.log" >&2
    tail -n 20 "$c/server.log" >&2 || true
    exit 1
}

load_schema() {
    local port
    port=$(env_value PELORIN_DB_PORT)
    PGPASSWORD=$(env_value PELORIN_DB_PASSWORD)
    export PGPASSWORD
    sql() { "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$user" "$@" >/dev/null; }
    sql -d postgres -c "SET client_min_messages = warning" -c "DROP DATABASE IF EXISTS $dbname" -c "CREATE DATABASE $dbname"
    sql -d "$dbname" -f "$repo/db/schema.sql"
    local f
    for f in "$repo"/db/seed/*.sql; do
        sql -d "$dbname" -f "$f"
    done
    if [ $throwaway -eq 1 ]; then
        for f in "$repo"/tests/data/*.sql; do
            sql -d "$dbname" -f "$f"
        done
    fi
    unset PGPASSWORD
    touch "$ready"
}

stop_cluster() {
    if running; then
        as_server "$pgbin/pg_ctl" -D "$(cluster_dir)/data" -m fast -w -t 60 stop >/dev/null
    fi
}

# Deletes only what this script made: the directory of a cluster and its
# place in /var/tmp.
remove_cluster() {
    [ -d "$dir" ] || return 0
    [ -n "$(ls -A "$dir")" ] || { rmdir "$dir"; return 0; }
    if [ ! -e "$link" ] && [ ! -e "$env_file" ]; then
        echo "pgcluster: $dir holds no cluster; not removing it" >&2
        exit 1
    fi
    stop_cluster
    local c
    c=$(cluster_dir)
    case "$c" in
    /var/tmp/pelorin-pg.*) rm -rf -- "$c" ;;
    esac
    rm -rf -- "$dir"
}

case "$cmd" in
start)
    if [ $throwaway -eq 1 ]; then remove_cluster; fi
    c=$(cluster_dir)
    if [ -n "$c" ] && [ ! -f "$c/data/PG_VERSION" ]; then
        remove_cluster # a cluster whose making was cut short
        c=""
    fi
    mkdir -p "$dir"
    if [ -z "$c" ]; then init_cluster; fi
    running || start_server
    [ -f "$ready" ] || load_schema
    ;;
stop)
    if [ -d "$dir" ]; then stop_cluster; fi
    ;;
status)
    if [ -d "$dir" ] && running; then exit 0; fi
    exit 1
    ;;
remove)
    remove_cluster
    ;;
*)
    echo "usage: $0 start|stop|status|remove DIR [--throwaway]" >&2
    exit 2
    ;;
esac
