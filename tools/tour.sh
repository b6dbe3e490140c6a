#!/usr/bin/env bash
# A short tour of both programs on the simulated devices: query the adapter's configuration, set two
# parameters, see them as the next boot's values, query the switch, reset the adapter; then collect
# a trace from the adapter's tracer with a user configuration file and parse the dump.
#
#   bash tools/tour.sh                   the installed programs (cmake --install) on the default
#                                        simulated devices
#   bash tools/tour.sh --build-tree DIR  the programs of build folder DIR, with its databases, on
#                                        simulated devices whose state lives under DIR
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--build-tree" ]; then
  build=$(cd "${2:?--build-tree needs a build folder}" && pwd)
  sormat=("$build/config_tool/sormat")
  host_db=(-b "$build/config_tool/sormat_host.db")
  switch_db=(-b "$build/config_tool/sormat_switch.db")
  trelvik="$build/tracer/trelvik"
  export NKVT_SIM_STATE_DIR="$build/tour-state"
  rm -rf "$NKVT_SIM_STATE_DIR"
else
  sormat=(/opt/quorvane/bin/sormat)
  host_db=()
  switch_db=()
  trelvik=/opt/quorvane/bin/trelvik
fi
unset NKVT_SIM_CONFIG

# trelvik keeps its run log in the folder it runs in.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

step() {
  printf '\n$ %s\n' "$*"
  "$@"
}

step "${sormat[@]}" "${host_db[@]}" -d qd0_pciconf0 query
step "${sormat[@]}" "${host_db[@]}" -d qd0_pciconf0 -y set NUM_OF_VFS=16 WOL_MAGIC_EN_P1=1
step "${sormat[@]}" "${host_db[@]}" -d qd0_pciconf0 query NUM_OF_VFS WOL_MAGIC_EN_P1
step "${sormat[@]}" "${switch_db[@]}" -d qd1_pciconf0 query
step "${sormat[@]}" "${host_db[@]}" -d qd0_pciconf0 -y reset
step "$trelvik" --version
# An adapter collects into host memory by default; -m FIFO reads its event FIFO instead.
step "$trelvik" -d qd0_pciconf0 -c "$repo/tracer/examples/sim_adapter.cfg"
step "$trelvik" -p -i trelvik.trc -f listing.txt
printf '\n$ head -n 5 listing.txt\n'
head -n 5 listing.txt
step "$trelvik" -d qd0_pciconf0 -m FIFO -c "$repo/tracer/examples/sim_adapter.cfg" -o fifo.trc
step "$trelvik" -p -i fifo.trc -f fifo_listing.txt
printf '\n$ tail -n 3 fifo_listing.txt\n'
tail -n 3 fifo_listing.txt
printf '\nThe tour ran to its end.\n'
