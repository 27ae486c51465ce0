#include "formats/matroska_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "formats/container_reads.h"

namespace {

// Element IDs with their length markers kept, as RFC 8794 (the EBML head, Void, CRC-32) and
// RFC 9559's element table write them.
constexpr std::uint32_t kEbmlId = 0x1A45DFA3;
constexpr std::uint32_t kDocTypeId = 0x4282;
constexpr std::uint32_t kVoidId = 0xEC;
constexpr std::uint32_t kCrc32Id = 0xBF;
constexpr std::uint32_t kSegmentId = 0x18538067;
constexpr std::uint32_t kSeekHeadId = 0x114D9B74;
constexpr std::uint32_t kSeekId = 0x4DBB;
constexpr std::uint32_t kSeekIdId = 0x53AB;
constexpr std::uint32_t kSeekPositionId = 0x53AC;
constexpr std::uint32_t kClusterId = 0x1F43B675;
constexpr std::uint32_t kAttachmentsId = 0x1941A469;
constexpr std::uint32_t kAttachedFileId = 0x61A7;
constexpr std::uint32_t kFileNameId = 0x466E;
constexpr std::uint32_t kFileMediaTypeId = 0x4660;
constexpr std::uint32_t kFileDataId = 0x465C;

// RFC 9559 sets Matroska's EBMLMaxIDLength to 4; a size takes up to 8 bytes.
constexpr int kMaxIdLength = 4;
constexpr std::uint64_t kMaxHeader = kMaxIdLength + 8;

// A parent with no end: the file's top level, or a Segment of unknown size.
constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

// mkvmerge cuts audio into Clusters of about 0.75 s (a two-hour .mka holds some 9,700 of
// them), ffmpeg and mkvmerge cut video at 5 s; 65,536 top-level elements leave room for a
// two-hour file six times over, and bound what a file of tiny elements costs.
constexpr std::uint32_t kMaxTopLevel = 1u << 16;
// The fields of one AttachedFile, Seek or EBML head (RFC 9559 defines 8 at most), with room.
constexpr std::uint32_t kMaxFields = 64;
// Seek entries of one SeekHead: room for one that indexes every Cluster.
constexpr std::uint32_t kMaxSeekEntries = kMaxTopLevel;
// AttachedFiles of one Attachments: a subtitled film's fonts run to dozens.
constexpr std::uint32_t kMaxAttachedFiles = kMaxTopLevel;
// RFC 9559 allows one Attachments and two SeekHeads (the second pointed at by the first);
// room for writers that repeat them, and the bound of a chain of SeekHeads.
constexpr std::size_t kMaxTargets = 8;

struct Element {
    std::uint64_t start = 0;
    std::uint64_t data = 0; // past the ID and the size
    std::uint64_t end = 0;  // past the data; the parent's end when the size is unknown
    std::uint32_t id = 0;
    bool unknownSize = false;
};

enum class Header : std::uint8_t {
    Read,
    NoMarker, // a first byte of 0: an ID or size with no length marker (RFC 8794 section 4)
    Bad,      // an ID longer than Matroska's, or an element that passes its parent's end
    Missing,  // the header runs past the end of the file, or a read failed
};

// The header of the element at `at`, inside a parent whose declared end is `limit` (past the
// end of a cut file, or kNoEnd). The element's own end is not held to the file's: a cut
// Segment or Attachments still holds what lies in front of the cut. `peek`: read apart from
// the window, for a step over a Cluster that the walk does not read on from.
Header ReadHeader(ByteSource& file, std::uint64_t at, std::uint64_t limit, bool peek,
                  Element& element) {
    if (at >= file.size)
        return Header::Missing;
    const std::uint64_t available = std::min(kMaxHeader, file.size - at);
    std::array<std::uint8_t, kMaxSlice> peeked{};
    const auto bytes =
        peek ? SourcePeek(file, at, available, peeked) : SourceSlice(file, at, available);
    if (!bytes)
        return Header::Missing;
    // Bytes the file does not hold: the file was cut, unless the parent ends first.
    const auto shortBy = [&](std::uint64_t needed) {
        return needed > bytes->size() ? (limit > file.size ? Header::Missing : Header::Bad)
                                      : Header::Read;
    };
    const std::uint8_t idFirst = (*bytes)[0];
    if (idFirst == 0)
        return Header::NoMarker;
    const int idLength = std::countl_zero(idFirst) + 1;
    if (idLength > kMaxIdLength)
        return Header::Bad;
    if (const Header h = shortBy(static_cast<std::uint64_t>(idLength) + 1); h != Header::Read)
        return h;
    const std::uint8_t sizeFirst = (*bytes)[static_cast<std::size_t>(idLength)];
    if (sizeFirst == 0)
        return Header::NoMarker;
    const int sizeLength = std::countl_zero(sizeFirst) + 1;
    const auto headerLength = static_cast<std::uint64_t>(idLength + sizeLength);
    if (const Header h = shortBy(headerLength); h != Header::Read)
        return h;
    std::uint32_t id = 0;
    for (int i = 0; i < idLength; ++i)
        id = (id << 8) | (*bytes)[static_cast<std::size_t>(i)];
    std::uint64_t size = sizeFirst & (0xFFu >> sizeLength);
    for (int i = 1; i < sizeLength; ++i)
        size = (size << 8) | (*bytes)[static_cast<std::size_t>(idLength + i)];
    element.start = at;
    element.data = at + headerLength;
    element.id = id;
    // RFC 8794 section 6.2, Unknown Data Size: every data bit set, at any length.
    element.unknownSize = size == (std::uint64_t{1} << (7 * sizeLength)) - 1;
    if (element.data > limit)
        return Header::Bad;
    if (element.unknownSize) {
        element.end = limit;
    } else {
        if (size > limit - element.data)
            return Header::Bad;
        element.end = element.data + size;
    }
    return Header::Read;
}

// How a header that could not be read ends a walk inside the Segment.
ReaderEnd InSegment(const ByteSource& file, Header h) {
    return h == Header::Missing ? MissingBytes(file) : ReaderEnd::Malformed;
}

// As InSegment, for the EBML head and the Segment's own header: there a file that is not
// plainly Matroska is another format.
ReaderEnd InHead(const ByteSource& file, Header h) {
    return h == Header::Missing ? MissingBytes(file) : ReaderEnd::NotThisFormat;
}

// Whether the String or UTF-8 element's value is `text`, or (`prefix`) begins with it, ASCII
// letters folded when `fold`. The value ends at its first zero: the bytes after it are
// padding, never read (RFC 8794 section 13, Terminating Elements).
std::optional<bool> StringIs(ByteSource& file, const Element& element, std::string_view text,
                             bool prefix, bool fold) {
    const std::uint64_t length = element.end - element.data;
    if (length < text.size())
        return false;
    for (std::size_t done = 0; done < text.size();) {
        const std::size_t count = std::min(kMaxSlice, text.size() - done);
        const auto bytes = SourceSlice(file, element.data + done, count);
        if (!bytes)
            return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) {
            const auto want = static_cast<std::uint8_t>(text[done + i]);
            const std::uint8_t got = (*bytes)[i];
            if (fold ? AsciiLower(got) != AsciiLower(want) : got != want)
                return false;
        }
        done += count;
    }
    if (prefix || length == text.size())
        return true;
    const auto next = SourceSlice(file, element.data + text.size(), 1);
    if (!next)
        return std::nullopt;
    return (*next)[0] == 0;
}

// An Unsigned Integer element's value: up to 8 bytes, and 0 for none (RFC 8794 section 7.2).
// Nothing past 8 bytes, or when the read fails.
std::optional<std::uint64_t> UnsignedValue(ByteSource& file, const Element& element) {
    const std::uint64_t length = element.end - element.data;
    if (length == 0)
        return 0;
    if (length > 8)
        return std::nullopt;
    return SourceUnsigned(file, element.data, static_cast<int>(length), Endian::Big);
}

// The EBML head at byte 0 (RFC 8794 section 11.2), whose DocType must be Matroska's or WebM's,
// then the Segment, after any Void or CRC-32.
ReaderEnd ReadHead(ByteSource& file, Element& segment) {
    static constexpr std::uint8_t kMagic[] = {0x1A, 0x45, 0xDF, 0xA3};
    const auto magic = SourceEquals(file, 0, kMagic);
    if (!magic || !*magic)
        return EndUnlessFailed(file, ReaderEnd::NotThisFormat);
    Element head;
    if (const Header h = ReadHeader(file, 0, kNoEnd, false, head); h != Header::Read)
        return InHead(file, h);
    if (head.unknownSize)
        return ReaderEnd::NotThisFormat;
    // DocType is mandatory and has no default (RFC 8794 section 11.2.6).
    bool matroska = false;
    std::uint32_t fields = 0;
    for (std::uint64_t at = head.data; at < head.end && !matroska;) {
        if (++fields > kMaxFields)
            return ReaderEnd::NotThisFormat;
        Element field;
        if (const Header h = ReadHeader(file, at, head.end, false, field); h != Header::Read)
            return InHead(file, h);
        if (field.unknownSize)
            return ReaderEnd::NotThisFormat;
        if (field.id == kDocTypeId) {
            if (field.end > file.size)
                return MissingBytes(file);
            const auto isMatroska = StringIs(file, field, "matroska", false, false);
            const auto isWebm = StringIs(file, field, "webm", false, false);
            if (!isMatroska || !isWebm)
                return MissingBytes(file);
            if (!*isMatroska && !*isWebm)
                return ReaderEnd::NotThisFormat;
            matroska = true;
        }
        at = field.end;
    }
    if (!matroska)
        return head.end > file.size ? MissingBytes(file) : ReaderEnd::NotThisFormat;
    std::uint32_t between = 0;
    for (std::uint64_t at = head.end;;) {
        if (++between > kMaxFields)
            return ReaderEnd::NotThisFormat;
        if (const Header h = ReadHeader(file, at, kNoEnd, false, segment); h != Header::Read)
            return InHead(file, h);
        if (segment.id == kSegmentId)
            return ReaderEnd::Done;
        if ((segment.id != kVoidId && segment.id != kCrc32Id) || segment.unknownSize)
            return ReaderEnd::NotThisFormat;
        at = segment.end;
    }
}

// Offsets of elements that a SeekHead or the walk named, each read once, in the file's order.
struct Targets {
    std::array<std::uint64_t, kMaxTargets> at{};
    std::array<bool, kMaxTargets> read{};
    std::size_t count = 0;

    // Keeps the offsets sorted; one more than the bound is dropped.
    void Add(std::uint64_t offset) {
        const auto end = at.begin() + static_cast<std::ptrdiff_t>(count);
        const auto place = std::lower_bound(at.begin(), end, offset);
        if ((place != end && *place == offset) || count == kMaxTargets)
            return;
        const auto index = static_cast<std::size_t>(place - at.begin());
        for (std::size_t i = count; i > index; --i) {
            at[i] = at[i - 1];
            read[i] = read[i - 1];
        }
        at[index] = offset;
        read[index] = false;
        ++count;
    }
};

struct Walk {
    ByteSource& file;
    const PictureWalk& pictures;
    std::uint64_t segmentData = 0;
    std::uint64_t segmentLimit = kNoEnd; // the Segment's declared end, or kNoEnd
    std::uint32_t topLevelSteps = 0;
    Targets seekHeads{};
    Targets attachments{};
    bool attachmentsRead = false; // an Attachments element was found and read
    bool stopped = false;         // the visitor wants no more
};

// RFC 9559's cover art names, by the FileName without its extension, in its order of
// preference. RFC 9559 calls them case-sensitive; the row's rule takes any letter case, since
// a Cover.JPG is as plainly meant for the cover.
constexpr std::string_view kCoverNames[] = {"cover", "cover_land", "small_cover",
                                            "small_cover_land"};
constexpr std::uint8_t kFirstCoverRank = 5;
constexpr std::uint8_t kOtherImageRank = 1;

// The cover rank the FileName gives. A name longer than the 255 bytes that file systems allow
// is no cover's, and is not read.
std::optional<std::uint8_t> NameRank(ByteSource& file, const Element& name) {
    constexpr std::size_t kNameBytes = 255;
    std::array<std::uint8_t, kNameBytes> bytes{};
    const std::uint64_t stored = name.end - name.data;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(stored, kNameBytes));
    if (!SourceCopy(file, name.data, std::span(bytes).first(count)))
        return std::nullopt;
    const auto zero = std::find(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count),
                                std::uint8_t{0});
    const auto length = static_cast<std::size_t>(zero - bytes.begin());
    if (length == count && stored > kNameBytes)
        return kOtherImageRank;
    std::size_t stem = length;
    for (std::size_t i = length; i > 0; --i)
        if (bytes[i - 1] == '.') {
            stem = i - 1;
            break;
        }
    for (std::size_t n = 0; n < std::size(kCoverNames); ++n) {
        const std::string_view cover = kCoverNames[n];
        if (cover.size() != stem)
            continue;
        bool same = true;
        for (std::size_t i = 0; i < stem && same; ++i)
            same = AsciiLower(bytes[i]) == static_cast<std::uint8_t>(cover[i]);
        if (same)
            return static_cast<std::uint8_t>(kFirstCoverRank - n);
    }
    return kOtherImageRank;
}

bool StartsWith(Bytes bytes, std::string_view magic, std::size_t at = 0) {
    if (bytes.size() < at + magic.size())
        return false;
    for (std::size_t i = 0; i < magic.size(); ++i)
        if (bytes[at + i] != static_cast<std::uint8_t>(magic[i]))
            return false;
    return true;
}

// Whether the first bytes are those of a picture a viewer shows: JPEG, PNG, GIF, BMP, WebP.
std::optional<bool> LooksLikePicture(ByteSource& file, const Element& data) {
    const std::uint64_t length = data.end - data.data;
    if (length == 0)
        return false;
    const auto head = SourceSlice(file, data.data, std::min<std::uint64_t>(length, 12));
    if (!head)
        return std::nullopt;
    return StartsWith(*head, "\xFF\xD8\xFF") || StartsWith(*head, "\x89PNG\r\n\x1A\n") ||
           StartsWith(*head, "GIF8") || StartsWith(*head, "BM") ||
           (StartsWith(*head, "RIFF") && StartsWith(*head, "WEBP", 8));
}

// Whether an attachment is an image: its media type says so, or (empty, or the
// application/octet-stream that writers give a file they do not know) its first bytes do.
std::optional<bool> IsImage(ByteSource& file, const std::optional<Element>& mediaType,
                            const Element& data) {
    // RFC 6838 section 4.2: type and subtype names are case-insensitive.
    if (mediaType) {
        const auto image = StringIs(file, *mediaType, "image/", true, true);
        const auto octets = StringIs(file, *mediaType, "application/octet-stream", false, true);
        const auto empty = StringIs(file, *mediaType, "", false, false);
        if (!image || !octets || !empty)
            return std::nullopt;
        if (*image)
            return true;
        if (!*octets && !*empty)
            return false;
    }
    return LooksLikePicture(file, data);
}

// One AttachedFile, whole inside the file: its picture to the visitor when it is an image. Its
// fields come in any order; the first of each kind counts.
ReaderEnd ReadAttachedFile(Walk& walk, const Element& attached) {
    ByteSource& file = walk.file;
    std::optional<Element> name, mediaType, data;
    std::uint32_t fields = 0;
    for (std::uint64_t at = attached.data; at < attached.end;) {
        if (++fields > kMaxFields)
            return ReaderEnd::Malformed;
        Element field;
        if (const Header h = ReadHeader(file, at, attached.end, false, field); h != Header::Read)
            return InSegment(file, h);
        if (field.unknownSize)
            return ReaderEnd::Malformed;
        std::optional<Element>* kept = field.id == kFileNameId        ? &name
                                       : field.id == kFileMediaTypeId ? &mediaType
                                       : field.id == kFileDataId      ? &data
                                                                      : nullptr;
        if (kept && !*kept)
            *kept = field;
        at = field.end;
    }
    if (!data)
        return ReaderEnd::Done;
    const auto image = IsImage(file, mediaType, *data);
    if (!image)
        return MissingBytes(file);
    const auto length = PictureLength(data->end - data->data);
    // An empty file is no picture, and one too long to deliver is passed over; those around
    // it stand.
    if (!*image || !length || *length == 0)
        return ReaderEnd::Done;
    const auto rank = name ? NameRank(file, *name) : std::optional<std::uint8_t>(kOtherImageRank);
    if (!rank)
        return MissingBytes(file);
    PictureItem item = PlainPicture(attached.start, data->data, *length,
                                    static_cast<std::int16_t>(*rank > kOtherImageRank ? 3 : 0));
    item.coverRank = *rank;
    if (mediaType)
        SetMime(item, mediaType->data, mediaType->end - mediaType->data);
    walk.stopped = !VisitItem(walk.pictures, item);
    return ReaderEnd::Done;
}

// Every AttachedFile of one Attachments element.
ReaderEnd ReadAttachments(Walk& walk, const Element& attachments) {
    ByteSource& file = walk.file;
    std::uint32_t children = 0;
    for (std::uint64_t at = attachments.data; at < attachments.end && !walk.stopped;) {
        if (++children > kMaxAttachedFiles)
            return ReaderEnd::Malformed;
        Element child;
        if (const Header h = ReadHeader(file, at, attachments.end, false, child); h != Header::Read)
            return InSegment(file, h);
        if (child.unknownSize)
            return ReaderEnd::Malformed;
        // One cut by the end of the file gives no picture: its name, or the end of its data,
        // may lie past the cut.
        if (child.end > file.size)
            return MissingBytes(file);
        if (child.id == kAttachedFileId)
            if (const ReaderEnd end = ReadAttachedFile(walk, child); end != ReaderEnd::Done)
                return end;
        at = child.end;
    }
    return ReaderEnd::Done;
}

// The Attachments and SeekHead offsets one Seek entry names (RFC 9559: SeekPosition counts
// from the Segment's data). An entry that lies is passed over: the walk still steps on.
void ReadSeek(Walk& walk, const Element& seek) {
    std::optional<std::uint64_t> id, position;
    std::uint32_t fields = 0;
    for (std::uint64_t at = seek.data; at < seek.end && ++fields <= kMaxFields;) {
        Element field;
        if (ReadHeader(walk.file, at, seek.end, false, field) != Header::Read || field.unknownSize)
            return;
        if (field.id == kSeekIdId && !id)
            id = UnsignedValue(walk.file, field);
        else if (field.id == kSeekPositionId && !position)
            position = UnsignedValue(walk.file, field);
        at = field.end;
    }
    if (!id || !position)
        return;
    const auto target = SumWithin(walk.segmentData, *position, walk.segmentLimit);
    if (!target || *target == walk.segmentLimit)
        return;
    if (*id == kAttachmentsId)
        walk.attachments.Add(*target);
    else if (*id == kSeekHeadId)
        walk.seekHeads.Add(*target);
}

// The Seek entries of the SeekHead at `at`, as far as the file holds them; an offset that is
// no SeekHead is passed over.
void ReadSeekHead(Walk& walk, std::uint64_t at) {
    ByteSource& file = walk.file;
    Element head;
    if (ReadHeader(file, at, walk.segmentLimit, false, head) != Header::Read ||
        head.id != kSeekHeadId || head.unknownSize)
        return;
    std::uint32_t entries = 0;
    for (std::uint64_t p = head.data; p < head.end && ++entries <= kMaxSeekEntries;) {
        Element seek;
        if (ReadHeader(file, p, head.end, false, seek) != Header::Read || seek.unknownSize ||
            seek.end > file.size)
            return;
        if (seek.id == kSeekId)
            ReadSeek(walk, seek);
        if (SourceFailed(file))
            return;
        p = seek.end;
    }
}

// Steps over the Segment's elements by their headers from `from`, noting each SeekHead and
// Attachments. `toCluster`: up to the first Cluster, past which `resume` is then set.
// A Cluster of unknown size ends the steps, as does the next EBML document of a stream.
ReaderEnd StepTopLevel(Walk& walk, std::uint64_t from, bool toCluster,
                       std::optional<std::uint64_t>& resume) {
    ByteSource& file = walk.file;
    for (std::uint64_t at = from; at < walk.segmentLimit;) {
        // A Segment of unknown size ends with the file (a live stream's).
        if (at == file.size && walk.segmentLimit == kNoEnd)
            return ReaderEnd::Done;
        if (++walk.topLevelSteps > kMaxTopLevel)
            return ReaderEnd::Malformed;
        Element element;
        if (const Header h = ReadHeader(file, at, walk.segmentLimit, true, element);
            h != Header::Read)
            return InSegment(file, h);
        if (element.id == kEbmlId || element.id == kSegmentId)
            return ReaderEnd::Done;
        if (element.id == kClusterId) {
            if (element.unknownSize)
                return ReaderEnd::Done;
            if (toCluster) {
                resume = element.end;
                return ReaderEnd::Done;
            }
        } else if (element.unknownSize) {
            // RFC 9559 allows an unknown size to the Segment and Clusters alone.
            return ReaderEnd::Malformed;
        }
        if (element.id == kSeekHeadId)
            walk.seekHeads.Add(at);
        else if (element.id == kAttachmentsId)
            walk.attachments.Add(at);
        if (element.end > file.size)
            return MissingBytes(file);
        at = element.end;
    }
    return ReaderEnd::Done;
}

// Each Attachments element named and not yet read, in the file's order. An offset that holds
// no Attachments is passed over; one past the end of the file is the file's cut.
ReaderEnd ReadTargets(Walk& walk) {
    ByteSource& file = walk.file;
    ReaderEnd end = ReaderEnd::Done;
    Targets& targets = walk.attachments;
    for (std::size_t i = 0; i < targets.count && !walk.stopped; ++i) {
        if (targets.read[i])
            continue;
        targets.read[i] = true;
        Element element;
        const Header h = ReadHeader(file, targets.at[i], walk.segmentLimit, false, element);
        if (h == Header::Missing) {
            end = MissingBytes(file);
            if (end == ReaderEnd::ReadFailed)
                return end;
            continue;
        }
        if (h != Header::Read || element.id != kAttachmentsId || element.unknownSize)
            continue;
        walk.attachmentsRead = true;
        if (const ReaderEnd read = ReadAttachments(walk, element); read != ReaderEnd::Done)
            return read;
    }
    return end;
}

ReaderEnd FirstOf(ReaderEnd a, ReaderEnd b) {
    return a != ReaderEnd::Done ? a : b;
}

// The walk's end: the first that was not Done; a Segment that says it runs past the end of the
// file is a cut file even where the walk found all it looked for in front of the cut.
ReaderEnd EndOfWalk(const Walk& walk, ReaderEnd end) {
    if (end == ReaderEnd::Done && walk.segmentLimit != kNoEnd && walk.segmentLimit > walk.file.size)
        end = ReaderEnd::Cut;
    return EndUnlessFailed(walk.file, end);
}

} // namespace

// The Attachments are found, in turn: among the elements in front of the first Cluster
// (mkvmerge's place for them); through the SeekHeads, each read once (ffmpeg writes them
// after the Clusters and names them in the SeekHead it reserved in front); and only when
// neither found them, by stepping over every Cluster's header to the end of the Segment.
ReaderEnd ReadMatroskaPictures(ByteSource& file, const PictureWalk& pictures) {
    Element segment;
    if (const ReaderEnd end = ReadHead(file, segment); end != ReaderEnd::Done)
        return end;
    Walk walk{.file = file,
              .pictures = pictures,
              .segmentData = segment.data,
              .segmentLimit = segment.unknownSize ? kNoEnd : segment.end};

    std::optional<std::uint64_t> pastCluster;
    const ReaderEnd front = StepTopLevel(walk, segment.data, true, pastCluster);
    if (SourceFailed(file))
        return ReaderEnd::ReadFailed;
    // Each read may name more, in front of it as well: the first unread, until none is.
    for (std::size_t i = 0; i < walk.seekHeads.count && !SourceFailed(file);) {
        if (walk.seekHeads.read[i]) {
            ++i;
            continue;
        }
        walk.seekHeads.read[i] = true;
        ReadSeekHead(walk, walk.seekHeads.at[i]);
        i = 0;
    }
    if (SourceFailed(file))
        return ReaderEnd::ReadFailed;
    const ReaderEnd named = ReadTargets(walk);
    if (walk.stopped || SourceFailed(file))
        return EndUnlessFailed(file, ReaderEnd::Done);
    if (walk.attachmentsRead || !pastCluster || named != ReaderEnd::Done)
        return EndOfWalk(walk, FirstOf(front, named));

    std::optional<std::uint64_t> none;
    const ReaderEnd rest = StepTopLevel(walk, *pastCluster, false, none);
    if (SourceFailed(file))
        return ReaderEnd::ReadFailed;
    const ReaderEnd found = ReadTargets(walk);
    if (walk.stopped)
        return EndUnlessFailed(file, ReaderEnd::Done);
    return EndOfWalk(walk, FirstOf(FirstOf(front, rest), found));
}
