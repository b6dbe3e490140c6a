#!/usr/bin/env bash
# The full fault sweep: every path of sormat (every device command on the fifth- and
# fourth-generation adapters and the switch, through each access kind) and of trelvik (collection in
# FIFO and memory mode, stream, snapshot, continuous fill, and the parser), under every access fault
# of the simulated device at every N the path makes. Each case runs in a process of its own, several
# at once; as each ends it prints its lines (accesses, N tried, what the runs did) and every problem
# found. The default test run holds a sample of it (the tests in tests/sweep).
#
#   tools/fault-sweep.sh [--build-dir DIR] [--jobs N] [--only sormat|trelvik] [--filter GTEST_PATTERN]
#                        [--stride K]
#
# --jobs N runs N cases at once (half the cores by default). --stride K tries every K-th N (and the
# first and last three) instead of every one: the fourth-generation adapter polls its command
# interface, so its commands make about 10^5 accesses each, and an unstrided run takes hours.
# Each case's log is in the folder named at the start, kept when a case found a problem or the
# sweep was stopped (^C, SIGTERM): a stop prints what ended so far and leaves the files of the cases
# it ended in the folder's scratch/. Exits non-zero when any case found a problem, 130 when stopped,
# 2 on a wrong option or a filter that matches no case.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: $0 [--build-dir DIR] [--jobs N] [--only sormat|trelvik] [--filter GTEST_PATTERN] [--stride K]"
refuse() {
  echo "-E- $1" >&2
  echo "$usage" >&2
  exit 2
}
# A count, in $counted without its leading zeros (08 is 8: never read as octal): on anything else
# xargs fails (on 0 it runs every case at once), and the sweeps read a stride that is no number as
# 1, every access.
count() {
  counted=$2
  while [ "${counted#0}" != "$counted" ]; do counted=${counted#0}; done
  case "$counted" in
    "" | *[!0-9]*) refuse "$1 needs a whole number above 0, not '$2'" ;;
  esac
}
build=build
jobs=$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))
filter='*'
only=
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir | --jobs | --only | --filter | --stride) [ $# -ge 2 ] || refuse "$1 needs a value" ;;
    *) refuse "Unknown option: $1" ;;
  esac
  case "$1" in
    --build-dir) build=$2 ;;
    --jobs) count "$1" "$2"; jobs=$counted ;;
    --only) only=$2 ;;
    --filter) filter=$2 ;;
    --stride) count "$1" "$2"; export QTK_FAULT_SWEEP_STRIDE=$counted ;;
  esac
  shift 2
done
case "$only" in
  "" | sormat | trelvik) ;;
  *) refuse "--only takes sormat or trelvik, not '$only'" ;;
esac

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTK_TESTS=ON >/dev/null
build=$(cd "$build" && pwd)
# The configure lists the sweeps' executables.
targets=$(cat "$build/tests/sweep/sweeps.txt")
[ -z "$only" ] || targets=$(echo "$targets" | grep "^$only")
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $targets

# The cases, one "target suite.case" line each, listed before the logs' folder is made.
cases=
for target in $targets; do
  listed=$("$build/tests/sweep/$target" --gtest_list_tests --gtest_filter="$filter" | awk -v bin="$target" '
    /^[^ ]/ { suite = $1; next }
    { print bin " " suite $1 }')
  cases+=${listed:+$listed$'\n'}
done
if [ -z "$cases" ]; then
  echo "-E- No case of the ${only:+$only }sweeps matches the filter: $filter" >&2
  exit 2
fi
logs=$(mktemp -d /tmp/qtk-fault-sweep-XXXXXX)
printf '%s' "$cases" >"$logs/cases"
total=$(wc -l <"$logs/cases")
echo "== $total cases, $jobs at once; each case's log in $logs"
SECONDS=0

# QTK_FAULT_SWEEP=sample runs the default run's sample instead.
export QTK_FAULT_SWEEP=${QTK_FAULT_SWEEP-full}
export bin_dir="$build/tests/sweep" logs
# The cases' own files, which a case removes as it ends: one the stop ended leaves them here.
# GoogleTest's temporary folder (the test databases') is there too.
export QTK_SWEEP_SCRATCH="$logs/scratch" TEST_TMPDIR="$logs/scratch"
mkdir "$QTK_SWEEP_SCRATCH"
log_of() { echo "$logs/$(echo "$1" | tr "/" "_").log"; }

# A case's lines, from its log: its result, the sweep's own lines and, for a problem, the failures.
report() {
  local target=$1 case=$2 log status
  log=$(log_of "$case")
  status=$(cat "$log.status" 2>/dev/null || echo FAILED)
  echo "== $target $case: $status, $(cat "$log.seconds" 2>/dev/null || echo "?") s"
  grep -E '^\[ ?sweep ?\]' "$log" | sed -E 's/^\[ ?sweep ?\] ?/   /' || true
  if [ "$status" != ok ]; then
    grep -v '^Read Event\|^Reading old events' "$log" | grep -A6 'Failure' | cut -c1-400 | head -60 || true
    echo "   log: $log"
  fi
}

# The cases, in a process group of their own so that a stop ends every one of them; a failing case
# does not stop the others. Each case's line reaches the reporting loop as the case ends (one short
# write to the pipe, whole).
set -m
(
  xargs -P "$jobs" -L 1 sh -c '
    log="$logs/$(echo "$1" | tr "/" "_").log"
    rc=0
    start=$(date +%s)
    "$bin_dir/$0" --gtest_filter="$1" >"$log" 2>&1 || rc=$?
    echo $(($(date +%s) - start)) >"$log.seconds"
    case $rc in
      0) echo ok >"$log.status" ;;
      143) ;;  # ended by the stop: it did not end by itself
      *) echo FAILED >"$log.status" ;;
    esac
    echo "$0 $1"
  ' <"$logs/cases" | {
    # Told to stop, the loop still tells the cases that ended, until the last of them has.
    trap "" TERM
    while read -r target case; do
      [ -e "$(log_of "$case").status" ] || continue
      report "$target" "$case"
    done
  }
) &
runner=$!
set +m
stopped=0
trap 'stopped=1; kill -TERM -- -"$runner" 2>/dev/null || true' INT TERM
while ! wait "$runner" && [ "$stopped" -eq 1 ] && kill -0 "$runner" 2>/dev/null; do :; done
trap - INT TERM

ended=0
failed=0
while read -r target case; do
  log=$(log_of "$case")
  [ -e "$log.status" ] || continue
  ended=$((ended + 1))
  [ "$(cat "$log.status")" = ok ] || failed=$((failed + 1))
done <"$logs/cases"
if [ "$stopped" -eq 1 ]; then
  echo "== stopped after $SECONDS s: $ended of $total cases ended, $failed with problems; logs kept in $logs" \
    "(the stopped cases' files in $QTK_SWEEP_SCRATCH)"
  exit 130
fi
echo "$total cases in $SECONDS s, $failed with problems"
if [ "$failed" -eq 0 ] && [ "$ended" -eq "$total" ]; then
  rm -rf "$logs"
  exit 0
fi
echo "logs kept in $logs"
exit 1
