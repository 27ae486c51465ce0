"""What the generators of real writers' files share: the pictures they embed,
made afresh in their output folder, and mutagen's APEv2 cover items."""
import os
import shutil
import subprocess

import mutagen.apev2

COVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "sample",
                     "cover.jpg")


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_pictures(out):
    """Empties `out` and writes into it the sample cover (front.jpg), its
    mirror at a lower quality (back.jpg), a small PNG (other.png), and a PNG
    of noise, which does not compress, of over 1 MB (big.png): many Ogg pages
    in base64, many Matroska lacing bytes."""
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        os.remove(os.path.join(out, old))
    front = os.path.join(out, "front.jpg")
    shutil.copy(COVER, front)
    run("convert", front, "-flop", "-quality", "70", os.path.join(out, "back.jpg"))
    run("convert", "-size", "64x48", "xc:#3060a0", os.path.join(out, "other.png"))
    big = os.path.join(out, "big.png")
    run("convert", "-size", "700x700", "xc:", "+noise", "Random", big)
    assert os.path.getsize(big) > 1 << 20


def add_ape_cover_art(file, items):
    """mutagen's APEv2 tag at the end of `file`, a writer's own kept and added
    to: for each (kind, picture path), a "Cover Art (kind)" item of the
    picture's file name, a zero and its bytes."""
    try:
        tag = mutagen.apev2.APEv2(file)
    except mutagen.apev2.APENoHeaderError:
        tag = mutagen.apev2.APEv2()
    for kind, picture in items:
        with open(picture, "rb") as f:
            data = f.read()
        tag[f"Cover Art ({kind})"] = mutagen.apev2.APEValue(
            os.path.basename(picture).encode() + b"\0" + data, mutagen.apev2.BINARY)
    tag.save(file)
