#!/usr/bin/env bash
# The fuzzing job: builds the libFuzzer harnesses of tests/fuzz with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer, then runs each for a bounded time, starting from the seed
# corpora the build writes. Exits non-zero on any finding (crash, leak, time-out, memory blow-up)
# and leaves the input that found it in BUILD/fuzz/findings.
#
#   bash tools/fuzz.sh [BUILD_DIR]     (default build-fuzz)
# The harnesses share a wall-clock budget (QTK_FUZZ_BUDGET seconds, default 180), run as many at a
# time as there are cores, so that more harnesses mean less time each rather than a longer job;
# QTK_FUZZ_SECONDS sets the time of each instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

# Absolute: a harness may work in a folder of its own, and its corpus paths must still hold.
build=$(realpath -m "${1:-build-fuzz}")
budget=${QTK_FUZZ_BUDGET:-180}
jobs=$(nproc)

echo "== fuzz build ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DQTK_TESTS=ON -DQTK_SANITIZE=ON -DQTK_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_all

fuzz_dir=$build/fuzz
rm -rf "$fuzz_dir/corpus" "$fuzz_dir/findings" "$fuzz_dir/logs" "$fuzz_dir/tmp"
mkdir -p "$fuzz_dir/corpus" "$fuzz_dir/findings" "$fuzz_dir/logs" "$fuzz_dir/tmp"
mapfile -t harnesses < "$fuzz_dir/harnesses.txt"
rounds=$(( (${#harnesses[@]} + jobs - 1) / jobs ))
seconds=${QTK_FUZZ_SECONDS:-$(( budget / rounds > 10 ? budget / rounds : 10 ))}

# One harness: a working corpus of its own beside the read-only seeds; the parsers' own messages
# are dropped (close_fd_mask), the fuzzer's report is kept in its log.
run_one() {
  local name=$1 build=$2 seconds=$3
  local dir=$build/fuzz
  # A harness without seeds of its own starts from nothing. Its temporary files go below the
  # build folder, where a crash that skips their removal leaves them, and so does the simulated
  # devices' state of a harness without a set-up of its own.
  mkdir -p "$dir/corpus/$name" "$dir/seeds/$name" "$dir/tmp/$name"
  TMPDIR=$dir/tmp/$name NKVT_SIM_STATE_DIR=$dir/tmp/$name/sim-state ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len=65536 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/findings/$name-" \
    "$dir/corpus/$name" "$dir/seeds/$name" >"$dir/logs/$name.log" 2>&1
}
export -f run_one

echo "== fuzzing ${#harnesses[@]} harnesses for ${seconds} s each, $jobs at a time"
status=0
printf '%s\n' "${harnesses[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$build" "$seconds" || status=1

passed=0
failed=0
for name in "${harnesses[@]}"; do
  log=$fuzz_dir/logs/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  found=$(find "$fuzz_dir/findings" -name "$name-*" | head -n 1)
  if [ -n "$found" ] || ! grep -q '^Done [0-9]* runs' "$log"; then
    failed=$((failed + 1))
    echo "-E- fuzz_$name: ${found:-did not finish (no input saved)}; its report:"
    grep -E '^(==[0-9]+==|SUMMARY|    #[0-9]|.*runtime error)' "$log" | head -n 40 || tail -n 40 "$log"
    [ -z "$found" ] || echo "    to run it again: $build/tests/fuzz/fuzz_$name $found"
  else
    passed=$((passed + 1))
    printf '%-24s %12s executions\n' "fuzz_$name" "${runs:-?}"
  fi
done
echo "fuzz: $passed harnesses without finding, $failed with"
if [ "$failed" -ne 0 ] || [ "$status" -ne 0 ]; then
  exit 1
fi
