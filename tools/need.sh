# Sourced by the check scripts, which install nothing: `need COMMAND:PACKAGE ...` stops the script,
# naming the Debian packages of the commands this machine lacks, and `lack PACKAGE ...` names
# packages a script found missing otherwise. tools/install-deps.sh installs them with the rest of
# the build's packages (CI runs it once, first).
lack() {
  echo "-E- missing packages: $* (bash tools/install-deps.sh installs them, as root)" >&2
  exit 1
}

need() {
  local item missing=()
  for item in "$@"; do
    if ! command -v "${item%%:*}" >/dev/null 2>&1 && [[ " ${missing[*]} " != *" ${item#*:} "* ]]; then
      missing+=("${item#*:}")
    fi
  done
  [ "${#missing[@]}" -eq 0 ] || lack "${missing[@]}"
}
