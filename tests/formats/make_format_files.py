#!/usr/bin/env python3
"""Writes FLAC, Ogg Vorbis, Opus, Speex, Ogg FLAC, WavPack, M4A, WMA, WAV,
AIFF, DSF and DSDIFF files with the real writers of Debian 12 (metaflac,
flac, ffmpeg, kid3-cli, opusenc, oggenc and speexenc with mutagen, wvtag,
AtomicParsley, mutagen; sox or ffmpeg for the audio) into OUT, and
OUT/expected.txt: for each file, what mutagen reads from it (exiftool for Ogg
FLAC, which mutagen lists no pictures of), in order, as lines

    file <name> <format> <cover index or -1>
    tag <offset>                     (wav, aiff, dsf, dff: where mutagen finds the ID3v2 tag)
    picture <type> <picture file>

MP4 pictures and Ogg's legacy COVERART carry no type: -1. A writer that is
missing leaves its files out and says so; tools/setup.sh installs every one.
    make_format_files.py OUT
"""
import base64
import os
import shutil
import struct
import subprocess
import sys

import mutagen.aiff
import mutagen.apev2
import mutagen.asf
import mutagen.dsdiff
import mutagen.dsf
import mutagen.flac
import mutagen.id3
import mutagen.mp4
import mutagen.oggopus
import mutagen.oggspeex
import mutagen.oggvorbis
import mutagen.wave


OUT = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
COVER = os.path.join(HERE, "..", "..", "tools", "sample", "cover.jpg")
APE_KINDS = ["other", "icon", "other icon", "front", "back", "leaflet", "media", "lead artist",
             "artist", "conductor", "band", "composer", "lyricist", "recording location",
             "during recording", "during performance", "video capture", "fish",
             "illustration", "band logotype", "publisher logotype"]


def path(name):
    return os.path.join(OUT, name)


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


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
        data = subprocess.run(["exiftool", "-b", "-Picture", path(name)], check=True,
                              stdout=subprocess.PIPE).stdout
        type_ = subprocess.run(["exiftool", "-b", "-PictureType", path(name)], check=True,
                               stdout=subprocess.PIPE).stdout
        return [(int(type_), data)] if data else []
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
    found = []
    try:
        tag = mutagen.apev2.APEv2(path(name))
    except mutagen.apev2.APENoHeaderError:
        return found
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


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        os.remove(path(old))
    shutil.copy(COVER, path("front.jpg"))
    run("convert", path("front.jpg"), "-flop", "-quality", "70", path("back.jpg"))
    run("convert", "-size", "64x48", "xc:#3060a0", path("other.png"))
    # Noise does not compress: a picture of over 1 MB, many Ogg pages in base64.
    run("convert", "-size", "700x700", "xc:", "+noise", "Random", path("big.png"))
    assert os.path.getsize(path("big.png")) > 1 << 20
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
    # Ogg FLAC: a PICTURE block as a header packet of its own. The reader
    # reads a picture that lies on one page, as these small ones do.
    if have("flac") and have("exiftool"):
        run("flac", "-s", "-f", "--ogg", "-o", path("none.oga"), path("tone.wav"))
        made.append(("none.oga", "ogg"))
        run("flac", "-s", "-f", "--ogg", "--picture=3||front||" + path("front.jpg"), "-o",
            path("flac_front.oga"), path("tone.wav"))
        made.append(("flac_front.oga", "ogg"))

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

    with open(path("expected.txt"), "w") as manifest:
        for name, kind in made:
            pictures = pictures_of(name, kind)
            # A file named for its pictures' order holds them in that order
            # (MP4's covr items carry no picture type to tell by).
            if "back_front" in name and kind != "mp4":
                assert [t for t, _ in pictures[:2]] == [4, 3], (name, [t for t, _ in pictures])
            manifest.write(f"file {name} {kind} {cover_index(pictures, kind)}\n")
            if kind in ("wav", "aiff", "dsf", "dff") and pictures:
                manifest.write(f"tag {tag_offset(name, kind)}\n")
            for i, (type_, data) in enumerate(pictures):
                picture = f"{name}.{i}.picture"
                with open(path(picture), "wb") as f:
                    f.write(data)
                manifest.write(f"picture {type_} {picture}\n")
    os.remove(path("tone.wav"))


main()