#!/usr/bin/env bash
# The fuzzing job: builds the libFuzzer harnesses of tests/fuzz with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer, then runs each for a bounded time, starting from the seed
# corpora the build writes. Exits non-zero on any finding (crash, leak, time-out, memory blow-up)
# and leaves the input that found it in BUILD/fuzz/findings.
#
#   bash tools/fuzz.sh [BUILD_DIR]     (default build-fuzz)
# The harnesses share a wall-clock budget (QTK_FUZZ_BUDGET seconds, default 100) and run
# QTK_FUZZ_JOBS at a time (default one a core), so that more harnesses mean less time each
# rather than a longer job, and a harness keeps a core to itself; QTK_FUZZ_SECONDS sets the time of
# each instead. A time-out or slow unit counts as a finding only when its input, run again alone
# once the fuzzing is over, still takes longer than the time-out: a loaded machine makes slow units
# of sound inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/need.sh
need cmake:cmake ninja:ninja-build clang:clang clang++:clang llvm-symbolizer:llvm
# libFuzzer's runtime comes apart from the compiler; clang names the bare file when it has none.
[[ "$(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a")" == /* ]] || lack libclang-rt-14-dev

# Absolute: a harness may work in a folder of its own, and its corpus paths must still hold.
build=$(realpath -m "${1:-build-fuzz}")
budget=${QTK_FUZZ_BUDGET:-100}
cores=$(nproc)
jobs=${QTK_FUZZ_JOBS:-$cores}
timeout=20

echo "== fuzz build ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DQTK_TESTS=ON -DQTK_SANITIZE=ON -DQTK_FUZZ=ON >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$cores}" --target fuzz_all

fuzz_dir=$build/fuzz
rm -rf "$fuzz_dir/corpus" "$fuzz_dir/findings" "$fuzz_dir/logs" "$fuzz_dir/tmp"
mkdir -p "$fuzz_dir/corpus" "$fuzz_dir/findings" "$fuzz_dir/logs" "$fuzz_dir/tmp"
mapfile -t harnesses < "$fuzz_dir/harnesses.txt"
rounds=$(( (${#harnesses[@]} + jobs - 1) / jobs ))
seconds=${QTK_FUZZ_SECONDS:-$(( budget / rounds > 10 ? budget / rounds : 10 ))}

# The environment of every run of a harness. Its temporary files go below the build folder, where
# a crash that skips their removal leaves them, and so does the simulated devices' state of a
# harness without a set-up of its own.
#   with_harness_env NAME FUZZ_DIR COMMAND...
with_harness_env() {
  local name=$1 dir=$2
  shift 2
  TMPDIR=$dir/tmp/$name NKVT_SIM_STATE_DIR=$dir/tmp/$name/sim-state \
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@"
}

# One harness: a working corpus of its own beside the read-only seeds (a harness without seeds of
# its own starts from nothing); the parsers' own messages are dropped (close_fd_mask), the
# fuzzer's report is kept in its log.
run_one() {
  local name=$1 build=$2 seconds=$3 timeout=$4
  local dir=$build/fuzz
  mkdir -p "$dir/corpus/$name" "$dir/seeds/$name" "$dir/tmp/$name"
  with_harness_env "$name" "$dir" \
    "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
    -max_len=65536 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/findings/$name-" \
    "$dir/corpus/$name" "$dir/seeds/$name" >"$dir/logs/$name.log" 2>&1 || true
}
export -f run_one with_harness_env

# What an artifact is, from the name libFuzzer gives it (NAME-KIND-SHA1).
artifact_kind() {
  local base=${1##*/}
  base=${base#"$2"-}
  case $base in
    crash-*) echo crash ;;
    leak-*) echo leak ;;
    oom-*) echo "memory blow-up" ;;
    timeout-*) echo time-out ;;
    slow-unit-*) echo "slow unit" ;;
    *) echo "artifact" ;;
  esac
}

# Runs a time-out's or slow unit's input alone, with three times the time-out; prints the seconds
# it took and succeeds when it still took longer than the time-out.
reproduces_alone() {
  local name=$1 input=$2 log=$3
  local start end
  start=$(date +%s.%N)
  with_harness_env "$name" "$fuzz_dir" "$build/tests/fuzz/fuzz_$name" -timeout=$((timeout * 3)) \
    -rss_limit_mb=2048 -close_fd_mask=3 "$input" >"$log" 2>&1 || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v t="$timeout" 'BEGIN { printf "%.2f\n", e - s; exit !(e - s > t) }'
}

# Reports one artifact; succeeds when it is a finding.
report_artifact() {
  local name=$1 found=$2 kind took
  kind=$(artifact_kind "$found" "$name")
  case $kind in
    time-out|"slow unit")
      if took=$(reproduces_alone "$name" "$found" "$fuzz_dir/logs/$name.alone.log"); then
        echo "-E- fuzz_$name: $kind reproduced ($took s alone): $found"
      else
        echo "-I- fuzz_$name: $kind not reproduced ($took s alone), not a finding: $found"
        return 1
      fi ;;
    *) echo "-E- fuzz_$name: $kind: $found" ;;
  esac
}

# The report of one harness's log; succeeds when the harness has no finding.
check_harness() {
  local name=$1 log=$fuzz_dir/logs/$1.log found findings=0 runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  while read -r found; do
    [ -n "$found" ] || continue
    if report_artifact "$name" "$found"; then
      findings=$((findings + 1))
    fi
  done < <(find "$fuzz_dir/findings" -name "$name-*" | sort)
  if [ "$findings" -eq 0 ] && ! grep -q '^Done [0-9]* runs' "$log" &&
    ! find "$fuzz_dir/findings" -name "$name-*" | grep -q .; then
    echo "-E- fuzz_$name: did not finish (no input saved)"
    findings=1
  fi
  if [ "$findings" -ne 0 ]; then
    echo "    its report:"
    grep -E '^(==[0-9]+==|SUMMARY|    #[0-9]|.*runtime error)' "$log" | head -n 40 || tail -n 40 "$log"
    echo "    to run an input again: $build/tests/fuzz/fuzz_$name INPUT"
    return 1
  fi
  printf '%-24s %12s executions\n' "fuzz_$name" "${runs:-?}"
}

echo "== fuzzing ${#harnesses[@]} harnesses for ${seconds} s each, $jobs at a time"
printf '%s\n' "${harnesses[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$build" "$seconds" "$timeout"

passed=0
failed=0
for name in "${harnesses[@]}"; do
  if check_harness "$name"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed harnesses without finding, $failed with"
[ "$failed" -eq 0 ]
