#!/usr/bin/env bash
# Builds both plug-ins and vhost, makes a sample MP3 with a cover, and has
# each plug-in list it and hand its cover over under Wine: the 32-bit one
# through the narrow (ANSI) exports, the 64-bit one through the wide ones.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

bash tools/setup.sh

# Build chatter is shown only when a step fails.
. tools/quietly.sh

jobs=$(nproc)
for preset in win32 win64; do
  echo "== building $preset: vellic plug-in and vhost"
  quietly cmake --preset "$preset"
  quietly cmake --build --preset "$preset" --target vellic_plugin vhost -j "$jobs"
done

echo "== making sample/Sample Song.mp3"
# Extraction to a file never overwrites, so the covers of a run before go.
rm -rf sample/out32 sample/out64
quietly python3 tools/sample/make_sample.py sample
mkdir -p sample/out32 sample/out64

echo "== starting Wine (the first run prepares the prefix)"
. tools/wine-env.sh
wine_start

host() {
  local bits=$1 plugin=$2 out=$3
  shift 3
  if ! tools/wine-run.sh "$bits" "build/win$bits/tools/vhost.exe" "$plugin" all \
    "sample/Sample Song.mp3" "$out" --expect sample/embedded-cover.jpg "$@" </dev/null; then
    echo "demo: vhost reported a failure with $plugin" >&2
    exit 1
  fi
}

echo
echo "== 32-bit host, vellic.spi, narrow exports"
host 32 build/win32/plugin/vellic.spi sample/out32 --narrow
echo
echo "== 64-bit host, vellic.sph, wide exports"
host 64 build/win64/plugin/vellic.sph sample/out64

for cover in "sample/out32/Sample Song.jpg" "sample/out64/Sample Song.jpg"; do
  cmp -s sample/embedded-cover.jpg "$cover" || {
    echo "demo: $cover is not the embedded cover" >&2
    exit 1
  }
done

cat <<EOF

Plug-ins:
  build/win32/plugin/vellic.spi   for 32-bit viewers
  build/win64/plugin/vellic.sph   for 64-bit viewers
Cover extracted from sample/Sample Song.mp3:
  sample/out32/Sample Song.jpg    by vellic.spi
  sample/out64/Sample Song.jpg    by vellic.sph
Both are byte for byte sample/embedded-cover.jpg, the JPEG the sample carries.
Both plug-ins export all eleven functions, ConfigurationDlg (the settings
dialog) among them: vhost looks up each and fails when one is missing.
EOF
