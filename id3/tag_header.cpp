#include "id3/picture_locator.h"
#include "id3/tag_layout.h"

namespace {

constexpr std::uint8_t kExtendedHeaderFlag = 0x40;

} // namespace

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

std::optional<TagLayout> DecodeTagHeader(TagSource& file) {
    const auto header = SourceSlice(file, 0, kTagHeaderSize);
    if (!header)
        return std::nullopt;
    TagLayout layout;
    layout.majorVersion = *ByteAt(*header, 3);
    const std::uint8_t flags = *ByteAt(*header, 5);
    layout.tagSize = DecodeSyncsafe(*ReadBigEndian(*header, 6, 4));

    // Version 2 uses flag 0x40 for compression, not for an extended header.
    const bool v3 = layout.majorVersion == 3;
    const bool v4 = layout.majorVersion == 4;
    if ((v3 || v4) && (flags & kExtendedHeaderFlag)) {
        const auto size = SourceBigEndian(file, kTagHeaderSize, 4);
        if (!size)
            return std::nullopt;
        // Version 4 counts the size bytes themselves; version 3 does not.
        layout.walkStart = v4 ? kTagHeaderSize + DecodeSyncsafe(*size) : kTagHeaderSize + 4 + *size;
    }
    return layout;
}

PictureLocation FindPicture(TagSource& file, const WalkOptions& options) {
    const auto magic = SourceSlice(file, 0, 3);
    PictureLocation where;
    if (magic && IsTagHeader(*magic))
        where = ScanPictureFrames(file, options);
    // Whatever the walk decided after a failed read rests on bytes it never saw.
    if (file.failed)
        return {LocateStatus::ReadError};
    return where;
}

bool CopyPicture(TagSource& file, const PictureLocation& where, std::span<std::uint8_t> into) {
    return SourceCopy(file, where.offset, into);
}
