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

// How one major version lays out its frames, chosen once per tag.
struct FrameFormat {
    std::uint64_t headerSize = 6;
    SizeCoding sizes = SizeCoding::Plain24;
    bool apic = false;         // "APIC" with a picture type; else version 2's "PIC"
    bool apicEndsWalk = false; // version 4 without the setting: no picture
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
    FrameFormat frames;
    // The whole tag behind its header (and extended header) is one
    // unsynchronised run, frames and their sizes included.
    bool tagUnsynchronised = false;
    // Every frame's body is unsynchronised on its own.
    bool framesUnsynchronised = false;
};

// Nothing when the file ends inside the header or the extended header's size.
std::optional<TagLayout> DecodeTagHeader(TagSource& file, const WalkOptions& options);
