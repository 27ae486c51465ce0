#include "id3/picture_locator.h"
#include "id3/tag_layout.h"

namespace {

constexpr std::uint8_t kUnsynchronisedTag = 0x80;
constexpr std::uint8_t kExtendedHeaderFlag = 0x40;

FrameFormat FramesOf(std::uint8_t majorVersion, const WalkOptions& options) {
    FrameFormat format;
    if (majorVersion == 3) {
        format.headerSize = 10;
        format.sizes = SizeCoding::Plain32;
        format.apic = true;
        // ID3v2.3 section 3.3.1: compression (0x80) and encryption (0x40).
        // Grouping (0x20) puts a byte before the body that no reader we know
        // of skips; such a frame's body reads as no picture and stays so.
        format.passOver = 0x80 | 0x40;
        return format;
    }
    if (majorVersion == 4) {
        format.headerSize = 10;
        format.sizes = SizeCoding::Syncsafe;
        format.apic = true;
        // Version 4 covers are left out unless the settings ask for them.
        if (!options.id3v24) {
            format.apicEndsWalk = true;
            return format;
        }
        // ID3v2.4 structure section 4.1.2, the format flags.
        format.grouping = 0x40;
        format.passOver = 0x08 | 0x04;
        format.unsynchronised = 0x02;
        format.lengthField = 0x01;
        format.plainSizesMayOccur = true;
        return format;
    }
    // Version 2.2, and every version we do not know, which is read with its
    // layout: 6-byte headers and "PIC" frames.
    return format;
}

} // namespace

// The letters are folded, the digit is not: "id3" has always been taken for
// "ID3", and only ASCII letters fold, so no other byte can pass for one.
bool IsTagHeader(Bytes firstBytes) {
    if (!SliceAt(firstBytes, 0, 3))
        return false;
    return FoldAscii(*ByteAt(firstBytes, 0)) == 'I' && FoldAscii(*ByteAt(firstBytes, 1)) == 'D' &&
           *ByteAt(firstBytes, 2) == '3';
}

std::uint32_t DecodeSyncsafe(std::uint32_t value) {
    return ((value & 0x7F000000u) >> 3) | ((value & 0x007F0000u) >> 2) |
           ((value & 0x00007F00u) >> 1) | (value & 0x0000007Fu);
}

std::optional<TagLayout> DecodeTagHeader(TagSource& file, const WalkOptions& options) {
    const auto header = SourceSlice(file, 0, kTagHeaderSize);
    if (!header)
        return std::nullopt;
    TagLayout layout;
    layout.majorVersion = *ByteAt(*header, 3);
    const std::uint8_t flags = *ByteAt(*header, 5);
    layout.tagSize = DecodeSyncsafe(*ReadBigEndian(*header, 6, 4));
    layout.frames = FramesOf(layout.majorVersion, options);

    const bool v2 = layout.majorVersion == 2;
    const bool v3 = layout.majorVersion == 3;
    const bool v4 = layout.majorVersion == 4;
    // Versions 2.2 and 2.3 unsynchronise the tag as a whole (2.3 section 5);
    // 2.4 unsynchronises each frame on its own (2.4 section 6.1). A version
    // we do not know keeps its bytes as they are: its flags mean nothing here.
    layout.tagUnsynchronised = (v2 || v3) && (flags & kUnsynchronisedTag);
    layout.framesUnsynchronised = v4 && options.id3v24 && (flags & kUnsynchronisedTag);

    // Version 2 uses flag 0x40 for compression, not for an extended header.
    if ((v3 || v4) && (flags & kExtendedHeaderFlag)) {
        const auto size = SourceBigEndian(file, kTagHeaderSize, 4);
        if (!size)
            return std::nullopt;
        // Version 4 counts the size bytes themselves; version 3 does not.
        layout.walkStart = v4 ? kTagHeaderSize + DecodeSyncsafe(*size) : kTagHeaderSize + 4 + *size;
    }
    return layout;
}
