#!/usr/bin/env python3
"""Writes the demo's MP3 into OUTDIR: make_sample.py OUTDIR

OUTDIR/Sample Song.mp3      an ID3v2.3 tag (TIT2, TPE1, APIC front cover),
                            then a few silent MPEG-1 Layer III frames
OUTDIR/embedded-cover.jpg   the cover's bytes exactly as the tag holds them

The cover is cover.jpg beside this script, a 128x128 baseline JPEG of a
record, kept in the repository so that every run writes the same bytes
whatever image tools a machine has.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from id3_writer import apic_body, frame23, latin1_text, silent_audio, tag  # noqa: E402

COVER = os.path.join(HERE, "cover.jpg")


def make_mp3(cover):
    frames = [frame23("TIT2", latin1_text("Sample Song")),
              frame23("TPE1", latin1_text("vellic")),
              frame23("APIC", apic_body(cover, desc="Front cover"))]
    return tag(3, frames, padding=256) + silent_audio()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_sample.py OUTDIR")
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    with open(COVER, "rb") as f:
        cover = f.read()
    with open(os.path.join(outdir, "embedded-cover.jpg"), "wb") as f:
        f.write(cover)
    with open(os.path.join(outdir, "Sample Song.mp3"), "wb") as f:
        f.write(make_mp3(cover))


if __name__ == "__main__":
    main()
