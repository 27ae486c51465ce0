#!/usr/bin/env python3
"""Writes FLAC, Ogg Vorbis, Opus, Speex, Ogg FLAC, WavPack, M4A, WMA, WAV,
AIFF, DSF and DSDIFF files with the real writers of Debian 12 (metaflac,
flac, ffmpeg, kid3-cli, opusenc, oggenc and speexenc with mutagen, wvtag,
AtomicParsley, mutagen; sox or ffmpeg for the audio), Musepack (mpcenc),
TrueAudio and raw AAC (ffmpeg) and Monkey's Audio, TAK and OptimFROG files
(their headers by hand: Debian has no encoder), tagged by mutagen, into OUT,
and OUT/expected.txt: for each file, what mutagen reads from it (exiftool for
Ogg FLAC, which mutagen lists no pictures of), in order, as lines

    file <name> <format> <cover index or -1>
    tag <offset>                     (wav, aiff, dsf, dff: where mutagen finds the ID3v2 tag)
    picture <type> <picture file>

MP4 pictures and Ogg's legacy COVERART carry no type: -1. For the formats
read through the whole cover search (mac, mpc, tak, ofr, tta, aac) the
pictures are those the search lists, as mutagen reads them: the APEv2
tag's, then, where those hold no cover, the ID3v2 tag's in front (all of
them where the APEv2 tag holds no picture, else its cover alone). A writer
that is missing leaves its files out and says so; tools/setup.sh installs
every one.
    make_format_files.py OUT
"""
import base64
import os
import shutil
import struct
import subprocess
import sys

import mutagen.aac
import mutagen.aiff
import mutagen.apev2
import mutagen.asf
import mutagen.dsdiff
import mutagen.dsf
import mutagen.flac
import mutagen.id3
import mutagen.monkeysaudio
import mutagen.mp4
import mutagen.musepack
import mutagen.oggopus
import mutagen.oggspeex
import mutagen.oggvorbis
import mutagen.optimfrog
import mutagen.tak
import mutagen.trueaudio
import mutagen.wave

from generator_common import add_ape_cover_art, make_pictures, run


OUT = sys.argv[1]
APE_KINDS = ["other", "icon", "other icon", "front", "back", "leaflet", "media", "lead artist",
             "artist", "conductor", "band", "composer", "lyricist", "recording location",
             "during recording", "during performance", "video capture", "fish",
             "illustration", "band logotype", "publisher logotype"]


def path(name):
    return os.path.join(OUT, name)


def have(tool):
    if shutil.which(tool):
        return True
    print(f"make_format_files: {tool} missing; its files are left out", file=sys.stderr)
    return False


def read(name):
    with open(path(name), "rb") as f:
        return f.read()


def wm_picture(type_, mime, data, description=""):
    """A WM/Picture value as WMP stores it: type, 32-bit length, MIME and
    description in zero-terminated UTF-16LE, the picture."""
    return (struct.pack("<BI", type_, len(data)) + (mime + "\0").encode("utf-16-le") +
            (description + "\0").encode("utf-16-le") + data)


def parse_wm_picture(value):
    type_, length = struct.unpack("<BI", value[:5])
    at = 5
    for _ in range(2):  # MIME, description
        while value[at:at + 2] != b"\0\0":
            at += 2
        at += 2
    return type_, value[at:at + length]


def tag_offset(name, kind):
    """Where mutagen's own readers find the ID3v2 tag."""
    with open(path(name), "rb") as f:
        if kind == "wav":
            return mutagen.wave._WaveFile(f)["id3"].data_offset
        if kind == "aiff":
            return mutagen.aiff.AIFFFile(f)["ID3"].data_offset
        if kind == "dff":
            return mutagen.dsdiff.DSDIFFFile(f)["ID3"].data_offset
        return mutagen.dsf.DSDChunk(f).offset_metdata_chunk


def exiftool_picture(file):
    """[(type, bytes)] of the first picture exiftool reads, or []."""
    data = subprocess.run(["exiftool", "-b", "-Picture", file], check=True,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    type_ = subprocess.run(["exiftool", "-b", "-PictureType", file], check=True,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return [(int(type_), data)] if data else []


def pictures_of(name, kind):
    """What mutagen reads: [(type, bytes)] in the file's order."""
    if kind == "mp4":
        tags = mutagen.mp4.MP4(path(name)).tags
        return [(-1, bytes(c)) for c in (tags.get("covr", []) if tags else [])]
    if kind == "asf":
        return [parse_wm_picture(v.value) for v in mutagen.asf.ASF(path(name)).tags.get("WM/Picture", [])
                if v.TYPE == mutagen.asf.BYTEARRAY]
    if kind in ("wav", "aiff", "dsf", "dff"):
        opener = {"wav": mutagen.wave.WAVE, "aiff": mutagen.aiff.AIFF, "dsf": mutagen.dsf.DSF,
                  "dff": mutagen.dsdiff.DSDIFF}[kind]
        tags = opener(path(name)).tags
        return [(int(f.type), f.data) for f in tags.getall("APIC")] if tags else []
    if kind == "flac":
        return [(p.type, p.data) for p in mutagen.flac.FLAC(path(name)).pictures]
    if kind == "ogg" and name.endswith(".oga"):
        # mutagen lists no pictures of Ogg FLAC: exiftool's first, the one
        # these files hold.
        found = exiftool_picture(path(name))
        if not found:
            # exiftool 12.57 counts the header packets that the first packet
            # announces off against pages (Ogg.pm, ProcessOGG), so it cuts
            # short a PICTURE block that runs across pages and finds none.
            # A copy that announces 65,535 lets it read on to the block
            # marked last.
            data = bytearray(read(name))
            count = 27 + data[26] + 7  # the first page's body: 0x7F "FLAC", version, count
            assert data[count - 7:count - 2] == b"\x7fFLAC", name
            data[count:count + 2] = b"\xff\xff"
            with open(path(name + ".exiftool"), "wb") as f:
                f.write(data)
            found = exiftool_picture(path(name + ".exiftool"))
            os.remove(path(name + ".exiftool"))
        return found
    if kind == "ogg":
        opener = (mutagen.oggopus.OggOpus if name.endswith(".opus") else
                  mutagen.oggspeex.OggSpeex if name.endswith(".spx") else
                  mutagen.oggvorbis.OggVorbis)
        found = []
        for key, value in opener(path(name)).tags:  # in the file's order
            if key.lower() == "metadata_block_picture":
                picture = mutagen.flac.Picture(base64.b64decode(value))
                found.append((picture.type, picture.data))
            elif key.lower() == "coverart":
                found.append((-1, base64.b64decode(value)))
        return found
    try:
        return ape_items(mutagen.apev2.APEv2(path(name)))
    except mutagen.apev2.APENoHeaderError:
        return []


def ape_items(tag):
    """An APEv2 tag's pictures, [(type, bytes)] in the file's order."""
    found = []
    for key, value in tag.items():
        lower = key.lower()
        if value.kind != mutagen.apev2.BINARY or not lower.startswith("cover art (") \
                or not lower.endswith(")") or b"\0" not in value.value:
            continue
        kind_name = lower[len("cover art ("):-1]
        found.append((APE_KINDS.index(kind_name) if kind_name in APE_KINDS else -1,
                      value.value.split(b"\0", 1)[1]))
    return found


def cover_index(pictures, kind):
    """The cover by each format's rule, worked out apart from the C++."""
    def first(match):
        return next((i for i, (t, _) in enumerate(pictures) if match(t)), -1)
    if kind == "mp4":
        return 0 if pictures else -1
    if kind == "ape":
        front = first(lambda t: t == 3)
        return front if front >= 0 else first(lambda t: t == 0)
    chosen = first(lambda t: t in (0, 3))
    if chosen < 0 and kind == "ogg":
        chosen = first(lambda t: t == -1)
    return chosen


def dsf_file(name, samples=4096):
    """A DSF file of one channel of DSD silence, with no tag: DSD, fmt and data chunks."""
    data = b"\x69" * samples
    fmt = struct.pack("<4sQIIIIIIQII", b"fmt ", 52, 1, 0, 1, 1, 2822400, 1, samples * 8, 4096, 0)
    body = fmt + struct.pack("<4sQ", b"data", 12 + len(data)) + data
    with open(path(name), "wb") as f:
        f.write(struct.pack("<4sQQQ", b"DSD ", 28, 28 + len(body), 0) + body)


def dff_file(name, samples=4096):
    """A DSDIFF file of two channels of DSD silence, with no tag: FVER, PROP
    (sample rate, channels, compression) and DSD chunks, 64-bit sizes."""
    def chunk(id_, data):
        return id_ + struct.pack(">Q", len(data)) + data + b"\0" * (len(data) % 2)
    prop = b"SND " + chunk(b"FS  ", struct.pack(">I", 2822400)) + \
        chunk(b"CHNL", struct.pack(">H", 2) + b"SLFTSRGT") + \
        chunk(b"CMPR", b"DSD \x0enot compressed\0")
    body = b"DSD " + chunk(b"FVER", struct.pack(">I", 0x01050000)) + chunk(b"PROP", prop) + \
        chunk(b"DSD ", b"\x69" * samples)
    with open(path(name), "wb") as f:
        f.write(b"FRM8" + struct.pack(">Q", len(body)) + body)


def add_block_pictures(opener, name, pictures):
    """METADATA_BLOCK_PICTURE comments, as taggers write them into Ogg streams."""
    f = opener(path(name))
    blocks = []
    for type_, mime, data in pictures:
        picture = mutagen.flac.Picture()
        picture.type, picture.mime, picture.data = type_, mime, data
        blocks.append(base64.b64encode(picture.write()).decode("ascii"))
    f["metadata_block_picture"] = blocks
    f.save()


def add_id3(opener, name, pictures, version=3):
    f = opener(path(name))
    f.add_tags()
    f.tags.add(mutagen.id3.TIT2(encoding=3, text="song"))
    # mutagen writes the frames by their size, the smallest first, and among
    # frames of one size by their HashKey (APIC:<desc>): not in the order
    # they were added (mutagen/id3/_tags.py, ID3Tags._write).
    for i, (type_, mime, data) in enumerate(pictures):
        f.tags.add(mutagen.id3.APIC(encoding=3, mime=mime, type=type_, desc=f"p{i}", data=data))
    f.save(v2_version=version)


# The formats read through the whole cover search, and mutagen's reader of
# each, which checks the stream's header as it opens the file.
SEARCHED = {"mac": mutagen.monkeysaudio.MonkeysAudio, "mpc": mutagen.musepack.Musepack,
            "tak": mutagen.tak.TAK, "ofr": mutagen.optimfrog.OptimFROG,
            "tta": mutagen.trueaudio.TrueAudio, "aac": mutagen.aac.AAC}
# A back cover, a front cover and another picture, as APEv2 items and as
# ID3v2 frames (an artist's picture: type 0 would be a cover too).
APE_THREE = [("Back", "back.jpg"), ("Front", "front.jpg"), ("Other", "other.png")]
ID3_THREE = [(4, "back.jpg"), (3, "front.jpg"), (8, "other.png")]


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def mime(name):
    return "image/png" if name.endswith(".png") else "image/jpeg"


def audio_bytes(length):
    """Stand-in audio for the streams written by hand: no header's magic in it."""
    return bytes((i * 73 + 41) % 251 for i in range(length))


def mac_file(name):
    """Monkey's Audio 3.99: the descriptor and header as mutagen's
    monkeysaudio.py reads them (one frame of a second at 44.1 kHz), then
    stand-in audio."""
    audio = audio_bytes(4096)
    descriptor = struct.pack("<4sHHIIIIIII16s", b"MAC ", 3990, 0, 52, 24, 0, 0, len(audio), 0,
                             0, bytes(16))
    header = struct.pack("<HHIIIHHI", 2000, 0, 73728 * 4, 44100, 1, 16, 2, 44100)
    write(name, descriptor + header + audio)


def tak_file(name):
    """TAK: the magic, a STREAM_INFO metadata block (its fields packed from
    the least significant bit, as mutagen's tak.py reads them, then the CRC,
    which nothing checks) and the END block, then stand-in audio."""
    fields = [(0, 6), (0, 4), (0, 4), (44100, 35), (0, 3), (44100 - 6000, 18), (16 - 8, 5),
              (2 - 1, 4), (0, 1)]
    value = shift = 0
    for field, bits in fields:
        value |= field << shift
        shift += bits
    info = value.to_bytes(shift // 8, "little") + bytes(3)

    def block(type_, body):
        return bytes([type_]) + len(body).to_bytes(3, "little") + body
    write(name, b"tBaK" + block(1, info) + block(0, b"") + audio_bytes(4096))


def ofr_file(name):
    """OptimFROG: the header as mutagen's optimfrog.py reads it (a second of
    16-bit stereo at 44.1 kHz), then stand-in audio."""
    header = struct.pack("<4sIIHBBIHB", b"OFR ", 15, 2 * 44100, 0, 3, 1, 44100, 0x140, 2)
    write(name, header + audio_bytes(4096))


def sv7_file(name):
    """Musepack SV7 ("MP+"), which mpcenc no longer writes: the header as
    mutagen's musepack.py reads it (40 frames at 44.1 kHz), stand-in audio."""
    write(name, struct.pack("<3sBII", b"MP+", 0x17, 40, 0) + bytes(20) + audio_bytes(4096))


def add_ape_pictures(name, items):
    add_ape_cover_art(path(name), [(kind, path(picture)) for kind, picture in items])


def add_id3_in_front(name, pictures, version):
    """An ID3v2 tag put in front of the stream, as MP3-minded taggers do."""
    tag = mutagen.id3.ID3()
    tag.add(mutagen.id3.TIT2(encoding=3, text="in front"))
    for i, (type_, picture) in enumerate(pictures):
        tag.add(mutagen.id3.APIC(encoding=3, mime=mime(picture), type=type_, desc=f"p{i}",
                                 data=read(picture)))
    tag.save(path(name), v2_version=version)


def searched_pictures(name, kind):
    """What the cover search lists by mutagen's readers, and the cover's
    index: the stream's APEv2 pictures by their rule (Front, else Other);
    where they hold no cover, the ID3v2 tag's in front by its walk's (the
    first of type 0 or 3), all of them when the stream has no picture."""
    opened = SEARCHED[kind](path(name))
    if kind == "aac":
        stream = []
    elif kind == "tta":  # mutagen's TrueAudio reads the ID3v2 tag alone
        stream = pictures_of(name, "ape")
    else:
        stream = ape_items(opened.tags) if opened.tags is not None else []
    tag = []
    if read(name)[:3] == b"ID3":
        tag = [(int(f.type), f.data) for f in mutagen.id3.ID3(path(name)).getall("APIC")]

    def first(pictures, types):
        return next((i for i, (t, _) in enumerate(pictures) if t in types), -1)
    cover = first(stream, (3,))
    if cover < 0:
        cover = first(stream, (0,))
    if cover >= 0:
        return stream, cover
    tag_cover = first(tag, (0, 3))
    if not stream:
        return tag, tag_cover
    if tag_cover < 0:
        return stream, -1
    return stream + [tag[tag_cover]], len(stream)


def main():
    make_pictures(OUT)
    run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
        "-ac", "2", "-ar", "44100", path("tone.wav"))
    made = []  # (name, kind)

    if have("flac") and have("metaflac"):
        run("flac", "-s", "-f", "-o", path("none.flac"), path("tone.wav"))
        made.append(("none.flac", "flac"))
        shutil.copy(path("none.flac"), path("metaflac_back_front.flac"))
        run("metaflac", "--import-picture-from=4||back||" + path("back.jpg"),
            path("metaflac_back_front.flac"))
        run("metaflac", "--import-picture-from=3||front||" + path("front.jpg"),
            path("metaflac_back_front.flac"))
        made.append(("metaflac_back_front.flac", "flac"))
        shutil.copy(path("none.flac"), path("metaflac_big.flac"))
        run("metaflac", "--import-picture-from=3||||" + path("big.png"), path("metaflac_big.flac"))
        made.append(("metaflac_big.flac", "flac"))
        # mutagen: a PNG of type 0, then an ID3v2 tag put in front of "fLaC" as
        # older taggers did (mutagen's ID3 writer prepends to any file).
        shutil.copy(path("none.flac"), path("mutagen_png.flac"))
        f = mutagen.flac.FLAC(path("mutagen_png.flac"))
        picture = mutagen.flac.Picture()
        picture.type, picture.mime, picture.data = 0, "image/png", read("other.png")
        f.add_picture(picture)
        f.save()
        made.append(("mutagen_png.flac", "flac"))
        shutil.copy(path("metaflac_back_front.flac"), path("id3_in_front.flac"))
        tag = mutagen.id3.ID3()
        tag.add(mutagen.id3.TIT2(encoding=3, text="in front"))
        tag.add(mutagen.id3.APIC(encoding=3, mime="image/png", type=3, data=read("other.png")))
        tag.save(path("id3_in_front.flac"))
        made.append(("id3_in_front.flac", "flac"))
    if have("ffmpeg"):
        run("ffmpeg", "-v", "error", "-i", path("tone.wav"), "-i", path("front.jpg"), "-map", "0",
            "-map", "1", "-c:a", "flac", "-c:v", "copy", "-disposition:v", "attached_pic",
            path("ffmpeg.flac"))
        made.append(("ffmpeg.flac", "flac"))
    if have("kid3-cli") and os.path.exists(path("none.flac")):
        shutil.copy(path("none.flac"), path("kid3.flac"))
        run("kid3-cli", "-c", "set picture:'" + path("front.jpg") + "' 'front'", path("kid3.flac"))
        made.append(("kid3.flac", "flac"))

    if have("opusenc"):
        run("opusenc", "--quiet", path("tone.wav"), path("none.opus"))
        made.append(("none.opus", "ogg"))
        run("opusenc", "--quiet", "--picture", "4||back||" + path("back.jpg"), "--picture",
            "3||front||" + path("front.jpg"), path("tone.wav"), path("opusenc_back_front.opus"))
        made.append(("opusenc_back_front.opus", "ogg"))
        run("opusenc", "--quiet", "--picture", "3||||" + path("big.png"), path("tone.wav"),
            path("opusenc_big.opus"))
        made.append(("opusenc_big.opus", "ogg"))
        if have("kid3-cli"):
            shutil.copy(path("none.opus"), path("kid3.opus"))
            run("kid3-cli", "-c", "set picture:'" + path("front.jpg") + "' 'front'",
                path("kid3.opus"))
            made.append(("kid3.opus", "ogg"))
    if have("oggenc"):
        run("oggenc", "--quiet", "-o", path("none.ogg"), path("tone.wav"))
        made.append(("none.ogg", "ogg"))
        # oggenc writes no pictures: mutagen adds them, as taggers do.
        shutil.copy(path("none.ogg"), path("mutagen_vorbis.ogg"))
        f = mutagen.oggvorbis.OggVorbis(path("mutagen_vorbis.ogg"))
        blocks = []
        for type_, name, mime in ((4, "back.jpg", "image/jpeg"), (0, "other.png", "image/png"),
                                  (3, "big.png", "image/png")):
            picture = mutagen.flac.Picture()
            picture.type, picture.mime, picture.data = type_, mime, read(name)
            blocks.append(base64.b64encode(picture.write()).decode("ascii"))
        f["metadata_block_picture"] = blocks
        f.save()
        made.append(("mutagen_vorbis.ogg", "ogg"))
        # The legacy fields, before a METADATA_BLOCK_PICTURE of a back cover.
        shutil.copy(path("none.ogg"), path("mutagen_coverart.ogg"))
        f = mutagen.oggvorbis.OggVorbis(path("mutagen_coverart.ogg"))
        f["coverartmime"] = "image/jpeg"
        f["coverart"] = base64.b64encode(read("front.jpg")).decode("ascii")
        picture = mutagen.flac.Picture()
        picture.type, picture.mime, picture.data = 4, "image/jpeg", read("back.jpg")
        f["metadata_block_picture"] = base64.b64encode(picture.write()).decode("ascii")
        f.save()
        made.append(("mutagen_coverart.ogg", "ogg"))

    # ffmpeg muxes a video's stream first: Theora, then the Vorbis stream
    # that mutagen tags.
    run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=64x48:d=1", "-i",
        path("tone.wav"), "-c:v", "libtheora", "-c:a", "libvorbis", path("ffmpeg_theora_first.ogg"))
    add_block_pictures(mutagen.oggvorbis.OggVorbis, "ffmpeg_theora_first.ogg",
                       [(4, "image/jpeg", read("back.jpg")), (3, "image/jpeg", read("front.jpg"))])
    made.append(("ffmpeg_theora_first.ogg", "ogg"))
    if have("speexenc"):
        run("speexenc", "--quiet", path("tone.wav"), path("none.spx"))
        made.append(("none.spx", "ogg"))
        shutil.copy(path("none.spx"), path("mutagen_back_front.spx"))
        add_block_pictures(mutagen.oggspeex.OggSpeex, "mutagen_back_front.spx",
                           [(4, "image/jpeg", read("back.jpg")), (3, "image/jpeg", read("front.jpg"))])
        made.append(("mutagen_back_front.spx", "ogg"))
        shutil.copy(path("none.spx"), path("mutagen_big.spx"))
        add_block_pictures(mutagen.oggspeex.OggSpeex, "mutagen_big.spx",
                           [(3, "image/png", read("big.png"))])
        made.append(("mutagen_big.spx", "ogg"))
    # Ogg FLAC: a PICTURE block as a header packet of its own, on one page
    # when small; over some 64 KB libogg runs it across pages.
    if have("flac") and have("exiftool"):
        run("flac", "-s", "-f", "--ogg", "-o", path("none.oga"), path("tone.wav"))
        made.append(("none.oga", "ogg"))
        run("flac", "-s", "-f", "--ogg", "--picture=3||front||" + path("front.jpg"), "-o",
            path("flac_front.oga"), path("tone.wav"))
        made.append(("flac_front.oga", "ogg"))
        run("flac", "-s", "-f", "--ogg", "--picture=3||||" + path("big.png"), "-o",
            path("flac_big.oga"), path("tone.wav"))
        made.append(("flac_big.oga", "ogg"))

    if have("wavpack") and have("wvtag"):
        run("wavpack", "-q", "-y", path("tone.wav"), "-o", path("none.wv"))
        made.append(("none.wv", "ape"))
        shutil.copy(path("none.wv"), path("wvtag_back_front.wv"))
        run("wvtag", "-q", "--write-binary-tag", "Cover Art (Back)=@" + path("back.jpg"),
            path("wvtag_back_front.wv"))
        run("wvtag", "-q", "--write-binary-tag", "Cover Art (Front)=@" + path("front.jpg"),
            path("wvtag_back_front.wv"))
        made.append(("wvtag_back_front.wv", "ape"))
        shutil.copy(path("none.wv"), path("wvtag_big.wv"))
        run("wvtag", "-q", "--allow-huge-tags", "--write-binary-tag",
            "Cover Art (Front)=@" + path("big.png"), path("wvtag_big.wv"))
        made.append(("wvtag_big.wv", "ape"))
        # mutagen: Other before Front, behind an ID3v1 tag at the very end.
        shutil.copy(path("none.wv"), path("mutagen_id3v1.wv"))
        with open(path("mutagen_id3v1.wv"), "ab") as f:
            f.write(b"TAG" + b"title".ljust(30, b"\0") + bytes(95))
        tag = mutagen.apev2.APEv2()
        tag["Cover Art (Other)"] = mutagen.apev2.APEValue(
            b"other.png\0" + read("other.png"), mutagen.apev2.BINARY)
        tag["Cover Art (Front)"] = mutagen.apev2.APEValue(
            b"front.jpg\0" + read("front.jpg"), mutagen.apev2.BINARY)
        tag.save(path("mutagen_id3v1.wv"))
        made.append(("mutagen_id3v1.wv", "ape"))
        if have("kid3-cli"):
            shutil.copy(path("none.wv"), path("kid3.wv"))
            run("kid3-cli", "-c", "set picture:'" + path("front.jpg") + "' 'front'",
                path("kid3.wv"))
            made.append(("kid3.wv", "ape"))

    front, back, png, big = read("front.jpg"), read("back.jpg"), read("other.png"), read("big.png")
    if have("sox"):
        run("sox", path("tone.wav"), path("none.aiff"))
    else:
        run("ffmpeg", "-v", "error", "-i", path("tone.wav"), path("none.aiff"))
    shutil.copy(path("tone.wav"), path("none.wav"))
    made += [("none.wav", "wav"), ("none.aiff", "aiff")]

    # M4A: ffmpeg with moov last and, with +faststart, first.
    run("ffmpeg", "-v", "error", "-i", path("tone.wav"), "-c:a", "aac", path("none.m4a"))
    made.append(("none.m4a", "mp4"))
    for name, flags in (("ffmpeg_moov_last.m4a", []), ("ffmpeg_moov_first.m4a", ["-movflags", "+faststart"])):
        run("ffmpeg", "-v", "error", "-i", path("tone.wav"), "-i", path("front.jpg"), "-map", "0",
            "-map", "1", "-c:a", "aac", "-c:v", "copy", "-disposition:v", "attached_pic", *flags,
            path(name))
        made.append((name, "mp4"))
    if have("AtomicParsley"):
        shutil.copy(path("none.m4a"), path("atomicparsley_back_front.m4a"))
        run("AtomicParsley", path("atomicparsley_back_front.m4a"), "--artwork", path("back.jpg"),
            "--artwork", path("other.png"), "--artwork", path("big.png"), "--overWrite")
        made.append(("atomicparsley_back_front.m4a", "mp4"))
    if have("kid3-cli"):
        shutil.copy(path("none.m4a"), path("kid3.m4a"))
        run("kid3-cli", "-c", "set picture:'" + path("front.jpg") + "' 'front'", path("kid3.m4a"))
        made.append(("kid3.m4a", "mp4"))
    shutil.copy(path("none.m4a"), path("mutagen_png.m4a"))
    f = mutagen.mp4.MP4(path("mutagen_png.m4a"))
    f["covr"] = [mutagen.mp4.MP4Cover(png, mutagen.mp4.MP4Cover.FORMAT_PNG),
                 mutagen.mp4.MP4Cover(front, mutagen.mp4.MP4Cover.FORMAT_JPEG)]
    f.save()
    made.append(("mutagen_png.m4a", "mp4"))

    # WMA: ffmpeg's audio; mutagen and kid3-cli the pictures. mutagen puts a
    # picture over 64 KB in the metadata library.
    run("ffmpeg", "-v", "error", "-i", path("tone.wav"), "-c:a", "wmav2", path("none.wma"))
    made.append(("none.wma", "asf"))
    shutil.copy(path("none.wma"), path("mutagen_back_front.wma"))
    f = mutagen.asf.ASF(path("mutagen_back_front.wma"))
    f["WM/AlbumTitle"] = "album"
    f["WM/Picture"] = [mutagen.asf.ASFByteArrayAttribute(wm_picture(4, "image/jpeg", back, "back")),
                       mutagen.asf.ASFByteArrayAttribute(wm_picture(3, "image/jpeg", front))]
    f.save()
    made.append(("mutagen_back_front.wma", "asf"))
    shutil.copy(path("none.wma"), path("mutagen_big.wma"))
    f = mutagen.asf.ASF(path("mutagen_big.wma"))
    f["WM/Picture"] = [mutagen.asf.ASFByteArrayAttribute(wm_picture(3, "image/png", big))]
    f.save()
    made.append(("mutagen_big.wma", "asf"))
    if have("kid3-cli"):
        shutil.copy(path("none.wma"), path("kid3.wma"))
        run("kid3-cli", "-c", "set picture:'" + path("front.jpg") + "' 'front'", path("kid3.wma"))
        made.append(("kid3.wma", "asf"))

    # WAV and AIFF: kid3-cli (TagLib), mutagen; ffmpeg writes AIFF's tag too.
    if have("kid3-cli"):
        for ext, kind in (("wav", "wav"), ("aiff", "aiff")):
            name = f"kid3.{ext}"
            shutil.copy(path(f"none.{ext}"), path(name))
            run("kid3-cli", "-c", "set picture:'" + path("front.jpg") + "' 'front'", path(name))
            made.append((name, kind))
    shutil.copy(path("none.wav"), path("mutagen_back_front.wav"))
    # The back cover the small PNG, so that mutagen writes it first.
    add_id3(mutagen.wave.WAVE, "mutagen_back_front.wav", [(4, "image/png", png), (3, "image/jpeg", front)])
    made.append(("mutagen_back_front.wav", "wav"))
    shutil.copy(path("none.aiff"), path("mutagen_v24.aiff"))
    add_id3(mutagen.aiff.AIFF, "mutagen_v24.aiff", [(3, "image/jpeg", front)], version=4)
    made.append(("mutagen_v24.aiff", "aiff"))
    run("ffmpeg", "-v", "error", "-i", path("none.aiff"), "-i", path("front.jpg"), "-map", "0",
        "-map", "1", "-c:a", "copy", "-c:v", "copy", "-disposition:v", "attached_pic",
        "-write_id3v2", "1", "-id3v2_version", "3", path("ffmpeg.aiff"))
    made.append(("ffmpeg.aiff", "aiff"))

    # DSF: no encoder in Debian; the file by hand, the tag by mutagen.
    dsf_file("none.dsf")
    made.append(("none.dsf", "dsf"))
    dsf_file("mutagen_back_front.dsf")
    add_id3(mutagen.dsf.DSF, "mutagen_back_front.dsf", [(4, "image/jpeg", back), (3, "image/jpeg", front)])
    made.append(("mutagen_back_front.dsf", "dsf"))

    # DSDIFF: no encoder in Debian either; the chunks by hand, the tag by mutagen.
    dff_file("none.dff")
    made.append(("none.dff", "dff"))
    dff_file("mutagen_back_front.dff")
    add_id3(mutagen.dsdiff.DSDIFF, "mutagen_back_front.dff",
            [(4, "image/jpeg", back), (3, "image/jpeg", front)])
    made.append(("mutagen_back_front.dff", "dff"))

    # Musepack: mpcenc's SV8, tagged (APEv2) only when asked; SV7 by hand.
    # mutagen writes APEv2 items by their size, the smallest first.
    if have("mpcenc"):
        run("mpcenc", "--silent", path("tone.wav"), path("none.mpc"))
        made.append(("none.mpc", "mpc"))
        for name, items in (("mutagen_three.mpc", APE_THREE),
                            ("mutagen_big.mpc", [("Front", "big.png")])):
            run("mpcenc", "--silent", "--tag", "Title=song", path("tone.wav"), path(name))
            add_ape_pictures(name, items)
            made.append((name, "mpc"))
        # mutagen's musepack.py steps over an ID3v2 tag in front.
        shutil.copy(path("mutagen_three.mpc"), path("id3_in_front.mpc"))
        add_id3_in_front("id3_in_front.mpc", [(3, "other.png")], 3)
        made.append(("id3_in_front.mpc", "mpc"))
    sv7_file("sv7.mpc")
    add_ape_pictures("sv7.mpc", [("Other", "other.png"), ("Front", "front.jpg")])
    made.append(("sv7.mpc", "mpc"))

    # TrueAudio: ffmpeg's muxer ends the file with an APEv2 tag of its own
    # (the encoder's name, no picture); taggers put an ID3v2 tag in front.
    run("ffmpeg", "-v", "error", "-i", path("tone.wav"), "-c:a", "tta", path("none.tta"))
    made.append(("none.tta", "tta"))
    for name, items in (("mutagen_three.tta", APE_THREE),
                        ("mutagen_big.tta", [("Front", "big.png")]),
                        ("ape_back.tta", [("Back", "back.jpg")])):
        shutil.copy(path("none.tta"), path(name))
        add_ape_pictures(name, items)
    made += [("mutagen_three.tta", "tta"), ("mutagen_big.tta", "tta")]
    # (name, the TTA file under it, the tag's pictures, its version)
    for name, under, pictures, version in (
            ("id3_v24.tta", "none.tta", ID3_THREE, 4),
            ("id3_big.tta", "none.tta", [(3, "big.png")], 3),
            ("id3_and_ape.tta", "mutagen_three.tta", [(3, "other.png")], 3),
            ("id3_cover_ape_back.tta", "ape_back.tta", [(3, "other.png")], 3)):
        shutil.copy(path(under), path(name))
        add_id3_in_front(name, pictures, version)
        made.append((name, "tta"))
    os.remove(path("ape_back.tta"))

    # Raw AAC: ffmpeg's ADTS frames, whose only tag is the ID3v2 one in front.
    run("ffmpeg", "-v", "error", "-i", path("tone.wav"), "-c:a", "aac", "-f", "adts",
        path("none.aac"))
    made.append(("none.aac", "aac"))
    # ffmpeg's own tags: an ID3v2.4 tag in front, an APEv2 one at the end,
    # text alone.
    run("ffmpeg", "-v", "error", "-i", path("tone.wav"), "-c:a", "aac", "-f", "adts",
        "-write_id3v2", "1", "-write_apetag", "1", "-metadata", "title=song",
        path("ffmpeg_tags.aac"))
    made.append(("ffmpeg_tags.aac", "aac"))
    for name, pictures, version in (("id3_no_picture.aac", [], 4),
                                    ("mutagen_three.aac", ID3_THREE, 4),
                                    ("mutagen_big.aac", [(3, "big.png")], 3)):
        shutil.copy(path("none.aac"), path(name))
        add_id3_in_front(name, pictures, version)
        made.append((name, "aac"))

    # Monkey's Audio, TAK, OptimFROG: no encoder in Debian; the headers by
    # hand, the tags by mutagen. The large cover's Monkey's Audio file ends in
    # an ID3v1 tag after the APEv2 one, where APEv2 lets one stand (mutagen
    # writes its tag after any ID3v1 tag, so that goes on last).
    for ext, kind, writer in (("ape", "mac", mac_file), ("tak", "tak", tak_file),
                              ("ofr", "ofr", ofr_file)):
        for name, items in ((f"none.{ext}", []), (f"mutagen_three.{ext}", APE_THREE),
                            (f"mutagen_big.{ext}", [("Front", "big.png")])):
            writer(name)
            if items:
                add_ape_pictures(name, items)
            if kind == "mac" and "big" in name:
                with open(path(name), "ab") as f:
                    f.write(b"TAG" + b"title".ljust(30, b"\0") + bytes(95))
            made.append((name, kind))

    with open(path("expected.txt"), "w") as manifest:
        for name, kind in made:
            if kind in SEARCHED:
                pictures, cover = searched_pictures(name, kind)
            else:
                pictures = pictures_of(name, kind)
                cover = cover_index(pictures, kind)
            # A file named for its pictures' order holds them in that order
            # (MP4's covr items carry no picture type to tell by).
            if "back_front" in name and kind != "mp4":
                assert [t for t, _ in pictures[:2]] == [4, 3], (name, [t for t, _ in pictures])
            manifest.write(f"file {name} {kind} {cover}\n")
            if kind in ("wav", "aiff", "dsf", "dff") and pictures:
                manifest.write(f"tag {tag_offset(name, kind)}\n")
            for i, (type_, data) in enumerate(pictures):
                picture = f"{name}.{i}.picture"
                with open(path(picture), "wb") as f:
                    f.write(data)
                manifest.write(f"picture {type_} {picture}\n")
    os.remove(path("tone.wav"))


main()