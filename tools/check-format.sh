#!/usr/bin/env bash
# Checks that every committed C++ file is as clang-format-14 lays it out with .clang-format.
# With --fix it rewrites the files instead. One pinned version: another one lays out some
# constructs differently, and the check would flap between them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
format=clang-format-14
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 "$format" -i
  exit 0
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 "$format" --dry-run --Werror 2>"$report"; then
  grep -E '^[^ ]+:[0-9]+:[0-9]+: error:' "$report" | cut -d: -f1 | sort -u | sed 's/^/-E- not formatted: /' >&2
  echo "-E- run: bash tools/check-format.sh --fix" >&2
  exit 1
fi
echo "format: ${#files[@]} files as clang-format-14 lays them out"
