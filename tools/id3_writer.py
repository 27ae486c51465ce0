"""Writes ID3v2 tags byte for byte, and the silent audio behind them, for the
scripts that make files to read: the demo's sample, the reference files'
hand-written shapes and the fuzzers' seeds.

It writes what it is told, sound or not: a body is the caller's bytes, and a
caller that wants a malformed tag hands over the malformed bytes. It lives in
tools/ so that the sample maker needs nothing from tests/, and the scripts
under tests/ add this folder to their path, as the tests' C++ includes
tools/host/.
"""

import re
import struct
import zlib

# Text encodings (ID3v2.3 section 3.3; 2 and 3 are ID3v2.4 section 4).
LATIN1, UTF16, UTF16BE, UTF8 = 0, 1, 2, 3

# The method an ENCR frame would register (2.3 section 4.26, 2.4 frames 4.25).
ENCRYPTION_METHOD = b"\x80"


def silent_audio(frames=8):
    """MPEG-1 Layer III frames of 128 kbit/s at 44.1 kHz, 417 bytes each: a
    header, then silence. eyeD3 and ffmpeg want audio they can parse."""
    return (b"\xFF\xFB\x90\x64" + bytes(413)) * frames


def syncsafe(value):
    """Seven bits to a byte (ID3v2.4 structure 6.2; every version's tag size)."""
    assert 0 <= value < 1 << 28
    return bytes((value >> shift) & 0x7F for shift in (21, 14, 7, 0))


def unsynchronise(data, final_zero=True):
    """ID3v2.3 section 5, ID3v2.4 structure 6.1: a 00 after every FF that is
    followed by 111xxxxx or by 00, and after an FF that ends the data."""
    false_sync = rb"\xFF(?=[\x00\xE0-\xFF]|\Z)" if final_zero else rb"\xFF(?=[\x00\xE0-\xFF])"
    return re.sub(false_sync, b"\xFF\x00", data)


def header(major, size, flags=0):
    return b"ID3" + bytes([major, 0, flags]) + syncsafe(size)


def tag(major, frames, padding=0, flags=0, final_zero=True, extended=b""):
    """The header, then `extended` (its flag set), the frames and zero padding."""
    if extended:
        flags |= 0x40
    body = extended + b"".join(frames) + bytes(padding)
    if major < 4 and flags & 0x80:
        # Before 2.4 the whole tag behind its header is unsynchronised.
        body = unsynchronise(body, final_zero)
    return header(major, len(body), flags) + body


def frame(major, ident, data, flags=0, plain_size=False):
    """A frame header in front of `data`, the bytes as stored. Version 2: a
    3-byte size and no flags; 3: a 32-bit size; 4: syncsafe, or 32-bit with
    `plain_size`, as iTunes wrote them. `flags`: the format flags byte."""
    ident = ident.encode("latin-1")
    if major == 2:
        assert flags == 0 and len(data) < 1 << 24
        return ident + struct.pack(">I", len(data))[1:] + data
    size = syncsafe(len(data)) if major == 4 and not plain_size else struct.pack(">I", len(data))
    return ident + size + bytes([0, flags]) + data


def frame22(ident, body):
    return frame(2, ident, body)


def frame23(ident, body, compressed=False, encrypted=False):
    """ID3v2.3 section 3.3.1: the decompressed size, then the method byte,
    lie before the body and count in the frame size. An encrypted body is
    given as stored."""
    flags = 0
    extra = b""
    if compressed:
        flags |= 0x80
        extra += struct.pack(">I", len(body))
        body = zlib.compress(body)
    if encrypted:
        flags |= 0x40
        extra += ENCRYPTION_METHOD
    return frame(3, ident, extra + body, flags)


def frame24(ident, body, unsync=False, data_length=False, compressed=False,
            encrypted=False, plain_size=False, unsync_flag=None, group=None):
    """ID3v2.4 structure 4.1.2: the added fields precede the body in the order
    of their flags; unsynchronisation covers everything behind the header; the
    data length indicator is the body's size with every format flag cleared.
    An encrypted body is given as stored. `unsync_flag` False: unsynchronised
    under the tag's flag alone."""
    flags = 0
    length = len(body)
    extra = b""
    if group is not None:
        flags |= 0x40
        extra += bytes([group])
    if compressed:
        flags |= 0x08
        body = zlib.compress(body)
    if encrypted:
        flags |= 0x04
        extra += ENCRYPTION_METHOD
    if data_length or compressed:
        flags |= 0x01
        extra += syncsafe(length)
    data = extra + body
    if unsync:
        data = unsynchronise(data)
        if unsync_flag is not False:
            flags |= 0x02
    return frame(4, ident, data, flags, plain_size)


def encoded_text(text, encoding):
    """`text` and its terminator in a frame's text encoding: one zero byte,
    two for UTF-16. UTF-16 with its byte-order mark is written little-endian,
    as mutagen writes it on a PC. Any value but 1 to 3 is written as Latin-1."""
    if encoding == UTF16:
        return b"\xFF\xFE" + text.encode("utf-16-le") + b"\0\0"
    if encoding == UTF16BE:
        return text.encode("utf-16-be") + b"\0\0"
    if encoding == UTF8:
        return text.encode("utf-8") + b"\0"
    return text.encode("latin-1") + b"\0"


def latin1_text(text):
    """The body of a text frame (T000-TZZZ) in Latin-1, without a terminator."""
    return b"\x00" + text.encode("latin-1")


def _description(desc, encoding):
    # Bytes are written as given, their end included, for the shapes no
    # encoder makes (a bare 00 00, no end at all).
    return desc if isinstance(desc, bytes) else encoded_text(desc, encoding)


def apic_body(picture, ptype=3, desc="", mime="image/jpeg", encoding=LATIN1):
    """ID3v2.3 section 4.15: the encoding, the MIME type (Latin-1, ended by a
    zero), the picture type, the description, the picture."""
    return bytes([encoding]) + mime.encode("latin-1") + b"\0" + bytes([ptype]) + \
        _description(desc, encoding) + picture


def pic_body(picture, ptype=3, desc="", image_format="JPG", encoding=LATIN1):
    """ID3v2.2 section 4.15: as APIC, with a 3-byte image format in place of
    the MIME type."""
    assert len(image_format) == 3
    return bytes([encoding]) + image_format.encode("latin-1") + bytes([ptype]) + \
        _description(desc, encoding) + picture
