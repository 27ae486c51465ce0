#!/usr/bin/env bash
# Runs every test of the three builds: the native locator (with ASan, UBSan
# and a bounded fuzzing run) and both Windows builds under Wine.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

bash tools/setup.sh

jobs=$(nproc)
for preset in native win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# A persistent server, started with its output elsewhere, so that no test
# waits on Wine's background processes holding its pipes.
export WINEPREFIX="$repo/build/wineprefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# A server already running for this prefix serves as well.
wineserver -p </dev/null >/dev/null 2>&1 || true
wineboot -i </dev/null >/dev/null 2>&1

failed=0
for preset in native win32 win64; do
  echo "== $preset"
  ctest --preset "$preset" -j "$jobs" --timeout 900 || failed=1
done
exit "$failed"
