#!/usr/bin/env bash
# A throw-away PostgreSQL cluster on a free loopback port, for the test suite
# and the load benchmark. PostgreSQL refuses to run as root, so as root the
# cluster runs as the `postgres` system user.
#   scripts/pg_cluster.sh start DIR [--durable]   DIR/conninfo holds the connection string
#   scripts/pg_cluster.sh restart DIR             stops and starts it on the same port
#   scripts/pg_cluster.sh kill DIR                stops it at once (as a crash would)
#   scripts/pg_cluster.sh stop DIR                stops it and removes DIR
set -euo pipefail
cmd="${1:-}"
dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|restart|kill|stop DIR [--durable]" >&2; exit 2; }
bindir="$(pg_config --bindir 2>/dev/null || true)"
[ -x "$bindir/initdb" ] || bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
[ -x "$bindir/initdb" ] || { echo "pg_cluster: PostgreSQL is not installed (scripts/deps.sh)" >&2; exit 1; }

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
# The cluster's files: DIR/data, or, when the postgres user cannot reach DIR (a
# checkout under /root), a folder of its own under /tmp named in DIR/datadir.
data_of() {
  if [ -f "$dir/datadir" ]; then cat "$dir/datadir"; else echo "$dir/data"; fi
}

case "$cmd" in
  start)
    durable="${3:-}"
    if [ -d "$dir" ]; then
      d="$(data_of)"
      [ -f "$d/postmaster.pid" ] && as_pg "$bindir/pg_ctl" -D "$d" -m immediate stop >/dev/null 2>&1 || true
      [ -f "$dir/datadir" ] && rm -rf "$(dirname "$d")"
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    data="$dir/data"
    if [ "$(id -u)" -eq 0 ]; then
      chown postgres: "$dir"
      if ! runuser -u postgres -- test -w "$dir"; then
        home="$(mktemp -d /tmp/lumavex-pg-XXXXXX)"
        chown postgres: "$home"
        data="$home/data"
        echo "$data" >"$dir/datadir"
      fi
    fi
    sync_opt=--no-sync
    [ "$durable" = "--durable" ] && sync_opt=
    as_pg "$bindir/initdb" -D "$data" -A trust -U lumavex -E UTF8 --locale=C $sync_opt >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    extra="-c fsync=off -c synchronous_commit=off -c full_page_writes=off"
    [ "$durable" = "--durable" ] && extra=""
    for attempt in $(seq 1 20); do
      port=$(( 20000 + (RANDOM % 20000) ))
      if as_pg "$bindir/pg_ctl" -D "$data" -w -t 30 -l "$(dirname "$data")/server.log" start \
          -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories='' -c max_connections=1000 $extra" \
          >/dev/null 2>&1; then
        echo "host=127.0.0.1 port=$port user=lumavex dbname=postgres" >"$dir/conninfo"
        echo "$port" >"$dir/port"
        cat "$dir/conninfo"
        exit 0
      fi
    done
    echo "pg_cluster: could not start PostgreSQL:" >&2
    tail -20 "$(dirname "$data")/server.log" >&2 || true
    exit 1
    ;;
  restart)
    as_pg "$bindir/pg_ctl" -D "$(data_of)" -m fast -w -t 30 restart >/dev/null
    ;;
  kill)
    as_pg "$bindir/pg_ctl" -D "$(data_of)" -m immediate stop >/dev/null
    ;;
  stop)
    d="$(data_of)"
    if [ -f "$d/postmaster.pid" ]; then
      as_pg "$bindir/pg_ctl" -D "$d" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    [ -f "$dir/datadir" ] && rm -rf "$(dirname "$d")"
    rm -rf "$dir"
    ;;
  *) echo "usage: $0 start|restart|kill|stop DIR" >&2; exit 2 ;;
esac
