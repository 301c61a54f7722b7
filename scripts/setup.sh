#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (run as root, or with
# sudo available). Does nothing for packages already installed.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  unixodbc unixodbc-dev libsqliteodbc
  postgresql odbc-postgresql
  postgresql-15-auto-failover pg-auto-failover-cli  # the pair that fails over by itself (scripts/pg_auto_pair.sh)
  libcairo2-dev libpango1.0-dev libgdk-pixbuf-2.0-dev libgtk-3-dev
  libssl-dev  # SHA-256 of the audit trail's chain
  zlib1g-dev libpng-dev  # the fast PNG writer (zlib); its benchmark measures libpng
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-wqy-microhei
  libzint-dev  # the bar codes of printed labels
  poppler-utils zbar-tools dmtx-utils  # the paper tests read the PDFs back and decode their bar codes
  xvfb xauth xdotool
  libpam0g-dev  # the sign-off's password check on SQLite stores
  clang libclang-rt-dev llvm  # the fuzz build (scripts/fuzz.sh): clang, libFuzzer, llvm-symbolizer
  libmicrohttpd-dev  # qevstore serve's HTTP server (with TLS through GnuTLS)
  chromium  # the browser test of qevstore serve (scripts/browser_test.sh), headless
)
# Node.js and npm run the browser test's puppeteer-core; a Node.js that
# brings its own npm is kept as it is.
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The ODBC drivers must be registered with the driver manager: SQLite3 for
# the embedded store, PostgreSQL ANSI for the tests on PostgreSQL.
for driver in "SQLite3" "PostgreSQL ANSI"; do
  if ! odbcinst -q -d 2>/dev/null | grep -qxF "[$driver]"; then
    echo "the $driver ODBC driver is not registered (odbcinst -q -d)" >&2
    exit 1
  fi
done
