#!/usr/bin/env bash
# Builds both programs (not the tests), installs the tool package under /opt/quorvane and runs a
# short tour of both programs on the default simulated devices. The install strips the programs;
# the build tree keeps them whole, with their debug information.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
mkdir -p build
echo "Building sormat and trelvik (the build's output goes to build/build.log) ..."
if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTK_TESTS=OFF &&
       cmake --build build -j "$(nproc)" --target sormat trelvik sormat_databases; } >build/build.log 2>&1; then
  tail -n 30 build/build.log
  echo "-E- The build failed; build/build.log has all of its output." >&2
  exit 1
fi
echo "Installing the tool package under /opt/quorvane ..."
cmake --install build --strip >/dev/null
bash tools/tour.sh
