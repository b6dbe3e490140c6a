#!/usr/bin/env bash
# Builds everything and runs the main job on the default simulated device.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/sim/sim_open_default ]; then
  build/sim/sim_open_default
fi
