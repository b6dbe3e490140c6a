#!/usr/bin/env bash
# The full fault sweep of trelvik: every path under every access fault of the simulated adapter at
# every N the path makes, each path and fault kind a process of its own, several at once. Prints
# one line per path and kind (accesses, N tried, what the runs did) and every problem found.
#
#   tools/fault-sweep-trelvik.sh [--build-dir DIR] [--jobs N] [--filter GTEST_PATTERN] [--stride K]
#
# --stride K tries every K-th N (and the first and last three) instead of every one, for a bounded
# time.
# Exits non-zero when any sweep found a problem. The default test run holds a sample of it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
jobs=$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))
filter='*'
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --filter) filter=$2; shift 2 ;;
    --stride) export QTK_FAULT_SWEEP_STRIDE=$2; shift 2 ;;
    *) echo "usage: $0 [--build-dir DIR] [--jobs N] [--filter GTEST_PATTERN] [--stride K]" >&2; exit 2 ;;
  esac
done

if [ ! -x "$build/tests/sweep/trelvik_sweep_test" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTK_TESTS=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target trelvik trelvik_sweep_test
fi
binary=$(cd "$build" && pwd)/tests/sweep/trelvik_sweep_test
logs=$(mktemp -d /tmp/trelvik-fault-sweep-XXXXXX)
trap 'rm -rf "$logs"' EXIT

"$binary" --gtest_list_tests --gtest_filter="$filter" | awk '
  /^[^ ]/ { suite = $1; next }
  { print suite $1 }' >"$logs/cases"

# QTK_FAULT_SWEEP=sample runs the default run's sample instead.
export QTK_FAULT_SWEEP=${QTK_FAULT_SWEEP-full}
# Each case writes its log; a failing case does not stop the others.
xargs -P "$jobs" -I{} sh -c '
  log="$2/$(echo "$1" | tr "/" "_").log"
  "$0" --gtest_filter="$1" >"$log" 2>&1 || echo "$1" >>"$2/failed"' "$binary" {} "$logs" <"$logs/cases"

cat "$logs"/*.log | grep '^\[sweep\]' | sort || true
if [ -s "$logs/failed" ]; then
  echo "== problems"
  for f in "$logs"/*.log; do
    grep -q '^\[  FAILED  \]' "$f" && grep -v '^Read Event\|^Reading old events' "$f" | cut -c1-400
  done
  echo "$(wc -l <"$logs/failed") of $(wc -l <"$logs/cases") sweeps found problems"
  exit 1
fi
echo "$(wc -l <"$logs/cases") sweeps, no problem found"
