#!/usr/bin/env bash
# bench_plans with a private PostgreSQL server (scripts/postgres.sh): the
# drawing's occupancy query and `stats` on a store of 50 demo tanks, step by
# step, against the single join they were before.
#
#   bench/bench_plans.sh [RUNS]      (after a build into build/)
set -euo pipefail
exec bash "$(dirname "$0")/with_postgres.sh" bench_plans "${1:-7}"
