#!/usr/bin/env python3
"""Writes the seed corpus of locator_fuzz: small tags that reach each branch
of the header decoding and the frame walk. Run from anywhere; writes its
seeds into corpus/ next to this script, under their own names, and leaves
every other file there (inputs merged from fuzzing campaigns) alone."""

import pathlib
import struct
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tools"))

from id3_writer import (apic_body, frame, frame23, frame24, header, pic_body,  # noqa: E402
                       syncsafe, tag, unsynchronise)


def picture(n, seed=1):
    return bytes(1 + (seed + i * 31) % 251 for i in range(n))


# 16 bytes of padding unless a seed says otherwise.
def seed_tag(major, frames, padding=16, **options):
    return tag(major, frames, padding, **options)


title = frame(3, "TIT2", b"\0Title")

SEEDS = {
    "v3_front_cover": seed_tag(3, [title, frame(3, "APIC", apic_body(picture(200)))], 50),
    "v3_back_then_other": seed_tag(3, [frame(3, "APIC", apic_body(picture(40), ptype=4)),
                                       frame(3, "APIC", apic_body(picture(30, 7), ptype=0))]),
    "v3_lower_apic_png": seed_tag(3, [frame(3, "apic", apic_body(picture(30), mime="image/png",
                                                                  desc="Cover"))]),
    "v3_utf16_description": seed_tag(3, [frame(3, "APIC", apic_body(picture(20), desc=b"\xff\xfe\0",
                                                                     encoding=1))]),
    "v3_empty_picture": seed_tag(3, [frame(3, "APIC", apic_body(b""))]),
    "v3_extended_header": seed_tag(3, [frame(3, "APIC", apic_body(picture(20), ptype=0))],
                                   extended=struct.pack(">I", 6) + bytes(6)),
    "v3_no_room": seed_tag(3, [frame(3, "APIC", b"\0image"),
                               frame(3, "APIC", apic_body(picture(20)))]),
    "v3_huge_frame": header(3, 100) + b"TXXX\xff\xff\xff\xf6\0\0" +
    frame(3, "APIC", apic_body(picture(20))),
    "v3_truncated": seed_tag(3, [title, frame(3, "APIC", apic_body(picture(200)))])[:120],
    "v4_extended_apic": seed_tag(4, [frame(4, "TIT2", b"\0Title"),
                                     frame(4, "APIC", apic_body(picture(150)))],
                                 extended=syncsafe(12) + bytes(8)),
    "v2_pic": seed_tag(2, [frame(2, "TT2", b"\0Title"),
                           frame(2, "PIC", pic_body(picture(200), ptype=4))]),
    "v2_lower_pic_then_pic": seed_tag(2, [frame(2, "pic", pic_body(picture(20), ptype=0)),
                                          frame(2, "PIC", pic_body(picture(30, 5), desc="Cover"))]),
    "v5_pic": seed_tag(5, [frame(2, "PIC", pic_body(picture(60), ptype=0))], flags=0x40),
    "not_a_tag": b"ID2" + bytes(40),
    "v3_unsync": seed_tag(3, [frame(3, "TIT2", b"\0\xff\xe0x\xff"),
                              frame(3, "APIC",
                                    apic_body(b"\xff\xd8\xff\x00\xe0\xff" + picture(30)))],
                          8, flags=0x80),
    "v3_unsync_ends_ff": header(3, 12, 0x80) + b"TIT2\0\0\0\x02\0\0\0\xff",
    "v2_unsync": seed_tag(2, [frame(2, "PIC", pic_body(b"\xff\xff\x00\xe1" + picture(20)))], 0,
                          flags=0x80),
    "v3_compressed_then_cover": seed_tag(3, [
        frame(3, "APIC", b"\0\0\0\x20x\x9c" + picture(12), 0x80),
        frame(3, "APIC", b"\x01" + apic_body(picture(10)), 0x40),
        frame(3, "APIC", apic_body(picture(25, 3)))]),
    "v4_flags": seed_tag(4, [
        frame(4, "APIC", b"\x80" + syncsafe(40) + apic_body(picture(20), ptype=4), 0x41),
        frame(4, "APIC",
              syncsafe(30) + unsynchronise(apic_body(b"\xff\x00\xff" + picture(20))), 0x03)]),
    "v4_tag_unsync": seed_tag(4, [frame(4, "APIC", unsynchronise(
        apic_body(b"\xff\xe0\xff\xff" + picture(20), ptype=0)))], flags=0x80),
    "v4_plain_sizes": header(4, 10 + 200 + 10 + 40) +
    frame(4, "TIT2", bytes(200), plain_size=True) +
    frame(4, "APIC", apic_body(picture(25))) + bytes(10),

    # The buffer ends on the MIME type's zero: the picture type lies past it.
    "v3_mime_zero_ends_buffer": header(3, 13) + frame(3, "APIC", b"\0p\0"),

    # A link in place of the picture (ID3v2.3 and v2.2 section 4.15), then a cover.
    "v3_link_then_cover": seed_tag(3, [
        frame(3, "APIC", apic_body(b"http://example.com/c.jpg", mime="-->")),
        frame(3, "APIC", apic_body(picture(30)))]),
    "v4_link_then_cover": seed_tag(4, [
        frame(4, "APIC", apic_body(b"http://example.com/c.jpg", mime="-->", desc="Cover",
                                   encoding=1)),
        frame(4, "APIC", apic_body(picture(30)))]),
    "v2_link_then_cover": seed_tag(2, [
        frame(2, "PIC", pic_body(b"http://example.com/c.jpg", image_format="-->")),
        frame(2, "PIC", pic_body(picture(30)))]),

    # Picture frames with the other version's body, as mp3infp and STEP_M
    # wrote them when converting tags before mp3infp 2.55; and an ordinary
    # body whose MIME type is JPG.
    "v3_apic_with_pic_body": seed_tag(3, [frame(3, "APIC", pic_body(picture(40), desc="Cover"))]),
    "v3_apic_with_pic_body_png_lower_back": seed_tag(3, [
        frame(3, "APIC", pic_body(picture(20), ptype=4, image_format="png", desc="Cover",
                                  encoding=1)),
        frame(3, "APIC", pic_body(picture(30, 3), ptype=0, image_format="Jpg"))]),
    "v3_apic_mime_jpg": seed_tag(3, [frame(3, "APIC", apic_body(picture(40), mime="JPG"))]),
    "v4_apic_with_pic_body": seed_tag(4, [
        frame(4, "APIC", pic_body(picture(40), image_format="PNG", desc="Cover", encoding=2))]),
    "v2_pic_with_apic_body": seed_tag(2, [frame(2, "PIC", apic_body(picture(40), ptype=4))]),
    "v2_pic_with_apic_body_upper_utf16": seed_tag(2, [
        frame(2, "PIC", apic_body(picture(40), mime="IMAGE/PNG", desc="Cover", encoding=1))]),

    # Writers' faults: the extended-header flag with no extended header
    # (quodlibet #126), a version 2 name padded with a zero, and the
    # unsynchronisation flag over bytes stored as they are.
    "v3_extended_flag_no_header": seed_tag(3, [title, frame(3, "APIC", apic_body(picture(30)))],
                                           flags=0x40),
    "v4_extended_flag_no_header": seed_tag(4, [frame(4, "APIC", apic_body(picture(30)))],
                                           flags=0x40),
    "v3_pic_nul": seed_tag(3, [frame(3, "PIC\0", apic_body(picture(30)))]),
    "v3_unsync_flag_over_stored": header(3, 60, 0x80) + frame(3, "APIC", apic_body(
        b"\xff\xd8\xff\xe0\xff\x00" + picture(20))) + bytes(60 - 40),
    "v4_unsync_flag_over_stored": seed_tag(4, [
        frame(4, "APIC", syncsafe(36) + apic_body(b"\xff\xd8\xff\xe0\xff\x00" + picture(20)),
              0x03)]),

    # Compressed frames, read when the options inflate them.
    "v3_compressed_cover": seed_tag(3, [
        frame23("APIC", apic_body(picture(60), ptype=4), compressed=True),
        frame23("APIC", apic_body(b"\xff\x00\xff\xe1" + picture(60, 5)), compressed=True)]),
    "v3_compressed_in_unsync_tag": seed_tag(3, [
        frame23("APIC", apic_body(b"\xff\xd8\xff\xe0" + picture(40)), compressed=True)],
        flags=0x80),
    "v4_compressed_cover": seed_tag(4, [
        frame24("APIC", apic_body(picture(50), desc="Cover", encoding=1), compressed=True),
        frame24("APIC", apic_body(b"\xff\xe0\xff" + picture(50, 2)), compressed=True,
                unsync=True)]),
}

# Every text encoding, and one that is none, before the picture of each kind
# of frame: "Cover" in UTF-16 holds 00 00 at an odd distance, in UTF-16BE it
# starts with 00.
for encoding in (0, 1, 2, 3, 9):
    SEEDS["v2_encoding_%d" % encoding] = seed_tag(2, [
        frame(2, "PIC", pic_body(picture(24), desc="Cover", encoding=encoding))])
    for major in (3, 4):
        SEEDS["v%d_encoding_%d" % (major, encoding)] = seed_tag(major, [
            frame(major, "APIC", apic_body(picture(24), desc="Cover", encoding=encoding))])

# UTF-16 descriptions of an odd number of bytes, so that each ends in a 00 00
# at an odd distance before the 00 00 that ends it; their ends fall one byte
# further on each time, across the edges of every small window the file walk
# reads through. In v3_utf16_no_end, no 00 00 at an even distance ends the
# description inside its frame.
for length in range(1, 24, 2):
    text = b"\xff\xfe" + (b"A\x00" * length)[:length] + b"\x00\x00\x00"
    SEEDS["v3_utf16_odd_%02d" % length] = seed_tag(3, [
        frame(3, "APIC", apic_body(picture(24), desc=text, encoding=1)),
        frame(3, "APIC", apic_body(picture(20, 9)))])
SEEDS["v3_utf16_no_end"] = seed_tag(3, [
    frame(3, "APIC", apic_body(b"\x00\x41" * 12, desc=b"\xff\xfe\x43\x00", encoding=1)),
    frame(3, "APIC", apic_body(picture(20, 9)))])

def main():
    out = HERE / "corpus"
    out.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        assert len(data) < 2048, name
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
