#include "formats/cover_finder.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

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

CoverLocation FindCover(ByteSource& source, const CoverOptions& given) {
    if (!given.allFormats)
        return Mp3Cover(source, given.id3, ContainerKind::Id3);
    // The other formats' setting reads compressed ID3v2 frames too.
    CoverOptions options = given;
    options.id3.compressedFrames = true;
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
        return ItemCover(
            source, options.checkTextsOnCopy ? &ReadOggPicturesCheckedOnCopy : &ReadOggPictures,
            CoverRule::FrontOrOtherThenLegacy, kind);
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

namespace {

// The pictures a walk collects behind the cover.
struct Collected {
    AllPictures* all = nullptr;
    ContainerKind container = ContainerKind::Unknown;
    std::optional<ByteRange> tag;
};

bool SameSpot(const CoverLocation& a, const CoverLocation& b) {
    if (a.holder != b.holder)
        return false;
    if (a.holder == CoverHolder::Item)
        return a.item.offset == b.item.offset;
    const std::uint64_t aTag = a.tag ? a.tag->offset : 0;
    const std::uint64_t bTag = b.tag ? b.tag->offset : 0;
    return aTag == bTag && a.id3.offset == b.id3.offset;
}

// False once the cap is reached, which stops the walk there.
bool Collect(Collected& into, const PictureEntry& entry) {
    AllPictures& all = *into.all;
    // The cover, met again: its type and MIME type are known only from here.
    if (all.count > 0 && SameSpot(all.entries[0].where, entry.where)) {
        all.entries[0].type = entry.type;
        all.entries[0].where.item.mimeOffset = entry.where.item.mimeOffset;
        all.entries[0].where.item.mimeLength = entry.where.item.mimeLength;
        return true;
    }
    if (all.count < all.entries.size())
        all.entries[all.count++] = entry;
    return all.count < all.entries.size();
}

bool CollectItem(void* user, const PictureItem& item) {
    Collected& into = *static_cast<Collected*>(user);
    PictureEntry entry;
    entry.where.status = CoverStatus::Found;
    entry.where.container = into.container;
    entry.where.length = item.length;
    entry.where.holder = CoverHolder::Item;
    entry.where.item = item;
    entry.type = item.type;
    return Collect(into, entry);
}

bool CollectFrame(void* user, const PictureFrameFound& picture) {
    Collected& into = *static_cast<Collected*>(user);
    PictureEntry entry;
    entry.where.status = CoverStatus::Found;
    entry.where.container = into.container;
    entry.where.length = picture.where.length;
    entry.where.holder = CoverHolder::Id3;
    entry.where.tag = into.tag;
    entry.where.id3 = picture.where;
    entry.type = picture.type;
    // The MIME type, where the walk could point at it, stands as an item's.
    entry.where.item.mimeOffset =
        picture.mimeOffset + (picture.mimeOffset != 0 && into.tag ? into.tag->offset : 0);
    entry.where.item.mimeLength = picture.mimeOffset != 0 ? 32 : 0;
    return Collect(into, entry);
}

// False when a read failed.
bool CollectTag(ByteSource& source, std::optional<ByteRange> tag, WalkOptions options,
                Collected& into) {
    into.tag = tag;
    if (!tag)
        return VisitPictureFrames(source, options, &CollectFrame, &into) != WalkEnd::ReadFailed;
    // Held tags are read whatever the v2.4 setting says, as HeldTagCover does.
    options.id3v24 = true;
    ByteSource part = SubSource(source, tag->offset, tag->size);
    return VisitPictureFrames(part, options, &CollectFrame, &into) != WalkEnd::ReadFailed &&
           !SourceFailed(source);
}

bool CollectItems(ByteSource& source, ReadPictures read, Collected& into) {
    return read(source, &CollectItem, &into) != ReaderEnd::ReadFailed && !SourceFailed(source);
}

bool CollectFound(ByteSource& source, FindTag find, const WalkOptions& options, Collected& into) {
    const auto tag = find(source);
    if (SourceFailed(source))
        return false;
    return !tag || CollectTag(source, tag, options, into);
}

// FLAC's own pictures, else those of the tag in front, as FlacCover looks.
bool CollectFlac(ByteSource& source, const WalkOptions& options, Collected& into) {
    const std::size_t before = into.all->count;
    if (!CollectItems(source, &ReadFlacPictures, into))
        return false;
    if (into.all->count != before)
        return true;
    return CollectFound(source, &FindFlacId3Tag, options, into);
}

// Each picture where FindCover looks for the cover, by the same dispatch.
bool CollectOthers(ByteSource& source, const CoverOptions& options, Collected& into) {
    if (!options.allFormats)
        return CollectTag(source, std::nullopt, options.id3, into);
    const ContainerKind kind = ContainerAt(source, 0);
    if (SourceFailed(source))
        return false;
    into.container = kind;
    switch (kind) {
    case ContainerKind::Id3:
        if (FlacBehindTag(source)) {
            into.container = ContainerKind::Flac;
            return CollectFlac(source, options.id3, into);
        }
        return CollectTag(source, std::nullopt, options.id3, into);
    case ContainerKind::Flac:
        return CollectFlac(source, options.id3, into);
    case ContainerKind::Ogg:
        return CollectItems(source, &ReadOggPictures, into);
    case ContainerKind::WavPack:
        return CollectItems(source, &ReadApePictures, into);
    case ContainerKind::Mp4:
        return CollectItems(source, &ReadMp4Pictures, into);
    case ContainerKind::Asf:
        return CollectItems(source, &ReadAsfPictures, into);
    case ContainerKind::Wave:
        return CollectFound(source, &FindRiffId3Tag, options.id3, into);
    case ContainerKind::Aiff:
        return CollectFound(source, &FindAiffId3Tag, options.id3, into);
    case ContainerKind::Dsf:
        return CollectFound(source, &FindDsfId3Tag, options.id3, into);
    case ContainerKind::Unknown:
        break;
    }
    return CollectTag(source, std::nullopt, options.id3, into);
}

std::uint8_t LowerAscii(std::uint8_t b) {
    return b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b - 'A' + 'a') : b;
}

bool StartsWith(Bytes bytes, std::initializer_list<std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// The picture formats a viewer tells by their first bytes.
const char* ExtensionOfBytes(Bytes head) {
    if (StartsWith(head, {0xFF, 0xD8, 0xFF}))
        return "jpg";
    if (StartsWith(head, {0x89, 'P', 'N', 'G'}))
        return "png";
    if (StartsWith(head, {'G', 'I', 'F', '8'}))
        return "gif";
    if (StartsWith(head, {'B', 'M'}))
        return "bmp";
    if (StartsWith(head, {'R', 'I', 'F', 'F'}) && head.size() >= 12 &&
        std::equal(head.begin() + 8, head.begin() + 12, "WEBP"))
        return "webp";
    return nullptr;
}

// "image/<word>" with a word of letters and digits alone, folded to lower
// case: a subtype with anything else in it (a '+', a ';', a path) would make
// a name that says more than it knows, so those fall back to jpg.
bool ExtensionOfMime(Bytes mime, char (&extension)[8]) {
    constexpr char kPrefix[] = "image/";
    if (mime.size() <= 6)
        return false;
    for (std::size_t i = 0; i < 6; ++i)
        if (LowerAscii(mime[i]) != static_cast<std::uint8_t>(kPrefix[i]))
            return false;
    std::size_t length = 0;
    char word[8] = {};
    for (std::size_t i = 6; i < mime.size() && mime[i] != 0; ++i) {
        const std::uint8_t b = LowerAscii(mime[i]);
        if (length + 1 >= sizeof word || !((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')))
            return false;
        word[length++] = static_cast<char>(b);
    }
    if (length == 0)
        return false;
    std::copy(word, word + sizeof word, extension);
    return true;
}

void NameExtension(ByteSource& source, PictureEntry& entry) {
    constexpr std::size_t kHeadBytes = 12;
    std::array<std::uint8_t, kHeadBytes> head{};
    const std::size_t length = std::min<std::size_t>(
        kHeadBytes, static_cast<std::size_t>(std::max(entry.where.length, 0)));
    // Base64 text too: its first quads decode the picture's first bytes.
    CoverLocation prefix = entry.where;
    prefix.length = static_cast<std::int32_t>(length);
    if (CopyCover(source, prefix, std::span(head).first(length))) {
        if (const char* known = ExtensionOfBytes(Bytes(head.data(), length))) {
            std::copy(known, known + std::char_traits<char>::length(known) + 1, entry.extension);
            return;
        }
    }
    const PictureItem& item = entry.where.item;
    if (item.mimeLength == 0)
        return;
    std::array<std::uint8_t, 32> mime{};
    const std::size_t mimeLength = static_cast<std::size_t>(std::min<std::uint64_t>(
        {mime.size(), item.mimeLength, source.size - std::min(source.size, item.mimeOffset)}));
    if (!SourceCopy(source, item.mimeOffset, std::span(mime).first(mimeLength)))
        return;
    std::size_t narrowed = mimeLength;
    // WM/Picture's MIME type is UTF-16LE: a unit past ASCII names no word.
    if (entry.where.container == ContainerKind::Asf) {
        narrowed = 0;
        for (std::size_t i = 0; i + 1 < mimeLength; i += 2)
            mime[narrowed++] = mime[i + 1] == 0 && mime[i] < 0x80 ? mime[i] : '?';
    }
    (void)ExtensionOfMime(Bytes(mime.data(), narrowed), entry.extension);
}

} // namespace

AllPictures FindAllPictures(ByteSource& source, const CoverOptions& given) {
    // Which pictures are entries depends on every text's check.
    CoverOptions options = given;
    options.checkTextsOnCopy = false;
    options.id3.compressedFrames = options.allFormats;
    AllPictures all;
    const CoverLocation cover = FindCover(source, options);
    all.status = cover.status;
    if (cover.status == CoverStatus::ReadError || cover.status == CoverStatus::NotThisFormat)
        return all;
    if (cover.status == CoverStatus::Found) {
        PictureEntry& first = all.entries[all.count++];
        first.where = cover;
        first.type = cover.holder == CoverHolder::Item ? cover.item.type : kNoPictureType;
    }
    Collected into;
    into.all = &all;
    into.container = cover.container;
    if (!CollectOthers(source, options, into) || SourceFailed(source)) {
        all = {};
        all.status = CoverStatus::ReadError;
        return all;
    }
    for (std::size_t i = 0; i < all.count; ++i)
        NameExtension(source, all.entries[i]);
    if (all.count > 0)
        all.status = CoverStatus::Found;
    return all;
}
