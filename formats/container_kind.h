// Which container a file's first bytes name, by the magic each format puts
// at byte 0. Portable: no Windows header, no state.
#pragma once

#include <cstdint>

#include "bytes/byte_view.h"

enum class ContainerKind : std::uint8_t {
    Unknown,
    Id3, // an ID3v2 tag: an MP3, or a FLAC stream behind the tag
    Flac,
    Ogg, // Vorbis or Opus
    Mp4,
    Asf,
    Wave,
    Aiff,
    Dsf,
    WavPack,
};

// The container that `head`, the file's first bytes, begins with. An Ogg
// file is taken only when its first packet, on the first page, is a Vorbis
// or Opus header, which needs the page's segment table: at most 290 bytes.
ContainerKind ContainerOf(Bytes head);
