#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian machine, and nothing
# when it is all there already. Root runs apt directly; others use sudo.
#   setup.sh [--bench]   --bench: also TagLib, the locator bench's baseline,
#                        which is optional: failing to install it is no error
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format googletest
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  # zlib, which inflates compressed ID3v2 frames: static in the DLLs, and
  # for the native build of the readers
  libz-mingw-w64-dev zlib1g-dev
  wine wine64 wine32:i386 python3 locales
  python3-mutagen eyed3 ffmpeg kid3-cli
  # the container readers' real writers and their audio: metaflac, opusenc,
  # oggenc, speexenc, wvtag, AtomicParsley, mpcenc, sox; exiftool reads Ogg
  # FLAC's pictures; mkvmerge and mkvextract
  flac opus-tools vorbis-tools speex wavpack atomicparsley musepack-tools sox
  libimage-exiftool-perl mkvtoolnix
  # the dialogs' tests and pictures: an X server, its capture, Japanese glyphs
  xvfb imagemagick fonts-ipafont-gothic
)
bench_packages=(libtag1-dev pkg-config)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
      echo "$p"
  done
}

# Others may be running apt at the same time; wait for the lock.
apt_install() {
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get -o DPkg::Lock::Timeout=900 update -q &&
    as_root apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "$@"
}

mapfile -t missing < <(missing_of "${packages[@]}")
if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  apt_install "${missing[@]}"
fi

if [ "${1:-}" = --bench ]; then
  mapfile -t missing < <(missing_of "${bench_packages[@]}")
  if [ ${#missing[@]} -ne 0 ]; then
    echo "setup: installing ${missing[*]}, the locator bench's comparison baseline"
    apt_install "${missing[@]}" >/dev/null ||
      echo "setup: TagLib not installed; the locator bench skips its cases" >&2
  fi
fi
