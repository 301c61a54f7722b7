# Sourced by postgres.sh and pg_cluster.sh: sets $bin to the PostgreSQL
# server binaries ($PG_BIN, else the newest /usr/lib/postgresql/*/bin) and
# $as_server to the command prefix that runs them as the server's user.
# PostgreSQL refuses to run as root, so under root that is the system user
# "postgres" (made by the Debian packages). Exits with a message naming
# $pg_script when either cannot be had.

bin=${PG_BIN:-}
if [ -z "$bin" ]; then
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
fi
if [ -z "$bin" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "$pg_script: no PostgreSQL server binaries (install postgresql, or set PG_BIN)" >&2
  exit 1
fi

as_server=()
if [ "$(id -u)" -eq 0 ]; then
  if ! id postgres >/dev/null 2>&1; then
    echo "$pg_script: running as root needs the system user postgres" >&2
    exit 1
  fi
  as_server=(runuser -u postgres --)
fi
