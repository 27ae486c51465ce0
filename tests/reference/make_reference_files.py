#!/usr/bin/env python3
"""Writes the reference covers into OUTDIR: make_reference_files.py OUTDIR

OUTDIR/<case>.mp3     a tag in the shape the case names, then silent MPEG frames
OUTDIR/<case>.cover   the cover as mutagen reads it from <case>.mp3, or the
                      picture the writer embedded where mutagen reads a
                      writer's fault as written
OUTDIR/manifest.txt   one line per case: name, major version, MP3 file, and
                      the cover file expected with `id3v24=1`, without it,
                      with `allformats=1`, and with both ("-": an entry of
                      size 0)

Some tags are written by real taggers (mutagen, eyeD3, ffmpeg, kid3-cli) with
their default settings, the rest by tools/id3_writer.py, for shapes no
tagger on Debian writes. Whoever wrote a file, the expected cover is what
mutagen reads from it, never what the writer put in; only where mutagen reads
a known writer's fault as written is it the picture embedded (`embedded`).
"""

import functools
import os
import struct
import subprocess
import sys
import tempfile
import zlib
from typing import NamedTuple, Optional

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
sys.path.insert(0, TOOLS)

from id3_writer import (UTF16, UTF16BE, apic_body, frame, frame22, frame23, frame24,  # noqa: E402
                        header, latin1_text, pic_body, silent_audio, syncsafe, tag)

try:
    import mutagen
    from mutagen import id3
except ImportError:
    sys.exit("make_reference_files.py: needs mutagen (Debian: python3-mutagen, "
             "for /usr/bin/python3; tools/setup.sh installs it)")

AUDIO = silent_audio()


# --- Pictures -----------------------------------------------------------------

def jpeg_cover():
    # The demo's cover, a real JPEG: its header is FF D8 FF E0 and its scan
    # stuffs FF 00, so an unsynchronised tag changes it from byte 3 on.
    with open(os.path.join(TOOLS, "sample", "cover.jpg"), "rb") as f:
        picture = f.read()
    assert picture.startswith(b"\xFF\xD8\xFF\xE0") and b"\xFF\x00" in picture
    return picture


def png_cover(side=16):
    """A small real PNG, for a frame that names its format PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"".join(bytes([x * 16, y * 16, 0x80]) for x in range(side))
                    for y in range(side))
    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)  # 8-bit RGB
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + \
        chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def pattern(seed, length):
    """Distinct bytes, dense in FF, FF 00 and FF E0..FF FF pairs."""
    out = bytearray()
    value = seed
    while len(out) < length:
        value = (value * 1103515245 + 12345) & 0x7FFFFFFF
        b = (value >> 16) & 0xFF
        out += bytes([0xFF, b]) if b % 3 == 0 else bytes([b])
    return bytes(out[:length])


def without_false_syncs(seed, length):
    """FF bytes only before 01..DF, so unsynchronising changes nothing."""
    out = bytearray(pattern(seed, length))
    for i in range(1, len(out)):
        if out[i - 1] == 0xFF and (out[i] >= 0xE0 or out[i] == 0):
            out[i] = 0x5A
    if out[-1] == 0xFF:
        out[-1] = 0x42
    return bytes(out)


# --- Taggers with their default settings ------------------------------------------

def run(command, cwd, env):
    try:
        done = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    except FileNotFoundError:
        sys.exit("make_reference_files.py: needs %s (tools/setup.sh installs it)" % command[0])
    if done.returncode != 0:
        sys.exit("make_reference_files.py: %s failed with %d: %s" %
                 (command[0], done.returncode, done.stderr.decode(errors="replace")))


def tagger_env(scratch):
    # A home of their own, so that no user's settings change what they write.
    env = dict(os.environ)
    home = os.path.join(scratch, "home")
    os.makedirs(home, exist_ok=True)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), LC_ALL="C.UTF-8",
               QT_QPA_PLATFORM="offscreen")
    return env


# Each writes the cover (scratch/cover.jpg) and a title into a new file at
# `path`, over scratch/silent.mp3's audio.

def by_mutagen(path, scratch, version=4, encoding=id3.Encoding.UTF8, desc="Front"):
    with open(os.path.join(scratch, "cover.jpg"), "rb") as f:
        cover = f.read()
    with open(path, "wb") as f:
        f.write(AUDIO)
    tags = id3.ID3()
    tags.add(id3.TIT2(encoding=id3.Encoding.UTF8, text="Référence"))
    tags.add(id3.APIC(encoding=encoding, mime="image/jpeg", type=3, desc=desc, data=cover))
    tags.save(path, v2_version=version)  # 4 is its default


def by_mutagen_v23(path, scratch):
    # Latin-1; the UTF-16 that mutagen turns any other description into when
    # it saves v2.3 is in the cases v23_utf16_*.
    by_mutagen(path, scratch, version=3, encoding=id3.Encoding.LATIN1)


def by_eyed3(path, scratch):
    picture = os.path.join(scratch, "cover.jpg")
    with open(path, "wb") as f:
        f.write(AUDIO)
    run(["eyeD3", "--quiet", "--title", "Reference", "--add-image",
         picture + ":FRONT_COVER", path], scratch, tagger_env(scratch))


def by_ffmpeg(path, scratch):
    audio = os.path.join(scratch, "silent.mp3")
    run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", audio, "-i",
         os.path.join(scratch, "cover.jpg"), "-map", "0:a", "-map", "1:v", "-c", "copy",
         "-id3v2_version", "4", "-metadata", "title=Reference",
         "-disposition:v", "attached_pic", path], scratch, tagger_env(scratch))


def by_kid3(path, scratch, to24=True):
    with open(path, "wb") as f:
        f.write(AUDIO)
    # kid3 writes v2.3 by default; to24 converts the saved tag.
    commands = ["set title Reference",
                "set picture:'%s' 'Front'" % os.path.join(scratch, "cover.jpg"), "save"]
    if to24:
        commands += ["to24", "save"]
    run(["kid3-cli"] + [a for c in commands for a in ("-c", c)] + [path], scratch,
        tagger_env(scratch))


def by_kid3_v23(path, scratch):
    by_kid3(path, scratch, to24=False)


# --- The cases ---------------------------------------------------------------------

SAME = object()


class Case(NamedTuple):
    name: str
    make: object  # the file's tag, or the tagger that writes the file
    # The description of the frame that should be delivered, or None for the
    # first front cover or "other" picture.
    pick: Optional[str] = None
    stand_in: Optional[bytes] = None  # a tag mutagen reads in the file's stead
    embedded: Optional[bytes] = None  # the cover expected, where mutagen is wrong
    # `pick` with `allformats=1`, which reads compressed frames too.
    all_pick: object = SAME


def cases(cover):
    texts_with_ff = [
        frame23("TIT2", latin1_text("ÿÿ Éÿé ÿ")),  # FF FF, FF E9, FF 20: two insertions
        frame23("TPE1", latin1_text("Bandÿ")),      # FF then the next frame's T
        frame23("PRIV", b"vellic\x00" + b"\xFF\x00\xFF\xE0\xFF\xFF\xFF"),
    ]
    final_ff = [frame23("TIT2", latin1_text("ÿé")),
                frame23("APIC", apic_body(pattern(7, 600) + b"\xFF"))]
    no_ff00 = without_false_syncs(11, 700)
    # Decoys: read as if their flags were clear, each is a front cover (the
    # size in front of a compressed body reads 00 00 03 ..: an empty MIME type
    # and picture type 3), so a reader that ignores the flag delivers them.
    encrypted = b"image/jpeg\x00\x03\x00" + pattern(5, 500)
    decoys = {
        3: [frame23("APIC", apic_body(pattern(3, 900), desc="compressed"), compressed=True),
            frame23("APIC", encrypted, encrypted=True)],
        4: [frame24("APIC", apic_body(pattern(3, 400), desc="compressed"), compressed=True),
            frame24("APIC", encrypted, encrypted=True)],
    }
    assert all(reads_as_front_cover(f) for f in decoys[3] + decoys[4])

    # The shape of a tagger that unsynchronises: only the picture holds false
    # synchronisations, and the stored picture differs from byte 3 on.
    yield Case("v23_unsync_in_picture",
           tag(3, [frame23("TIT2", latin1_text("Plain")), frame23("APIC", apic_body(cover))],
               padding=64, flags=0x80), None)
    # Runs of FF are stored as FF 00 FF 00 ..., one run with each FF at an even
    # offset of the file, one at an odd one, each longer than the file reader's
    # 1 MiB window: wherever reads part, some read ends between an FF and its
    # 00. FF before a marker is fill (JPEG, T.81 B.1.1.2), so it stays a JPEG.
    runs = b"\xFF" * 600_000 + b"\x41" + b"\xFF" * 600_000
    yield Case("v23_unsync_long_runs",
           tag(3, [frame23("TIT2", latin1_text("Runs")),
                   frame23("APIC", apic_body(cover[:-2] + runs + cover[-2:]))], flags=0x80), None)
    # FF bytes in text frames shift every later offset of the stored tag.
    yield Case("v23_unsync", tag(3, texts_with_ff + [frame23("APIC", apic_body(cover))],
                             padding=64, flags=0x80), None)
    # The 2.3 standard names only FF before 111xxxxx or 00, so a writer that
    # reads it so leaves a tag that ends in FF as it is.
    # mutagen will not decode a tag whose last byte is FF ("string ended
    # unsafe") and reads its stored bytes instead; it reads the same tag
    # ending in FF 00 right.
    yield Case("v23_unsync_final_ff", tag(3, final_ff, flags=0x80, final_zero=False), None,
           tag(3, final_ff, flags=0x80))
    yield Case("v23_unsync_no_ff00",
           tag(3, [frame23("TIT2", latin1_text("ÿAÿ")), frame23("APIC", apic_body(no_ff00))],
               padding=32, flags=0x80), None)
    yield Case("v22_unsync", tag(2, [frame22("TT2", latin1_text("ÿÿ Éÿé")),
                                 frame22("PIC", pic_body(cover))], padding=40, flags=0x80), None)
    # With the other formats on, compressed frames are read as mutagen reads
    # them; encrypted ones never are.
    for kind, decoy in zip(["compressed", "encrypted"], decoys[3]):
        yield Case("v23_%s_then_plain" % kind,
               tag(3, [decoy, frame23("APIC", apic_body(cover, desc="plain"))], padding=16),
               "plain", all_pick=kind if kind == "compressed" else SAME)

    yield Case("v23_mutagen", by_mutagen_v23, None)
    yield Case("v23_kid3", by_kid3_v23, None)
    yield Case("v24_mutagen", by_mutagen, None)
    yield Case("v24_eyed3", by_eyed3, None)
    yield Case("v24_ffmpeg", by_ffmpeg, None)
    yield Case("v24_kid3", by_kid3, None)

    # The store shape: the tag flag and every frame's flag, each frame with a
    # data length indicator. Its picture holds FF 00, so a second decode shows.
    yield Case("v24_store_shape",
           tag(4, [frame24("TIT2", latin1_text("ÿé Store"), unsync=True, data_length=True),
                   frame24("APIC", apic_body(cover), unsync=True, data_length=True)],
               padding=128, flags=0x80), None)
    # The tag flag alone also means every frame is unsynchronised.
    yield Case("v24_tag_unsync",
           tag(4, [frame24("TIT2", latin1_text("ÿé"), unsync=True, unsync_flag=False),
                   frame24("APIC", apic_body(cover), unsync=True, unsync_flag=False)],
               padding=32, flags=0x80), None)
    # Frame bodies unsynchronised one by one in a tag without the flag; the
    # frame size counts stored bytes.
    yield Case("v24_frame_unsync",
           tag(4, [frame24("TIT2", latin1_text("ÿé"), unsync=True),
                   frame24("APIC", apic_body(cover), unsync=True)], padding=32), None)
    # Plain 32-bit frame sizes, as older iTunes wrote them: 200 bytes of title
    # read as syncsafe give 72 and land inside the text, on no frame header.
    yield Case("v24_plain_sizes",
           tag(4, [frame24("TIT2", latin1_text(("Plain sizes " * 17)[:199]), plain_size=True),
                   frame24("APIC", apic_body(cover), plain_size=True)], padding=64), None)
    # A v2.4 extended header counts its own size bytes: 6 bytes, one flag byte
    # of 00 (structure 3.2).
    yield Case("v24_extended_header",
           tag(4, [frame24("TIT2", latin1_text("Extended")), frame24("APIC", apic_body(cover))],
               padding=32, extended=syncsafe(6) + b"\x01\x00"), None)
    # mutagen reads the group byte as the text encoding and drops the frame;
    # it reads the same tag without grouping right.
    grouped = [frame24("TIT2", latin1_text("Grouped"), group=0x81)]
    yield Case("v24_grouped",
           tag(4, grouped + [frame24("APIC", apic_body(cover), group=0x81, data_length=True)],
               padding=32), None,
           tag(4, grouped + [frame24("APIC", apic_body(cover), data_length=True)], padding=32))
    yield Case("v24_data_length",
           tag(4, [frame24("TIT2", latin1_text("Length"), data_length=True),
                   frame24("APIC", apic_body(cover), data_length=True)], padding=32), None)
    for kind, decoy in zip(["compressed", "encrypted"], decoys[4]):
        yield Case("v24_%s_then_plain" % kind,
               tag(4, [decoy, frame24("APIC", apic_body(cover, desc="plain"))], padding=32),
               "plain", all_pick=kind if kind == "compressed" else SAME)
    # A real JPEG compressed (zlib, as TagLib writes it), the v2.4 frame
    # unsynchronised after compression as well.
    yield Case("v23_compressed_jpeg",
               tag(3, [frame23("TIT2", latin1_text("Packed")),
                       frame23("APIC", apic_body(cover, desc="packed"), compressed=True),
                       frame23("APIC", apic_body(png_cover(), ptype=0, mime="image/png",
                                                 desc="plain"))], padding=32),
               "plain", all_pick="packed")
    yield Case("v24_compressed_jpeg",
               tag(4, [frame24("APIC", apic_body(cover, desc="packed"), compressed=True,
                               unsync=True),
                       frame24("APIC", apic_body(png_cover(), ptype=0, mime="image/png",
                                                 desc="plain"))], padding=32),
               "plain", all_pick="packed")

    # Writers' faults, mended whatever the settings, as mutagen reads them.
    # The extended-header flag with no extended header (quodlibet #126).
    for major, make in [(3, frame23), (4, frame24)]:
        yield Case("v2%d_extended_flag_without_header" % major,
                   tag(major, [make("TIT2", latin1_text("No extended")),
                               make("APIC", apic_body(cover))], padding=32, flags=0x40))
    # A version 2 name padded with a zero, in a v2.3 tag.
    yield Case("v23_pic_nul", tag(3, [frame23("TIT2", latin1_text("Padded name")),
                                      frame23("PIC\0", apic_body(cover))], padding=32))
    # The unsynchronisation flag over a tag, or a v2.4 frame, stored as it
    # is (mutagen issues #210, #223): the JPEG's FF E0 tells it.
    stored = frame23("TIT2", latin1_text("Stored")) + frame23("APIC", apic_body(cover)) + \
        bytes(32)
    yield Case("v23_flag_over_stored_tag", header(3, len(stored), 0x80) + stored)
    stored22 = frame22("PIC", pic_body(cover)) + bytes(32)
    yield Case("v22_flag_over_stored_tag", header(2, len(stored22), 0x80) + stored22)
    body = apic_body(cover)
    yield Case("v24_flag_over_stored_frame",
               tag(4, [frame24("TIT2", latin1_text("Stored")),
                       frame(4, "APIC", syncsafe(len(body)) + body, 0x03)], padding=32))
    yield Case("v24_tag_flag_over_stored_frames",
               header(4, len(body) + 10 + 32, 0x80) + frame(4, "APIC", body) + bytes(32))

    # Descriptions in UTF-16 (ID3v2.3 section 3.3, ID3v2.4 section 4) end at
    # a 00 00 an even number of bytes on. Saving v2.3, mutagen writes every
    # description as UTF-16 with a byte-order mark, an empty one FF FE 00 00;
    # TagLib and id3lib do so for any text Latin-1 cannot hold. "Cover" has
    # a 00 00 at an odd distance, before its end.
    for label, desc in [("empty", ""), ("cover", "Cover"), ("japanese", "表紙")]:
        yield Case("v23_utf16_" + label, functools.partial(
            by_mutagen, version=3, encoding=id3.Encoding.UTF16, desc=desc))
    # UTF-16BE is a v2.4 encoding, which mutagen turns into UTF-16 when it
    # saves v2.3, so this one is written by hand; each encoding is read by
    # its own rule whatever the version.
    yield Case("v23_utf16be", tag(3, [frame23("APIC", apic_body(cover, desc="Cover",
                                                                 encoding=UTF16BE))], padding=32))
    # id3lib writes an empty UTF-16 text as 00 00 alone, without a byte-order mark.
    yield Case("v23_utf16_bare_zeros",
               tag(3, [frame23("APIC", apic_body(cover, desc=b"\0\0", encoding=UTF16))],
                   padding=32))
    yield Case("v22_utf16", tag(2, [frame22("PIC", pic_body(cover, desc="Cover",
                                                             encoding=UTF16))], padding=32))
    # UTF-8 (encoding 3), which ends at its first zero as Latin-1 does: v24_mutagen.
    for label, encoding in [("utf16", id3.Encoding.UTF16), ("utf16be", id3.Encoding.UTF16BE)]:
        yield Case("v24_" + label, functools.partial(by_mutagen, version=4, encoding=encoding,
                                                     desc="Cover"))

    # mp3infp and STEP_M, converting tags between v2.2 and v2.3 or v2.4, kept
    # the picture frame's old body under its new name until mp3infp 2.55
    # (2018): an APIC frame with a PIC body (a 3-byte image format for the
    # MIME type), a PIC frame with an APIC body. mutagen reads both as
    # written, so the cover expected is the one embedded.
    png = png_cover()
    yield Case("v23_apic_with_pic_body",
               tag(3, [frame23("APIC", pic_body(cover, desc="Cover"))], padding=32),
               embedded=cover)
    yield Case("v24_apic_with_pic_body",
               tag(4, [frame24("APIC", pic_body(png, image_format="PNG", desc="Cover",
                                                 encoding=UTF16))], padding=32),
               embedded=png)
    yield Case("v22_pic_with_apic_body",
               tag(2, [frame22("PIC", apic_body(cover))], padding=32), embedded=cover)
    # The MIME type "-->" says the data is the picture's URL (ID3v2.3 section
    # 4.15), which gives no picture; mutagen reads it as a frame like any.
    link = apic_body(b"http://www.example.com/cover.jpg", mime="-->", desc="link")
    yield Case("v23_link_then_cover",
               tag(3, [frame23("APIC", link), frame23("APIC", apic_body(cover, desc="Front"))],
                   padding=32), pick="Front")

    # Controls: what vellic delivers today.
    yield Case("v23_plain", tag(3, [frame23("TIT2", latin1_text("Plain")),
                                frame23("APIC", apic_body(cover))], padding=64), None)
    yield Case("v22_plain", tag(2, [frame22("TT2", latin1_text("Plain")),
                                frame22("PIC", pic_body(cover))], padding=64), None)


def reads_as_front_cover(frame):
    """Whether an APIC frame, its flags taken as clear, names picture type 0
    or 3."""
    body = frame[10:]
    mime_end = body.index(b"\x00", 1)
    return body[mime_end + 1] in (0, 3)


def check_shape(name, data):
    """Fails when a hand-written tag lost what its case is there to show."""
    size = id3.BitPaddedInt(data[6:10])
    stored = data[10:10 + size]
    if "unsync" in name or name == "v24_store_shape":
        assert not any(a == 0xFF and b >= 0xE0 for a, b in zip(stored, stored[1:])), name
        if name == "v23_unsync_no_ff00":
            assert b"\xFF\x00" not in stored, name
        else:
            assert b"\xFF\x00" in stored, name
    if name == "v23_unsync_final_ff":
        assert stored[-1] == 0xFF, name
    if name == "v24_plain_sizes":
        landing = 10 + id3.BitPaddedInt(stored[4:8])
        assert landing != 10 + struct.unpack(">I", stored[4:8])[0], name
        assert not stored[landing:landing + 4].isalnum(), name


def mutagen_cover(name, path, pick):
    """The picture mutagen reads: the first PIC of a 2.2 tag, else the first
    APIC of type 0 or 3 (of the description `pick`, where one is named)."""
    tags = id3.ID3(path, translate=False)
    # mutagen loads 2.2 PIC frames as APIC ones, whatever `translate` says.
    frames = tags.getall("APIC")
    if tags.version >= (2, 3, 0):
        frames = [f for f in frames if f.type in (0, 3)]
    if pick is not None:
        frames = [f for f in frames if f.desc == pick]
    if not frames:
        sys.exit("make_reference_files.py: mutagen reads no cover from %s" % name)
    return tags.version[1], frames[0].data


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_reference_files.py OUTDIR")
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    cover = jpeg_cover()
    lines = ["# Written by make_reference_files.py; covers read by mutagen %s" %
             mutagen.version_string,
             "# case major file with-id3v24=1 without with-allformats=1 with-both "
             "(-: size 0)"]
    with tempfile.TemporaryDirectory(dir=outdir) as scratch:
        with open(os.path.join(scratch, "cover.jpg"), "wb") as f:
            f.write(cover)
        with open(os.path.join(scratch, "silent.mp3"), "wb") as f:
            f.write(AUDIO)
        for name, make, pick, stand_in, embedded, all_pick in cases(cover):
            path = os.path.join(outdir, name + ".mp3")
            oracle_path = path
            if callable(make):
                make(path, scratch)
            else:
                check_shape(name, make)
                with open(path, "wb") as f:
                    f.write(make + AUDIO)
                if stand_in is not None:
                    oracle_path = os.path.join(scratch, name + ".mp3")
                    with open(oracle_path, "wb") as f:
                        f.write(stand_in + AUDIO)
            if embedded is not None:
                major, picture = id3.ID3(path).version[1], embedded
                every = picture
            else:
                major, picture = mutagen_cover(name, oracle_path, pick)
            with open(os.path.join(outdir, name + ".cover"), "wb") as f:
                f.write(picture)
            every = name + ".cover"
            if all_pick is not SAME:
                every = name + ".all.cover"
                with open(os.path.join(outdir, every), "wb") as f:
                    f.write(mutagen_cover(name, oracle_path, all_pick)[1])
            without = "-" if major == 4 else name + ".cover"
            all_formats = "-" if major == 4 else every
            lines.append(" ".join([name, str(major), name + ".mp3", name + ".cover", without,
                                   all_formats, every]))
    with open(os.path.join(outdir, "manifest.txt"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
