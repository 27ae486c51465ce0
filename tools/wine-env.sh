# Sourced, never run: the Wine environment every script and test run shares.
#   . tools/wine-env.sh    sets WINEPREFIX (build/wineprefix unless given) and WINEDEBUG
#   wine_start             then joins the prefix's session for the rest of the script
#   wine_session_display   sets DISPLAY to the session's X server, when one is up
# POSIX sh, since tools/wine-run.sh (CTest's emulator) and
# tools/wine-session.sh (CTest's fixture) source it too.

vellic_repo=$(cd "$(dirname "${BASH_SOURCE:-$0}")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$vellic_repo/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"

# The prefix's session: an X server (Xvfb) and a persistent Wine server,
# both started with their output elsewhere, and the prefix prepared. A run
# started without them starts Wine's background processes itself, and those
# hold its pipes open long after it ends: CTest then waits for its timeout.
# Whoever uses the prefix at once (a script, each build's tests) holds a
# token in the session; the last to leave stops both servers.
vellic_session="$WINEPREFIX/vellic-session"

# wine_session_enter TOKEN: starts the session unless it is up; sets DISPLAY.
wine_session_enter() {
  # The server will not start in a prefix folder that does not exist yet.
  mkdir -p "$vellic_session/users"
  exec 9>"$vellic_session/lock"
  flock 9
  # Nothing started here may hold the lock's descriptor.
  wine_session_live || wine_session_begin 9>&-
  : >"$vellic_session/users/$1"
  exec 9>&-
  wine_session_display
}

# wine_session_leave TOKEN: stops the session when no other token is left.
wine_session_leave() {
  [ -d "$vellic_session/users" ] || return 0
  exec 9>"$vellic_session/lock"
  flock 9
  rm -f "$vellic_session/users/$1"
  if [ -z "$(ls -A "$vellic_session/users")" ]; then
    wineserver -k </dev/null >/dev/null 2>&1 9>&- || true
    wine_stop_display "$(cat "$vellic_session/xvfb" 2>/dev/null)"
    rm -f "$vellic_session/xvfb" "$vellic_session/display"
  fi
  exec 9>&-
}

wine_session_display() {
  if wine_session_live && [ -s "$vellic_session/display" ]; then
    DISPLAY=$(cat "$vellic_session/display")
    export DISPLAY
  fi
}

# Up while the X server it started runs (or it started none: no Xvfb).
wine_session_live() {
  [ -f "$vellic_session/xvfb" ] || return 1
  vellic_pid=$(cat "$vellic_session/xvfb")
  [ -z "$vellic_pid" ] || [ "$(cat "/proc/$vellic_pid/comm" 2>/dev/null)" = Xvfb ]
}

wine_session_begin() {
  # The tokens of a session that is gone are stale, and a server left by it
  # has its desktop on an X server that is gone too.
  rm -f "$vellic_session/users/"*
  if [ -f "$vellic_session/display" ]; then
    wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  rm -f "$vellic_session/display"
  wine_start_display
  [ -z "$vellic_xvfb_pid" ] || echo "$DISPLAY" >"$vellic_session/display"
  # A server already running for this prefix serves as well.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  # The first run prepares the prefix; it needs neither Mono nor Gecko.
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >/dev/null 2>&1
  wine_no_debugger
  echo "$vellic_xvfb_pid" >"$vellic_session/xvfb"
}

# For a script: the session, left when the script ends, however it ends.
# Sets the script's EXIT trap.
wine_start() {
  vellic_token="script-$$"
  trap 'wine_session_leave "$vellic_token"' EXIT
  trap 'exit 130' INT TERM
  wine_session_enter "$vellic_token"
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

# An X server of the session's own (Xvfb), so that the dialogs' tests and
# pictures have a screen and no window opens on the user's. Started before
# Wine's first process, which finds it through DISPLAY, as every later one
# does; without Xvfb, DISPLAY is left as it was.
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
    kill "$vellic_xvfb_pid" 2>/dev/null || true
    vellic_xvfb_pid=
  fi
  rm -f "$vellic_display_file"
}

# wine_stop_display PID: the session's Xvfb, started by another process, so
# waited for by polling.
wine_stop_display() {
  [ -n "$1" ] && [ "$(cat "/proc/$1/comm" 2>/dev/null)" = Xvfb ] || return 0
  kill "$1" 2>/dev/null || true
  tries=0
  while [ -e "/proc/$1" ] && [ "$tries" -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
}
