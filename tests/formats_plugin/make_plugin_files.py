#!/usr/bin/env python3
"""Makes the files the built plug-ins are held against: each readers'
generator (tests/formats/make_format_files.py and any others named) writes
the real writers' files into a folder of its own under OUT, and this adds
the FLAC-behind-ID3v2 shapes that only the plug-in's choice between the two
tags decides. OUT/cases.txt then holds one line per file:

    case <file> <cover with allformats=1> <answer with it off>

paths relative to OUT; a cover is a picture file, or - for an entry of size
0; the answer with the setting off is `unknown` (2, not an MP3), - or a
picture file: what the MP3 walk gives today for a file that begins with an
ID3v2 tag (its first APIC of type 0 or 3 in v2.3, nothing in v2.4 without
id3v24=1).
    make_plugin_files.py OUT GENERATOR...
"""
import os
import shutil
import subprocess
import sys

import mutagen.flac
import mutagen.id3

OUT = sys.argv[1]
GENERATORS = sys.argv[2:]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def reader_cases(folder):
    """(file, cover picture or None) from a generator's expected.txt."""
    cases = []
    pictures = []
    with open(os.path.join(folder, "expected.txt")) as manifest:
        for line in manifest:
            words = line.split()
            if words and words[0] == "file":
                pictures = []
                cases.append([words[1], int(words[3]), pictures])
            elif words and words[0] == "picture":
                pictures.append(words[2])
    return [(name, pictures[cover] if cover >= 0 else None) for name, cover, pictures in cases]


def off_answer(path):
    """What the plug-in answers today, with no setting but the defaults."""
    head = read(path)[:10]
    if len(read(path)) < 8 or head[:3].upper() != b"ID3":
        return "unknown"
    # The defaults walk v2.2 and v2.3 tags only; mutagen reads every version.
    if head[3] not in (2, 3):
        return None
    tag = mutagen.id3.ID3(path)
    if head[3] == 2:
        frames = tag.getall("APIC")  # mutagen reads PIC as APIC
        return frames[0].data if frames else None
    return next((f.data for f in tag.getall("APIC") if f.type in (0, 3)), None)


def main():
    os.makedirs(OUT, exist_ok=True)
    shutil.rmtree(os.path.join(OUT, "plugin"), ignore_errors=True)
    lines = []
    flac_source = None
    for i, generator in enumerate(GENERATORS):
        folder = f"readers{i}"
        subprocess.run([sys.executable, generator, os.path.join(OUT, folder)], check=True)
        for name, cover in reader_cases(os.path.join(OUT, folder)):
            lines.append((f"{folder}/{name}", f"{folder}/{cover}" if cover else None))
            if name == "none.flac":
                flac_source = os.path.join(OUT, folder)

    # A FLAC stream behind an ID3v2.3 tag: the FLAC's cover, else the tag's,
    # else none. The tag's version is 2.3 so that the setting-off answer
    # (the MP3 walk) is a picture too.
    own = os.path.join(OUT, "plugin")
    os.makedirs(own)
    if flac_source:
        front, back = (read(os.path.join(flac_source, n)) for n in ("front.jpg", "back.jpg"))
        png = read(os.path.join(flac_source, "other.png"))
        write(os.path.join(own, "front.jpg"), front)
        write(os.path.join(own, "other.png"), png)

        def flac_behind_tag(name, flac_pictures, tag_pictures):
            target = os.path.join(own, name)
            shutil.copy(os.path.join(flac_source, "none.flac"), target)
            f = mutagen.flac.FLAC(target)
            for type_, data in flac_pictures:
                picture = mutagen.flac.Picture()
                picture.type, picture.mime, picture.data = type_, "image/jpeg", data
                f.add_picture(picture)
            f.save()
            tag = mutagen.id3.ID3()
            tag.add(mutagen.id3.TIT2(encoding=1, text="behind"))
            for i, (type_, data) in enumerate(tag_pictures):
                tag.add(mutagen.id3.APIC(encoding=1, mime="image/png", type=type_, desc=f"p{i}",
                                         data=data))
            tag.save(target, v2_version=3)
            return target

        # (name, FLAC pictures, tag pictures, the cover's file)
        for name, flac_pictures, tag_pictures, cover in (
                ("tag_cover_flac_back.flac", [(4, back)], [(3, png)], "other.png"),
                ("tag_cover_flac_none.flac", [], [(0, png)], "other.png"),
                ("flac_cover_tag_cover.flac", [(3, front)], [(3, png)], "front.jpg"),
                ("neither.flac", [(4, back)], [(4, png)], None)):
            flac_behind_tag(name, flac_pictures, tag_pictures)
            lines.append((f"plugin/{name}", f"plugin/{cover}" if cover else None))

    with open(os.path.join(OUT, "cases.txt"), "w") as manifest:
        for n, (name, cover) in enumerate(lines):
            off = off_answer(os.path.join(OUT, name))
            if isinstance(off, bytes):
                picture = f"plugin/off{n}.picture"
                write(os.path.join(OUT, picture), off)
                off = picture
            manifest.write(f"case {name} {cover or '-'} {off or '-'}\n")


main()
