#!/usr/bin/env bash
# A private PostgreSQL server for the tests, in a folder of its own.
#
#   scripts/postgres.sh start DIR   makes a cluster in DIR (an empty folder),
#                                   starts it and prints the ODBC connection
#                                   string of its database "qev" (psqlODBC's
#                                   ANSI driver, client encoding SQL_ASCII)
#   scripts/postgres.sh stop DIR    stops that server (by the pid it wrote)
#
# The server listens on a Unix socket in DIR only (no TCP), trusts the local
# user "qev" (members of the role qev_password log in with their password),
# and runs without fsync: it holds test data and nothing else.
# PostgreSQL refuses to run as root, so under root it runs as the system
# user "postgres" (made by the Debian packages). The binaries are taken from
# $PG_BIN, else the newest /usr/lib/postgresql/*/bin.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}
[ $# -eq 2 ] || usage
action=$1
dir=$2

pg_script=postgres.sh
# shellcheck source=scripts/pg_server_user.sh
. "$(dirname "$0")/pg_server_user.sh"

case "$action" in
  start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [ -e "$dir/data" ]; then
      echo "postgres.sh: $dir/data exists already" >&2
      exit 1
    fi
    # The socket path must stay short (Unix sockets allow about 100 bytes).
    if [ ${#dir} -gt 80 ]; then
      echo "postgres.sh: $dir is too long for the server's socket" >&2
      exit 1
    fi
    chmod 700 "$dir"
    [ ${#as_server[@]} -eq 0 ] || chown postgres: "$dir"
    # The server's user may not be able to enter the caller's folder.
    cd "$dir"
    "${as_server[@]}" "$bin/initdb" -D "$dir/data" -U qev --auth=trust -E SQL_ASCII --locale=C --no-sync \
      >"$dir/initdb.log" 2>&1 || {
      cat "$dir/initdb.log" >&2
      exit 1
    }
    # Members of the role qev_password must give their password (the tests
    # of the password routes); every other local user is trusted.
    "${as_server[@]}" sh -c "{ echo 'local all +qev_password scram-sha-256'; cat '$dir/data/pg_hba.conf'; } \
      >'$dir/data/pg_hba.new' && mv '$dir/data/pg_hba.new' '$dir/data/pg_hba.conf'"
    "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c port=5432 -c fsync=off \
          -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
      start >/dev/null || {
      cat "$dir/server.log" >&2
      exit 1
    }
    # 8-bit text (GBK names) must pass unchanged: no encoding, C collation.
    "${as_server[@]}" "$bin/psql" -h "$dir" -p 5432 -U qev -d postgres -q -v ON_ERROR_STOP=1 \
      -c "create database qev encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0" \
      -c "create role qev_password nologin" >&2
    # The ANSI driver takes its client encoding from the locale (UTF8 under a
    # UTF-8 one, which refuses GBK bytes); SQL_ASCII passes them through.
    echo "Driver=PostgreSQL ANSI;Servername=$dir;Port=5432;Database=qev;Username=qev;ConnSettings=set client_encoding to SQL_ASCII"
    ;;
  stop)
    pidfile="$dir/data/postmaster.pid"
    [ -f "$pidfile" ] || exit 0
    cd "$dir"
    pid=$(head -n 1 "$pidfile")
    if ! "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1; then
      # pg_ctl could not stop it: end the postmaster by its pid.
      if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
          kill -0 "$pid" 2>/dev/null || break
          sleep 0.1
        done
        kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
      fi
    fi
    ;;
  *)
    usage
    ;;
esac
