#!/usr/bin/env bash
# The package from a temporary prefix: `cmake --install` of a build tree,
# the installed tree moved elsewhere as a whole, qevstore run from it
# without --plugin, the example host built against it with pkg-config alone
# and run, the manual page, the shell completion and the desktop entry.
#
#   examples/install_test.sh BUILD_DIR SOURCE_DIR [CFLAGS]
# CFLAGS is added to the example's build (a sanitizer build passes its own).
set -euo pipefail
build=$1
source=$2
extra_cflags=${3:-}

work=$(mktemp -d -t qev_install.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check WHAT COMMAND...: runs COMMAND, reports WHAT when it fails
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

cmake --install "$build" --prefix "$work/staged" >"$work/install.log"
# Nothing may point back at the place it was installed to.
mv "$work/staged" "$work/prefix"
prefix=$work/prefix

for file in bin/qevstore lib/libqev_platform.so lib/libqev_platform.so.1 lib/qevstore/plugins/qev_lnt.so \
  include/qev/qev_lnt.h include/qev/host_services.h include/qev/plugin_table.h include/qev/platform.h \
  lib/pkgconfig/qev-host.pc share/man/man1/qevstore.1 share/bash-completion/completions/qevstore \
  share/applications/qevstore.desktop; do
  check "installs $file" test -e "$prefix/$file"
done
check "the platform library's soname" \
  sh -c "objdump -p '$prefix/lib/libqev_platform.so' | grep -q 'SONAME *libqev_platform.so.1$'"
check "qevstore takes the installed platform library" \
  sh -c "ldd '$prefix/bin/qevstore' | grep -q '$prefix/bin/../lib/libqev_platform.so.1'"

# qevstore from the prefix, without --plugin: a home, and a tank laid out.
export PATH=$prefix/bin:$PATH
home=$work/home
check "qevstore --version" sh -c "qevstore --version | grep -q '^qevstore [0-9]'"
check "qevstore init" sh -c "qevstore init '$home' >/dev/null"
echo 1 >"$work/tank.txt"
check "qevstore create finds the installed plug-in" \
  sh -c "qevstore create '$work/tank.txt' --attr 1 --level 0 --home '$home' >'$work/create.log' 2>&1"
check "qevstore tree" sh -c "qevstore tree 1 --home '$home' | grep -q '^25 nodes$'"

# The example host, from its sources alone and the package's pkg-config file.
cp -r "$source/examples/view_to_png" "$work/example"
check "the example host builds with pkg-config" \
  env PKG_CONFIG_PATH="$prefix/lib/pkgconfig" make -s -C "$work/example" CFLAGS="-O1 -g -Wall -Wextra -Werror $extra_cflags"
png=$work/tank.png
check "the example host draws the tank" "$work/example/view_to_png" "$home" 1 0 "$png" 650x650
check "a PNG of 650 x 650" python3 - "$png" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
width, height = struct.unpack(">II", data[16:24])
assert (width, height) == (650, 650), (width, height)
PY
# The same view from qevstore itself, in its scheme of what is laid out: the
# example host draws what it draws (both hosts colour a position without a
# layout pale green and give no icons).
check "qevstore render" sh -c "qevstore render --home '$home' --node 1 --view 0 --size 650x650 --show-type 1 -o '$work/qevstore.png' >/dev/null"
check "the example host and qevstore draw the same picture" cmp -s "$png" "$work/qevstore.png"

# The manual page has every command.
for command in $(qevstore --complete); do
  check "the manual page describes $command" grep -q "^\.SS \"qevstore $command" "$prefix/share/man/man1/qevstore.1"
done
if command -v man >/dev/null; then
  check "the manual page renders" sh -c "MANWIDTH=80 man -l '$prefix/share/man/man1/qevstore.1' 2>&1 | grep -q 'EXIT STATUS'"
fi

# The completion, as bash calls it.
complete_line() {  # complete_line WORD...: what completes the last word
  bash -c "source '$prefix/share/bash-completion/completions/qevstore'
    COMP_WORDS=(\"\$@\"); COMP_CWORD=\$((\$# - 1)); _qevstore; echo \"\${COMPREPLY[*]}\"" completion "$@"
}
check "completes a command" test "$(complete_line qevstore cre)" = "create"
check "completes an option" test "$(complete_line qevstore tree --de)" = "--depth"
check "completes an option's values" test "$(complete_line qevstore create --sql-mode '')" = "0 1 2"
check "completes a store option" test "$(complete_line qevstore render --pass)" = "--password-file"

if command -v desktop-file-validate >/dev/null; then
  check "the desktop entry is valid" desktop-file-validate "$prefix/share/applications/qevstore.desktop"
fi
check "the desktop entry starts the GUI" grep -qx 'Exec=qevstore gui' "$prefix/share/applications/qevstore.desktop"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; the install log:" >&2
  cat "$work/install.log" >&2
  exit 1
fi
echo "the package installs, moves, runs and builds a host"
