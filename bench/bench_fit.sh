#!/usr/bin/env bash
# build/bin/bench_fit with a private PostgreSQL server: qevstore plan on a
# store of 50 demo tanks, on SQLite and PostgreSQL.
#
#   bench/bench_fit.sh [RUNS]
exec "$(dirname "$0")/with_postgres.sh" bench_fit "$@"
