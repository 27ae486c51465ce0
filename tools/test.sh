#!/usr/bin/env bash
# Runs every test of the three builds: the native locator (with ASan, UBSan
# and a bounded fuzzing run) and both Windows builds under Wine.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

bash tools/setup.sh

# Before the long builds: unformatted C++ fails the run at once.
bash tools/format.sh --check || {
  echo "test: stopped before building: the C++ above is not formatted" >&2
  exit 1
}

jobs=$(nproc)
for preset in native win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

. tools/wine-env.sh
wine_start

failed=0
for preset in native win32 win64; do
  echo "== $preset"
  ctest --preset "$preset" -j "$jobs" --timeout 900 || failed=1
done
exit "$failed"
