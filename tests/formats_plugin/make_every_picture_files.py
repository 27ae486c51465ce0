#!/usr/bin/env python3
"""Makes, for each format, a file holding a back cover, a front cover and an
artist picture, back first, with the real writers, into OUT/every, over the
empty files and pictures the readers' generator writes into OUT/readers.
OUT/every.txt then holds, as mutagen reads each file, what a listing with
allpictures=1 (and allformats=1) must give, in order:

    file <file>
    entry <entry name> <picture file>

The cover first (the picture the listing with the setting off gives), then
the others in the file's order, named `NN <kind>.<ext>`.
    make_every_picture_files.py OUT GENERATOR
"""
import base64
import json
import os
import re
import shutil
import struct
import subprocess
import sys

import mutagen.aac
import mutagen.aiff
import mutagen.apev2
import mutagen.asf
import mutagen.dsf
import mutagen.flac
import mutagen.id3
import mutagen.monkeysaudio
import mutagen.mp4
import mutagen.musepack
import mutagen.oggopus
import mutagen.oggvorbis
import mutagen.optimfrog
import mutagen.tak
import mutagen.trueaudio
import mutagen.wave
import mutagen.wavpack

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "formats"))
from generator_common import add_ape_cover_art, run  # noqa: E402

OUT, GENERATOR = sys.argv[1], sys.argv[2]
READERS = os.path.join(OUT, "readers")
EVERY = os.path.join(OUT, "every")
KINDS = ["Other", "File icon", "Other file icon", "Front cover", "Back cover", "Leaflet page",
         "Media", "Lead artist", "Artist", "Conductor", "Band", "Composer", "Lyricist",
         "Recording location", "During recording", "During performance", "Video capture",
         "Bright coloured fish", "Illustration", "Band logo", "Publisher logo"]
# (type, source picture) in the order written: back first.
PICTURES = [(4, "back.jpg"), (3, "front.jpg"), (8, "other.png")]
# The APEv2 streams, each opened by mutagen's reader of its format first, so
# that a file mutagen takes for another format fails here.
APE_STREAMS = {".wv": mutagen.wavpack.WavPack, ".mpc": mutagen.musepack.Musepack,
               ".ape": mutagen.monkeysaudio.MonkeysAudio, ".tak": mutagen.tak.TAK,
               ".ofr": mutagen.optimfrog.OptimFROG, ".tta": mutagen.trueaudio.TrueAudio}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def source(name):
    return os.path.join(READERS, name)


def target(name):
    return os.path.join(EVERY, name)


def mime(name):
    return "image/png" if name.endswith(".png") else "image/jpeg"


def flac_picture(type_, name):
    picture = mutagen.flac.Picture()
    picture.type, picture.mime, picture.desc, picture.data = type_, mime(name), name, read(source(name))
    return picture


def wm_picture(type_, name):
    data = read(source(name))
    return mutagen.asf.ASFByteArrayAttribute(
        struct.pack("<BI", type_, len(data)) + (mime(name) + "\0").encode("utf-16-le") +
        (name + "\0").encode("utf-16-le") + data)


def with_id3(opener, name):
    f = opener(target(name))
    f.add_tags()
    # mutagen writes the frames in the order of their descriptions.
    for i, (type_, picture) in enumerate(PICTURES):
        f.tags.add(mutagen.id3.APIC(encoding=3, mime=mime(picture), type=type_, desc=f"p{i}",
                                    data=read(source(picture))))
    f.save(v2_version=3)


def add_ape(name, items):
    add_ape_cover_art(target(name), [(item, source(picture)) for item, picture in items])


def add_id3_in_front(name, pictures, version):
    tag = mutagen.id3.ID3()
    for i, (type_, picture) in enumerate(pictures):
        tag.add(mutagen.id3.APIC(encoding=3, mime=mime(picture), type=type_, desc=f"p{i}",
                                 data=read(source(picture))))
    tag.save(target(name), v2_version=version)


def write_files():
    """(file, kind of reading) for each file written."""
    made = []
    shutil.copy(source("none.flac"), target("metaflac.flac"))
    for type_, picture in PICTURES:
        run("metaflac", f"--import-picture-from={type_}||{picture}||{source(picture)}",
            target("metaflac.flac"))
    made.append(("metaflac.flac", "flac"))
    for name, opener in (("mutagen.ogg", mutagen.oggvorbis.OggVorbis),
                         ("mutagen.opus", mutagen.oggopus.OggOpus)):
        shutil.copy(source("none" + os.path.splitext(name)[1]), target(name))
        f = opener(target(name))
        f["metadata_block_picture"] = [
            base64.b64encode(flac_picture(t, p).write()).decode() for t, p in PICTURES]
        f.save()
        made.append((name, "ogg"))
    shutil.copy(source("none.m4a"), target("atomicparsley.m4a"))
    run("AtomicParsley", target("atomicparsley.m4a"), *[
        a for _, p in PICTURES for a in ("--artwork", source(p))], "--overWrite")
    made.append(("atomicparsley.m4a", "mp4"))
    shutil.copy(source("none.wma"), target("mutagen.wma"))
    f = mutagen.asf.ASF(target("mutagen.wma"))
    f["WM/Picture"] = [wm_picture(t, p) for t, p in PICTURES]
    f.save()
    made.append(("mutagen.wma", "asf"))
    shutil.copy(source("none.wv"), target("wvtag.wv"))
    for item, picture in (("Back", "back.jpg"), ("Front", "front.jpg"), ("Other", "other.png")):
        run("wvtag", "-q", "--write-binary-tag", f"Cover Art ({item})=@{source(picture)}",
            target("wvtag.wv"))
    made.append(("wvtag.wv", "ape"))
    # The other APEv2 streams: mpcenc's Musepack, ffmpeg's TrueAudio (whose
    # own APEv2 tag mutagen adds to), and the hand-made Monkey's Audio, TAK
    # and OptimFROG files of the readers' generator; mutagen the pictures.
    for ext in (".mpc", ".tta", ".ape", ".tak", ".ofr"):
        name = "mutagen" + ext
        shutil.copy(source("none" + ext), target(name))
        add_ape(name, [("Back", "back.jpg"), ("Front", "front.jpg"), ("Other", "other.png")])
        made.append((name, "ape"))
    # Streams behind an ID3v2.4 tag that holds the pictures: TrueAudio
    # (ffmpeg's APEv2 tag at its end holds none) and raw AAC, which has no
    # tag of its own.
    for ext in (".tta", ".aac"):
        name = "id3" + ext
        shutil.copy(source("none" + ext), target(name))
        add_id3_in_front(name, PICTURES, 4)
        made.append((name, "id3"))
    # The stream's pictures hold no cover: the tag's cover comes first, then
    # the stream's pictures; the tag's others are not listed.
    shutil.copy(source("none.tta"), target("id3_cover_ape_rest.tta"))
    add_ape("id3_cover_ape_rest.tta", [("Back", "back.jpg"), ("Artist", "other.png")])
    add_id3_in_front("id3_cover_ape_rest.tta", [(3, "front.jpg"), (8, "other.png")], 3)
    made.append(("id3_cover_ape_rest.tta", "ape_then_id3_cover"))
    # MP3: MPEG audio frames of silence behind the tag.
    frame = b"\xff\xfb\x90\x64" + bytes(413)
    with open(target("mutagen.mp3"), "wb") as f:
        f.write(frame * 4)
    tag = mutagen.id3.ID3()
    for i, (type_, picture) in enumerate(PICTURES):
        tag.add(mutagen.id3.APIC(encoding=3, mime=mime(picture), type=type_, desc=f"p{i}",
                                 data=read(source(picture))))
    tag.save(target("mutagen.mp3"), v2_version=3)
    made.append(("mutagen.mp3", "id3"))
    if shutil.which("kid3-cli"):
        # kid3-cli (TagLib) sets one picture per frame index; the type after it.
        shutil.copy(target("mutagen.mp3"), target("kid3.mp3"))
        mutagen.id3.ID3(target("kid3.mp3")).delete()
        commands = []
        for i, (type_, picture) in enumerate(PICTURES):
            commands += ["-c", f"set picture[{i}]:'{source(picture)}' 'p{i}'",
                         "-c", f"set picture[{i}].pictureType {type_}"]
        run("kid3-cli", *commands, target("kid3.mp3"))
        made.append(("kid3.mp3", "id3"))
    for name, opener in (("mutagen.wav", mutagen.wave.WAVE), ("mutagen.aiff", mutagen.aiff.AIFF),
                         ("mutagen.dsf", mutagen.dsf.DSF)):
        shutil.copy(source("none" + os.path.splitext(name)[1]), target(name))
        with_id3(opener, name)
        made.append((name, "id3"))
    # Hostile tags, written by hand so that the frames' order is known: more
    # pictures than a listing holds, the front cover first; and three front
    # covers that differ only in their descriptions.
    def raw_tag(name, frames):
        body = b"".join(b"APIC" + struct.pack(">IH", len(f), 0) + f for f in frames)
        size = bytes((len(body) >> s) & 0x7F for s in (21, 14, 7, 0))
        with open(target(name), "wb") as f:
            f.write(b"ID3\x03\x00\x00" + size + body + frame * 2)
        made.append((name, "raw"))

    def apic(type_, description, data):
        return b"\x00image/jpeg\x00" + bytes([type_]) + description + b"\x00" + data

    raw_tag("many.mp3", [apic(3 if i == 0 else 0, b"d%03d" % i, b"P%03d" % i) for i in range(150)])
    same = read(source("front.jpg"))
    raw_tag("descriptions.mp3", [apic(3, d, same) for d in (b"a", b"b", b"c")])
    # Matroska: attachments named as RFC 9559 names covers, and
    # other images; mkvmerge writes them behind the track's header.
    if shutil.which("mkvmerge") and shutil.which("mkvextract"):
        names = {4: "back", 3: "cover", 8: "artist"}
        command = ["mkvmerge", "-q", "-o", target("mkvmerge.mka")]
        for type_, picture in PICTURES:
            command += ["--attachment-name", names[type_] + os.path.splitext(picture)[1],
                        "--attachment-mime-type", mime(picture), "--attach-file",
                        source(picture)]
        run(*command, source("none.flac"))
        made.append(("mkvmerge.mka", "mkv"))
    return made


def pictures_of(name, kind):
    """[(kind name, bytes)] in the file's order, as mutagen reads them."""
    path = target(name)
    if kind == "flac":
        return [(KINDS[p.type], p.data, p.mime) for p in mutagen.flac.FLAC(path).pictures]
    if kind == "ogg":
        opener = mutagen.oggopus.OggOpus if name.endswith(".opus") else mutagen.oggvorbis.OggVorbis
        pictures = [mutagen.flac.Picture(base64.b64decode(v))
                    for v in opener(path).get("metadata_block_picture", [])]
        return [(KINDS[p.type], p.data, p.mime) for p in pictures]
    if kind == "mp4":
        return [("Other", bytes(c), "") for c in mutagen.mp4.MP4(path).get("covr", [])]
    if kind == "asf":
        out = []
        for value in mutagen.asf.ASF(path).get("WM/Picture", []):
            data = value.value
            type_, size = struct.unpack_from("<BI", data)
            mime = data[5:].decode("utf-16-le", "replace").split("\0", 1)[0]
            out.append((KINDS[type_], data[len(data) - size:], mime))
        return out
    if kind in ("ape", "ape_then_id3_cover"):
        APE_STREAMS[os.path.splitext(name)[1]](path)
        out = []
        for key, value in mutagen.apev2.APEv2(path).items():
            if key.lower().startswith("cover art ("):
                which = key[len("cover art ("):-1].lower()
                label = {"front": "Front cover", "back": "Back cover", "artist": "Artist"}.get(
                    which, "Other")
                out.append((label, value.value.split(b"\0", 1)[1], ""))
        if kind == "ape_then_id3_cover":
            # With no cover among the stream's pictures, the ID3v2 tag's
            # cover is listed too, and nothing else of that tag.
            frames = mutagen.id3.ID3(path).getall("APIC")
            cover = next(f for f in frames if f.type in (0, 3))
            out.append((KINDS[cover.type], cover.data, cover.mime))
        return out
    if kind == "mkv":
        # mkvmerge's own listing and mkvextract's bytes, in the file's order;
        # the four cover names are front covers, any other image Other.
        listing = json.loads(subprocess.run(["mkvmerge", "-J", path], check=True,
                                            capture_output=True).stdout)
        out = []
        for attachment in listing["attachments"]:
            extracted = target(f"{name}.attachment")
            run("mkvextract", path, "attachments", f"{attachment['id']}:{extracted}")
            stem = os.path.splitext(attachment["file_name"])[0].lower()
            label = "Front cover" if stem in (
                "cover", "cover_land", "small_cover", "small_cover_land") else "Other"
            out.append((label, read(extracted), attachment.get("content_type", "")))
            os.remove(extracted)
        return out
    if kind == "raw":
        # The frames as written; mutagen must read the same pictures.
        whole = read(path)
        frames = sorted(mutagen.id3.ID3(path).getall("APIC"),
                        key=lambda f: whole.find(b"\x00" + f.desc.encode() + b"\x00"))
        return [(KINDS[f.type], f.data, f.mime) for f in frames]
    opener = {".wav": mutagen.wave.WAVE, ".aiff": mutagen.aiff.AIFF, ".dsf": mutagen.dsf.DSF,
              ".tta": mutagen.trueaudio.TrueAudio}
    ext = os.path.splitext(name)[1]
    if ext == ".aac":
        mutagen.aac.AAC(path)  # the ADTS stream behind the tag, as mutagen finds it
    tags = opener[ext](path).tags if ext in opener else mutagen.id3.ID3(path)
    # getall gives the frames in mutagen's own order; the file's is where
    # each picture's bytes lie.
    whole = read(path)
    frames = sorted(tags.getall("APIC"), key=lambda f: whole.find(f.data))
    return [(KINDS[f.type] if f.type <= 20 else "Other", f.data, f.mime) for f in frames]


def extension(data, mime):
    """From the first bytes; else a plain word of an image/ MIME type; else jpg."""
    for magic, ext in ((b"\xff\xd8\xff", "jpg"), (b"\x89PNG", "png"), (b"GIF8", "gif"),
                       (b"BM", "bmp")):
        if data.startswith(magic):
            return ext
    if data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        return "webp"
    subtype = mime[len("image/"):] if mime.lower().startswith("image/") else ""
    return subtype.lower() if re.fullmatch(r"[A-Za-z0-9]+", subtype) else "jpg"


def main():
    os.makedirs(OUT, exist_ok=True)
    subprocess.run([sys.executable, GENERATOR, READERS], check=True)
    shutil.rmtree(EVERY, ignore_errors=True)
    os.makedirs(EVERY)
    with open(os.path.join(OUT, "every.txt"), "w") as manifest:
        for name, kind in write_files():
            pictures = pictures_of(name, kind)
            # The cover by each format's rule: the front cover here, the
            # first item in MP4, which has no types.
            cover = 0 if kind == "mp4" else next(
                i for i, (label, _, _) in enumerate(pictures) if label == "Front cover")
            # A listing holds 99 entries at most: the viewer's memory, and
            # names of two digits.
            order = ([cover] + [i for i in range(len(pictures)) if i != cover])[:99]
            manifest.write(f"file every/{name}\n")
            for n, i in enumerate(order):
                label, data, mime = pictures[i]
                picture = f"every/{name}.{n}.picture"
                with open(os.path.join(OUT, picture), "wb") as f:
                    f.write(data)
                manifest.write(f"entry {n + 1:02d} {label}.{extension(data, mime)}\t{picture}\n")


main()
