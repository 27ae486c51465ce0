#!/usr/bin/env python3
"""Writes M4A, WMA, WAV, AIFF and DSF files with the real writers of Debian 12
(AtomicParsley, ffmpeg, kid3-cli, mutagen; sox and ffmpeg for the audio) into
OUT, and OUT/expected.txt: for each file, what mutagen reads from it, in
order, as lines

    file <name> <format> <cover index or -1>
    tag <offset>                     (wav, aiff, dsf: where mutagen finds the ID3v2 tag)
    picture <type> <picture file>

MP4 pictures carry no type: -1. A writer that is missing leaves its files
out and says so; tools/setup.sh installs every one.
    make_format_files.py OUT
"""
import os
import shutil
import struct
import subprocess
import sys

import mutagen.aiff
import mutagen.asf
import mutagen.dsf
import mutagen.id3
import mutagen.mp4
import mutagen.wave

OUT = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
COVER = os.path.join(HERE, "..", "..", "tools", "sample", "cover.jpg")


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
        return mutagen.dsf.DSDChunk(f).offset_metdata_chunk


def pictures_of(name, kind):
    """What mutagen reads: [(type, bytes)] in the file's order."""
    if kind == "mp4":
        tags = mutagen.mp4.MP4(path(name)).tags
        return [(-1, bytes(c)) for c in (tags.get("covr", []) if tags else [])]
    if kind == "asf":
        return [parse_wm_picture(v.value) for v in mutagen.asf.ASF(path(name)).tags.get("WM/Picture", [])
                if v.TYPE == mutagen.asf.BYTEARRAY]
    opener = {"wav": mutagen.wave.WAVE, "aiff": mutagen.aiff.AIFF, "dsf": mutagen.dsf.DSF}[kind]
    tags = opener(path(name)).tags
    return [(int(f.type), f.data) for f in tags.getall("APIC")] if tags else []


def cover_index(pictures, kind):
    """The cover by each format's rule, worked out apart from the C++."""
    if kind == "mp4":
        return 0 if pictures else -1
    return next((i for i, (t, _) in enumerate(pictures) if t in (0, 3)), -1)


def dsf_file(name, samples=4096):
    """A DSF file of one channel of DSD silence, with no tag: DSD, fmt and data chunks."""
    data = b"\x69" * samples
    fmt = struct.pack("<4sQIIIIIIQII", b"fmt ", 52, 1, 0, 1, 1, 2822400, 1, samples * 8, 4096, 0)
    body = fmt + struct.pack("<4sQ", b"data", 12 + len(data)) + data
    with open(path(name), "wb") as f:
        f.write(struct.pack("<4sQQQ", b"DSD ", 28, 28 + len(body), 0) + body)


def add_id3(opener, name, pictures, version=3):
    f = opener(path(name))
    f.add_tags()
    f.tags.add(mutagen.id3.TIT2(encoding=3, text="song"))
    # mutagen writes the frames in the order of their descriptions.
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
    # Noise does not compress: a picture of over 1 MB, for WMA's metadata library.
    run("convert", "-size", "700x700", "xc:", "+noise", "Random", path("big.png"))
    assert os.path.getsize(path("big.png")) > 1 << 20
    front, back, png, big = read("front.jpg"), read("back.jpg"), read("other.png"), read("big.png")
    made = []  # (name, kind)

    if have("sox"):
        run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path("tone.wav"), "synth", "1", "sine",
            "440")
        run("sox", path("tone.wav"), path("none.aiff"))
    else:
        run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac",
            "2", "-ar", "44100", path("tone.wav"))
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
    add_id3(mutagen.wave.WAVE, "mutagen_back_front.wav", [(4, "image/jpeg", back), (3, "image/png", png)])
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

    with open(path("expected.txt"), "w") as manifest:
        for name, kind in made:
            pictures = pictures_of(name, kind)
            manifest.write(f"file {name} {kind} {cover_index(pictures, kind)}\n")
            if kind in ("wav", "aiff", "dsf") and pictures:
                manifest.write(f"tag {tag_offset(name, kind)}\n")
            for i, (type_, data) in enumerate(pictures):
                picture = f"{name}.{i}.picture"
                with open(path(picture), "wb") as f:
                    f.write(data)
                manifest.write(f"picture {type_} {picture}\n")
    os.remove(path("tone.wav"))


main()
