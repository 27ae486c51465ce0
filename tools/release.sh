#!/usr/bin/env bash
# Builds both plug-ins from scratch and packs them for users:
# dist/vellic-<version>.zip with vellic.spi, vellic.sph, README.txt, LICENSE
# and SHA256SUMS. The zip's timestamps come from SOURCE_DATE_EPOCH, else from
# the last commit, so the same sources give the same zip.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

bash tools/setup.sh

version=$(sed -nE 's/^[[:space:]]*project\([^)]*VERSION[[:space:]]+([0-9]+(\.[0-9]+)*).*/\1/p' \
  CMakeLists.txt | head -n 1)
if [ -z "$version" ]; then
  echo "release: no project(... VERSION x.y.z ...) in CMakeLists.txt" >&2
  exit 1
fi

# Build trees of its own, so that a release neither disturbs nor inherits the
# state of the developers' build/win32 and build/win64.
out="$repo/build/release"
rm -rf "$out"
jobs=$(nproc)
for preset in win32 win64; do
  cmake --preset "$preset" -B "$out/$preset" -DVELLIC_TESTS=OFF >/dev/null
  cmake --build "$out/$preset" --target vellic_plugin -j "$jobs"
done

stage="$out/stage"
mkdir -p "$stage"
cp "$out/win32/plugin/vellic.spi" "$out/win64/plugin/vellic.sph" "$stage/"
(cd "$stage" && sha256sum vellic.spi vellic.sph >SHA256SUMS)

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export SOURCE_DATE_EPOCH

mkdir -p dist
zip="$repo/dist/vellic-$version.zip"
python3 - "$zip" "$stage" docs/user/README.md LICENSE <<'PY'
import os
import sys
import time
import zipfile

zip_path, stage, readme, license_file = sys.argv[1:]
# Zip times are local-less DOS times and cannot go before 1980.
stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]


def windows_text(path, bom):
    # CRLF, and a BOM so that older Notepad versions read the Japanese as UTF-8.
    # The README's pictures do not ship: a text file cannot show them, and a
    # link to them would point nowhere.
    with open(path, "rb") as f:
        lines = f.read().replace(b"\r\n", b"\n").split(b"\n")
    text = b"\r\n".join(line for line in lines if not line.startswith(b"!["))
    return (b"\xef\xbb\xbf" if bom else b"") + text


def read(path):
    with open(path, "rb") as f:
        return f.read()


entries = [
    ("vellic.spi", read(os.path.join(stage, "vellic.spi"))),
    ("vellic.sph", read(os.path.join(stage, "vellic.sph"))),
    ("README.txt", windows_text(readme, bom=True)),
    ("LICENSE", windows_text(license_file, bom=False)),
    ("SHA256SUMS", read(os.path.join(stage, "SHA256SUMS"))),
]

partial = zip_path + ".partial"
with zipfile.ZipFile(partial, "w") as z:
    for name, data in entries:
        info = zipfile.ZipInfo(name, date_time=stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3
        info.external_attr = 0o100644 << 16
        z.writestr(info, data, compresslevel=9)
os.replace(partial, zip_path)
PY

# Unpack a copy and check the sums as a user would.
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
python3 -m zipfile -e "$zip" "$check"
(cd "$check" && sha256sum -c --quiet SHA256SUMS)

echo "$zip"
python3 -m zipfile -l "$zip"
