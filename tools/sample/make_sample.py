#!/usr/bin/env python3
"""Writes the demo's MP3 into OUTDIR: make_sample.py OUTDIR

OUTDIR/Sample Song.mp3      an ID3v2.3 tag (TIT2, TPE1, APIC front cover),
                            then a few silent MPEG-1 Layer III frames
OUTDIR/embedded-cover.jpg   the cover's bytes exactly as the tag holds them

The cover is a baseline JPEG made here, so the demo needs no image tools and
the same script always writes the same bytes.
"""

import math
import os
import struct
import sys

SIZE = 128
QUALITY = 90

# The example tables of the JPEG standard (ITU T.81, Annex K), natural order.
LUMA_QUANT = [
    16, 11, 10, 16, 24, 40, 51, 61,
    12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77,
    24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101,
    72, 92, 95, 98, 112, 100, 103, 99,
]
CHROMA_QUANT = [
    17, 18, 24, 47, 99, 99, 99, 99,
    18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99,
] + [99] * 32

DC_LUMA = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DC_CHROMA = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
AC_LUMA = ([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D], bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f0"
    "2433627282090a161718191a25262728292a3435363738393a434445464748494a"
    "535455565758595a636465666768696a737475767778797a838485868788898a"
    "92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6"
    "c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa"))
AC_CHROMA = ([0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], bytes.fromhex(
    "000102031104052131061241510761711322328108144291a1b1c109233352f0"
    "156272d10a162434e125f11718191a262728292a35363738393a434445464748"
    "494a535455565758595a636465666768696a737475767778797a828384858687"
    "88898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3"
    "c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9fa"))


def zigzag_order():
    """Natural-order indexes of the coefficients, in the order they are sent."""
    cells = [(r, c) for r in range(8) for c in range(8)]
    # Along each anti-diagonal; odd diagonals run downwards, even ones up.
    cells.sort(key=lambda rc: (rc[0] + rc[1], rc[0] if (rc[0] + rc[1]) % 2 else rc[1]))
    return [r * 8 + c for r, c in cells]


ZIGZAG = zigzag_order()


def scaled(table):
    scale = 5000 // QUALITY if QUALITY < 50 else 200 - 2 * QUALITY
    return [min(255, max(1, (q * scale + 50) // 100)) for q in table]


def huffman_codes(table):
    """Symbol -> (code, length), the canonical codes of BITS and HUFFVAL."""
    bits, values = table
    assert sum(bits) == len(values)
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.count = 0

    def put(self, value, length):
        self.acc = (self.acc << length) | (value & ((1 << length) - 1))
        self.count += length
        while self.count >= 8:
            self.count -= 8
            byte = (self.acc >> self.count) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)  # so that the data never looks like a marker
        self.acc &= (1 << self.count) - 1

    def finish(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)
        return bytes(self.out)


def magnitude(value):
    """The size category of a coefficient and its extra bits."""
    size = abs(value).bit_length()
    return size, value if value >= 0 else value + (1 << size) - 1


DCT = [[(math.sqrt(0.5) if u == 0 else 1.0) / 2 * math.cos((2 * x + 1) * u * math.pi / 16)
        for x in range(8)] for u in range(8)]


def forward_dct(block):
    rows = [[sum(DCT[v][x] * block[y][x] for x in range(8)) for v in range(8)] for y in range(8)]
    return [[sum(DCT[u][y] * rows[y][v] for y in range(8)) for v in range(8)] for u in range(8)]


def encode_block(writer, block, quant, dc_codes, ac_codes, previous_dc):
    coefficients = forward_dct(block)
    flat = [coefficients[i // 8][i % 8] for i in range(64)]
    zz = [int(round(flat[i] / quant[i])) for i in ZIGZAG]

    size, bits = magnitude(zz[0] - previous_dc)
    writer.put(*dc_codes[size])
    if size:
        writer.put(bits, size)

    run = 0
    for value in zz[1:]:
        if value == 0:
            run += 1
            continue
        while run > 15:
            writer.put(*ac_codes[0xF0])
            run -= 16
        size, bits = magnitude(value)
        writer.put(*ac_codes[(run << 4) | size])
        writer.put(bits, size)
        run = 0
    if run:
        writer.put(*ac_codes[0x00])
    return zz[0]


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def encode_jpeg(pixels, width, height):
    """Baseline JPEG, YCbCr 4:4:4, of rows of (r, g, b); sides multiples of 8."""
    planes = [[], [], []]
    for row in pixels:
        planes[0].append([0.299 * r + 0.587 * g + 0.114 * b - 128 for r, g, b in row])
        planes[1].append([-0.168736 * r - 0.331264 * g + 0.5 * b for r, g, b in row])
        planes[2].append([0.5 * r - 0.418688 * g - 0.081312 * b for r, g, b in row])

    quant = [scaled(LUMA_QUANT), scaled(CHROMA_QUANT)]
    tables = [(huffman_codes(DC_LUMA), huffman_codes(AC_LUMA)),
              (huffman_codes(DC_CHROMA), huffman_codes(AC_CHROMA))]
    writer = BitWriter()
    previous = [0, 0, 0]
    for top in range(0, height, 8):
        for left in range(0, width, 8):
            for c in range(3):
                block = [planes[c][top + y][left:left + 8] for y in range(8)]
                t = 0 if c == 0 else 1
                previous[c] = encode_block(writer, block, quant[t], *tables[t], previous[c])

    out = bytearray(b"\xFF\xD8")
    out += segment(0xE0, b"JFIF\0" + struct.pack(">BBBHHBB", 1, 1, 0, 1, 1, 0, 0))
    for t in range(2):
        out += segment(0xDB, bytes([t]) + bytes(quant[t][i] for i in ZIGZAG))
    out += segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) +
                   bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1]))
    for cls, ident, (bits, values) in [(0, 0, DC_LUMA), (1, 0, AC_LUMA),
                                       (0, 1, DC_CHROMA), (1, 1, AC_CHROMA)]:
        out += segment(0xC4, bytes([cls << 4 | ident] + bits) + bytes(values))
    out += segment(0xDA, bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]))
    out += writer.finish()
    out += b"\xFF\xD9"
    return bytes(out)


def check_jpeg(data):
    """Fails unless data is SOI, well-formed segments, one scan, then EOI."""
    assert data[:2] == b"\xFF\xD8", "no SOI"
    seen, pos = set(), 2
    while True:
        assert data[pos] == 0xFF, f"no marker at {pos}"
        marker = data[pos + 1]
        (length,) = struct.unpack_from(">H", data, pos + 2)
        seen.add(marker)
        pos += 2 + length
        if marker == 0xDA:
            break
    assert {0xE0, 0xDB, 0xC0, 0xC4} <= seen, "a table or the frame header is missing"
    while pos < len(data) - 2:
        if data[pos] == 0xFF:
            assert data[pos + 1] == 0, f"marker inside the scan at {pos}"
            pos += 1
        pos += 1
    assert data[-2:] == b"\xFF\xD9", "no EOI"


def cover_pixels():
    """A record on a sunset gradient: grooved disc, orange label, spindle hole."""
    centre = (SIZE - 1) / 2
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            t = (x + y) / (2 * (SIZE - 1))
            background = (40 + 200 * t, 30 + 60 * t, 120 - 60 * t)
            r = math.hypot(x - centre, y - centre)
            groove = 18 + 10 * (int(r) % 4 == 0)
            label = (235, 140 - 40 * (y / SIZE), 40)
            colour = background
            for radius, inside in [(52, (groove, groove, groove + 4)), (18, label), (3, (0, 0, 0))]:
                cover = min(1.0, max(0.0, radius - r + 0.5))  # a one-pixel soft edge
                colour = tuple(a + (b - a) * cover for a, b in zip(colour, inside))
            row.append(tuple(min(255.0, max(0.0, v)) for v in colour))
        rows.append(row)
    return rows


def syncsafe(value):
    return bytes((value >> shift) & 0x7F for shift in (21, 14, 7, 0))


def frame(ident, body):
    """A version-3 frame: plain 32-bit size, no flags."""
    return ident.encode("ascii") + struct.pack(">IH", len(body), 0) + body


def make_mp3(cover):
    frames = frame("TIT2", b"\0Sample Song")
    frames += frame("TPE1", b"\0vellic")
    frames += frame("APIC", b"\0image/jpeg\0" + bytes([3]) + b"Front cover\0" + cover)
    padding = 256
    tag = b"ID3" + bytes([3, 0, 0]) + syncsafe(len(frames) + padding) + frames + bytes(padding)
    # Silent frames of 128 kbit/s at 44.1 kHz: 417 bytes each, header then zeros.
    audio = (b"\xFF\xFB\x90\x64" + bytes(413)) * 8
    return tag + audio


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_sample.py OUTDIR")
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    cover = encode_jpeg(cover_pixels(), SIZE, SIZE)
    check_jpeg(cover)
    with open(os.path.join(outdir, "embedded-cover.jpg"), "wb") as f:
        f.write(cover)
    with open(os.path.join(outdir, "Sample Song.mp3"), "wb") as f:
        f.write(make_mp3(cover))


if __name__ == "__main__":
    main()
