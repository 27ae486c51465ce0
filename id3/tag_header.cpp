#include "id3/picture_locator.h"
#include "id3/tag_layout.h"

namespace {

// Nothing for a version that is not walked: version 4 covers are left out
// unless the settings ask for them.
const VersionFacts* FactsOf(std::uint8_t majorVersion, const WalkOptions& options) {
    switch (majorVersion) {
    case 3:
        return &kVersion3;
    case 4:
        return options.id3v24 ? &kVersion4 : nullptr;
    default:
        return &kVersion2;
    }
}

// The flags of a version we do not know mean nothing here: its tag is read
// as stored, from right behind its header (Unsynchronised/ShapeTest
// v5_stored_as_is, WalkBound/WalkBoundTest v5_flag_40_no_extended).
bool FlagsKnown(std::uint8_t majorVersion) {
    return majorVersion >= 2 && majorVersion <= 4;
}

} // namespace

// "id3" is taken for "ID3" by the plug-in's design, which compares the magic
// with the ASCII letters folded, as for "APIC"; taggers do not write it so
// (ID3v2.3 section 3.1 gives capitals), but it costs nothing. Only letters
// fold, so no other byte passes for one (MagicTest lower and digit_folded).
bool IsTagHeader(Bytes firstBytes) {
    if (!SliceAt(firstBytes, 0, 3))
        return false;
    return AsciiUpper(*ByteAt(firstBytes, 0)) == 'I' && AsciiUpper(*ByteAt(firstBytes, 1)) == 'D' &&
           *ByteAt(firstBytes, 2) == '3';
}

std::uint32_t DecodeSyncsafe(std::uint32_t value) {
    return ((value & 0x7F000000u) >> 3) | ((value & 0x007F0000u) >> 2) |
           ((value & 0x00007F00u) >> 1) | (value & 0x0000007Fu);
}

std::optional<TagLayout> DecodeTagHeader(ByteSource& file, const WalkOptions& options) {
    const auto header = SourceSlice(file, 0, kTagHeaderSize);
    if (!header)
        return std::nullopt;
    TagLayout layout;
    const std::uint8_t majorVersion = *ByteAt(*header, 3);
    layout.tagSize = DecodeSyncsafe(*ReadBigEndian(*header, 6, 4));
    const VersionFacts* facts = FactsOf(majorVersion, options);
    // Not walked at all, so nothing more is read.
    layout.coversOff = facts == nullptr;
    if (layout.coversOff)
        return layout;
    layout.version = *facts;
    if (options.compressedFrames)
        layout.version.passOver &= static_cast<std::uint8_t>(~layout.version.compressed);
    const VersionFacts& version = layout.version;

    const std::uint8_t flags = FlagsKnown(majorVersion) ? *ByteAt(*header, 5) : 0;
    const bool unsynchronised = (flags & kTagUnsynchronised) != 0;
    layout.tagUnsynchronised =
        unsynchronised && version.unsynchronisation == TagUnsynchronisation::WholeTag;
    layout.framesUnsynchronised =
        unsynchronised && version.unsynchronisation == TagUnsynchronisation::EachFrame;
    if (version.extendedHeader != ExtendedHeader::None && (flags & kTagExtendedHeader)) {
        const auto field = SourceSlice(file, kTagHeaderSize, 4);
        if (!field)
            return std::nullopt;
        // Taggers that set the flag and write no extended header leave the
        // first frame's identifier where its size would be (quodlibet #126);
        // mutagen then reads the frames from there (ID3Header). No extended
        // header is that long: four letters or digits read as 100 MB or more.
        if (IsFrameId(*field))
            return layout;
        const std::uint32_t size = *ReadBigEndian(*field, 0, 4);
        layout.walkStart = version.extendedHeader == ExtendedHeader::SizeCounted
                               ? kTagHeaderSize + DecodeSyncsafe(size)
                               : kTagHeaderSize + 4 + size;
    }
    return layout;
}
