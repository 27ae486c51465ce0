#!/usr/bin/env python3
"""Writes FLAC, Ogg Vorbis, Opus and WavPack files with the real writers of
Debian 12 (metaflac, ffmpeg, kid3-cli, opusenc, oggenc with mutagen, wvtag,
mutagen) into OUT, and OUT/expected.txt: for each file, what mutagen reads
from it, in order, as lines

    file <name> <format> <cover index or -1>
    picture <type> <picture file>

A writer that is missing leaves its files out and says so; tools/setup.sh
installs every one.
    make_format_files.py OUT
"""
import base64
import os
import shutil
import subprocess
import sys

import mutagen.apev2
import mutagen.flac
import mutagen.id3
import mutagen.oggopus
import mutagen.oggvorbis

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


def pictures_of(name, kind):
    """What mutagen reads: [(type, bytes)] in the file's order."""
    if kind == "flac":
        return [(p.type, p.data) for p in mutagen.flac.FLAC(path(name)).pictures]
    if kind == "ogg":
        opener = mutagen.oggopus.OggOpus if name.endswith(".opus") else mutagen.oggvorbis.OggVorbis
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
    if kind == "ape":
        front = first(lambda t: t == 3)
        return front if front >= 0 else first(lambda t: t == 0)
    chosen = first(lambda t: t in (0, 3))
    if chosen < 0 and kind == "ogg":
        chosen = first(lambda t: t == -1)
    return chosen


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

    def read(name):
        with open(path(name), "rb") as f:
            return f.read()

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

    with open(path("expected.txt"), "w") as manifest:
        for name, kind in made:
            pictures = pictures_of(name, kind)
            manifest.write(f"file {name} {kind} {cover_index(pictures, kind)}\n")
            for i, (type_, data) in enumerate(pictures):
                picture = f"{name}.{i}.picture"
                with open(path(picture), "wb") as f:
                    f.write(data)
                manifest.write(f"picture {type_} {picture}\n")
    for name in ("tone.wav",):
        os.remove(path(name))


main()
