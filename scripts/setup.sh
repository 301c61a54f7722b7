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
  zlib1g-dev libpng-dev  # the fast PNG writer (zlib); its benchmark measures libpng
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-wqy-microhei
  libzint-dev  # the bar codes of printed labels
  poppler-utils zbar-tools dmtx-utils  # the paper tests read the PDFs back and decode their bar codes
  xvfb xauth xdotool
  clang libclang-rt-dev llvm  # the fuzz build (scripts/fuzz.sh): clang, libFuzzer, llvm-symbolizer
)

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
