// What the tag header tells the frame walk; shared by the header decoding and
// the walk only.
#pragma once

#include <cstdint>
#include <optional>

#include "id3/picture_locator.h"
#include "id3/tag_source.h"

inline constexpr std::uint64_t kTagHeaderSize = 10;

// Identifiers compare with only the ASCII letters folded; a byte such as 0xC9
// must not match 'I'.
inline std::uint8_t FoldAscii(std::uint8_t b) {
    return (b >= 'a' && b <= 'z') ? static_cast<std::uint8_t>(b - ('a' - 'A')) : b;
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

// What differs per major version, decided once, in the header.
struct VersionFacts {
    std::uint64_t frameHeaderSize = 6;
    bool frameFlags = false; // the frame header ends in two flag bytes
    SizeCoding sizes = SizeCoding::Plain24;
    PictureFrame picture = PictureFrame::Pic;
    bool coversBehindSetting = false; // covers only with `id3v24` on
    ExtendedHeader extendedHeader = ExtendedHeader::None;
    // The tag's flag 0x80 unsynchronises the tag as a whole (versions 2.2
    // and 2.3), or else every frame on its own (version 2.4).
    bool tagWideUnsynchronisation = false;
    bool frameUnsynchronisation = false;
    // Second frame-flag byte: bits that say the body is not the picture as it
    // stands (compressed, encrypted).
    std::uint8_t passOver = 0;
    std::uint8_t grouping = 0;    // one group byte before the body
    std::uint8_t lengthField = 0; // a 4-byte data length before the body
    std::uint8_t unsynchronised = 0;
    // Version 4 writers that put plain integers where syncsafe ones belong.
    bool plainSizesMayOccur = false;
};

struct TagLayout {
    std::uint8_t majorVersion = 0;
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

// Nothing when the file ends inside the header or the extended header's size.
std::optional<TagLayout> DecodeTagHeader(TagSource& file, const WalkOptions& options);
