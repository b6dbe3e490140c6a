#!/usr/bin/env bash
# Builds everything and runs every test: once plainly, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero on any build error or failing test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTK_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    bash tools/run-ctest.sh "$dir" --output-on-failure --timeout 300
}

echo "== plain build"
run_suite build
echo "== the README's tour, from the build tree"
bash tools/tour.sh --build-tree build >/dev/null
echo "== sanitizer build"
run_suite build-asan -DQTK_SANITIZE=ON
