#!/usr/bin/env bash
# The full fault sweep of sormat: every device command on the fifth- and fourth-generation adapters
# and the switch, through the driver and the remote server, under every access fault of the
# simulated device at every N the command makes, and with the semaphore another process holds.
# Each case runs in a process of its own, several at once; prints one line per case and fault kind
# (accesses, N tried, what the runs did) and the failures found. The default test run holds a
# sample of it (tests/sweep/sormat_sweep_test).
#
#   tools/fault-sweep.sh [--build-dir DIR] [--jobs N] [--filter GTEST_PATTERN] [--stride K]
#
# --stride K tries every K-th N (and the first and last three) instead of every one: the
# fourth-generation adapter polls its command interface, so its commands make about 10^5
# accesses each. Exits non-zero when any case found a problem.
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

if [ ! -x "$build/tests/sweep/sormat_sweep_test" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" --target sormat_sweep_test
fi
binary=$(cd "$build" && pwd)/tests/sweep/sormat_sweep_test
logs=$(mktemp -d /tmp/sormat-fault-sweep-XXXXXX)
trap 'rm -rf "$logs"' EXIT

"$binary" --gtest_list_tests --gtest_filter="$filter" | awk '
  /^[^ ]/ { suite = $1; next }
  { print suite $1 }' >"$logs/cases"

export QTK_FAULT_SWEEP=full
export binary logs
# A failing case does not stop the others; each leaves its log and its status.
xargs -P "$jobs" -I{} sh -c '
  log="$logs/$(echo "{}" | tr "/" "_").log"
  if "$binary" --gtest_filter="{}" >"$log" 2>&1; then echo ok >"$log.status"; else echo FAILED >"$log.status"; fi
' <"$logs/cases"

failed=0
while read -r case; do
  log="$logs/$(echo "$case" | tr "/" "_").log"
  status=$(cat "$log.status" 2>/dev/null || echo FAILED)
  echo "== $case: $status"
  grep '^\[ sweep \]' "$log" | sed 's/^\[ sweep \] /   /' || true
  if [ "$status" != ok ]; then
    failed=1
    grep -A6 'Failure' "$log" | head -60 || true
  fi
done <"$logs/cases"
exit $failed
