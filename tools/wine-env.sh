# Sourced, never run: the Wine environment every script and test run shares.
#   . tools/wine-env.sh    sets WINEPREFIX (build/wineprefix unless given) and WINEDEBUG
#   wine_start             then starts the prefix's server for the rest of the script,
#                          with Xvfb, and turns the prefix's crash debugger off
# POSIX sh, since tools/wine-run.sh (CTest's emulator) sources it too.

vellic_repo=$(cd "$(dirname "${BASH_SOURCE:-$0}")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$vellic_repo/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"

# A persistent server, started with its output elsewhere, so that no run
# waits on Wine's background processes holding its pipes; it is stopped when
# the calling script ends, however it ends. Sets the script's EXIT trap.
wine_start() {
  trap 'wineserver -k >/dev/null 2>&1 || true; wine_stop_display' EXIT
  trap 'exit 130' INT TERM
  wine_start_display
  # The server will not start in a prefix folder that does not exist yet.
  mkdir -p "$WINEPREFIX"
  # A server already running for this prefix serves as well.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  # The first run prepares the prefix; it needs neither Mono nor Gecko.
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >/dev/null 2>&1
  wine_no_debugger
}

# A process that crashes must end at once, so that its test fails then and
# not at CTest's timeout. Wine answers an unhandled exception by starting the
# debugger named under AeDebug (winedbg --auto), whose crash window waits for
# a click under Xvfb; with no Debugger value it falls back to winedbg, and
# with Auto=0 it asks first in a message box. An empty Debugger with Auto=1
# makes the start fail, and the process ends with the exception's code (a
# page fault exits 5). The 32-bit programs read the WOW64 view of the key.
wine_no_debugger() {
  vellic_aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  for vellic_view in 64 32; do
    wine reg add "$vellic_aedebug" /v Debugger /t REG_SZ /d "" /f "/reg:$vellic_view" \
      </dev/null >/dev/null 2>&1 &&
      wine reg add "$vellic_aedebug" /v Auto /t REG_SZ /d 1 /f "/reg:$vellic_view" \
        </dev/null >/dev/null 2>&1 ||
      echo "wine-env: could not turn off the debugger ($vellic_view-bit view); a crash waits for the timeout" >&2
  done
}

# An X server of the run's own (Xvfb), so that the dialogs' tests and pictures
# have a screen and no window opens on the user's. Started before Wine's first
# process, which finds it through DISPLAY, as every later one does; without
# Xvfb, DISPLAY is left as it was.
vellic_xvfb_pid=
wine_start_display() {
  command -v Xvfb >/dev/null 2>&1 || return 0
  vellic_display_file=$(mktemp)
  # -displayfd: Xvfb takes the first free display and writes its number.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$vellic_display_file" \
    </dev/null >/dev/null 2>&1 &
  vellic_xvfb_pid=$!
  tries=0
  while [ ! -s "$vellic_display_file" ] && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if [ -s "$vellic_display_file" ]; then
    DISPLAY=":$(cat "$vellic_display_file")"
    export DISPLAY
  else
    echo "wine-env: Xvfb did not start; the dialog tests will fail" >&2
  fi
  rm -f "$vellic_display_file"
}

wine_stop_display() {
  if [ -n "$vellic_xvfb_pid" ]; then
    kill "$vellic_xvfb_pid" 2>/dev/null || true
    wait "$vellic_xvfb_pid" 2>/dev/null || true
  fi
}
