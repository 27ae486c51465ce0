#!/usr/bin/env python3
"""Writes Matroska files with the real writers of Debian 12 (mkvmerge and
mkvpropedit of mkvtoolnix, ffmpeg) into OUT, and OUT/expected.txt: for each
file, its image attachments in order as mkvextract writes them, as lines

    file <name> mkv <cover index or -1>
    picture <type> <picture file>

An attachment is an image when mkvmerge -J gives it an image/ content type,
or an empty or application/octet-stream one over a JPEG, PNG, GIF, BMP or
WebP signature. Its type is 3 for the cover art names (cover, cover_land,
small_cover, small_cover_land: the file name without its extension, in any
letter case), else 0; the cover is the first of the best of those names in
that order, else the first image. Worked out here apart from the C++.
    make_matroska_files.py OUT
"""
import json
import os
import shutil
import subprocess
import sys

from generator_common import make_pictures, run

OUT = sys.argv[1]
NAMES = ["cover", "cover_land", "small_cover", "small_cover_land"]


def path(name):
    return os.path.join(OUT, name)


def ffmpeg(*arguments):
    run("ffmpeg", "-v", "error", "-y", *arguments)


def mkvmerge(out, sources, attachments=()):
    """mkvmerge with each attachment as (file, name, MIME type or None)."""
    command = ["mkvmerge", "-q", "-o", path(out)]
    for source, name, mime in attachments:
        command += ["--attachment-name", name]
        if mime is not None:
            command += ["--attachment-mime-type", mime]
        command += ["--attach-file", path(source)]
    # mkvmerge exits 1 for warnings alone.
    result = subprocess.run(command + [path(s) for s in sources], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    assert result.returncode in (0, 1), command


def ffmpeg_attach(out, inputs, attachments, codecs):
    """ffmpeg -attach with each attachment as (file, name, MIME type)."""
    command = []
    for source in inputs:
        command += ["-i", path(source)]
    for i, (source, _, _) in enumerate(attachments):
        command += ["-attach", path(source)]
    for i, (_, name, mime) in enumerate(attachments):
        command += [f"-metadata:s:t:{i}", f"mimetype={mime}", f"-metadata:s:t:{i}",
                    f"filename={name}"]
    ffmpeg(*command, *codecs, path(out))


def is_picture(data):
    return (data.startswith(b"\xff\xd8\xff") or data.startswith(b"\x89PNG\r\n\x1a\n") or
            data.startswith(b"GIF8") or data.startswith(b"BM") or
            (data.startswith(b"RIFF") and data[8:12] == b"WEBP"))


def rank(name):
    stem = name.lower().rsplit(".", 1)[0] if "." in name else name.lower()
    return 5 - NAMES.index(stem) if stem in NAMES else 1


def images(name):
    """What mkvmerge -J lists and mkvextract writes: [(rank, bytes)] of the images."""
    listed = json.loads(subprocess.run(["mkvmerge", "-J", path(name)], check=True,
                                       capture_output=True).stdout)
    found = []
    for attachment in listed.get("attachments", []):
        extracted = path(f"{name}.attachment{attachment['id']}")
        run("mkvextract", path(name), "attachments", f"{attachment['id']}:{extracted}")
        with open(extracted, "rb") as f:
            data = f.read()
        os.remove(extracted)
        mime = (attachment.get("content_type") or "").lower()
        if mime.startswith("image/") or \
                (mime in ("", "application/octet-stream") and is_picture(data)):
            found.append((rank(attachment["file_name"]), data))
    return found


def main():
    if not shutil.which("mkvmerge") or not shutil.which("mkvextract"):
        sys.exit("make_matroska_files: mkvtoolnix missing; tools/setup.sh installs it")
    make_pictures(OUT)
    with open(path("font.ttf"), "wb") as f:
        f.write(b"\0\1\0\0" + bytes(range(256)) * 4)
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "flac", path("tone.flac"))
    ffmpeg("-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=25", "-c:v", "mpeg4",
           path("video.mkv"))
    made = []

    # mkvmerge puts the Attachments in front of the Clusters.
    mkvmerge("mkvmerge_none.mka", ["tone.flac"])
    mkvmerge("mkvmerge_back_cover.mka", ["tone.flac"],
             [("back.jpg", "back.jpg", "image/jpeg"), ("font.ttf", "font.ttf", "font/ttf"),
              ("front.jpg", "cover.jpg", "image/jpeg")])
    mkvmerge("mkvmerge_big.mka", ["tone.flac"], [("big.png", "cover.png", "image/png")])
    # No MIME type given: mkvmerge guesses one from the bytes.
    mkvmerge("mkvmerge_names.mkv", ["video.mkv", "tone.flac"],
             [("other.png", "Small_Cover.PNG", None), ("back.jpg", "cover_land.jpg", None),
              ("front.jpg", "poster.jpg", "application/octet-stream")])
    made += ["mkvmerge_none.mka", "mkvmerge_back_cover.mka", "mkvmerge_big.mka",
             "mkvmerge_names.mkv"]
    # mkvpropedit writes the Attachments it adds after the Clusters.
    shutil.copy(path("mkvmerge_none.mka"), path("mkvpropedit_added.mka"))
    run("mkvpropedit", "-q", path("mkvpropedit_added.mka"), "--attachment-name", "cover.jpg",
        "--attachment-mime-type", "image/jpeg", "--add-attachment", path("front.jpg"))
    made.append("mkvpropedit_added.mka")

    ffmpeg("-i", path("tone.flac"), "-c:a", "copy", path("ffmpeg_none.mka"))
    ffmpeg_attach("ffmpeg_back_cover.mka", ["tone.flac"],
                  [("other.png", "other.png", "image/png"),
                   ("front.jpg", "cover.jpg", "image/jpeg")], ["-c:a", "copy"])
    ffmpeg_attach("ffmpeg_big.mkv", ["video.mkv", "tone.flac"],
                  [("big.png", "cover.png", "image/png")], ["-map", "0", "-map", "1", "-c", "copy"])
    made += ["ffmpeg_none.mka", "ffmpeg_back_cover.mka", "ffmpeg_big.mkv"]
    # Written to a pipe, as a live stream is: a Segment and Clusters of unknown size.
    with open(path("ffmpeg_live.mka"), "wb") as out:
        subprocess.run(["ffmpeg", "-v", "error", "-i", path("tone.flac"), "-attach",
                        path("front.jpg"), "-metadata:s:t", "mimetype=image/jpeg",
                        "-metadata:s:t", "filename=cover.jpg", "-c:a", "copy", "-f", "matroska",
                        "pipe:1"], check=True, stdout=out, stderr=subprocess.DEVNULL)
    made.append("ffmpeg_live.mka")

    with open(path("expected.txt"), "w") as manifest:
        for name in made:
            pictures = images(name)
            best = max((r for r, _ in pictures), default=0)
            cover = next((i for i, (r, _) in enumerate(pictures) if r == best), -1)
            manifest.write(f"file {name} mkv {cover}\n")
            for i, (r, data) in enumerate(pictures):
                picture = f"{name}.{i}.picture"
                with open(path(picture), "wb") as f:
                    f.write(data)
                manifest.write(f"picture {3 if r > 1 else 0} {picture}\n")
    for scratch in ("tone.flac", "video.mkv"):
        os.remove(path(scratch))


main()
