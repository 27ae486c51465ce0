# Sourced, never run, by the bash scripts that build before they show
# something (demo.sh, bench.sh):
#   quietly COMMAND...   runs COMMAND with its output held back; if it fails,
#                        says so, shows the output and returns its status
quietly() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "${0##*/}: failed with $status: $*" >&2
    cat "$log" >&2
  fi
  rm -f "$log"
  return "$status"
}
