#!/usr/bin/env bash
# The browser test of `qevstore serve`: a home with a small tank, two
# servers on loopback (user 1, and user 5 who may see nothing), and
# host/serve/browser/browser_test.mjs driving Debian's headless Chromium
# through puppeteer-core (installed here from its package-lock; it uses the
# installed browser and downloads none).
#
#   bash scripts/browser_test.sh BIN_DIR [SHOTS_DIR]
#
# SHOTS_DIR: where the screenshots of the desktop and the phone layout go.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "$1" && pwd)"
shots=""
if [ -n "${2:-}" ]; then shots="$(cd "$2" && pwd)"; fi
qevstore="$bin/qevstore"
browser_dir="$root/host/serve/browser"

if [ ! -d "$browser_dir/node_modules/puppeteer-core" ]; then
  (cd "$browser_dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qev_browser.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

home="$work/home"
q() { "$qevstore" "$@" --home "$home" >/dev/null; }
"$qevstore" init "$home" >/dev/null
q type tank t4 --racks 4
q type rack r3 --slots 3
q type grid g16 --rows 4 --cols 4
echo 1 >"$work/layout.txt"
for level in 0 1 2; do q create "$work/layout.txt" --attr $((5 + level)) --level $level; done
q sample put 1/R01/B01/A1 --id 7 --code BC7
q sample put 1/R01/B01/B2 --id 8 --code BC8
q sample put 1/R02/B03/C2 --id 11 --code BC11
q grant 5 0 0

# start NAME OPTIONS...: a server on a free port; sets URL_NAME and KEY_NAME.
start() {
  local name=$1
  shift
  "$qevstore" serve --home "$home" --listen 127.0.0.1:0 "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  for _ in $(seq 200); do
    if grep -q '^log in at ' "$work/$name.out"; then
      local line
      line=$(grep '^log in at ' "$work/$name.out")
      printf -v "URL_$name" '%s' "$(echo "$line" | sed -E 's|^log in at (http://[^/]+)/login.*|\1/|')"
      printf -v "KEY_$name" '%s' "${line##*key=}"
      return 0
    fi
    sleep 0.05
  done
  cat "$work/$name.err" >&2
  return 1
}
start one --user 1
start five --user 5

cd "$browser_dir"
QEV_URL=$URL_one QEV_KEY=$KEY_one QEV_URL5=$URL_five QEV_KEY5=$KEY_five SHOTS="$shots" node browser_test.mjs
