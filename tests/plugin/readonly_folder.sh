#!/usr/bin/env bash
# Runs the dialog tests named by FILTER against a copy of the plug-in on a
# read-only medium: a folder the plug-in cannot write, whoever runs it (root
# writes into any folder whose mode alone forbids it).
# usage: readonly_folder.sh WINE_RUN BITS TESTS PLUGIN FILTER
set -euo pipefail
wine_run=$1 bits=$2 tests=$3 plugin=$4 filter=$5
skip=77

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: mounting a read-only medium needs root"
  exit $skip
fi
medium=$(mktemp -d)
trap 'umount "$medium" 2>/dev/null || true; rmdir "$medium"' EXIT
if ! mount -t tmpfs -o size=4m tmpfs "$medium" 2>/dev/null; then
  echo "skipped: cannot mount a tmpfs here"
  exit $skip
fi
# A name of its own, so that its per-user settings file is its own.
copy="$medium/vellic-readonly-$bits-$$.${plugin##*.}"
cp "$plugin" "$copy"
mount -o remount,ro "$medium"
VELLIC_READONLY_PLUGIN=$copy "$wine_run" "$bits" "$tests" --gtest_filter="$filter"
