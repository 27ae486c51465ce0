#!/usr/bin/env bash
# Runs every test of the three builds: the native locator (with ASan, UBSan
# and a bounded fuzzing run) and both Windows builds under Wine. Each build
# is one workflow preset of CMakePresets.json: configure, build, test (with
# a default timeout of 900 s a test). A preset that fails leaves the others
# to run, and the run fails at the end.
#   CMAKE_BUILD_PARALLEL_LEVEL, CTEST_PARALLEL_LEVEL   jobs (default: one a core)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

bash tools/setup.sh

# Before the long builds: unformatted C++ fails the run at once.
bash tools/format.sh --check || {
  echo "test: stopped before building: the C++ above is not formatted" >&2
  exit 1
}

# A workflow takes no -j; the build and CTest read these instead.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

# The Windows tests start the Wine server and Xvfb themselves, as a fixture
# of each build's CTest run (cmake/WineSession.cmake).
failed=()
for preset in native win32 win64; do
  echo "== $preset"
  cmake --workflow --preset "$preset" || failed+=("$preset")
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "test: failed: ${failed[*]}" >&2
  exit 1
fi
