#!/usr/bin/env bash
# Checks that every committed C++ file is as clang-format-14 lays it out with .clang-format.
# With --fix it rewrites the files instead. One pinned version: another one lays out some
# constructs differently, and the check would flap between them.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/need.sh
need clang-format-14:clang-format-14 git:git
export format=clang-format-14
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 "$format" -i
  exit 0
fi
# Each file is compared with its formatted text: --dry-run alone does not report every change
# (it leaves out reordered includes).
check_one() { "$format" "$1" | cmp -s - "$1" || echo "$1"; }
export -f check_one
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" |
  xargs -0 -P "$(nproc)" -I{} bash -c 'check_one "$1"' _ {} | sort)
if [ "${#unformatted[@]}" -ne 0 ]; then
  printf -- '-E- not formatted: %s\n' "${unformatted[@]}" >&2
  echo "-E- run: bash tools/check-format.sh --fix" >&2
  exit 1
fi
echo "format: ${#files[@]} files as clang-format-14 lays them out"
