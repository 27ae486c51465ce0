#!/usr/bin/env bash
# Extraction onto a medium too small for the cover: the write fails part way,
# and the plug-in must answer WriteError and leave no partial file behind.
# usage: full_disk_test.sh WINE_RUN BITS VHOST PLUGIN PYTHON MAKE_SAMPLE
set -euo pipefail
wine_run=$1 bits=$2 vhost=$3 plugin=$4 python=$5 make_sample=$6
skip=77

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: mounting a small medium needs root"
  exit $skip
fi
work=$(mktemp -d)
medium="$work/medium"
mkdir "$medium"
trap 'umount "$medium" 2>/dev/null || true; rm -rf "$work"' EXIT
# One page: smaller than the sample's cover of about 5 KB.
if ! mount -t tmpfs -o size=4k tmpfs "$medium" 2>/dev/null; then
  echo "skipped: cannot mount a tmpfs here"
  exit $skip
fi
"$python" "$make_sample" "$work/sample" >/dev/null

for form in "" --narrow; do
  output=$("$wine_run" "$bits" "$vhost" "$plugin" extract "$work/sample/Sample Song.mp3" \
    "$medium" $form 2>&1 || true)
  echo "$output"
  if ! grep -q 'WriteError' <<<"$output"; then
    echo "FAILED: extraction onto a full medium did not answer WriteError ${form}"
    exit 1
  fi
  if [ -n "$(ls -A "$medium")" ]; then
    echo "FAILED: a partial file was left behind ${form}:"
    ls -la "$medium"
    exit 1
  fi
done
echo "passed: WriteError and no file left, wide and narrow"
