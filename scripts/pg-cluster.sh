#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: a fresh data directory under /tmp, a random
# password, a free port on 127.0.0.1, and a Unix socket inside the directory.
#
#   eval "$(scripts/pg-cluster.sh start)"   starts a cluster and prints the exports that name it:
#                                           VIRN_PG_DIR (the cluster) and VIRN_PG_ENV (a file,
#                                           mode 600, with the line VIRN_PG_CONNECTION=<string>)
#   scripts/pg-cluster.sh env [dir]         prints those exports again
#   scripts/pg-cluster.sh stop [dir]        stops the cluster and removes its directory
#   scripts/pg-cluster.sh pause|resume [dir] stops the server and starts it again on its port, its
#                                           data kept (a database that goes away for a while)
#
# The server refuses to run as root; as root the cluster belongs to the system user "virnpg",
# created on first use.
set -euo pipefail

pg_user=virnpg
db_name=virn_test
db_role=virn

bindir() {
  local d
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$d" ] && [ -x "$d/initdb" ] || { echo "pg-cluster: no PostgreSQL server binaries under /usr/lib/postgresql" >&2; return 1; }
  echo "$d"
}

# Runs a command as the cluster's owner: ourselves, or the unprivileged user when we are root.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$pg_user" -- "$@"; else "$@"; fi
}

print_env() {
  echo "export VIRN_PG_DIR='$1'"
  echo "export VIRN_PG_ENV='$1/env'"
}

serve() {  # serve BIN DIR PORT: starts the server of the cluster in DIR on PORT
  as_owner "$1/pg_ctl" -D "$2/data" -l "$2/server.log" -w -t 30 \
    -o "-c listen_addresses=127.0.0.1 -p $3 -k $2 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start >/dev/null 2>&1
}

start() {
  local bin dir port password
  bin=$(bindir)
  if [ "$(id -u)" -eq 0 ] && ! id "$pg_user" >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$pg_user"
  fi
  dir=$(mktemp -d /tmp/virn-pg.XXXXXX)
  chmod 700 "$dir"
  [ "$(id -u)" -eq 0 ] && chown "$pg_user" "$dir"
  password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
  as_owner sh -c "umask 077; printf '%s\n' '$password' > '$dir/pwfile'"
  as_owner "$bin/initdb" -D "$dir/data" -U "$db_role" --pwfile="$dir/pwfile" --auth=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; rm -rf "$dir"; return 1; }
  local started=0
  for _ in 1 2 3 4 5; do
    port=$("$(dirname "$0")/free-port.sh")
    if serve "$bin" "$dir" "$port"; then
      started=1
      break
    fi
  done
  if [ "$started" -ne 1 ]; then
    cat "$dir/server.log" >&2 || true
    rm -rf "$dir"
    echo "pg-cluster: the server did not start" >&2
    return 1
  fi
  PGPASSWORD="$password" "$bin/createdb" -h 127.0.0.1 -p "$port" -U "$db_role" "$db_name"
  umask 077
  printf 'VIRN_PG_CONNECTION=Provider=PostgreSQL;Host=127.0.0.1;Port=%s;Database=%s;User ID=%s;Password=%s\n' \
    "$port" "$db_name" "$db_role" "$password" >"$dir/env"
  # The tests read the file as whoever runs them; the cluster's owner only needs the data directory.
  [ "$(id -u)" -eq 0 ] && chown root "$dir/env"
  rm -f "$dir/pwfile"
  print_env "$dir"
}

stop() {
  local dir="${1:-${VIRN_PG_DIR:-}}" bin
  [ -n "$dir" ] || { echo "pg-cluster: which cluster? (give its directory or set VIRN_PG_DIR)" >&2; return 1; }
  case "$dir" in /tmp/virn-pg.*) ;; *) echo "pg-cluster: '$dir' is not a cluster of this script" >&2; return 1 ;; esac
  [ -d "$dir" ] || return 0
  bin=$(bindir)
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop "${2:-}" ;;
  pause | resume)
    dir="${2:-${VIRN_PG_DIR:-}}"
    [ -n "$dir" ] && [ -f "$dir/env" ] || { echo "pg-cluster: no running cluster named" >&2; exit 1; }
    if [ "$1" = pause ]; then
      as_owner "$(bindir)/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    else
      serve "$(bindir)" "$dir" "$(sed -n 's/.*;Port=\([0-9]*\);.*/\1/p' "$dir/env")"
    fi
    ;;
  env)
    dir="${2:-${VIRN_PG_DIR:-}}"
    [ -n "$dir" ] && [ -f "$dir/env" ] || { echo "pg-cluster: no running cluster named" >&2; exit 1; }
    print_env "$dir"
    ;;
  *) echo "usage: $0 start|stop [dir]|pause [dir]|resume [dir]|env [dir]" >&2; exit 2 ;;
esac
