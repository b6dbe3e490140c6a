#!/usr/bin/env bash
# Builds both programs (not the tests), installs the tool package under /opt/quorvane and runs a
# short tour of both programs on the default simulated devices.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTK_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target sormat trelvik sormat_databases
cmake --install build >/dev/null
bash tools/tour.sh
