#!/usr/bin/env bash
# build/bin/bench_moves with a private PostgreSQL server: the move of a rack
# and of a tank against bare statements, then (with --kill) a tank-sized
# move killed at random moments, 20 runs per engine.
#
#   bench/bench_moves.sh [ROUNDS]        bench/bench_moves.sh --kill [RUNS]
exec "$(dirname "$0")/with_postgres.sh" bench_moves "$@"
