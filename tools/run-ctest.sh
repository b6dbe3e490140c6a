#!/usr/bin/env bash
# Runs the default CTest run of a build folder with as many tests using the CPU at a time as there
# are cores, and beside them twice as many of the tests that mostly wait (qtk_test's WAITS: the
# fault sweeps, which wait out the programs' time-outs on a stopped device). Other arguments go to
# ctest.
#
#   bash tools/run-ctest.sh BUILD_DIR [CTEST_ARGS...]
set -euo pipefail
build=$1
shift
cores=$(nproc)
spec=$(realpath "$build")/ctest-resources.json
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpus": [{"id": "0", "slots": %d}], "waits": [{"id": "0", "slots": %d}]}]}\n' \
  "$cores" "$((cores * 2))" >"$spec"
exec ctest --test-dir "$build" --resource-spec-file "$spec" -j "$((cores * 3))" "$@"
