#!/usr/bin/env bash
# A private PostgreSQL 15 server for the database tests, on a loopback port.
#
#   pg-server.sh start DIR PORT   initialise (first time) and start; prints export lines:
#                                 eval "$(scripts/pg-server.sh start /tmp/x/pg 55432)"
#                                 PORT "auto": the first free port from 55432 on
#   pg-server.sh stop DIR         stop it and remove its data
#
# The superuser "postgres" is trusted on loopback; every other role must give its password
# (scram-sha-256), so the tests can check how a wrong password is reported.
# Run as root, the server runs as the OS user "postgres": its data then lives in a folder of
# its own (DIR may sit in a folder only root can enter) and DIR records where.
set -euo pipefail

bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
usage() {
    echo "usage: $0 start DIR PORT | stop DIR" >&2
    exit 2
}
log() { echo "pg-server: $*" >&2; }

as_server_user() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

start() {
    local dir=$1 port=$2
    if [ "$port" = auto ]; then
        port=55432
        while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
            port=$((port + 1))
            [ $port -lt 55532 ] || { log "no free port in 55432-55531"; exit 1; }
        done
    fi
    [[ $port =~ ^[0-9]+$ ]] || usage
    [ -x "$bin/initdb" ] || { log "no PostgreSQL 15 in $bin (apt-get install postgresql-15)"; exit 1; }
    mkdir -p "$dir"
    local data
    if [ -f "$dir/datadir" ]; then
        data=$(cat "$dir/datadir")
    elif [ "$(id -u)" -eq 0 ]; then
        id postgres >/dev/null 2>&1 || { log "no OS user postgres"; exit 1; }
        data=$(mktemp -d /tmp/mirtal-pg.XXXXXX)
        chown postgres:postgres "$data"
        chmod 700 "$data"
    else
        data="$dir/data"
        mkdir -p "$data"
        chmod 700 "$data"
    fi
    echo "$data" >"$dir/datadir"

    if [ ! -f "$data/PG_VERSION" ]; then
        as_server_user "$bin/initdb" -D "$data" -U postgres -E UTF8 --locale=C.UTF-8 \
            --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 ||
            { cat "$dir/initdb.log" >&2; exit 1; }
        as_server_user tee "$data/pg_hba.conf" >/dev/null <<EOF
local all all trust
host all postgres 127.0.0.1/32 trust
host all all 127.0.0.1/32 scram-sha-256
EOF
    fi
    # Already running (started before from DIR): keep it and its port.
    if as_server_user "$bin/pg_ctl" -D "$data" status >/dev/null 2>&1 && [ -f "$dir/port" ]; then
        port=$(cat "$dir/port")
    else
        as_server_user "$bin/pg_ctl" -D "$data" -w -t 60 -l "$data/server.log" \
            -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$data -c fsync=off" \
            start >/dev/null || { cat "$data/server.log" >&2; exit 1; }
        echo "$port" >"$dir/port"
    fi
    log "PostgreSQL on 127.0.0.1:$port, data in $data"
    echo "export MIRTAL_TEST_PG_HOST=127.0.0.1"
    echo "export MIRTAL_TEST_PG_PORT=$port"
    echo "export MIRTAL_TEST_PG_USER=postgres"
    echo "export MIRTAL_TEST_PG_DB=postgres"
}

stop() {
    local dir=$1
    [ -f "$dir/datadir" ] || { log "nothing started in $dir"; return 0; }
    local data
    data=$(cat "$dir/datadir")
    if [ -f "$data/PG_VERSION" ]; then
        as_server_user "$bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    # Only a folder this script made: the recorded one under /tmp or DIR/data.
    case "$data" in
    /tmp/mirtal-pg.* | "$dir/data") rm -rf "$data" ;;
    esac
    rm -f "$dir/datadir" "$dir/initdb.log" "$dir/port"
    log "stopped"
}

case "${1:-}" in
start) [ $# -eq 3 ] || usage; start "$2" "$3" ;;
stop) [ $# -eq 2 ] || usage; stop "$2" ;;
*) usage ;;
esac
