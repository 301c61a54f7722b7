#!/usr/bin/env bash
# The main job on the embedded default store (SQLite): installs what is
# missing, builds, makes a fresh home directory and runs `qevstore demo` in it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
home=${1:-build/demo-home}
rm -rf "$home"
build/bin/qevstore init "$home"
build/bin/qevstore demo "$home"
