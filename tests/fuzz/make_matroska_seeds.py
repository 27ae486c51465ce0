#!/usr/bin/env python3
"""Writes the seed corpus of matroska_fuzz into matroska_corpus/ next to this
script: small Matroska files, each behind the two bytes the differential check
reads first (scratch size past the smallest, first read-ahead), that reach the
reader's layouts: Attachments in front and after the Clusters, one SeekHead or
two, a live Segment, sniffed and named pictures, a cut download. Leaves every
other file there (inputs merged from fuzzing campaigns) alone."""

import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "matroska_corpus"

EBML, DOCTYPE, SEGMENT, SEEKHEAD, SEEK = 0x1A45DFA3, 0x4282, 0x18538067, 0x114D9B74, 0x4DBB
SEEKID, SEEKPOSITION, INFO, TRACKS, CLUSTER = 0x53AB, 0x53AC, 0x1549A966, 0x1654AE6B, 0x1F43B675
ATTACHMENTS, ATTACHEDFILE, FILENAME, MEDIATYPE, FILEDATA = 0x1941A469, 0x61A7, 0x466E, 0x4660, 0x465C
VOID, CRC32 = 0xEC, 0xBF
UNKNOWN = b"\x01\xff\xff\xff\xff\xff\xff\xff"


def eid(i):
    return i.to_bytes((i.bit_length() + 7) // 8, "big")


def size(n, width=0):
    if not width:
        width = 1
        while n >= (1 << (7 * width)) - 1:
            width += 1
    return (n | (1 << (7 * width))).to_bytes(width, "big")


def el(i, payload):
    return eid(i) + size(len(payload)) + payload


def head(doctype=b"matroska"):
    return el(EBML, el(0x4286, b"\1") + el(0x42F7, b"\1") + el(0x42F2, b"\4") +
              el(0x42F3, b"\x08") + el(DOCTYPE, doctype) + el(0x4287, b"\4") + el(0x4285, b"\2"))


def seek(i, position):
    return el(SEEK, el(SEEKID, eid(i)) + el(SEEKPOSITION, struct.pack(">Q", position)))


def cluster(frames=24):
    return el(CLUSTER, el(0xE7, b"\0") + el(0xA3, b"\xff" * frames))


def attached(name, mime, data):
    return el(ATTACHEDFILE, el(0x467E, b"art") + el(FILENAME, name) + el(MEDIATYPE, mime) +
              el(FILEDATA, data) + el(0x46AE, struct.pack(">Q", 7)))


def attachments(*files):
    return el(ATTACHMENTS, b"".join(attached(*f) for f in files))


def laid(children):
    """A Segment body; a child that is a list is a SeekHead naming those children."""
    def build(offsets):
        out = []
        for c in children:
            if isinstance(c, list):
                out.append(el(SEEKHEAD, b"".join(
                    seek(SEEKHEAD if isinstance(children[i], list) else
                         int.from_bytes(children[i][:4], "big"), offsets[i]) for i in c)))
            else:
                out.append(c)
        return out
    sized = build([0] * len(children))
    offsets, at = [], 0
    for part in sized:
        offsets.append(at)
        at += len(part)
    return b"".join(build(offsets))


JPEG = b"\xff\xd8\xff\xe0" + bytes(range(40))
PNG = b"\x89PNG\r\n\x1a\n" + bytes(range(50, 80))
INFO_EL = el(INFO, el(0x2AD7B1, b"\x0f\x42\x40"))
TRACKS_EL = el(TRACKS, el(0xAE, el(0xD7, b"\1") + el(0x86, b"A_FLAC")))
COVER = (b"cover.jpg", b"image/jpeg", JPEG)
BACK = (b"back.png", b"image/png", PNG)


def mkv(body, doctype=b"matroska"):
    return head(doctype) + el(SEGMENT, body)


SEEDS = {
    "front": mkv(laid([[2, 3, 4], el(VOID, bytes(8)), INFO_EL, TRACKS_EL,
                       attachments(BACK, COVER), cluster(), cluster()])),
    "back_named": mkv(laid([[1, 4], INFO_EL, cluster(), cluster(), attachments(COVER)])),
    "two_seekheads": mkv(laid([[4], INFO_EL, cluster(), cluster(), [5],
                               attachments(BACK, COVER)])),
    "live_after_clusters": head() + eid(SEGMENT) + UNKNOWN + INFO_EL + cluster() +
    attachments(COVER),
    "unknown_cluster": head(b"webm") + eid(SEGMENT) + UNKNOWN +
    attachments((b"Small_Cover.PNG", b"", PNG)) + eid(CLUSTER) + UNKNOWN + el(0xE7, b"\0"),
    "sniffed": mkv(el(CRC32, b"1234") + attachments(
        (b"poster", b"application/octet-stream", JPEG), (b"cover.ttf", b"font/ttf", b"\0\1\0\0"),
        (b"cover_land.gif", b"Application/Octet-Stream\0", b"GIF89a" + bytes(20)))),
    "fields_in_any_order": mkv(el(ATTACHMENTS, el(ATTACHEDFILE, el(FILEDATA, JPEG) +
                                               el(VOID, b"") + el(MEDIATYPE, b"IMAGE/JPEG") +
                                               el(FILENAME, b"small_cover_land.jpg")))),
    "cut_download": head() + eid(SEGMENT) + size(10 ** 9, 8) + INFO_EL +
    attachments(COVER, BACK) + cluster()[:20],
}


def main():
    OUT.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        # A scratch 20 bytes past the smallest, a first read-ahead of 8.
        (OUT / name).write_bytes(b"\x14\x07" + data)


if __name__ == "__main__":
    main()
