#include "id3/picture_locator.h"
#include "id3/tag_layout.h"

namespace {

constexpr std::uint8_t kUnsynchronisedTag = 0x80;
constexpr std::uint8_t kExtendedHeaderFlag = 0x40;

VersionFacts FactsOf(std::uint8_t majorVersion) {
    VersionFacts facts;
    if (majorVersion == 3) {
        facts.frameHeaderSize = 10;
        facts.frameFlags = true;
        facts.sizes = SizeCoding::Plain32;
        facts.picture = PictureFrame::Apic;
        facts.extendedHeader = ExtendedHeader::SizeAfter;
        // ID3v2.3 section 5: the tag's flag unsynchronises the whole tag.
        facts.tagWideUnsynchronisation = true;
        // ID3v2.3 section 3.3.1: compression (0x80) and encryption (0x40).
        // Grouping (0x20) puts a byte before the body that no reader we know
        // of skips; such a body reads as no picture, as it does for them
        // (FrameFlags/ShapeTest v3_grouped_reads_as_no_picture).
        facts.passOver = 0x80 | 0x40;
        return facts;
    }
    if (majorVersion == 4) {
        facts.frameHeaderSize = 10;
        facts.frameFlags = true;
        facts.sizes = SizeCoding::Syncsafe;
        facts.picture = PictureFrame::Apic;
        facts.coversBehindSetting = true;
        facts.extendedHeader = ExtendedHeader::SizeCounted;
        // ID3v2.4 structure section 6.1: the tag's flag says every frame is
        // unsynchronised; section 4.1.2, the format flags.
        facts.frameUnsynchronisation = true;
        facts.grouping = 0x40;
        facts.passOver = 0x08 | 0x04;
        facts.unsynchronised = 0x02;
        facts.lengthField = 0x01;
        facts.plainSizesMayOccur = true;
        return facts;
    }
    // ID3v2.2 section 3.1. Its tag's flag 0x80 unsynchronises the tag
    // (section 5) as in 2.3. Every version we do not know is read with the
    // 2.2 layout, 6-byte headers and "PIC" frames, and its flags mean
    // nothing here (Accept/WalkTest v5_walked_as_v2, Unsynchronised/ShapeTest
    // v5_stored_as_is).
    if (majorVersion == 2)
        facts.tagWideUnsynchronisation = true;
    return facts;
}

} // namespace

// "id3" is taken for "ID3" by the plug-in's design, which compares the magic
// with the ASCII letters folded, as for "APIC"; taggers do not write it so
// (ID3v2.3 section 3.1 gives capitals), but it costs nothing. Only letters
// fold, so no other byte passes for one (MagicTest lower and digit_folded).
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
    layout.version = FactsOf(layout.majorVersion);
    const VersionFacts& version = layout.version;
    // Version 4 covers are left out unless the settings ask for them, so
    // such a tag is not walked at all.
    layout.coversOff = version.coversBehindSetting && !options.id3v24;
    if (layout.coversOff)
        return layout;

    const bool unsynchronised = (flags & kUnsynchronisedTag) != 0;
    layout.tagUnsynchronised = version.tagWideUnsynchronisation && unsynchronised;
    layout.framesUnsynchronised = version.frameUnsynchronisation && unsynchronised;
    if (version.extendedHeader != ExtendedHeader::None && (flags & kExtendedHeaderFlag)) {
        const auto size = SourceBigEndian(file, kTagHeaderSize, 4);
        if (!size)
            return std::nullopt;
        layout.walkStart = version.extendedHeader == ExtendedHeader::SizeCounted
                               ? kTagHeaderSize + DecodeSyncsafe(*size)
                               : kTagHeaderSize + 4 + *size;
    }
    return layout;
}
