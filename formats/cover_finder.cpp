#include "formats/cover_finder.h"

#include <algorithm>
#include <array>

#include "formats/ape_reader.h"
#include "formats/asf_reader.h"
#include "formats/container_reads.h"
#include "formats/cover_choice.h"
#include "formats/dsf_reader.h"
#include "formats/flac_reader.h"
#include "formats/mp4_reader.h"
#include "formats/ogg_reader.h"
#include "formats/riff_reader.h"

namespace {

using ReadPictures = ReaderEnd (*)(ByteSource& file, PictureVisit visit, void* user);
using FindTag = std::optional<ByteRange> (*)(ByteSource& file);

CoverStatus StatusOfWalk(const PictureLocation& where) {
    switch (StatusOf(where)) {
    case LocateStatus::Found:
        return CoverStatus::Found;
    case LocateStatus::ReadError:
        return CoverStatus::ReadError;
    case LocateStatus::NoPicture:
        break;
    }
    return CoverStatus::NoPicture;
}

// The tag at the start of the source, as an MP3's.
CoverLocation Mp3Cover(ByteSource& source, const WalkOptions& options, ContainerKind kind) {
    CoverLocation where;
    where.container = kind;
    where.id3 = FindPicture(source, options);
    where.status = StatusOfWalk(where.id3);
    where.length = where.id3.length;
    return where;
}

// An ID3v2 tag that a container holds: the v2.4 setting is kept for MP3s,
// whose answers hosts know, and TagLib writes v2.4 into these files by
// default, so v2.2 to v2.4 are read here whatever the setting says.
CoverLocation HeldTagCover(ByteSource& source, ByteRange tag, const WalkOptions& options,
                           ContainerKind kind) {
    WalkOptions held = options;
    held.id3v24 = true;
    ByteSource part = SubSource(source, tag.offset, tag.size);
    CoverLocation where = Mp3Cover(part, held, kind);
    where.tag = tag;
    return where;
}

// The cover among a reader's items, by the format's rule.
CoverLocation ItemCover(ByteSource& source, ReadPictures read, CoverRule rule, ContainerKind kind) {
    CoverPick pick;
    pick.rule = rule;
    const ReaderEnd end = read(source, &VisitForCover, &pick);
    CoverLocation where;
    where.container = kind;
    // A walk cut short or stopped by sizes that lie keeps the items it passed:
    // each was read whole inside its own structure.
    if (end == ReaderEnd::ReadFailed || SourceFailed(source))
        where.status = CoverStatus::ReadError;
    else if (end == ReaderEnd::NotThisFormat)
        where.status = CoverStatus::NotThisFormat;
    else if (pick.cover) {
        where.status = CoverStatus::Found;
        where.holder = CoverHolder::Item;
        where.item = *pick.cover;
        where.length = pick.cover->length;
    }
    return where;
}

// The ID3v2 tag of a WAV, AIFF or DSF file; a file without one has no
// picture.
CoverLocation ChunkTagCover(ByteSource& source, FindTag find, const WalkOptions& options,
                            ContainerKind kind) {
    const auto tag = find(source);
    if (SourceFailed(source)) {
        CoverLocation failed;
        failed.container = kind;
        failed.status = CoverStatus::ReadError;
        return failed;
    }
    if (!tag) {
        CoverLocation none;
        none.container = kind;
        return none;
    }
    return HeldTagCover(source, *tag, options, kind);
}

// A FLAC stream's own picture, else that of the ID3v2 tag in front of it.
CoverLocation FlacCover(ByteSource& source, const WalkOptions& options, ContainerKind kind) {
    CoverLocation where = ItemCover(source, &ReadFlacPictures, CoverRule::FrontOrOther, kind);
    if (where.status != CoverStatus::NoPicture)
        return where;
    const auto tag = FindFlacId3Tag(source);
    if (SourceFailed(source)) {
        where.status = CoverStatus::ReadError;
        return where;
    }
    return tag ? HeldTagCover(source, *tag, options, kind) : where;
}

// Whether "fLaC" follows the ID3v2 tag at byte 0, where the FLAC reader
// looks for it (a v2.4 footer counted). Peeked at alone: an MP3's walk goes
// on from the window the first read filled, not from its audio.
bool FlacBehindTag(ByteSource& source) {
    if (!SourceMatches(source, 0, "ID3"))
        return false;
    const auto flags = SourceBigEndian(source, 5, 1);
    const auto size = SourceBigEndian(source, 6, 4);
    if (!flags || !size)
        return false;
    const std::uint64_t footer = (*flags & 0x10) != 0 ? 10 : 0;
    const std::uint64_t magicAt = 10 + std::uint64_t{DecodeSyncsafe(*size)} + footer;
    std::array<std::uint8_t, kMaxSlice> peeked{};
    const auto magic = SourcePeek(source, magicAt, 4, peeked);
    return magic && std::equal(magic->begin(), magic->end(), "fLaC");
}

// "ID3" at byte 0: a FLAC stream behind the tag, or else an MP3 as ever
// (whose v2.4 tags still need their setting).
CoverLocation Id3Cover(ByteSource& source, const WalkOptions& options) {
    if (FlacBehindTag(source))
        return FlacCover(source, options, ContainerKind::Flac);
    return Mp3Cover(source, options, ContainerKind::Id3);
}

} // namespace

ContainerKind ContainerAt(ByteSource& source, std::uint64_t offset) {
    if (offset >= source.size)
        return ContainerKind::Unknown;
    std::array<std::uint8_t, kContainerHeadBytes> head{};
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), source.size - offset));
    // A slice first, so that the window takes the read-ahead the walk goes
    // on from; the copy then comes out of the window.
    if (!SourceSlice(source, offset, std::min(length, kMaxSlice)) ||
        !SourceCopy(source, offset, std::span(head).first(length)))
        return ContainerKind::Unknown;
    return ContainerOf(Bytes(head.data(), length));
}

CoverLocation FindCover(ByteSource& source, const CoverOptions& options) {
    if (!options.allFormats)
        return Mp3Cover(source, options.id3, ContainerKind::Id3);
    const ContainerKind kind = ContainerAt(source, 0);
    if (SourceFailed(source)) {
        CoverLocation failed;
        failed.status = CoverStatus::ReadError;
        return failed;
    }
    switch (kind) {
    case ContainerKind::Id3:
        return Id3Cover(source, options.id3);
    case ContainerKind::Flac:
        return FlacCover(source, options.id3, kind);
    case ContainerKind::Ogg:
        return ItemCover(source, &ReadOggPictures, CoverRule::FrontOrOtherThenLegacy, kind);
    case ContainerKind::WavPack: {
        // The magic is WavPack's own: a file without an APEv2 tag is a
        // WavPack file with no picture, not some other format.
        CoverLocation where = ItemCover(source, &ReadApePictures, CoverRule::FrontThenOther, kind);
        if (where.status == CoverStatus::NotThisFormat)
            where.status = CoverStatus::NoPicture;
        return where;
    }
    case ContainerKind::Mp4:
        return ItemCover(source, &ReadMp4Pictures, CoverRule::FirstItem, kind);
    case ContainerKind::Asf:
        return ItemCover(source, &ReadAsfPictures, CoverRule::FrontOrOther, kind);
    case ContainerKind::Wave:
        return ChunkTagCover(source, &FindRiffId3Tag, options.id3, kind);
    case ContainerKind::Aiff:
        return ChunkTagCover(source, &FindAiffId3Tag, options.id3, kind);
    case ContainerKind::Dsf:
        return ChunkTagCover(source, &FindDsfId3Tag, options.id3, kind);
    case ContainerKind::Unknown:
        break;
    }
    // Whatever the host's offset named, the file from byte 0 is walked as an
    // MP3, as with the setting off.
    return Mp3Cover(source, options.id3, kind);
}

bool CopyCover(ByteSource& source, const CoverLocation& where, std::span<std::uint8_t> into) {
    if (where.holder == CoverHolder::Item) {
        if (where.item.coding == PictureCoding::OggBase64)
            return CopyOggBase64(source, where.item, into);
        return SourceCopy(source, where.item.offset, into);
    }
    if (!where.tag)
        return CopyPicture(source, where.id3, into);
    ByteSource part = SubSource(source, where.tag->offset, where.tag->size);
    return CopyPicture(part, where.id3, into);
}
