#include "formats/cover_finder.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "formats/container_reads.h"
#include "formats/cover_choice.h"
#include "formats/held_tag.h"
#include "formats/ogg_reader.h"

namespace {

// The row and the bytes it walks: the whole file, or the stream behind the
// ID3v2 tag at its start, whose pictures count when the stream has none.
struct Walked {
    const ContainerRow* row = nullptr;
    ContainerKind container = ContainerKind::Unknown; // Unknown: walked as an MP3 all the same
    ByteRange stream;
    std::optional<ByteRange> tag;
};

} // namespace

const ContainerRow* ContainerAt(ByteSource& source, std::uint64_t offset) {
    if (offset >= source.size)
        return nullptr;
    std::array<std::uint8_t, kContainerHeadBytes> head{};
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), source.size - offset));
    const auto bytes = std::span(head).first(length);
    if (offset == 0) {
        // A slice first, so that the window takes the read-ahead the walk
        // goes on from; the copy then comes out of the window.
        if (!SourceSlice(source, 0, std::min(length, kMaxSlice)))
            return nullptr;
    }
    if (!SourceCopy(source, offset, bytes))
        return nullptr;
    return ContainerRowOf(Bytes(bytes));
}

namespace {

// What may stand between the tag and the stream behind it: zero padding and
// further ID3v2 tags (taggers that add a tag rather than rewrite one), up to
// this far past the first tag's end. A few KB, never a scan of the audio.
constexpr std::size_t kGapBytes = 4096;

// The ID3v2 tag's length from its header's bytes, a v2.4 footer counted
// (ID3v2.4 section 3.4; mutagen does not count it, and so finds no "fLaC"
// behind such a tag).
std::optional<std::uint64_t> TagLength(Bytes header) {
    if (header.size() < 10 || !IsTagHeader(header))
        return std::nullopt;
    const std::uint64_t footer = (header[5] & 0x10) != 0 ? 10 : 0;
    return 10 + std::uint64_t{DecodeSyncsafe(*ReadBigEndian(header, 6, 4))} + footer;
}

// The row whose magic stands at `head`, of the rows that may stand behind a
// tag; `at` is where `head` lies, read again whole for a row whose test needs
// more than it holds.
const ContainerRow* StreamRow(ByteSource& source, std::uint64_t at, Bytes head) {
    const ContainerRow* row = ContainerRowOf(head);
    if (row && row->behindId3)
        return row;
    for (const ContainerRow& longer : ContainerRows())
        if (longer.behindId3 && longer.lead && head.size() >= 4 &&
            std::equal(head.begin(), head.begin() + 4, longer.lead)) {
            row = ContainerAt(source, at);
            return row && row->behindId3 ? row : nullptr;
        }
    return nullptr;
}

// The ID3v2 tag at byte 0 and what follows it: a stream of a row that may
// stand behind a tag, or else an MP3 (whose v2.4 tags still need their
// setting). Read beside the window: an MP3's walk goes on from the window the
// first read filled, not from its audio.
Walked BehindTag(ByteSource& source, const ContainerRow& id3Row) {
    Walked mp3{&id3Row, ContainerKind::Id3, {0, source.size}, std::nullopt};
    const auto header = SourceSlice(source, 0, 10);
    const auto tagEnd = header ? TagLength(*header) : std::nullopt;
    if (!tagEnd || *tagEnd >= source.size)
        return mp3;
    std::array<std::uint8_t, kMaxSlice> peeked{};
    const auto first = SourcePeek(
        source, *tagEnd, std::min<std::uint64_t>(kMaxSlice, source.size - *tagEnd), peeked);
    if (!first)
        return mp3;
    std::uint64_t streamAt = *tagEnd;
    const ContainerRow* stream = nullptr;
    if ((*first)[0] != 0 && !IsTagHeader(*first)) {
        stream = StreamRow(source, streamAt, *first);
    } else {
        std::array<std::uint8_t, kGapBytes + kMaxSlice> gap{};
        const auto bytes = std::span(gap).first(
            static_cast<std::size_t>(std::min<std::uint64_t>(gap.size(), source.size - *tagEnd)));
        if (!SourceCopy(source, *tagEnd, bytes))
            return mp3;
        std::size_t at = 0;
        while (at < bytes.size()) {
            if (bytes[at] == 0) {
                ++at;
                continue;
            }
            const auto further = TagLength(Bytes(bytes).subspan(at));
            if (!further)
                break;
            at += static_cast<std::size_t>(std::min<std::uint64_t>(*further, bytes.size()));
        }
        // A gap that runs on past what is looked at leaves no stream to test.
        if (at >= bytes.size() ||
            (at + kMaxSlice > bytes.size() && bytes.size() < source.size - *tagEnd))
            return mp3;
        streamAt = *tagEnd + at;
        stream = StreamRow(source, streamAt, Bytes(bytes).subspan(at));
    }
    if (!stream)
        return mp3;
    return {stream, stream->kind, {streamAt, source.size - streamAt}, ByteRange{0, *tagEnd}};
}

Walked Choose(ByteSource& source, const CoverOptions& options) {
    const ContainerRow* id3Row = ContainerRowOf(ContainerKind::Id3);
    if (!options.allFormats)
        return {id3Row, ContainerKind::Id3, {0, source.size}, std::nullopt};
    const ContainerRow* row = ContainerAt(source, 0);
    if (row == id3Row)
        return BehindTag(source, *id3Row);
    // Whatever the host's offset named, a file no row knows is walked from
    // byte 0 as an MP3, as with the setting off.
    if (!row)
        return {id3Row, ContainerKind::Unknown, {0, source.size}, std::nullopt};
    return {row, row->kind, {0, source.size}, std::nullopt};
}

// One walk's state: the cover as the items go by, and with `all` every
// listed picture up to the cap.
struct Search {
    CoverRule rule = CoverRule::Id3Walk;
    ByteRange stream;
    AllPictures* all = nullptr; // none: the cover alone
    bool visited = false;       // the walk handed on a picture
    int rank = 0;
    std::optional<FoundPicture> cover;
};

bool Full(const Search& search) {
    return !search.all || search.all->count == search.all->entries.size();
}

VisitNext Take(void* user, const PictureItem& item) {
    Search& search = *static_cast<Search*>(user);
    search.visited = true;
    const FoundPicture found{item, search.stream};
    if (const int rank = CoverRank(search.rule, item); rank > search.rank) {
        search.cover = found;
        search.rank = rank;
    }
    if (item.listed && !Full(search))
        search.all->entries[search.all->count++] = found;
    // Past the cap the walk still looks on for the cover: an APEv2 front
    // cover after 120 other items is still the cover.
    if (!item.listed || Full(search))
        return search.rank >= TopRank(search.rule) ? VisitNext::Stop : VisitNext::CoverOnly;
    return VisitNext::Every;
}

// The items of a reader that walked a part of the file come in the part's
// offsets: moved here to the file's.
struct Shift {
    const PictureWalk* inner;
    std::uint64_t by;
};

VisitNext TakeShifted(void* user, const PictureItem& item) {
    const Shift& shift = *static_cast<const Shift*>(user);
    PictureItem moved = item;
    moved.offset += shift.by;
    if (moved.mimeLength != 0)
        moved.mimeOffset += shift.by;
    moved.header.offset += shift.by;
    return shift.inner->visit(shift.inner->user, moved);
}

// One reader over `stream`; ReadError, NotThisFormat, or else Found or
// NoPicture by what it visited. A walk cut short or stopped by sizes that lie
// keeps the items it passed: each was read whole inside its own structure.
CoverStatus Walk(ByteSource& source, ReadPictures read, ByteRange stream, const WalkOptions& id3,
                 Search& search) {
    search.stream = stream;
    const PictureWalk walk{&Take, &search, id3,
                           Full(search) ? VisitNext::CoverOnly : VisitNext::Every};
    ReaderEnd end;
    if (stream.offset == 0) {
        end = read(source, walk);
    } else {
        ByteSource part = SubSource(source, stream.offset, stream.size);
        Shift shift{&walk, stream.offset};
        end = read(part, {&TakeShifted, &shift, id3, walk.start});
    }
    if (end == ReaderEnd::ReadFailed || SourceFailed(source))
        return CoverStatus::ReadError;
    if (end == ReaderEnd::NotThisFormat)
        return CoverStatus::NotThisFormat;
    return search.cover ? CoverStatus::Found : CoverStatus::NoPicture;
}

// The one rule, for the cover and for every picture: the cover is the
// stream's, else that of the tag in front of it; every picture is that cover
// first, then the stream's others, and the tag's others only when the stream
// has no picture at all.
CoverStatus SearchFile(ByteSource& source, const CoverOptions& options, const Walked& walked,
                       ReadPictures read, Search& search) {
    const ContainerRow& row = *walked.row;
    search.rule = row.rule;
    CoverStatus status = Walk(source, read, walked.stream, options.walk, search);
    // A magic behind a tag whose stream is no such stream leaves the tag's
    // pictures, as a stream without any would.
    if (status == CoverStatus::NotThisFormat && (row.noTagIsNoPicture || walked.tag))
        status = CoverStatus::NoPicture;
    if (status != CoverStatus::NoPicture || !walked.tag)
        return status;
    Search tag;
    tag.rule = CoverRule::Id3Walk;
    tag.all = search.visited ? nullptr : search.all;
    tag.stream = {0, source.size};
    const PictureWalk walk{&Take, &tag, options.walk,
                           Full(tag) ? VisitNext::CoverOnly : VisitNext::Every};
    if (VisitHeldTag(source, *walked.tag, walk) == ReaderEnd::ReadFailed || SourceFailed(source))
        return CoverStatus::ReadError;
    search.cover = tag.cover;
    search.rank = tag.rank;
    return tag.cover ? CoverStatus::Found : CoverStatus::NoPicture;
}

CoverLocation Located(CoverStatus status, ContainerKind container, const Search& search) {
    CoverLocation where;
    where.status = status;
    where.container = container;
    if (status == CoverStatus::Found) {
        where.cover = *search.cover;
        where.length = search.cover->item.length;
    }
    return where;
}

// The cover by the row's walk, or by `read` in its place.
CoverLocation Locate(ByteSource& source, const CoverOptions& options, const Walked& walked,
                     ReadPictures read) {
    Search search;
    const CoverStatus status = SearchFile(source, options, walked, read, search);
    return Located(status, walked.container, search);
}

// The other formats' setting reads compressed ID3v2 frames too.
CoverOptions InEffect(CoverOptions options) {
    if (options.allFormats)
        options.walk.compressedFrames = true;
    return options;
}

bool SameSpot(const FoundPicture& a, const FoundPicture& b) {
    return a.item.offset == b.item.offset && a.item.length == b.item.length;
}

} // namespace

CoverLocation FindCover(ByteSource& source, const CoverOptions& given) {
    const CoverOptions options = InEffect(given);
    const Walked walked = Choose(source, options);
    if (SourceFailed(source))
        return Located(CoverStatus::ReadError, ContainerKind::Unknown, {});
    return Locate(source, options, walked, walked.row->read);
}

bool CopyFoundPicture(ByteSource& source, const FoundPicture& picture,
                      std::span<std::uint8_t> into) {
    const PictureItem& item = picture.item;
    switch (item.coding) {
    case PictureCoding::Plain:
        return SourceCopy(source, item.offset, into);
    case PictureCoding::Unsynchronised:
        return CopyPicture(source, {WalkEnd::Found, item.offset, item.length, true, item.afterFF},
                           into);
    case PictureCoding::Deflated:
    case PictureCoding::DeflatedUnsynchronised: {
        PictureLocation where{WalkEnd::Found, item.offset, item.length,
                              item.coding == PictureCoding::DeflatedUnsynchronised, item.afterFF};
        where.compressed = true;
        where.storedLength = item.storedLength;
        where.inflatedSkip = item.inflatedSkip;
        return CopyPicture(source, where, into);
    }
    case PictureCoding::OggBase64: {
        // The copy walks the stream's pages again from its first.
        ByteSource stream = SubSource(source, picture.stream.offset, picture.stream.size);
        PictureItem inStream = item;
        inStream.offset -= picture.stream.offset;
        return CopyOggBase64(picture.stream.offset == 0 ? source : stream, inStream, into);
    }
    case PictureCoding::OggPacket: {
        ByteSource stream = SubSource(source, picture.stream.offset, picture.stream.size);
        PictureItem inStream = item;
        inStream.offset -= picture.stream.offset;
        inStream.header.offset -= picture.stream.offset;
        return CopyOggPacket(picture.stream.offset == 0 ? source : stream, inStream, into);
    }
    }
    return false;
}

FetchEnd FetchCover(ByteSource& source, const CoverOptions& given, const PictureSink& sink) {
    const CoverOptions options = InEffect(given);
    const Walked walked = Choose(source, options);
    if (SourceFailed(source))
        return FetchEnd::ReadError;
    const auto copy = [&](const CoverLocation& where) {
        switch (where.status) {
        case CoverStatus::ReadError:
            return FetchEnd::ReadError;
        case CoverStatus::NotThisFormat:
            return FetchEnd::NotThisFormat;
        case CoverStatus::NoPicture:
            return FetchEnd::NoPicture;
        case CoverStatus::Found:
            break;
        }
        std::span<std::uint8_t> into;
        if (!sink.block(sink.user, where.length, into) ||
            into.size() != static_cast<std::size_t>(where.length))
            return FetchEnd::Refused;
        return CopyFoundPicture(source, where.cover, into) ? FetchEnd::Copied : FetchEnd::ReadError;
    };
    if (!walked.row->readForCopy)
        return copy(Locate(source, options, walked, walked.row->read));
    // The walk that leaves checks to the copy finds the same cover whenever
    // its whole copy succeeds at the listed length; where it does not, the
    // walk that checks everything answers.
    const FetchEnd once = copy(Locate(source, options, walked, walked.row->readForCopy));
    if (once != FetchEnd::ReadError && once != FetchEnd::Refused)
        return once;
    return copy(Locate(source, options, walked, walked.row->read));
}

namespace {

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
    // AVIF: an ISO file type box whose major brand is avif or avis (AV1
    // Image File Format, section 9).
    if (head.size() >= 12 && std::equal(head.begin() + 4, head.begin() + 8, "ftyp") &&
        (std::equal(head.begin() + 8, head.begin() + 12, "avif") ||
         std::equal(head.begin() + 8, head.begin() + 12, "avis")))
        return "avif";
    // JPEG XL (ISO/IEC 18181-2): a bare codestream, or the container's
    // signature box.
    if (StartsWith(head, {0xFF, 0x0A}) ||
        StartsWith(head, {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A}))
        return "jxl";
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
        if (AsciiLower(mime[i]) != static_cast<std::uint8_t>(kPrefix[i]))
            return false;
    std::size_t length = 0;
    char word[8] = {};
    for (std::size_t i = 6; i < mime.size() && mime[i] != 0; ++i) {
        const std::uint8_t b = AsciiLower(mime[i]);
        if (length + 1 >= sizeof word || !((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')))
            return false;
        word[length++] = static_cast<char>(b);
    }
    if (length == 0)
        return false;
    std::copy(word, word + sizeof word, extension);
    return true;
}

} // namespace

AllPictures FindAllPictures(ByteSource& source, const CoverOptions& given) {
    const CoverOptions options = InEffect(given);
    AllPictures all;
    const Walked walked = Choose(source, options);
    if (SourceFailed(source)) {
        all.status = CoverStatus::ReadError;
        return all;
    }
    all.container = walked.container;
    Search search;
    search.all = &all;
    all.status = SearchFile(source, options, walked, walked.row->read, search);
    if (all.status == CoverStatus::ReadError || all.status == CoverStatus::NotThisFormat) {
        const CoverStatus status = all.status;
        all = {};
        all.status = status;
        return all;
    }
    if (search.cover) {
        // The cover first, then the others in the file's order, the cover
        // among them taken out.
        const FoundPicture cover = *search.cover;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < all.count && kept + 1 < all.entries.size(); ++i)
            if (!SameSpot(all.entries[i], cover))
                all.entries[kept++] = all.entries[i];
        std::move_backward(all.entries.begin(), all.entries.begin() + kept,
                           all.entries.begin() + kept + 1);
        all.entries[0] = cover;
        all.count = kept + 1;
    }
    if (all.count > 0)
        all.status = CoverStatus::Found;
    return all;
}

void NamePictureExtension(ByteSource& source, const FoundPicture& picture, char (&extension)[8]) {
    constexpr char kDefault[] = "jpg";
    std::copy(kDefault, kDefault + sizeof kDefault, extension);
    constexpr std::size_t kHeadBytes = 12;
    std::array<std::uint8_t, kHeadBytes> head{};
    const std::size_t length = std::min<std::size_t>(
        kHeadBytes, static_cast<std::size_t>(std::max(picture.item.length, 0)));
    // Base64 text too: its first quads decode the picture's first bytes.
    if (CopyFoundPicture(source, picture, std::span(head).first(length))) {
        if (const char* known = ExtensionOfBytes(Bytes(head.data(), length))) {
            std::copy(known, known + std::char_traits<char>::length(known) + 1, extension);
            return;
        }
    }
    const PictureItem& item = picture.item;
    if (item.mimeLength == 0)
        return;
    std::array<std::uint8_t, kMimeLengthCap> mime{};
    const std::size_t mimeLength = static_cast<std::size_t>(std::min<std::uint64_t>(
        {mime.size(), item.mimeLength, source.size - std::min(source.size, item.mimeOffset)}));
    if (!SourceCopy(source, item.mimeOffset, std::span(mime).first(mimeLength)))
        return;
    std::size_t narrowed = mimeLength;
    // WM/Picture's MIME type is UTF-16LE: a unit past ASCII names no word.
    if (item.mimeCoding == MimeCoding::Utf16Le) {
        narrowed = 0;
        for (std::size_t i = 0; i + 1 < mimeLength; i += 2)
            mime[narrowed++] = mime[i + 1] == 0 && mime[i] < 0x80 ? mime[i] : '?';
    }
    (void)ExtensionOfMime(Bytes(mime.data(), narrowed), extension);
}
