#!/usr/bin/env bash
# A short tour of both programs on the simulated devices: query the adapter's configuration, set two
# parameters, see them as the next boot's values, query the switch, make a binary configuration
# file from a template (unsigned, and signed with a key made for the tour), apply it to the adapter
# and query the setting it brought, reset the adapter; then collect traces from the adapter's
# tracer with a user configuration file and parse the dumps.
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
# A binary configuration file: the list of TLVs, a template of three of them filled in, the file
# unsigned and signed with a key made here, applied to the adapter and its setting queried.
step "${sormat[@]}" "${host_db[@]}" gen_tlvs_file tlvs.txt
sed -E 's/^(nv_power_conf|file_applicable_to|qrvn_id)( +)0$/\1\21/' tlvs.txt >selected.txt
step "${sormat[@]}" "${host_db[@]}" gen_xml_template selected.txt template.xml
sed -e 's|<disable_slot_power_limiter></disable_slot_power_limiter>|<disable_slot_power_limiter>True</disable_slot_power_limiter>|' \
    -e 's|<psid></psid>|<psid>QRV0000000017</psid>|' -e 's|<psid_branch></psid_branch>|<psid_branch>0</psid_branch>|' \
    -e 's|<qrvn_id></qrvn_id>|<qrvn_id>0102030405060708090A0B0C0D0E0F10</qrvn_id>|' template.xml >conf.xml
printf '\n$ cat conf.xml\n'
cat conf.xml
step "${sormat[@]}" "${host_db[@]}" create_conf conf.xml unsigned.bin
step openssl genrsa -out key.pem 2048
step "${sormat[@]}" "${host_db[@]}" -p key.pem -u 0f8e3d1a-5b2c-4e7f-9a6d-1c2b3a4d5e6f create_conf conf.xml signed.bin
step "${sormat[@]}" "${host_db[@]}" -d qd0_pciconf0 apply signed.bin
step "${sormat[@]}" "${host_db[@]}" -d qd0_pciconf0 query DISABLE_SLOT_POWER_LIMITER
step "${sormat[@]}" "${host_db[@]}" -d qd0_pciconf0 -y reset
step "$trelvik" --version
# An adapter collects into host memory by default; -m FIFO reads its event FIFO instead.
step "$trelvik" -d qd0_pciconf0 -c "$repo/tracer/examples/sim_adapter.cfg"
step "$trelvik" -p -i trelvik.trc -f listing.txt
printf '\n$ head -n 5 listing.txt\n'
head -n 5 listing.txt
# The first activation fills the empty FIFO with sync events, which the listing leaves out: this
# dump holds those and the timestamp events among them.
step "$trelvik" -d qd0_pciconf0 -m FIFO -c "$repo/tracer/examples/sim_adapter.cfg" -o fifo.trc
step "$trelvik" -p -i fifo.trc -f fifo_listing.txt
# Configured only, the tracer runs on; a second later its FIFO holds the source's own events.
step "$trelvik" -d qd0_pciconf0 -m FIFO -c "$repo/tracer/examples/sim_adapter.cfg" -C
step sleep 1
step "$trelvik" -d qd0_pciconf0 -m FIFO -n -o events.trc
step "$trelvik" -p -i events.trc -f events_listing.txt
printf '\n$ tail -n 3 events_listing.txt\n'
tail -n 3 events_listing.txt
printf '\nThe tour ran to its end.\n'
