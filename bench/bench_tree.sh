#!/usr/bin/env bash
# bench_tree on SQLite and on a private PostgreSQL server (scripts/postgres.sh)
# in one run: `qevstore tree 1` of the demo tank against the same rows read
# with one plain query.
#
#   bench/bench_tree.sh [RUNS]      (after a build into build/)
set -euo pipefail
exec bash "$(dirname "$0")/with_postgres.sh" bench_tree "${1:-5}"
