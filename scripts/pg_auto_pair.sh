#!/usr/bin/env bash
# A PostgreSQL primary and synchronous standby whose failover is automatic:
# pg_auto_failover (Debian's postgresql-15-auto-failover and
# pg-auto-failover-cli) with its monitor and two data nodes, in a folder of
# their own, on loopback TCP ports chosen free at start.
#
#   scripts/pg_auto_pair.sh start DIR
#                        makes the monitor in DIR/monitor, node "a" in DIR/a
#                        (the primary) and node "b" in DIR/b (its standby,
#                        which pg_autoctl copies from it), runs each node's
#                        keeper (pg_autoctl run), waits until a is the primary
#                        and b its synchronous standby and prints the ODBC
#                        connection string that names both nodes and reaches
#                        whichever one takes writes
#   scripts/pg_auto_pair.sh connect DIR
#                        prints that connection string again
#   scripts/pg_auto_pair.sh status DIR
#                        each node as the monitor sees it: name, port, the
#                        state it reported and the one it was given
#   scripts/pg_auto_pair.sh primary DIR
#                        the name of the node that takes writes now, or
#                        nothing (exit 1) while none does
#   scripts/pg_auto_pair.sh wait DIR NODE STATE [SECONDS]
#                        waits (60 s unless told) until the monitor has NODE
#                        in STATE, both reported and given (primary,
#                        wait_primary, secondary, catchingup, demoted, ...);
#                        for primary and wait_primary also until it takes
#                        writes. NODE is a, b, or "primary" or "standby" for
#                        the node in that role when the command starts
#   scripts/pg_auto_pair.sh kill DIR NODE
#                        kill -9 of every process of the node, its keeper and
#                        its server, at the same instant, as if its machine
#                        were lost: clients see their connections closed
#   scripts/pg_auto_pair.sh cut-off DIR NODE
#                        cuts the node off from the monitor and the other
#                        node, while clients still reach it and its sessions
#                        go on: its keeper is stopped (SIGSTOP; it neither
#                        reports nor stops its own server, as a keeper that
#                        hangs), its server refuses replication connections
#                        (pg_hba.conf) and its walsenders end, and the monitor
#                        is given a port for it where nothing listens, so that
#                        its health checks fail
#   scripts/pg_auto_pair.sh heal DIR NODE
#                        undoes cut-off: the keeper goes on, asks the monitor
#                        and follows what it is told
#   scripts/pg_auto_pair.sh rejoin DIR NODE
#                        runs a killed node's keeper again: it asks the
#                        monitor before its server takes a write, and a
#                        former primary is rewound (pg_rewind) and comes back
#                        as the standby of the node that took over
#   scripts/pg_auto_pair.sh stop DIR
#                        stops the keepers (each stops its server), then the
#                        monitor; kills by their recorded pids what is left
#
# Nobody promotes anything: the monitor checks both nodes every second, and
# when the primary is gone it promotes the standby; when the standby is
# gone it has the primary stop waiting for it (wait_primary, with
# synchronous_standby_names emptied) until a standby has caught up again.
# The timeouts are set for one machine, so that a failover takes seconds:
# the monitor's health checks every 1 s (1 s to connect, 1 retry after
# 0.5 s), a node unhealthy after 2 s without a report, a former primary
# given 6 s to stop before the other node takes writes; each keeper stops
# its own server when for 3 s it has seen neither the monitor nor a standby
# (network_partition_timeout), so a primary cut off from both stops before
# the other one takes over.
#
# Every server listens on 127.0.0.1 only and trusts local users; the
# database "qev" is owned by the superuser "qev" (SQL_ASCII, C collation),
# as scripts/postgres.sh's single server. The servers run without fsync:
# the tests kill processes, not the machine. pg_autoctl keeps its settings
# and state under DIR (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR).
# Under root everything runs as the system user "postgres", which
# PostgreSQL and pg_autoctl need. Every process is signalled only by the pid
# and start time recorded when it started (DIR/NODE/pid).
set -euo pipefail

usage() {
  echo "usage: $0 start|connect|status|primary|stop DIR | wait DIR NODE STATE [SECONDS] |" \
    "kill|cut-off|heal|rejoin DIR NODE" >&2
  exit 2
}
[ $# -ge 2 ] || usage
action=$1
dir=$2
shift 2
case "$action" in
  start | connect | status | primary | stop) [ $# -eq 0 ] || usage ;;
  wait) [ $# -eq 2 ] || [ $# -eq 3 ] || usage ;;
  kill | cut-off | heal | rejoin) [ $# -eq 1 ] || usage ;;
  *) usage ;;
esac

fail() {
  echo "pg_auto_pair.sh: $*" >&2
  exit 1
}

pg_script=pg_auto_pair.sh
# shellcheck source=scripts/pg_server_user.sh
. "$(dirname "$0")/pg_server_user.sh"
# shellcheck source=scripts/pg_processes.sh
. "$(dirname "$0")/pg_processes.sh"

autoctl=$(command -v pg_autoctl || true)
[ -n "$autoctl" ] || fail "no pg_autoctl (install the Debian packages pg-auto-failover-cli and postgresql-15-auto-failover)"
[ -f "$(dirname "$bin")/lib/pgautofailover.so" ] ||
  fail "no pgautofailover extension beside $bin (install postgresql-15-auto-failover)"

nodes=(a b)

# pg_autoctl as the server's user, its files under DIR.
run_autoctl() {
  "${as_server[@]}" env XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/share" XDG_RUNTIME_DIR="$dir/run" \
    PATH="$bin:/usr/bin:/bin" PGCONNECT_TIMEOUT=5 "$autoctl" "$@"
}

port_of() { cat "$dir/$1/port"; }

psql_monitor() {
  "${as_server[@]}" "$bin/psql" -h "$dir/monitor" -p "$(port_of monitor)" -d pg_auto_failover -X -q -A -t \
    -v ON_ERROR_STOP=1 "$@"
}

psql_node() {
  local node=$1
  shift
  PGCONNECT_TIMEOUT=2 "${as_server[@]}" "$bin/psql" -h 127.0.0.1 -p "$(port_of "$node")" -U qev -d qev -X -q -A -t \
    "$@"
}

# A port on 127.0.0.1 that nothing is bound to: the system's choice for a
# socket bound to port 0, closed again at once.
free_port() {
  perl -MIO::Socket::INET -e \
    '$s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Proto => "tcp", Listen => 1) or exit 1;
     print $s->sockport, "\n"'
}

conn_string() {
  # b first: a node that refuses the connection costs nothing, and after a
  # failover b is the primary. connect_timeout bounds each try of a node
  # that does not answer (one whose machine stalls).
  printf '%s' "Driver=PostgreSQL ANSI;pqopt={host=127.0.0.1,127.0.0.1 port=$(port_of b),$(port_of a) " \
    "target_session_attrs=read-write connect_timeout=2};Database=qev;Username=qev;" \
    "ConnSettings=set client_encoding to SQL_ASCII"
  echo
}

# Lines "NAME REPORTED GIVEN" of the monitor's nodes.
states() {
  psql_monitor -F ' ' -c "select nodename, reportedstate, goalstate from pgautofailover.node order by nodename" \
    2>/dev/null
}

takes_writes() {
  [ "$(psql_node "$1" -c "select not pg_is_in_recovery() and current_setting('transaction_read_only') = 'off'" \
    2>/dev/null)" = t ]
}

# The node that takes writes now; nothing while none does.
writable_node() {
  local name reported given
  while read -r name reported given; do
    case "$reported:$given" in
      primary:primary | wait_primary:wait_primary | primary:wait_primary | wait_primary:primary)
        takes_writes "$name" && echo "$name" && return 0
        ;;
    esac
  done < <(states)
  return 0
}

# a or b for NODE (a, b, primary or standby).
node_named() {
  local wanted=$1 primary
  case "$wanted" in
    a | b) echo "$wanted" ;;
    primary | standby)
      primary=$(writable_node)
      [ -n "$primary" ] || fail "no node takes writes in $dir"
      if [ "$wanted" = primary ]; then
        echo "$primary"
      else
        [ "$primary" = a ] && echo b || echo a
      fi
      ;;
    *) usage ;;
  esac
}

# The keeper of node $1 as "PID START", or nothing.
recorded() {
  [ -f "$dir/$1/pid" ] && cat "$dir/$1/pid" || true
}

# The keeper of node $1 (and its server, a child of its own) in the
# background, in a session of its own, its output in DIR/NODE/keeper.log.
start_keeper() {
  local node=$1 pid
  # A postmaster killed with its node leaves its pid file, which a new
  # postmaster would take for a server still running if the pid is in use.
  rm -f "$dir/$node/data/postmaster.pid"
  setsid "${as_server[@]}" env XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/share" \
    XDG_RUNTIME_DIR="$dir/run" PATH="$bin:/usr/bin:/bin" "$autoctl" run --pgdata "$dir/$node/data" \
    >>"$dir/$node/keeper.log" 2>&1 </dev/null &
  pid=$!
  echo "$pid $(start_time "$pid")" >"$dir/$node/pid"
}

# Every process of node $1 (its keeper, the keeper's services, its server
# and the server's processes) as lines "PID START". The keeper leads a
# session of its own (setsid): a service whose keeper ended is found there.
node_processes() {
  local rec
  rec=$(recorded "$1")
  [ -n "$rec" ] || return 0
  {
    ! same_process $rec || descendants "${rec%% *}"
    session_members $rec
  } | sort -u -k1,1n
}

# The processes of node $1 of one kind ($2): "keeper" (the keeper's own),
# "postmaster" or "walsender".
processes_of() {
  local p command
  while read -r p; do
    command=$(tr '\0' ' ' 2>/dev/null <"/proc/${p%% *}/cmdline" || true)
    case "$2:$command" in
      keeper:*pg_autoctl* | keeper:runuser* | postmaster:*/postgres\ -D\ * | walsender:postgres:\ walsender*)
        echo "$p"
        ;;
    esac
  done < <(node_processes "$1")
}

# Has the server of node $1 read its configuration files again (SIGHUP).
reload_server() {
  local -a postmaster
  mapfile -t postmaster < <(processes_of "$1" postmaster)
  [ ${#postmaster[@]} -gt 0 ] || fail "the server of node $1 does not run"
  signal_each HUP "${postmaster[@]}"
  # The postmaster rereads pg_hba.conf before it takes the next connection.
  sleep 0.5
}

monitor_settings() {
  echo "-c listen_addresses=127.0.0.1 -c port=$(port_of monitor) -c unix_socket_directories='$dir/monitor'" \
    "-c shared_preload_libraries=pgautofailover -c fsync=off" \
    "-c pgautofailover.health_check_period=1000 -c pgautofailover.health_check_timeout=1000" \
    "-c pgautofailover.health_check_max_retries=1 -c pgautofailover.health_check_retry_delay=500" \
    "-c pgautofailover.node_considered_unhealthy_timeout=2000 -c pgautofailover.primary_demote_timeout=6000" \
    "-c pgautofailover.startup_grace_period=1000"
}

start_monitor() {
  local pid
  rm -f "$dir/monitor/data/postmaster.pid"
  "${as_server[@]}" "$bin/pg_ctl" -D "$dir/monitor/data" -l "$dir/monitor/server.log" -w -t 60 \
    -o "$(monitor_settings)" start >/dev/null || {
    cat "$dir/monitor/server.log" >&2
    exit 1
  }
  pid=$(head -n 1 "$dir/monitor/data/postmaster.pid")
  echo "$pid $(start_time "$pid")" >"$dir/monitor/pid"
}

# pg_autoctl create postgres for node $1: a from the data folder made here,
# b copied from the primary by pg_autoctl.
create_node() {
  local node=$1 port
  port=$(free_port) || fail "no free port on 127.0.0.1"
  echo "$port" >"$dir/$node/port"
  run_autoctl create postgres --pgdata "$dir/$node/data" --pgport "$port" --listen 127.0.0.1 \
    --hostname 127.0.0.1 --pghost 127.0.0.1 --name "$node" --username qev --dbname qev --auth trust --no-ssl \
    --monitor "postgres://autoctl_node@127.0.0.1:$(port_of monitor)/pg_auto_failover?sslmode=disable" \
    >"$dir/$node/create.log" 2>&1 || {
    cat "$dir/$node/create.log" >&2
    fail "pg_autoctl could not make node $node"
  }
  # The keeper's own timeouts; read when it starts.
  run_autoctl config set --pgdata "$dir/$node/data" timeout.network_partition_timeout 3 >/dev/null
  run_autoctl config set --pgdata "$dir/$node/data" timeout.prepare_promotion_catchup 5 >/dev/null
  run_autoctl config set --pgdata "$dir/$node/data" timeout.prepare_promotion_walreceiver 2 >/dev/null
}

# Waits up to $3 seconds until node $1 is in state $2 (both reported and
# given) and, for a primary state, takes writes.
wait_for() {
  local node=$1 state=$2 seconds=$3 end line
  end=$((SECONDS + seconds))
  while [ $SECONDS -lt $end ]; do
    line=$(states | grep "^$node " || true)
    if [ "$line" = "$node $state $state" ]; then
      case "$state" in
        primary | wait_primary) takes_writes "$node" && return 0 ;;
        *) return 0 ;;
      esac
    fi
    sleep 0.2
  done
  echo "pg_auto_pair.sh: node $node is not $state after $seconds s:" >&2
  states >&2 || true
  return 1
}

stop_all() {
  local node rec status=0
  local -a procs
  cd "$dir"
  # SIGTERM: each keeper stops its server (a fast shutdown) and exits.
  for node in "${nodes[@]}"; do
    mapfile -t procs < <(node_processes "$node")
    [ ${#procs[@]} -eq 0 ] || signal_each CONT "${procs[@]}"
    rec=$(recorded "$node")
    [ -n "$rec" ] && signal_each TERM "$rec"
  done
  for node in "${nodes[@]}"; do
    rec=$(recorded "$node")
    [ -n "$rec" ] || continue
    for _ in $(seq 200); do
      same_process $rec || break
      sleep 0.1
    done
    # What is still there (a keeper that hangs, a server it left) is killed.
    mapfile -t procs < <(node_processes "$node")
    [ ${#procs[@]} -eq 0 ] || kill_at_once "${procs[@]}"
  done
  rec=$(recorded monitor)
  if [ -n "$rec" ]; then
    read -r pid start <<<"$rec"
    end_server "$pid" "$start" INT 300 ||
      end_server "$pid" "$start" QUIT 50 ||
      end_server "$pid" "$start" KILL 50 || {
      echo "pg_auto_pair.sh: could not stop the monitor (pid $pid)" >&2
      status=1
    }
  fi
  return $status
}

case "$action" in
  start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [ ! -e "$dir/monitor" ] && [ ! -e "$dir/a" ] && [ ! -e "$dir/b" ] || fail "$dir holds a pair already"
    [ ${#dir} -le 80 ] || fail "$dir is too long for the servers' sockets"
    chmod 700 "$dir"
    mkdir -m 700 "$dir/monitor" "$dir/a" "$dir/b" "$dir/config" "$dir/share" "$dir/run"
    [ ${#as_server[@]} -eq 0 ] || chown postgres: "$dir" "$dir/monitor" "$dir/a" "$dir/b" "$dir/config" \
      "$dir/share" "$dir/run"
    # The server's user may not be able to enter the caller's folder.
    cd "$dir"
    # Should the start fail half-way, nothing of it stays running.
    trap 'stop_all >/dev/null 2>&1 || true' EXIT

    # The monitor: a server with the pgautofailover extension, whose health
    # checks run in a background worker of its own.
    "${as_server[@]}" "$bin/initdb" -D "$dir/monitor/data" --auth=trust --no-sync \
      >"$dir/monitor/initdb.log" 2>&1 || {
      cat "$dir/monitor/initdb.log" >&2
      fail "initdb of the monitor failed"
    }
    free_port >"$dir/monitor/port" || fail "no free port on 127.0.0.1"
    start_monitor
    "${as_server[@]}" "$bin/psql" -h "$dir/monitor" -p "$(port_of monitor)" -d postgres -X -q -v ON_ERROR_STOP=1 \
      -c "create role autoctl_node login" -c "create database pg_auto_failover owner autoctl_node" >/dev/null
    psql_monitor -c "create extension pgautofailover cascade" >/dev/null 2>&1

    # Node a from a data folder of our own, so that its server knows its
    # settings from its first start: a Unix socket in DIR/a (not the
    # system's folder), small buffers (pg_autoctl sizes them for a machine
    # of their own), no fsync, and the hint bits in the WAL that pg_rewind
    # needs to turn a former primary into a standby. pg_autoctl makes the role qev and its
    # database; 8-bit text (GBK names) must pass unchanged: no encoding, C
    # collation, from template1 as initdb makes it.
    "${as_server[@]}" "$bin/initdb" -D "$dir/a/data" --auth=trust -E SQL_ASCII --locale=C --no-sync \
      >"$dir/a/initdb.log" 2>&1 || {
      cat "$dir/a/initdb.log" >&2
      fail "initdb of node a failed"
    }
    "${as_server[@]}" sh -c "cat >>'$dir/a/data/postgresql.auto.conf'" <<EOF
unix_socket_directories = '$dir/a'
fsync = off
wal_log_hints = on
shared_buffers = '32MB'
effective_cache_size = '128MB'
maintenance_work_mem = '64MB'
work_mem = '4MB'
max_connections = 200
wal_sender_timeout = '5s'
wal_receiver_timeout = '5s'
EOF
    create_node a
    start_keeper a
    wait_for a single 60 || fail "node a did not start as the only node"
    # b is copied from a; its postgresql.auto.conf comes along.
    create_node b
    start_keeper b
    wait_for b secondary 120 || fail "node b did not become the standby"
    wait_for a primary 60 || fail "node a did not become the primary"
    # The primary names b as its synchronous standby from now on.
    for _ in $(seq 100); do
      [ "$(psql_node a -c "select sync_state from pg_stat_replication" 2>/dev/null)" = quorum ] && break
      sleep 0.1
    done
    [ "$(psql_node a -c "select sync_state from pg_stat_replication" 2>/dev/null)" = quorum ] ||
      fail "node b is no synchronous standby of a"
    trap - EXIT
    conn_string
    ;;
  connect)
    dir=$(cd "$dir" && pwd)
    conn_string
    ;;
  status)
    dir=$(cd "$dir" && pwd)
    cd "$dir"
    while read -r name reported given; do
      echo "$name port $(port_of "$name") reported $reported given $given"
    done < <(states)
    ;;
  primary)
    dir=$(cd "$dir" && pwd)
    cd "$dir"
    node=$(writable_node)
    [ -n "$node" ] || exit 1
    echo "$node"
    ;;
  wait)
    dir=$(cd "$dir" && pwd)
    cd "$dir"
    node=$(node_named "$1")
    wait_for "$node" "$2" "${3:-60}"
    ;;
  kill)
    dir=$(cd "$dir" && pwd)
    cd "$dir"
    node=$(node_named "$1")
    mapfile -t procs < <(node_processes "$node")
    [ ${#procs[@]} -gt 0 ] || fail "nothing of node $node runs"
    echo "killing node $node (${#procs[@]} processes)" >&2
    kill_at_once "${procs[@]}"
    for _ in $(seq 100); do
      left=0
      for p in "${procs[@]}"; do
        same_process $p && left=1
      done
      [ $left -eq 0 ] && exit 0
      sleep 0.1
    done
    fail "processes of node $node are still there"
    ;;
  cut-off)
    dir=$(cd "$dir" && pwd)
    cd "$dir"
    node=$(node_named "$1")
    [ ! -e "$dir/$node/pg_hba.conf.whole" ] || fail "node $node is cut off already"
    mapfile -t procs < <(processes_of "$node" keeper)
    [ ${#procs[@]} -gt 0 ] || fail "nothing of node $node runs"
    signal_each STOP "${procs[@]}"
    "${as_server[@]}" cp -p "$dir/$node/data/pg_hba.conf" "$dir/$node/pg_hba.conf.whole"
    "${as_server[@]}" sh -c "{ echo 'host replication all all reject'; echo 'host all pgautofailover_replicator all reject';
      cat '$dir/$node/pg_hba.conf.whole'; } >'$dir/$node/data/pg_hba.conf'"
    reload_server "$node"
    # A walsender ended by SIGTERM exits as after a lost standby; the
    # standby's next try is refused.
    mapfile -t senders < <(processes_of "$node" walsender)
    [ ${#senders[@]} -eq 0 ] || signal_each TERM "${senders[@]}"
    # Port 9 (discard) is one where no server of ours listens.
    psql_monitor -c "update pgautofailover.node set nodeport = 9 where nodename = '$node'" >/dev/null
    ;;
  heal)
    dir=$(cd "$dir" && pwd)
    cd "$dir"
    node=$(node_named "$1")
    [ -e "$dir/$node/pg_hba.conf.whole" ] || fail "node $node is not cut off"
    psql_monitor -c "update pgautofailover.node set nodeport = $(port_of "$node") where nodename = '$node'" >/dev/null
    "${as_server[@]}" cp -p "$dir/$node/pg_hba.conf.whole" "$dir/$node/data/pg_hba.conf"
    rm -f "$dir/$node/pg_hba.conf.whole"
    reload_server "$node"
    mapfile -t procs < <(processes_of "$node" keeper)
    [ ${#procs[@]} -eq 0 ] || signal_each CONT "${procs[@]}"
    ;;
  rejoin)
    dir=$(cd "$dir" && pwd)
    cd "$dir"
    node=$(node_named "$1")
    rec=$(recorded "$node")
    [ -z "$rec" ] || ! same_process $rec || fail "the keeper of node $node still runs"
    start_keeper "$node"
    ;;
  stop)
    [ -d "$dir" ] || exit 0
    dir=$(cd "$dir" && pwd)
    stop_all
    ;;
esac
