#!/usr/bin/env bash
# Long runs of both programs against the simulated devices, too long for the default test run;
# each section prints its figures.
#   tools/long-runs.sh [--build DIR] [SECTION...]      (default: every section; -h the usage line)
# It first builds what the sections run in DIR (default build) configured with the tests, as
# tools/run-tests.sh configures it (tools/run-main.sh's build has no tests: it is configured again).
#   sormat   sormat run LONG_SORMAT_RUNS times (10000) against one simulated adapter served
#            by the tests' remote server: descriptors, locks, semaphore, state and temporary files
#   stream   a trelvik --stream collection of LONG_STREAM_SECONDS (600) at the source's own rate
#   events   a trelvik --stream collection of LONG_EVENTS events (100000000), the source set to
#            LONG_EVENT_RATE events a second (100000)
#   parse    the parser's benchmark (tests/tracer/trelvik_perf_test): trelvik -p of dumps of
#            1,000,000 and LONG_EVENTS events, clean and with one event in ten undecodable, to a
#            file, /dev/null and a pipe (the largest to /dev/null only), with events a second, peak
#            resident size and the ratio to copying the same bytes; then 2,000,000 events beside
#            babeltrace2 turning them, written as a CTF trace, into text
#   kills    LONG_KILLS (150) two-TLV sets on a fifth- and a fourth-generation adapter killed by
#            SIGKILL at random driver calls, and as many applies of a two-TLV file on the
#            fifth-generation one (also at each write of the device's state), each followed by a
#            query that must show wholly the old or wholly the new configuration
# The collections run in the mode the unit comes up in, or in LONG_MODE (FIFO or MEM) when set.
# They sample /proc/PID/status every second and report the resident size after the first
# seconds against the peak (the larger of VmHWM and the sampled sizes), and the events per second.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: $0 [--build DIR] [SECTION...]"
refuse() {
  echo "-E- $1" >&2
  echo "$usage" >&2
  exit 2
}
# What each section runs, built before any section starts.
declare -A target_of=([sormat]=sormat_long_test [kills]=sormat_kill_test [stream]=trelvik [events]=trelvik
  [parse]=trelvik_perf_test)
build=build
sections=()
# --build DIR may stand before, between or after the sections; every word is known before anything
# is built.
while [[ $# -gt 0 ]]; do
  case $1 in
    -h | --help)
      echo "$usage"
      exit 0
      ;;
    --build)
      [[ $# -ge 2 ]] || refuse "--build needs a value"
      build=$2
      shift
      ;;
    -*) refuse "Unknown option: $1" ;;
    *)
      [[ $1 =~ ^[a-z]+$ && -n ${target_of[$1]:-} ]] || refuse "Unknown section: $1"
      sections+=("$1")
      ;;
  esac
  shift
done
tracer_cfg=$PWD/tracer/examples/sim_adapter.cfg
[[ ${#sections[@]} -gt 0 ]] || sections=(sormat kills stream events parse)

targets=()
for s in "${sections[@]}"; do
  targets+=("${target_of[$s]}")
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTK_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
build=$(cd "$build" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/long-runs.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The kB figure of a /proc/PID/status field, or nothing once the process is gone.
status_kb() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status" 2>/dev/null || true; }

run_sormat() {
  echo "== sormat, ${LONG_SORMAT_RUNS:-10000} runs"
  QTK_LONG_SORMAT_RUNS=${LONG_SORMAT_RUNS:-10000} "$build/tests/long/sormat_long_test" \
    --gtest_filter='SormatLongRun.*'
}

run_kills() {
  echo "== sormat, ${LONG_KILLS:-150} killed sets on each adapter, and applies"
  QTK_KILL_ROUNDS=${LONG_KILLS:-150} "$build/tests/long/sormat_kill_test"
}

# collect NAME SECONDS [SIM LINES]: streams from the adapter for SECONDS, then SIGINT.
collect() {
  local name=$1 seconds=$2 lines=${3:-}
  local dir=$work/$name
  mkdir -p "$dir"
  printf 'state_dir %s\ndevice adapter0 model=Halvor5 pci=0000:03:00\nnode qd0_pciconf0 device=adapter0 fn=0\n%s' \
    "$dir/state" "$lines" >"$dir/sim.conf"
  local mode=()
  [[ -z ${LONG_MODE:-} ]] || mode=(-m "$LONG_MODE")
  (cd "$dir" && exec env NKVT_SIM_CONFIG="$dir/sim.conf" "$build/tracer/trelvik" -d qd0_pciconf0 "${mode[@]}" \
    -c "$tracer_cfg" --stream --print_file /dev/null >"$dir/out.txt" 2>&1) &
  local pid=$! start=$SECONDS base="" hwm="" rss="" peak=0 samples=$dir/samples.txt
  : >"$samples"
  while kill -0 "$pid" 2>/dev/null && ((SECONDS - start < seconds)); do
    sleep 1
    rss=$(status_kb "$pid" VmRSS)
    hwm=$(status_kb "$pid" VmHWM)
    [[ -n $rss ]] || break
    # The kernel updates VmHWM lazily: the sampled sizes count towards the peak too.
    ((rss > peak)) && peak=$rss
    ((${hwm:-0} > peak)) && peak=$hwm
    echo "$((SECONDS - start)) $rss $hwm" >>"$samples"
    # The start of the run: the resident size once the first seconds have set it up.
    if [[ -z $base && $((SECONDS - start)) -ge 5 ]]; then base=$rss; fi
  done
  kill -INT "$pid" 2>/dev/null || true
  local rc=0
  wait "$pid" || rc=$?
  local elapsed=$((SECONDS - start))
  echo "exit code $rc after $elapsed s"
  grep -E 'Streaming - DONE|-E- ' "$dir/out.txt" || true
  grep -E 'Lost Events|Unreliable Events|Total Events' "$dir/out.txt" | tr -s ' \t' ' ' || true
  local total
  total=$(awk -F: '/Total Events/ { gsub(/ /, "", $2); print $2 }' "$dir/out.txt")
  echo "events a second: $(( ${total:-0} / (elapsed > 0 ? elapsed : 1) ))"
  echo "mode: ${LONG_MODE:-as the unit came up}"
  echo "resident kB at 5 s: ${base:-?}; peak: $peak (VmHWM ${hwm:-?}); last resident: ${rss:-?}"
  awk 'NR == 1 || NR % 60 == 0 { printf "  t=%ss rss=%skB hwm=%skB\n", $1, $2, $3 }' "$samples"
  [[ $rc -eq 0 ]]
}

run_stream() {
  local seconds=${LONG_STREAM_SECONDS:-600}
  echo "== trelvik --stream for $seconds s"
  collect stream "$seconds"
}

run_events() {
  local events=${LONG_EVENTS:-100000000} rate=${LONG_EVENT_RATE:-100000}
  # A margin over the source's time, for the start and a reader a little slower than the source.
  local seconds=$((events / rate * 105 / 100 + 5))
  echo "== trelvik --stream of $events events at $rate events a second ($seconds s)"
  collect events "$seconds" "tracer adapter0 rate=$rate"$'\n'
}

run_parse() {
  echo "== trelvik -p of 1000000 and ${LONG_EVENTS:-100000000} events"
  QTK_PERF_EVENTS=1000000,${LONG_EVENTS:-100000000} "$build/tests/tracer/trelvik_perf_test"
}

for s in "${sections[@]}"; do
  case $s in
    sormat) run_sormat ;;
    kills) run_kills ;;
    stream) run_stream ;;
    events) run_events ;;
    parse) run_parse ;;
    *)
      echo "-E- Unknown section: $s" >&2
      exit 2
      ;;
  esac
done
