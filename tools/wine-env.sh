# Sourced, never run: the Wine environment every script and test run shares.
#   . tools/wine-env.sh    sets WINEPREFIX (build/wineprefix unless given) and WINEDEBUG
#   wine_start             then starts the prefix's server for the rest of the script
# POSIX sh, since tools/wine-run.sh (CTest's emulator) sources it too.

vellic_repo=$(cd "$(dirname "${BASH_SOURCE:-$0}")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$vellic_repo/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"

# A persistent server, started with its output elsewhere, so that no run
# waits on Wine's background processes holding its pipes; it is stopped when
# the calling script ends, however it ends. Sets the script's EXIT trap.
wine_start() {
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  trap 'exit 130' INT TERM
  # The server will not start in a prefix folder that does not exist yet.
  mkdir -p "$WINEPREFIX"
  # A server already running for this prefix serves as well.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  # The first run prepares the prefix; it needs neither Mono nor Gecko.
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >/dev/null 2>&1
}
