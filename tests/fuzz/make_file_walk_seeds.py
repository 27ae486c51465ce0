#!/usr/bin/env python3
"""Writes the seed corpus of file_walk_fuzz from that of locator_fuzz: each
file behind a few read settings (window size, fault offset, fault kind), so
that the campaign starts from windows of a few bytes or growing ones, faults inside and past
the tag, and reads that fail or come short. Adds to file_walk_corpus/, which
also keeps what fuzzing campaigns merged into it."""

import hashlib
import pathlib
import struct

NO_FAULT = 0xFFFFFFFF


def settings(size, name):
    # (window bytes above the minimum, fault offset, reads fail outright)
    yield 0, NO_FAULT, 0
    yield 4, NO_FAULT, 0
    yield 0x1004, NO_FAULT, 0  # bit 4 of the second byte: version 4 covers on
    yield 0x1000, size // 2, 1
    yield 0x0FFF, NO_FAULT, 0
    yield 1, NO_FAULT, 0  # odd: two-byte steps through UTF-16 text straddle its edges
    yield 0x2FFF, NO_FAULT, 0  # bit 5: the window starts small and grows to its size
    for at in (0, 5, 12, size // 2, max(size - 1, 0)):
        yield 3, at, 0
        yield 40, at, 1
    if "compressed" in name:  # bit 7 of the second byte: compressed frames inflated
        yield 0x8000, NO_FAULT, 0
        yield 0x9004, NO_FAULT, 0
        yield 0x8003, size // 2, 1


def main():
    here = pathlib.Path(__file__).resolve().parent
    out = here / "file_walk_corpus"
    out.mkdir(exist_ok=True)
    for seed in sorted((here / "corpus").iterdir()):
        if not seed.is_file():
            continue
        data = seed.read_bytes()
        for window, fault, fails in settings(len(data), seed.name):
            entry = struct.pack("<H", window) + struct.pack(">I", fault) + bytes([fails]) + data
            (out / hashlib.sha1(entry).hexdigest()).write_bytes(entry)


if __name__ == "__main__":
    main()
