#!/usr/bin/env bash
# Builds and runs the benchmarks: the locator natively, the plug-in under Wine
# in both bitnesses. Prints one line per case: for the plug-in, against two
# floors, the least work the answer needs and the calls the interface forces
# on any plug-in (two opens and closes, the reads the walk needs, the picture
# read straight into a fresh local block, then freed),
#   case=<name> ns=<median> floor_ns=<median> ratio=<ns/floor_ns>
#     interface_floor_ns=<median> interface_ratio=<ns/interface_floor_ns>
# for the locator, against a peer, another way to the same bytes,
#   case=<name> ns=<median> peer=<copy|memchr|taglib> peer_ns=<median> ratio=<ns/peer_ns>
# and, per bitness, the peak working set of a 1.9 GB file's listing and fetch:
#   case=<name> peak_kib=<peak> loaded_only_kib=<before> growth_kib=<peak-before>
# Figures only; nothing here passes or fails on a time.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

bash tools/setup.sh --bench

# Build output goes to the terminal only when a step fails.
. tools/quietly.sh

jobs=$(nproc)
quietly cmake --preset bench-native
quietly cmake --build --preset bench-native -j "$jobs"
for bits in 32 64; do
  quietly cmake --preset "win$bits"
  quietly cmake --build --preset "bench-win$bits" -j "$jobs"
done

status=0
build/bench/bench/locator_bench || status=1

. tools/wine-env.sh
wine_start

# The peak working set first, each in a process of its own: a peak only rises.
for bits in 32 64; do
  case $bits in 32) plugin=build/win32/plugin/vellic.spi ;; 64) plugin=build/win64/plugin/vellic.sph ;; esac
  bench=build/win$bits/bench/plugin_bench.exe
  tools/wine-run.sh $bits $bench --peak "$(winepath -w "$repo/$plugin")" || status=1
  tools/wine-run.sh $bits $bench "$(winepath -w "$repo/$plugin")" || status=1
done
exit "$status"
