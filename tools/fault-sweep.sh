#!/usr/bin/env bash
# The full fault sweep: every path of sormat (every device command on the fifth- and
# fourth-generation adapters and the switch, through each access kind) and of trelvik (collection in
# FIFO and memory mode, stream, snapshot, continuous fill, and the parser), under every access fault
# of the simulated device at every N the path makes. Each case runs in a process of its own, several
# at once; prints one line per case and fault kind (accesses, N tried, what the runs did) and every
# problem found. The default test run holds a sample of it (the tests in tests/sweep).
#
#   tools/fault-sweep.sh [--build-dir DIR] [--jobs N] [--only sormat|trelvik] [--filter GTEST_PATTERN]
#                        [--stride K]
#
# --stride K tries every K-th N (and the first and last three) instead of every one: the
# fourth-generation adapter polls its command interface, so its commands make about 10^5 accesses
# each, and an unstrided run takes hours. Exits non-zero when any case found a problem.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: $0 [--build-dir DIR] [--jobs N] [--only sormat|trelvik] [--filter GTEST_PATTERN] [--stride K]"
build=build
jobs=$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))
filter='*'
only=
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --filter) filter=$2; shift 2 ;;
    --stride) export QTK_FAULT_SWEEP_STRIDE=$2; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
case "$only" in
  "" | sormat | trelvik) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTK_TESTS=ON >/dev/null
build=$(cd "$build" && pwd)
# The configure lists the sweeps' executables.
targets=$(cat "$build/tests/sweep/sweeps.txt")
[ -z "$only" ] || targets=$(echo "$targets" | grep "^$only")
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $targets

logs=$(mktemp -d /tmp/qtk-fault-sweep-XXXXXX)
trap 'rm -rf "$logs"' EXIT
for target in $targets; do
  "$build/tests/sweep/$target" --gtest_list_tests --gtest_filter="$filter" | awk -v bin="$target" '
    /^[^ ]/ { suite = $1; next }
    { print bin " " suite $1 }'
done >"$logs/cases"

# QTK_FAULT_SWEEP=sample runs the default run's sample instead.
export QTK_FAULT_SWEEP=${QTK_FAULT_SWEEP-full}
export bin_dir="$build/tests/sweep" logs
# A failing case does not stop the others; each leaves its log and its status.
xargs -P "$jobs" -L 1 sh -c '
  log="$logs/$(echo "$1" | tr "/" "_").log"
  if "$bin_dir/$0" --gtest_filter="$1" >"$log" 2>&1; then echo ok >"$log.status"; else echo FAILED >"$log.status"; fi
' <"$logs/cases"

failed=0
while read -r target case; do
  log="$logs/$(echo "$case" | tr "/" "_").log"
  status=$(cat "$log.status" 2>/dev/null || echo FAILED)
  echo "== $target $case: $status"
  grep -E '^\[ ?sweep ?\]' "$log" | sed -E 's/^\[ ?sweep ?\] ?/   /' || true
  if [ "$status" != ok ]; then
    failed=$((failed + 1))
    grep -v '^Read Event\|^Reading old events' "$log" | grep -A6 'Failure' | cut -c1-400 | head -60 || true
  fi
done <"$logs/cases"
echo "$(wc -l <"$logs/cases") cases, $failed with problems"
[ "$failed" -eq 0 ]
