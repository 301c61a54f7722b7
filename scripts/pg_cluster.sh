#!/usr/bin/env bash
# A private PostgreSQL primary and standby for the failover tests, in a
# folder of their own.
#
#   scripts/pg_cluster.sh start DIR [--sync|--async]
#                        makes server "a" (the primary) in DIR/a and server
#                        "b" (a standby copied from it with pg_basebackup -R,
#                        streaming through a replication slot) in DIR/b,
#                        starts both and prints the ODBC connection string
#                        that names both servers and reaches whichever one
#                        accepts writes. --sync (the default) makes every
#                        commit wait until the standby has it; --async does
#                        not wait.
#   scripts/pg_cluster.sh connect DIR
#                        prints that connection string again
#   scripts/pg_cluster.sh status DIR
#                        one line per server: name, role (primary, standby
#                        or down), pid, socket folder, port; for a primary
#                        also each standby it streams to and its sync state
#   scripts/pg_cluster.sh kill-primary DIR [--all]
#                        kill -9 of the primary's postmaster; its other
#                        processes end on their own (those still there after
#                        10 s are killed too), so on return nothing of it runs.
#                        A backend in the middle of a statement may still
#                        finish it first, and its client then reads a FATAL
#                        error. --all kills every process of the server at the
#                        same instant instead, as if its machine were lost:
#                        clients see only their connection closed.
#   scripts/pg_cluster.sh kill-standby DIR [--all]
#                        the same for the standby: with --sync the primary's
#                        commits then wait for a standby that is not there
#   scripts/pg_cluster.sh restart DIR NODE
#                        starts server NODE (a or b) again after it was
#                        killed, in the role its data folder gives it (a
#                        killed standby comes back as the standby and
#                        catches up through its slot)
#   scripts/pg_cluster.sh promote DIR [--while-primary-runs]
#                        promotes the standby and returns once it accepts
#                        writes; refused while the primary still runs, unless
#                        told to make two primaries on purpose
#   scripts/pg_cluster.sh stop DIR
#                        stops both servers (by the pids recorded at start)
#
# Each server listens on a Unix socket in its own folder only (no TCP),
# trusts the local user "qev" and has a database "qev" (SQL_ASCII, C
# collation), as scripts/postgres.sh's single server. Each runs without
# fsync: the tests kill server processes, not the machine, so what was
# written survives in the page cache. A commit still waits for the WAL to be
# written and, with --sync, for the standby to confirm it
# (synchronous_standby_names names the standby's application_name "b").
#
# Every postmaster's pid is recorded with its start time in DIR/NODE/pid when
# it starts, and only a process with both that pid and that start time is
# ever signalled, so a stale pid that the system gave to another process is
# left alone. PostgreSQL refuses to run as root, so under root the servers run
# as the system user "postgres" (made by the Debian packages). The binaries
# are taken from $PG_BIN, else the newest /usr/lib/postgresql/*/bin.
set -euo pipefail

usage() {
  echo "usage: $0 start DIR [--sync|--async] | kill-primary|kill-standby DIR [--all] | restart DIR NODE |" \
    "promote DIR [--while-primary-runs] | connect|status|stop DIR" >&2
  exit 2
}
[ $# -ge 2 ] || usage
action=$1
dir=$2
shift 2
case "$action" in
  start | kill-primary | kill-standby | promote) ;;
  restart) [ $# -eq 1 ] || usage ;;
  *) [ $# -eq 0 ] || usage ;;
esac

fail() {
  echo "pg_cluster.sh: $*" >&2
  exit 1
}

pg_script=pg_cluster.sh
# shellcheck source=scripts/pg_server_user.sh
. "$(dirname "$0")/pg_server_user.sh"
# shellcheck source=scripts/pg_processes.sh
. "$(dirname "$0")/pg_processes.sh"

nodes=(a b)
declare -A port=([a]=5432 [b]=5433)

# The recorded postmaster of node $1 as "PID START", or nothing.
recorded() {
  [ -f "$dir/$1/pid" ] && cat "$dir/$1/pid" || true
}

running() {
  local rec
  rec=$(recorded "$1")
  [ -n "$rec" ] && same_process $rec
}

psql_at() {
  local node=$1
  shift
  "${as_server[@]}" "$bin/psql" -h "$dir/$node" -p "${port[$node]}" -U qev -d qev -X -q -A -t \
    -v ON_ERROR_STOP=1 "$@"
}

# primary, standby or down.
role() {
  running "$1" || {
    echo down
    return
  }
  case $(psql_at "$1" -c "select pg_is_in_recovery()" 2>/dev/null) in
    f) echo primary ;;
    t) echo standby ;;
    *) echo down ;;
  esac
}

conn_string() {
  # The standby is named first: the driver skips a server in recovery, so
  # the string reaches the primary before and after a failover.
  echo "Driver=PostgreSQL ANSI;pqopt={host=$dir/b,$dir/a port=${port[b]},${port[a]} target_session_attrs=read-write};Database=qev;Username=qev;ConnSettings=set client_encoding to SQL_ASCII"
}

server_options() {
  local node=$1
  echo "-c listen_addresses='' -c unix_socket_directories='$dir/$node' -c port=${port[$node]}" \
    "-c fsync=off -c full_page_writes=off -c max_connections=200 -c wal_level=replica" \
    "-c max_wal_senders=5 -c max_replication_slots=5"
}

start_node() {
  local node=$1 options=$2 pid
  "${as_server[@]}" "$bin/pg_ctl" -D "$dir/$node/data" -l "$dir/$node/server.log" -w -t 60 \
    -o "$options" start >/dev/null || {
    cat "$dir/$node/server.log" >&2
    exit 1
  }
  pid=$(head -n 1 "$dir/$node/data/postmaster.pid")
  echo "$pid $(start_time "$pid")" >"$dir/$node/pid"
}

case "$action" in
  start)
    mode=sync
    for arg in "$@"; do
      case "$arg" in
        --sync) mode=sync ;;
        --async) mode=async ;;
        *) usage ;;
      esac
    done
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [ ! -e "$dir/a" ] && [ ! -e "$dir/b" ] || fail "$dir holds a cluster already"
    # The socket path must stay short (Unix sockets allow about 100 bytes).
    [ ${#dir} -le 80 ] || fail "$dir is too long for the servers' sockets"
    chmod 700 "$dir"
    mkdir -m 700 "$dir/a" "$dir/b"
    [ ${#as_server[@]} -eq 0 ] || chown postgres: "$dir" "$dir/a" "$dir/b"
    echo "$mode" >"$dir/mode"
    # The server's user may not be able to enter the caller's folder.
    cd "$dir"
    "${as_server[@]}" "$bin/initdb" -D "$dir/a/data" -U qev --auth=trust -E SQL_ASCII --locale=C --no-sync \
      >"$dir/a/initdb.log" 2>&1 || {
      cat "$dir/a/initdb.log" >&2
      exit 1
    }
    start_node a "$(server_options a)"
    # 8-bit text (GBK names) must pass unchanged: no encoding, C collation.
    psql_at a -d postgres \
      -c "create database qev encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0" >&2
    # -R writes standby.signal and primary_conninfo (with the
    # application_name that synchronous_standby_names names); -C -S makes
    # the slot that keeps the primary's WAL until the standby has it.
    "${as_server[@]}" "$bin/pg_basebackup" -D "$dir/b/data" \
      -d "host=$dir/a port=${port[a]} user=qev application_name=b" \
      -R -C -S b -X stream -c fast --no-sync >"$dir/b/basebackup.log" 2>&1 || {
      cat "$dir/b/basebackup.log" >&2
      exit 1
    }
    start_node b "$(server_options b)"
    # Only now the primary names its synchronous standby: before the standby
    # streams, every commit (the database's, the slot's) would wait for it.
    # ALTER SYSTEM keeps it in the primary's own data folder, which the
    # standby copied before: once promoted, it waits for nobody.
    if [ "$mode" = sync ]; then
      psql_at a -c "alter system set synchronous_standby_names = 'b'" -c "select pg_reload_conf()" >/dev/null
    fi
    # Wait until it streams (and, with --sync, counts as synchronous), so
    # the first commit already waits for it.
    for _ in $(seq 100); do
      state=$(psql_at a -c "select state || ' ' || sync_state from pg_stat_replication where application_name = 'b'" 2>/dev/null || true)
      case "$mode:$state" in
        "sync:streaming sync" | "async:streaming async") break ;;
      esac
      sleep 0.1
    done
    case "$mode:$state" in
      "sync:streaming sync" | "async:streaming async") ;;
      *) fail "the standby does not stream to the primary (state '$state')" ;;
    esac
    conn_string
    ;;
  connect)
    dir=$(cd "$dir" && pwd)
    conn_string
    ;;
  status)
    dir=$(cd "$dir" && pwd)
    cd "$dir"
    for node in "${nodes[@]}"; do
      r=$(role "$node")
      rec=$(recorded "$node")
      echo "$node $r pid ${rec%% *} socket $dir/$node port ${port[$node]}"
      if [ "$r" = primary ]; then
        psql_at "$node" -F ' ' \
          -c "select '  standby', application_name, state, sync_state from pg_stat_replication order by 2" || true
      fi
    done
    ;;
  kill-primary | kill-standby)
    all=0
    for arg in "$@"; do
      case "$arg" in
        --all) all=1 ;;
        *) usage ;;
      esac
    done
    wanted=${action#kill-}
    dir=$(cd "$dir" && pwd)
    cd "$dir"
    victim=
    for node in "${nodes[@]}"; do
      [ "$(role "$node")" = "$wanted" ] && victim=$node
    done
    [ -n "$victim" ] || fail "no $wanted runs in $dir"
    read -r pid start <<<"$(recorded "$victim")"
    echo "killing the $wanted $victim (pid $pid)" >&2
    if [ $all -eq 1 ]; then
      # The postmaster is stopped with the rest and killed by end_server.
      mapfile -t rest < <(children "$pid")
      kill -STOP "$pid" 2>/dev/null || true
      kill_at_once "${rest[@]}"
    fi
    end_server "$pid" "$start" KILL 100 || fail "the postmaster $pid is still there"
    ;;
  restart)
    node=$1
    case "$node" in
      a | b) ;;
      *) usage ;;
    esac
    dir=$(cd "$dir" && pwd)
    cd "$dir"
    ! running "$node" || fail "server $node runs already"
    # A killed postmaster leaves its pid file, which pg_ctl reads as another
    # server perhaps running: nothing of the recorded one runs any more.
    rm -f "$dir/$node/data/postmaster.pid"
    start_node "$node" "$(server_options "$node")"
    ;;
  promote)
    anyway=0
    for arg in "$@"; do
      case "$arg" in
        --while-primary-runs) anyway=1 ;;
        *) usage ;;
      esac
    done
    dir=$(cd "$dir" && pwd)
    standby=
    for node in "${nodes[@]}"; do
      case $(role "$node") in
        standby) standby=$node ;;
        # Two servers taking writes would each hold half of what clients did.
        primary) [ $anyway -eq 1 ] || fail "the primary $node still runs in $dir" ;;
      esac
    done
    [ -n "$standby" ] || fail "no standby runs in $dir"
    cd "$dir"
    "${as_server[@]}" "$bin/pg_ctl" -D "$dir/$standby/data" -w -t 60 promote >/dev/null
    # txid_current() takes a transaction id, which a server in recovery
    # refuses: once it answers, the server accepts writes.
    for _ in $(seq 600); do
      psql_at "$standby" -c "select txid_current()" >/dev/null 2>&1 && exit 0
      sleep 0.1
    done
    fail "the promoted server $standby does not accept writes"
    ;;
  stop)
    [ -d "$dir" ] || exit 0
    dir=$(cd "$dir" && pwd)
    cd "$dir"
    status=0
    # The standby first: a primary under --sync would otherwise wait for it.
    for node in b a; do
      rec=$(recorded "$node")
      [ -n "$rec" ] || continue
      read -r pid start <<<"$rec"
      same_process "$pid" "$start" || continue
      # SIGINT is the fast shutdown that pg_ctl -m fast sends; SIGQUIT the
      # immediate one; SIGKILL the last resort.
      end_server "$pid" "$start" INT 300 ||
        end_server "$pid" "$start" QUIT 50 ||
        end_server "$pid" "$start" KILL 50 || {
        echo "pg_cluster.sh: could not stop $node (pid $pid)" >&2
        status=1
      }
    done
    exit $status
    ;;
  *)
    usage
    ;;
esac
