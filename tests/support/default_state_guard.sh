#!/usr/bin/env bash
# The first and last test of a run: records what the default simulated state folder holds, and
# at the end fails if any test changed it. It only looks (names, sizes, change times), so a
# developer's own default state is left as it was.
#   default_state_guard.sh record|check FILE
set -euo pipefail
mode=$1 record=$2
state=/tmp/qtk-sim-$(id -u)

snapshot() {
  if [ -e "$state" ] || [ -L "$state" ]; then
    find "$state" -printf '%y %p %s %T@ %C@\n' | LC_ALL=C sort
  else
    echo "absent $state"
  fi
}

case $mode in
  record) snapshot >"$record" ;;
  check)
    if [ ! -f "$record" ]; then
      echo "-E- No record of the default simulated state: run this test with the others"
      exit 1
    fi
    if ! snapshot | diff "$record" - >"$record.diff"; then
      echo "-E- Tests changed the default simulated state $state (each test must use a state folder of its own):"
      cat "$record.diff"
      rm -f "$record.diff"
      exit 1
    fi
    # The record stays, so that a repeated run (ctest --repeat) checks against it again.
    rm -f "$record.diff"
    ;;
  *) echo "-E- Unknown mode: $mode" >&2; exit 2 ;;
esac
