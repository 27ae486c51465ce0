// What the tag header tells the frame walk; shared by the header decoding and
// the walk only.
#pragma once

#include <cstdint>
#include <optional>

#include "id3/picture_locator.h"
#include "bytes/byte_source.h"

inline constexpr std::uint64_t kTagHeaderSize = 10;

// ID3v2.4 section 4: an identifier is four capital letters or digits.
inline bool IsFrameId(Bytes id) {
    for (const std::uint8_t b : id)
        if (!((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')))
            return false;
    return true;
}

enum class SizeCoding : std::uint8_t { Plain24, Plain32, Syncsafe };

// The frame that holds the picture, and with it its body and its rule for
// the picture type.
enum class PictureFrame : std::uint8_t {
    Pic,  // ID3v2.2 "PIC", compared byte for byte; any picture type
    Apic, // "APIC", the ASCII letters folded; picture types 0 and 3 only
};

// Where the extended header's size counts from (ID3v2.3 section 3.2, ID3v2.4
// structure section 3.2).
enum class ExtendedHeader : std::uint8_t {
    None,        // version 2.2 uses flag 0x40 for compression; unknown versions for nothing
    SizeAfter,   // version 2.3: the size counts the bytes behind its own 4
    SizeCounted, // version 2.4: the syncsafe size counts its own 4 bytes too
};

// What the tag's unsynchronisation flag covers (ID3v2.3 section 5, ID3v2.4
// structure section 6.1).
enum class TagUnsynchronisation : std::uint8_t {
    WholeTag,  // versions 2.2 and 2.3: the tag after its header is one run
    EachFrame, // version 2.4: every frame's body is a run of its own
};

// The tag header's flag bits (ID3v2.3 section 3.1, ID3v2.4 structure section 3.1).
inline constexpr std::uint8_t kTagUnsynchronised = 0x80;
inline constexpr std::uint8_t kTagExtendedHeader = 0x40;

// A frame header's second flag byte: ID3v2.3 section 3.3.1 and ID3v2.4
// structure section 4.1.2.
inline constexpr std::uint8_t kV3Compressed = 0x80;
inline constexpr std::uint8_t kV3Encrypted = 0x40;
inline constexpr std::uint8_t kV4Grouped = 0x40;
inline constexpr std::uint8_t kV4Compressed = 0x08;
inline constexpr std::uint8_t kV4Encrypted = 0x04;
inline constexpr std::uint8_t kV4Unsynchronised = 0x02;
inline constexpr std::uint8_t kV4DataLength = 0x01;

// What differs per major version.
struct VersionFacts {
    std::uint64_t frameHeaderSize = 6;
    bool frameFlags = false; // the frame header ends in two flag bytes
    SizeCoding sizes = SizeCoding::Plain24;
    PictureFrame picture = PictureFrame::Pic;
    ExtendedHeader extendedHeader = ExtendedHeader::None;
    TagUnsynchronisation unsynchronisation = TagUnsynchronisation::WholeTag;
    // Second frame-flag byte: bits that say the body is not the picture as it
    // stands (compressed, encrypted). DecodeTagHeader drops `compressed` from
    // them when the options inflate.
    std::uint8_t passOver = 0;
    std::uint8_t grouping = 0;    // one group byte before the body
    std::uint8_t lengthField = 0; // a 4-byte data length before the body
    std::uint8_t unsynchronised = 0;
    std::uint8_t compressed = 0;   // the body is a zlib stream
    std::uint8_t inflatedSize = 0; // a 4-byte inflated size before the body
    // Version 4 writers that put plain integers where syncsafe ones belong.
    bool plainSizesMayOccur = false;

    bool operator==(const VersionFacts&) const = default;
};

// ID3v2.2 section 3.1, whose tag flag 0x80 unsynchronises the tag (section
// 5) as in 2.3. Every version we do not know is read with this layout too,
// 6-byte headers and "PIC" frames (Accept/WalkTest v5_walked_as_v2).
inline constexpr VersionFacts kVersion2 = {
    .frameHeaderSize = 6,
    .frameFlags = false,
    .sizes = SizeCoding::Plain24,
    .picture = PictureFrame::Pic,
    .extendedHeader = ExtendedHeader::None,
    .unsynchronisation = TagUnsynchronisation::WholeTag,
};

inline constexpr VersionFacts kVersion3 = {
    .frameHeaderSize = 10,
    .frameFlags = true,
    .sizes = SizeCoding::Plain32,
    .picture = PictureFrame::Apic,
    .extendedHeader = ExtendedHeader::SizeAfter,
    .unsynchronisation = TagUnsynchronisation::WholeTag,
    // Grouping (0x20) puts a byte before the body that no reader we know of
    // skips; such a body reads as no picture, as it does for them
    // (FrameFlags/ShapeTest v3_grouped_reads_as_no_picture).
    .passOver = kV3Compressed | kV3Encrypted,
    .compressed = kV3Compressed,
    // ID3v2.3 section 3.3.1: the "decompressed size" appended to the header.
    .inflatedSize = kV3Compressed,
};

inline constexpr VersionFacts kVersion4 = {
    .frameHeaderSize = 10,
    .frameFlags = true,
    .sizes = SizeCoding::Syncsafe,
    .picture = PictureFrame::Apic,
    .extendedHeader = ExtendedHeader::SizeCounted,
    .unsynchronisation = TagUnsynchronisation::EachFrame,
    .passOver = kV4Compressed | kV4Encrypted,
    .grouping = kV4Grouped,
    .lengthField = kV4DataLength,
    .unsynchronised = kV4Unsynchronised,
    // Its inflated size is the data length indicator, which goes with it.
    .compressed = kV4Compressed,
    .plainSizesMayOccur = true,
};

struct TagLayout {
    // Counts the bytes behind the 10-byte header, so a frame at offset p is
    // inside the tag while p <= tagSize.
    std::uint64_t tagSize = 0;
    std::uint64_t walkStart = kTagHeaderSize;
    VersionFacts version;
    // A version 2.4 tag with its covers off: it is not walked.
    bool coversOff = false;
    // The whole tag behind its header (and extended header) is one
    // unsynchronised run, frames and their sizes included.
    bool tagUnsynchronised = false;
    // Every frame's body is unsynchronised on its own.
    bool framesUnsynchronised = false;
};

// Nothing when the source ends inside the header or the extended header's size.
std::optional<TagLayout> DecodeTagHeader(ByteSource& file, const WalkOptions& options);
