#!/usr/bin/env bash
# Sets up and runs the cloud server on this machine: installs what is missing,
# keeps a PostgreSQL cluster in a data folder, applies the schema migrations and
# starts lumavex-server.
#
#   scripts/server.sh [start] [--data DIR] [--listen HOST:PORT] [--db-port N]
#                     [--tls-cert FILE --tls-key FILE | --behind-proxy] [--public-url URL]
#   scripts/server.sh stop|status [--data DIR]
#
# Then point the game at it: build/bin/lumavex --cloud http://127.0.0.1:8787
# The database password is made on first start and kept in DIR/db-password (0600);
# the server reads the connection string from its environment, never its arguments.
set -euo pipefail
cd "$(dirname "$0")/.."

cmd=start
case "${1:-}" in start|stop|status) cmd="$1"; shift ;; esac
data="${XDG_DATA_HOME:-$HOME/.local/share}/lumavex-server"
listen="127.0.0.1:8787"
db_port=5433
server_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --data) data="$2"; shift 2 ;;
    --listen) listen="$2"; shift 2 ;;
    --db-port) db_port="$2"; shift 2 ;;
    --tls-cert|--tls-key|--public-url) server_args+=("$1" "$2"); shift 2 ;;
    --behind-proxy) server_args+=("$1"); shift ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "server.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

pg="$data/pg"
# As root the cluster runs as postgres; a data folder it cannot reach (under /root)
# keeps its cluster in /var/lib/lumavex-server instead.
if [ "$(id -u)" -eq 0 ] && [ -d "$data" ] && ! runuser -u postgres -- test -x "$data"; then
  pg=/var/lib/lumavex-server/pg
fi
pid_file="$data/server.pid"
log="$data/server.log"

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
bindir() {
  local b
  b="$(pg_config --bindir 2>/dev/null || true)"
  [ -x "$b/initdb" ] || b="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
  echo "$b"
}
server_running() { [ -f "$pid_file" ] && kill -0 "$(cat "$pid_file")" 2>/dev/null; }

case "$cmd" in
  stop)
    if server_running; then kill "$(cat "$pid_file")"; echo "server.sh: server stopped"; fi
    rm -f "$pid_file"
    b="$(bindir)"
    if [ -f "$pg/data/postmaster.pid" ]; then as_pg "$b/pg_ctl" -D "$pg/data" -m fast -w stop >/dev/null; echo "server.sh: database stopped"; fi
    exit 0
    ;;
  status)
    if server_running; then echo "server: running (pid $(cat "$pid_file")), log $log"; else echo "server: stopped"; fi
    b="$(bindir)"
    as_pg "$b/pg_ctl" -D "$pg/data" status >/dev/null 2>&1 && echo "database: running" || echo "database: stopped"
    exit 0
    ;;
esac

scripts/deps.sh
[ -x build/bin/lumavex-server ] || scripts/build.sh release
b="$(bindir)"

mkdir -p "$data"
# As root the cluster runs as postgres, which must reach $data/pg (but not list $data).
if [ "$(id -u)" -eq 0 ]; then
  chmod 711 "$data"
  if ! runuser -u postgres -- test -x "$data"; then
    pg=/var/lib/lumavex-server/pg
    mkdir -p "$(dirname "$pg")"
  fi
else
  chmod 700 "$data"
fi
if [ ! -f "$data/db-password" ]; then
  (umask 077; head -c 24 /dev/urandom | base64 | tr -d '/+=' > "$data/db-password")
fi
if [ ! -d "$pg/data" ]; then
  echo "server.sh: creating the database cluster in $pg"
  mkdir -p "$pg"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$pg"
  pwfile="$pg/pwfile"
  cp "$data/db-password" "$pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$pwfile"
  as_pg "$b/initdb" -D "$pg/data" -U lumavex --auth=scram-sha-256 --pwfile="$pwfile" -E UTF8 --locale=C >"$pg/initdb.log"
  rm -f "$pwfile"
fi
if ! as_pg "$b/pg_ctl" -D "$pg/data" status >/dev/null 2>&1; then
  as_pg "$b/pg_ctl" -D "$pg/data" -w -l "$pg/postgres.log" start \
    -o "-p $db_port -c listen_addresses=127.0.0.1 -c unix_socket_directories='' -c max_connections=200" >/dev/null
fi
export PGPASSWORD="$(cat "$data/db-password")"
conn="host=127.0.0.1 port=$db_port user=lumavex dbname=lumavex password=$PGPASSWORD"
if ! psql "host=127.0.0.1 port=$db_port user=lumavex dbname=postgres" -tAc "SELECT 1 FROM pg_database WHERE datname='lumavex'" | grep -q 1; then
  psql "host=127.0.0.1 port=$db_port user=lumavex dbname=postgres" -qc "CREATE DATABASE lumavex"
fi
export LUMAVEX_SERVER_DB="$conn"
build/bin/lumavex-server --migrate-only
if server_running; then
  echo "server.sh: already running (pid $(cat "$pid_file"))"
  exit 0
fi
nohup build/bin/lumavex-server --listen "$listen" "${server_args[@]}" >>"$log" 2>&1 &
echo $! > "$pid_file"
sleep 1
if ! server_running; then
  echo "server.sh: the server did not start; see $log" >&2
  tail -5 "$log" >&2
  exit 1
fi
scheme=http
for a in "${server_args[@]}"; do [ "$a" = "--tls-cert" ] && scheme=https; done
echo "server.sh: serving on $scheme://$listen (log $log)"
echo "server.sh: play against it with  build/bin/lumavex --cloud $scheme://$listen"
