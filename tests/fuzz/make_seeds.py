#!/usr/bin/env python3
"""Writes the seed corpus of locator_fuzz: small tags that reach each branch
of the header decoding and the frame walk. Run from anywhere; writes its
seeds into corpus/ next to this script, under their own names, and leaves
every other file there (inputs merged from fuzzing campaigns) alone."""

import pathlib
import struct


def syncsafe(n):
    return bytes((n >> s) & 0x7F for s in (21, 14, 7, 0))


def header(major, tag_size, flags=0):
    return b"ID3" + bytes([major, 0, flags]) + syncsafe(tag_size)


def frame(major, ident, body):
    if major == 3:
        return ident + struct.pack(">I", len(body)) + b"\0\0" + body
    if major == 4:
        return ident + syncsafe(len(body)) + b"\0\0" + body
    return ident + struct.pack(">I", len(body))[1:] + body


def picture(n, seed=1):
    return bytes(1 + (seed + i * 31) % 251 for i in range(n))


def apic(ptype, pic, mime=b"image/jpeg", desc=b"", enc=0):
    return bytes([enc]) + mime + b"\0" + bytes([ptype]) + desc + b"\0" + pic


def unsynchronise(data):
    # ID3v2.3 section 5: a 00 after every FF that is followed by a byte of
    # E0 and up or by 00, and after a final FF.
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] >= 0xE0 or data[i + 1] == 0):
            out.append(0)
    return bytes(out)


def frame_flags(major, ident, body, flags):
    size = syncsafe(len(body)) if major == 4 else struct.pack(">I", len(body))
    return ident + size + b"\0" + bytes([flags]) + body


def pic(ptype, data, desc=b""):
    return b"\0JPG" + bytes([ptype]) + desc + b"\0" + data


def tag(major, frames, padding=16, flags=0, ext=b""):
    body = ext + b"".join(frames) + bytes(padding)
    return header(major, len(body), flags) + body


title = frame(3, b"TIT2", b"\0Title")

SEEDS = {
    "v3_front_cover": tag(3, [title, frame(3, b"APIC", apic(3, picture(200)))], 50),
    "v3_back_then_other": tag(3, [frame(3, b"APIC", apic(4, picture(40))),
                                   frame(3, b"APIC", apic(0, picture(30, 7)))]),
    "v3_lower_apic_png": tag(3, [frame(3, b"apic", apic(3, picture(30), b"image/png", b"Cover"))]),
    "v3_utf16_description": tag(3, [frame(3, b"APIC", apic(3, picture(20), desc=b"\xff\xfe", enc=1))]),
    "v3_empty_picture": tag(3, [frame(3, b"APIC", apic(3, b""))]),
    "v3_extended_header": tag(3, [frame(3, b"APIC", apic(0, picture(20)))], flags=0x40,
                              ext=struct.pack(">I", 6) + bytes(6)),
    "v3_no_room": tag(3, [frame(3, b"APIC", b"\0image"), frame(3, b"APIC", apic(3, picture(20)))]),
    "v3_huge_frame": header(3, 100) + b"TXXX\xff\xff\xff\xf6\0\0" + frame(3, b"APIC", apic(3, picture(20))),
    "v3_truncated": tag(3, [title, frame(3, b"APIC", apic(3, picture(200)))])[:120],
    "v4_extended_apic": tag(4, [frame(4, b"TIT2", b"\0Title"), frame(4, b"APIC", apic(3, picture(150)))],
                            flags=0x40, ext=syncsafe(12) + bytes(8)),
    "v2_pic": tag(2, [frame(2, b"TT2", b"\0Title"), frame(2, b"PIC", pic(4, picture(200)))]),
    "v2_lower_pic_then_pic": tag(2, [frame(2, b"pic", pic(0, picture(20))),
                                      frame(2, b"PIC", pic(3, picture(30, 5), b"Cover"))]),
    "v5_pic": tag(5, [frame(2, b"PIC", pic(0, picture(60)))], flags=0x40),
    "not_a_tag": b"ID2" + bytes(40),
    "v3_unsync": (lambda body: header(3, len(body), 0x80) + body)(unsynchronise(
        frame(3, b"TIT2", b"\0\xff\xe0x\xff") + frame(3, b"APIC", apic(3, b"\xff\xd8\xff\x00\xe0\xff" + picture(30))) + bytes(8))),
    "v3_unsync_ends_ff": header(3, 12, 0x80) + b"TIT2\0\0\0\x02\0\0\0\xff",
    "v2_unsync": (lambda body: header(2, len(body), 0x80) + body)(unsynchronise(
        frame(2, b"PIC", pic(3, b"\xff\xff\x00\xe1" + picture(20))))),
    "v3_compressed_then_cover": tag(3, [frame_flags(3, b"APIC", b"\0\0\0\x20x\x9c" + picture(12), 0x80),
                                        frame_flags(3, b"APIC", b"\x01" + apic(3, picture(10)), 0x40),
                                        frame(3, b"APIC", apic(3, picture(25, 3)))]),
    "v4_flags": tag(4, [frame_flags(4, b"APIC", b"\x80" + syncsafe(40) + apic(4, picture(20)), 0x41),
                        frame_flags(4, b"APIC", syncsafe(30) + unsynchronise(apic(3, b"\xff\x00\xff" + picture(20))), 0x03)],
                    flags=0x00),
    "v4_tag_unsync": tag(4, [frame(4, b"APIC", unsynchronise(apic(0, b"\xff\xe0\xff\xff" + picture(20))))], flags=0x80),
    "v4_plain_sizes": header(4, 10 + 200 + 10 + 40) + b"TIT2" + struct.pack(">I", 200) + b"\0\0" + bytes(200)
                      + frame(4, b"APIC", apic(3, picture(25))) + bytes(10),

    # The buffer ends on the MIME type's zero: the picture type lies past it.
    "v3_mime_zero_ends_buffer": header(3, 13) + b"APIC" + struct.pack(">I", 3) + b"\0\0" + b"\0p\0",
}


def main():
    out = pathlib.Path(__file__).resolve().parent / "corpus"
    out.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        assert len(data) < 2048, name
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
