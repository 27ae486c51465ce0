// Every container the plug-in reads, one row each: how its first bytes are told, which reader
// walks it, which of its pictures is the cover, and what GetPluginInfo says of it. Adding a
// format is a reader, a row and its tests. Portable: no Windows header, no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bytes/byte_view.h"
#include "formats/cover_choice.h"
#include "formats/picture_item.h"

enum class ContainerKind : std::uint8_t {
    Unknown,
    Id3, // an ID3v2 tag at byte 0: an MP3, unless a stream the table knows follows the tag
    Flac,
    Ogg, // Vorbis, Opus or FLAC
    Mp4,
    Asf,
    Wave,
    Aiff,
    Dsf,
    WavPack,
    Matroska, // audio and video: attachments
    MonkeysAudio,
    Musepack,
    Tak,
    OptimFrog,
    TrueAudio,
    Aac, // ADTS frames, usually behind an ID3v2 tag
    Dsdiff,
    Speex, // in Ogg
};

// One GetPluginInfo pair: the extensions a viewer filters by, and their display name. ASCII:
// the narrow form counts one byte a unit.
struct PluginPair {
    const char* extensions;
    const char* name;
};

struct ContainerRow {
    ContainerKind kind = ContainerKind::Unknown;
    // The magic test over the file's first `headBytes` bytes (fewer when the file is shorter).
    bool (*matches)(Bytes head) = nullptr;
    std::size_t headBytes = 0;
    ReadPictures read = nullptr;
    CoverRule rule = CoverRule::FrontOrOther;
    // For a cover copied at once, as a fetch's is: a walk that leaves some of
    // its checks to the copy, whose cover is `read`'s whenever its whole copy
    // succeeds at the same length. None: `read` serves.
    ReadPictures readForCopy = nullptr;
    // The stream may stand behind an ID3v2 tag, whose pictures count when it has none.
    bool behindId3 = false;
    // The magic's first four bytes, for a row behind a tag whose test needs
    // more than a peek: only those lead to a read of its whole head.
    const char* lead = nullptr;
    // A file of this magic that the reader finds no format in is this format with no picture,
    // not another format (WavPack's magic is its own; the APEv2 tag is at the end).
    bool noTagIsNoPicture = false;
    // The short names the settings dialog lists it by; none for the MP3 row, which is always on.
    std::span<const char* const> labels;
    std::span<const PluginPair> pairs;
};

// The rows in the order their magic is tested, which is also the order of GetPluginInfo's
// pairs. The first is the MP3 row: an ID3v2 tag at byte 0.
std::span<const ContainerRow> ContainerRows();

// The row whose magic `head` (the file's first bytes) begins with; null when none does.
const ContainerRow* ContainerRowOf(Bytes head);

// The row of a kind; null for Unknown.
const ContainerRow* ContainerRowOf(ContainerKind kind);

// The most bytes any row's magic test looks at, and so what a probe reads: an Ogg page's
// 27-byte header, a segment table of up to 255 bytes, then the first packet's 8-byte signature
// (RFC 3533 section 6, RFC 7845 section 5.1). The table checks that no row needs more.
inline constexpr std::size_t kContainerHeadBytes = 27 + 255 + 8;
