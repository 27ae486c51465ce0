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

struct TagLayout {
    std::uint8_t majorVersion = 0;
    // Counts the bytes behind the 10-byte header, so a frame at offset p is
    // inside the tag while p <= tagSize.
    std::uint64_t tagSize = 0;
    std::uint64_t walkStart = kTagHeaderSize;
};

// Nothing when the buffer ends inside the header or the extended header's size.
std::optional<TagLayout> DecodeTagHeader(TagSource& file);

// The frame walk behind FindPicture; assumes the magic was checked.
PictureLocation ScanPictureFrames(TagSource& file, const WalkOptions& options);
