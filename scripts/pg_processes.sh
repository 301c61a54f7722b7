# shellcheck shell=bash
# Sourced by pg_cluster.sh and pg_auto_pair.sh: the processes of the servers
# they start, each known by its pid and its start time, so that a pid the
# system has given to another process since is never signalled.

# The start time of process $1 in clock ticks since boot (field 22 of
# /proc/PID/stat, counted after the command name, which may hold spaces).
start_time() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  set -- $stat
  echo "${20}"
}

# Whether process $1 still runs and is the one that started at tick $2.
# A zombie (state Z) no longer runs: in a container nothing may reap it.
same_process() {
  local stat expected=$2
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  set -- $stat
  [ "$1" != Z ] && [ "${20}" = "$expected" ]
}

# Ends process "$1" (started at tick $2) with signal $3 and waits up to $4
# tenths of a second for it to go; returns 1 if it is still there.
end_process() {
  local pid=$1 start=$2 signal=$3 tenths=$4
  same_process "$pid" "$start" || return 0
  kill "-$signal" "$pid" 2>/dev/null || true
  for _ in $(seq "$tenths"); do
    same_process "$pid" "$start" || return 0
    sleep 0.1
  done
  ! same_process "$pid" "$start"
}

# The children of process $1 as lines "PID START".
children() {
  local stat line child
  local -a fields
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    child=${line%% *}
    line=${line##*) }
    read -r -a fields <<<"$line"
    [ "${fields[1]}" = "$1" ] && echo "$child ${fields[19]}"
  done
  return 0
}

# Ends the postmaster "$1" (started at tick $2) with signal $3, waiting up to
# $4 tenths of a second, then the processes it had started, which notice
# that it is gone and end on their own; those still there after 10 s are
# killed. Returns 1 if the postmaster is still there.
end_server() {
  local pid=$1 start=$2 signal=$3 tenths=$4 p left
  local -a rest
  # Taken before the signal: once the postmaster is gone they are no longer
  # its children.
  mapfile -t rest < <(children "$pid")
  end_process "$pid" "$start" "$signal" "$tenths" || return 1
  for _ in $(seq 100); do
    left=0
    for p in "${rest[@]}"; do
      same_process $p && left=1
    done
    [ $left -eq 0 ] && break
    sleep 0.1
  done
  for p in "${rest[@]}"; do
    end_process $p KILL 50 || true
  done
}

# Process $1 and every process below it, parents first, as lines "PID START".
descendants() {
  local root=$1 start stat line pid parent
  local -a fields queue
  local -A kids=()
  start=$(start_time "$root") || return 0
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    pid=${line%% *}
    line=${line##*) }
    read -r -a fields <<<"$line"
    parent=${fields[1]}
    kids[$parent]+="$pid:${fields[19]} "
  done
  echo "$root $start"
  queue=("$root")
  while [ ${#queue[@]} -gt 0 ]; do
    pid=${queue[0]}
    queue=("${queue[@]:1}")
    for line in ${kids[$pid]:-}; do
      echo "${line%%:*} ${line##*:}"
      queue+=("${line%%:*}")
    done
  done
}

# The processes of the session that process $1 (started at tick $2) leads,
# itself included, as lines "PID START": those of its descendants that left
# it when their parent ended stay in its session. Only processes that
# started after it count, so a session that a reused pid leads is none of
# its.
session_members() {
  local leader=$1 start=$2 stat line pid
  local -a fields
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    pid=${line%% *}
    line=${line##*) }
    read -r -a fields <<<"$line"
    [ "${fields[3]}" = "$leader" ] && [ "${fields[0]}" != Z ] && [ "${fields[19]}" -ge "$start" ] &&
      echo "$pid ${fields[19]}"
  done
  return 0
}

# Kills the processes "PID START" of the lines given, as one: all stopped
# first, so that none can notice another one gone, then all killed.
kill_at_once() {
  local p
  for p in "$@"; do
    same_process $p && kill -STOP "${p%% *}" 2>/dev/null || true
  done
  for p in "$@"; do
    same_process $p && kill -KILL "${p%% *}" 2>/dev/null || true
  done
  return 0
}

# Sends signal $1 to the processes "PID START" of the other lines given.
signal_each() {
  local signal=$1 p
  shift
  for p in "$@"; do
    same_process $p && kill "-$signal" "${p%% *}" 2>/dev/null || true
  done
  return 0
}
