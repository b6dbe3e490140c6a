#!/usr/bin/env bash
# The coverage job: builds everything with gcov's counters (QTK_COVERAGE), runs the default ctest
# run, and prints the line and branch coverage of the product code per folder, with a total. The
# tests' and tools' own code is left out, and so is generated code other than the layouts, which
# are counted apart from the layout runtime that they use.
#
#   bash tools/coverage.sh [BUILD_DIR]     (default build-coverage)
#
# Leaves in BUILD/coverage: summary.json (the figures per file), coverage.json (the counts per
# line and branch) and untaken.txt (every line of product code, generated layouts aside, with a
# branch the run never took).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/need.sh
need cmake:cmake ninja:ninja-build g++:g++ gcov:gcc gcovr:gcovr python3:python3

src=$(pwd)
build=$(realpath -m "${1:-build-coverage}")
out=$build/coverage
jobs=$(nproc)
folders=(wire sim platform device_access layouts device_services tracer config_base config_model config_tool)

# The counters add up over runs, and those of units rebuilt since clash with the new ones: a run
# starts from none, and the tests' discovery during the build leaves some that go too.
clear_counters() {
  if [ -d "$build" ]; then
    find "$build" -name '*.gcda' -delete
  fi
}

echo "== coverage build ($build)"
clear_counters
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTK_TESTS=ON -DQTK_COVERAGE=ON >/dev/null
cmake --build "$build" -j "$jobs"
clear_counters
rm -rf "$out"
mkdir -p "$out"

echo "== tests (after ${SECONDS} s)"
# Unoptimised and counting, the code runs several times slower, and a test that races the simulated
# tracer unit's producer can lose once; the plain and sanitizer runs take no second try.
# A failing test still fails the job, after the figures of the run as it went.
# The long sormat run repeats one path: thirty runs count the lines that its 300 do.
tests_rc=0
QTK_LONG_SORMAT_RUNS=30 bash tools/run-ctest.sh "$build" --output-on-failure --timeout 300 \
  --repeat until-pass:2 || tests_rc=$?

echo "== coverage (after ${SECONDS} s)"
# Regular expressions of the absolute paths kept: the product folders, and the layouts that the
# build generates.
esc() { printf '%s' "$1" | sed 's/[].[^$*+?(){}|\\]/\\&/g'; }
filters=()
for f in "${folders[@]}"; do
  filters+=(--filter "$(esc "$src/$f/")")
done
filters+=(--filter "$(esc "$build/layouts/")")
# Exception edges and the branches gcov cannot tie to a line of code are the compiler's, not the
# program's decisions. A child that a test forks while a test server's thread is inside the
# simulated device takes that thread's half-counted functions with it, and gcov derives a negative
# count from the sum: such a line is skipped and reported rather than failing the job. A reader
# that stops on an error can leave its worker threads waiting for ever: the time bound ends it.
timeout 1200 gcovr --gcov-ignore-parse-errors --root "$src" --object-directory "$build" \
  "${filters[@]}" --exclude-throw-branches --exclude-unreachable-branches -j "$jobs" \
  --json-summary "$out/summary.json" --json "$out/coverage.json" "$build"

python3 - "$src" "$build" "$out" "${folders[@]}" <<'EOF'
import json
import os
import sys

src, build, out = (os.path.realpath(p) for p in sys.argv[1:4])
folders = sys.argv[4:]
GENERATED = "layouts (generated)"
RUNTIME = "layouts (runtime)"


def absolute(name):
    return os.path.realpath(name if os.path.isabs(name) else os.path.join(src, name))


def group(path):
    if path.startswith(build + "/layouts/"):
        return GENERATED
    rel = os.path.relpath(path, src)
    top = rel.split(os.sep, 1)[0]
    if top == "layouts":
        return RUNTIME
    return top if top in folders else None


order = [RUNTIME if f == "layouts" else f for f in folders]
order.insert(order.index(RUNTIME) + 1, GENERATED)
sums = {g: [0, 0, 0, 0] for g in order}
with open(os.path.join(out, "summary.json")) as fh:
    summary = json.load(fh)
for f in summary["files"]:
    g = group(absolute(f["filename"]))
    if g is None:
        continue
    s = sums[g]
    s[0] += f["line_covered"]
    s[1] += f["line_total"]
    s[2] += f["branch_covered"]
    s[3] += f["branch_total"]


def pct(done, total):
    return f"{100.0 * done / total:5.1f}%" if total else "    -"


def row(name, s):
    print(f"{name:<22} {s[0]:>7}/{s[1]:<7} {pct(s[0], s[1])}   {s[2]:>7}/{s[3]:<7} {pct(s[2], s[3])}")


print(f"{'folder':<22} {'lines':^23}   {'branches':^23}")
for g in order:
    row(g, sums[g])
written = [sum(sums[g][i] for g in order if g != GENERATED) for i in range(4)]
total = [sum(sums[g][i] for g in order) for i in range(4)]
row("total, generated aside", written)
row("total", total)

# Every line of the code we write with a branch never taken, for finding the error paths that no
# test reaches.
with open(os.path.join(out, "coverage.json")) as fh:
    detail = json.load(fh)
count = 0
with open(os.path.join(out, "untaken.txt"), "w") as fh:
    for f in sorted(detail["files"], key=lambda f: f["file"]):
        path = absolute(f["file"])
        if group(path) in (None, GENERATED):
            continue
        rel = os.path.relpath(path, src)
        try:
            with open(path, errors="replace") as s:
                text = s.read().split("\n")
        except OSError:
            text = []
        for line in f["lines"]:
            branches = line.get("branches", [])
            untaken = sum(1 for b in branches if b["count"] == 0)
            if not untaken:
                continue
            n = line["line_number"]
            code = text[n - 1].strip() if 0 < n <= len(text) else ""
            state = "never run" if line["count"] == 0 else f"{untaken}/{len(branches)} untaken"
            fh.write(f"{rel}:{n}: [{state}] {code}\n")
            count += 1
print(f"{count} lines with a branch never taken: {os.path.join(out, 'untaken.txt')}")
EOF
echo "== coverage done after ${SECONDS} s"
if [ "$tests_rc" -ne 0 ]; then
  echo "-E- tests failed (ctest exit $tests_rc): the figures count the run as it went" >&2
  exit "$tests_rc"
fi
