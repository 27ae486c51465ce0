#!/usr/bin/env bash
# Builds and runs the benchmarks: the locator natively, the plug-in under Wine
# in both bitnesses. Prints one line per case:
#   case=<name> ns=<median> floor_ns=<median> ratio=<ns/floor_ns>
# and, per bitness, the peak working set of a 1.9 GB file's listing and fetch:
#   case=<name> peak_kib=<peak> loaded_only_kib=<before> growth_kib=<peak-before>
# Figures only; nothing here passes or fails on a time.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

bash tools/setup.sh

# Build output goes to the terminal only when a step fails.
quiet() {
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

# TagLib is a bench-only comparison baseline for the locator; without it the
# locator bench skips its cases.
if ! pkg-config --exists taglib 2>/dev/null && [ "$(id -u)" -eq 0 ]; then
  echo "bench: installing libtag1-dev, the locator bench's comparison baseline" >&2
  export DEBIAN_FRONTEND=noninteractive
  quiet apt-get install -y -q --no-install-recommends libtag1-dev pkg-config ||
    { quiet apt-get update -q && quiet apt-get install -y -q --no-install-recommends libtag1-dev pkg-config; } ||
    echo "bench: TagLib not installed; its cases are skipped" >&2
fi

jobs=$(nproc)
quiet cmake -S bench -B build/bench-native -G Ninja -DCMAKE_BUILD_TYPE=Release
quiet cmake --build build/bench-native -j "$jobs"
for bits in 32 64; do
  case $bits in 32) toolchain=cmake/mingw-i686.cmake ;; 64) toolchain=cmake/mingw-x86_64.cmake ;; esac
  quiet cmake --preset "win$bits"
  quiet cmake --build --preset "win$bits" --target vellic_plugin -j "$jobs"
  quiet cmake -S bench -B "build/bench-win$bits" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    --toolchain "$repo/$toolchain"
  quiet cmake --build "build/bench-win$bits" -j "$jobs"
done

status=0
build/bench-native/locator_bench || status=1

# A persistent server, started with its output elsewhere, so that no run
# waits on Wine's background processes holding its pipes.
export WINEPREFIX="${WINEPREFIX:-$repo/build/wineprefix}" WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# The server will not start in a prefix folder that does not exist yet.
mkdir -p "$WINEPREFIX"
# A server already running for this prefix serves as well.
wineserver -p </dev/null >/dev/null 2>&1 || true
wineboot -i </dev/null >/dev/null 2>&1

# The peak working set first, each in a process of its own: a peak only rises.
for bits in 32 64; do
  case $bits in 32) plugin=build/win32/plugin/vellic.spi ;; 64) plugin=build/win64/plugin/vellic.sph ;; esac
  tools/wine-run.sh $bits build/bench-win$bits/plugin_bench.exe --peak \
    "$(winepath -w "$repo/$plugin")" || status=1
  tools/wine-run.sh $bits build/bench-win$bits/plugin_bench.exe \
    "$(winepath -w "$repo/$plugin")" || status=1
done
exit "$status"
