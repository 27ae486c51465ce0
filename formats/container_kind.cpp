#include "formats/container_kind.h"

#include <cstring>

#include "id3/picture_locator.h"

namespace {

bool StartsWith(Bytes head, std::uint64_t at, const char* magic, std::size_t length) {
    const auto field = SliceAt(head, at, length);
    return field && std::memcmp(field->data(), magic, length) == 0;
}

// RFC 3533 section 6: a page header is 27 bytes and its segment table; the
// first page of a stream holds its first packet alone (Vorbis I section
// 4.2.1, RFC 7845 section 3), so the packet's first bytes follow the table.
bool IsVorbisOrOpusStart(Bytes head) {
    constexpr std::uint64_t kSegmentCountAt = 26;
    constexpr std::uint8_t kVersion = 0;
    const auto version = ByteAt(head, 4);
    const auto segments = ByteAt(head, kSegmentCountAt);
    if (!version || *version != kVersion || !segments)
        return false;
    const std::uint64_t packet = kSegmentCountAt + 1 + *segments;
    return StartsWith(head, packet, "\x01vorbis", 7) || StartsWith(head, packet, "OpusHead", 8);
}

// The ASF header object's GUID, 75B22630-668E-11CF-A6D9-00AA0062CE6C, as
// stored (ASF 1.20 section 3.1: the first three fields little-endian).
constexpr char kAsfHeaderGuid[] =
    "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";

} // namespace

ContainerKind ContainerOf(Bytes head) {
    if (IsTagHeader(head))
        return ContainerKind::Id3;
    if (StartsWith(head, 0, "fLaC", 4))
        return ContainerKind::Flac;
    if (StartsWith(head, 0, "OggS", 4))
        return IsVorbisOrOpusStart(head) ? ContainerKind::Ogg : ContainerKind::Unknown;
    // ISO/IEC 14496-12 section 4.3: the file type box comes first.
    if (StartsWith(head, 4, "ftyp", 4))
        return ContainerKind::Mp4;
    if (StartsWith(head, 0, kAsfHeaderGuid, 16))
        return ContainerKind::Asf;
    if (StartsWith(head, 0, "RIFF", 4) && StartsWith(head, 8, "WAVE", 4))
        return ContainerKind::Wave;
    if (StartsWith(head, 0, "FORM", 4) &&
        (StartsWith(head, 8, "AIFF", 4) || StartsWith(head, 8, "AIFC", 4)))
        return ContainerKind::Aiff;
    if (StartsWith(head, 0, "DSD ", 4))
        return ContainerKind::Dsf;
    if (StartsWith(head, 0, "wvpk", 4))
        return ContainerKind::WavPack;
    return ContainerKind::Unknown;
}
