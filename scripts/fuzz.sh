#!/usr/bin/env bash
# Builds the clang fuzz build (build-fuzz: AddressSanitizer, UBSan with
# float-cast-overflow, libFuzzer) and runs every fuzz target for a bounded
# time, one process per target, all at once. Fails when any target finds
# something: a crash, a sanitizer report, a failed check, a hang (10 s) or
# memory past 2 GB.
#
#   scripts/fuzz.sh [--keep-going] [SECONDS] [TARGET...]
#
# SECONDS defaults to 30 per target; TARGETs default to all of them. Each
# target starts from fuzz/corpus/<target>/ and fuzz/regressions/<target>/
# and from what earlier runs added in build-fuzz/corpus/<target>/. What a
# target finds is written to build-fuzz/findings/<target>/, its output to
# build-fuzz/fuzz-<target>.log. With --keep-going a target goes on after a
# finding (libFuzzer's fork mode, one worker) and keeps every one of them.
set -euo pipefail
cd "$(dirname "$0")/.."

keep_going=0
if [ "${1:-}" = "--keep-going" ]; then
  keep_going=1
  shift
fi
seconds=${1:-30}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(attr_file profile node_list text structure view)
fi

bash scripts/setup.sh
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQEV_FUZZ=ON -DQEV_BUILD_BENCH=OFF -DQEV_BUILD_GUI=OFF >build-fuzz.configure.log 2>&1 || {
  cat build-fuzz.configure.log
  exit 1
}
cmake --build build-fuzz -j"${QEV_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

root=$PWD
# The targets write small files on every input (node lists, the statement
# trace): a memory file system where there is one.
tmp_base=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  tmp_base=/dev/shm
fi
work=$(mktemp -d "$tmp_base/qev_fuzz.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp:print_suppressions=0

# Longer inputs where a target's text or geometry needs room.
max_len() {
  case "$1" in
    text) echo 4096 ;;
    attr_file) echo 8192 ;;
    *) echo 2048 ;;
  esac
}

for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  findings=build-fuzz/findings/$target
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings" "$work/$target"
  seeds=("fuzz/corpus/$target")
  [ -d "fuzz/regressions/$target" ] && seeds+=("fuzz/regressions/$target")
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$target")"
           -print_final_stats=1 -artifact_prefix="$root/$findings/")
  if [ "$keep_going" = 1 ]; then
    options+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  # Each target gets a temporary folder of its own for its home directories.
  (cd "$work/$target" && TMPDIR=$work/$target exec "$root/build-fuzz/bin/fuzz_$target" "${options[@]}" \
    "$root/$corpus" "${seeds[@]/#/$root/}") >"build-fuzz/fuzz-$target.log" 2>&1 &
  pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then status=0; else status=$?; fi
  # The count of the last status line ("#123 pulse ...", "#123: cov: ..." in fork mode).
  runs=$(grep -oE '^#[0-9]+' "build-fuzz/fuzz-$target.log" | tail -1 | tr -d '#' || true)
  echo "fuzz_$target: ${runs:-0} runs, exit $status"
  if [ "$status" -ne 0 ] || ls "build-fuzz/findings/$target" | grep -q .; then
    failed+=("$target")
    grep -E 'ERROR|SUMMARY|qev fuzz check failed|Test unit written' "build-fuzz/fuzz-$target.log" | head -20 || true
  fi
done
pids=()

if [ ${#failed[@]} -ne 0 ]; then
  echo "findings in: ${failed[*]} (inputs under build-fuzz/findings/, output in build-fuzz/fuzz-<target>.log)" >&2
  exit 1
fi
echo "no findings"
