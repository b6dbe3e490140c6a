#!/usr/bin/env bash
# Installs every Debian package needed to build and test both programs (strace for the tests that
# watch the programs' system calls; clang, its runtime and llvm's symbolizer for the fuzzing job;
# GNU time, valgrind and babeltrace2, its yardstick, for the parser's benchmark; gcovr for the
# coverage job; clang-format-14, the one version the format check accepts).
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libssl-dev liblzma-dev libsqlite3-dev libxml2-dev
  libmuparser-dev libiniparser-dev libibmad-dev
  flex bison python3 xz-utils openssl sqlite3 libxml2-utils
  pciutils strace
  iproute2
  time valgrind babeltrace2
  gcovr
  clang-format-14
  clang libclang-rt-14-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "-E- missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
