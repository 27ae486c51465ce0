#include "formats/asf_reader.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "formats/container_reads.h"

namespace {

using Guid = std::array<std::uint8_t, 16>;

// The GUIDs as stored: the first three fields little-endian.
constexpr Guid kHeaderObject = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// D2D0A440-E307-11D2-97F0-00A0C95EA850
constexpr Guid kExtendedContentDescription = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                              0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
// 5FBF03B5-A92E-11CF-8EE3-00C00C205365
constexpr Guid kHeaderExtension = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA
constexpr Guid kMetadata = {0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                            0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
// 44231C94-9498-49D1-A141-1D134E457054
constexpr Guid kMetadataLibrary = {0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                   0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};

constexpr std::uint64_t kObjectHeader = 24; // GUID, 64-bit size
constexpr std::uint16_t kByteArray = 1;     // an attribute's value type

// "WM/Picture" in UTF-16LE.
constexpr std::array<std::uint8_t, 20> kPictureName = {'W', 0, 'M', 0, '/', 0, 'P', 0, 'i', 0,
                                                       'c', 0, 't', 0, 'u', 0, 'r', 0, 'e', 0};

// True when the `length` name bytes at `at` are WM/Picture, with or without
// the zero terminator WMP writes (mutagen strips trailing zeros, asf/_objects.py).
std::optional<bool> IsPictureName(ByteSource& file, std::uint64_t at, std::uint64_t length) {
    if (length < kPictureName.size() || length % 2 != 0)
        return false;
    const auto same = SourceEquals(file, at, kPictureName);
    if (!same || !*same)
        return same;
    const std::uint64_t rest = length - kPictureName.size();
    return SourceZeroRun(file, at + kPictureName.size(), at + length) == rest;
}

// A WM/Picture value in [at, end): picture type byte, 32-bit length, MIME type
// and description (UTF-16LE, zero-terminated), the picture (the layout
// WMP's WM_PICTURE has when stored). A picture longer than its value is refused.
ReaderEnd PictureValue(ByteSource& file, std::uint64_t headerAt, std::uint64_t at,
                       std::uint64_t end, PictureItem& item) {
    if (end - at < 5)
        return ReaderEnd::Malformed;
    const auto type = SourceLittleEndian(file, at, 1);
    const auto length = SourceLittleEndian(file, at + 1, 4);
    if (!type || !length)
        return MissingBytes(file);
    const std::uint64_t mime = at + 5;
    const auto mimeEnd = SourceUtf16End(file, mime, end);
    if (!mimeEnd)
        return EndUnlessFailed(file, ReaderEnd::Malformed);
    const auto descriptionEnd = SourceUtf16End(file, *mimeEnd + 2, end);
    if (!descriptionEnd)
        return EndUnlessFailed(file, ReaderEnd::Malformed);
    const std::uint64_t picture = *descriptionEnd + 2;
    const auto delivered = PictureLength(*length);
    if (*length > end - picture || !delivered)
        return ReaderEnd::Malformed;
    item = PlainPicture(headerAt, picture, *delivered, static_cast<std::int16_t>(*type));
    SetMime(item, mime, *mimeEnd - mime, MimeCoding::Utf16Le);
    return ReaderEnd::Done;
}

struct Walk {
    ByteSource& file;
    const PictureWalk& pictures;
    bool stopped = false;
};

// One attribute whose name and value lie in the object: a picture when its
// name is WM/Picture and its value a byte array.
ReaderEnd Attribute(Walk& walk, std::uint64_t record, std::uint64_t name, std::uint64_t nameLength,
                    std::uint64_t type, std::uint64_t value, std::uint64_t valueEnd) {
    const auto isPicture = IsPictureName(walk.file, name, nameLength);
    if (!isPicture)
        return MissingBytes(walk.file);
    if (!*isPicture || type != kByteArray)
        return ReaderEnd::Done;
    PictureItem item;
    const ReaderEnd end = PictureValue(walk.file, record, value, valueEnd, item);
    // A value whose fields lie is no picture: the records around it are
    // framed by their own lengths and still stand, as mutagen reads them.
    if (end == ReaderEnd::Malformed)
        return ReaderEnd::Done;
    if (end != ReaderEnd::Done)
        return end;
    if (!VisitItem(walk.pictures, item))
        walk.stopped = true;
    return ReaderEnd::Done;
}

// Where one record's name and value lie, and the value's type.
struct Record {
    std::uint64_t name = 0;
    std::uint64_t nameLength = 0;
    std::uint64_t type = 0;
    std::uint64_t value = 0;
    std::uint64_t valueLength = 0;
};

// One record of the extended content description at `pos`, before `end`: a
// 16-bit name length, the name, a 16-bit value type, a 16-bit value length,
// the value.
ReaderEnd ExtendedContentRecord(ByteSource& file, std::uint64_t pos, std::uint64_t end,
                                Record& record) {
    if (end - pos < 2)
        return ReaderEnd::Malformed;
    const auto nameLength = SourceLittleEndian(file, pos, 2);
    if (!nameLength)
        return MissingBytes(file);
    const std::uint64_t name = pos + 2;
    if (end - name < *nameLength + 4)
        return ReaderEnd::Malformed;
    const auto type = SourceLittleEndian(file, name + *nameLength, 2);
    const auto valueLength = SourceLittleEndian(file, name + *nameLength + 2, 2);
    if (!type || !valueLength)
        return MissingBytes(file);
    const std::uint64_t value = name + *nameLength + 4;
    if (end - value < *valueLength)
        return ReaderEnd::Malformed;
    record = {name, *nameLength, *type, value, *valueLength};
    return ReaderEnd::Done;
}

// One record of a metadata or metadata library object at `pos`, before
// `end`: 16-bit language (or reserved), stream, name length and value type,
// a 32-bit value length, the name, the value. Pictures over 64 KB can stand
// only here (mutagen, asf/__init__.py, save).
ReaderEnd MetadataRecord(ByteSource& file, std::uint64_t pos, std::uint64_t end, Record& record) {
    if (end - pos < 12)
        return ReaderEnd::Malformed;
    const auto nameLength = SourceLittleEndian(file, pos + 4, 2);
    const auto type = SourceLittleEndian(file, pos + 6, 2);
    const auto valueLength = SourceLittleEndian(file, pos + 8, 4);
    if (!nameLength || !type || !valueLength)
        return MissingBytes(file);
    const std::uint64_t name = pos + 12;
    if (end - name < *nameLength || end - name - *nameLength < *valueLength)
        return ReaderEnd::Malformed;
    record = {name, *nameLength, *type, name + *nameLength, *valueLength};
    return ReaderEnd::Done;
}

using RecordRead = ReaderEnd (*)(ByteSource&, std::uint64_t, std::uint64_t, Record&);

// An object's records in [at, end): a 16-bit count, then the records, each
// read by `read`, back to back.
ReaderEnd Records(Walk& walk, std::uint64_t at, std::uint64_t end, RecordRead read) {
    if (end - at < 2)
        return ReaderEnd::Malformed;
    const auto count = SourceLittleEndian(walk.file, at, 2);
    if (!count)
        return MissingBytes(walk.file);
    std::uint64_t pos = at + 2;
    for (std::uint64_t i = 0; i < *count && !walk.stopped; ++i) {
        Record r;
        if (const ReaderEnd done = read(walk.file, pos, end, r); done != ReaderEnd::Done)
            return done;
        if (const ReaderEnd done = Attribute(walk, pos, r.name, r.nameLength, r.type, r.value,
                                             r.value + r.valueLength);
            done != ReaderEnd::Done)
            return done;
        pos = r.value + r.valueLength;
    }
    return ReaderEnd::Done;
}

// What a pass over the header's objects reads.
enum class Pass : std::uint8_t {
    ExtendedContent, // the extended content description
    Metadata,        // the header extension's metadata objects
    MetadataLibrary, // the header extension's metadata library objects
};

// As many objects as fill a run: the header extension gives no count.
constexpr std::uint64_t kUncounted = std::numeric_limits<std::uint64_t>::max();

ReaderEnd Objects(Walk& walk, std::uint64_t at, std::uint64_t end, std::uint64_t count, Pass pass,
                  bool inExtension);

// The header extension object's payload from `at` to `end`: a reserved GUID
// and 16-bit field, a 32-bit size of the objects that follow.
ReaderEnd HeaderExtension(Walk& walk, std::uint64_t at, std::uint64_t end, Pass pass) {
    if (end - at < 22)
        return ReaderEnd::Malformed;
    const auto size = SourceLittleEndian(walk.file, at + 18, 4);
    if (!size)
        return MissingBytes(walk.file);
    if (*size > end - at - 22)
        return ReaderEnd::Malformed;
    return Objects(walk, at + 22, at + 22 + *size, kUncounted, pass, true);
}

// `count` objects in [at, end), each a GUID, a 64-bit size counting its
// 24-byte header, then its payload. Every step moves on by at least those 24
// bytes, so a count near 2^32 ends where the bytes do.
ReaderEnd Objects(Walk& walk, std::uint64_t at, std::uint64_t end, std::uint64_t count, Pass pass,
                  bool inExtension) {
    const Guid& wanted = !inExtension && pass != Pass::ExtendedContent ? kHeaderExtension
                         : pass == Pass::ExtendedContent               ? kExtendedContentDescription
                         : pass == Pass::Metadata                      ? kMetadata
                                                                       : kMetadataLibrary;
    std::uint64_t pos = at;
    for (std::uint64_t i = 0; i < count && !walk.stopped; ++i) {
        if (count == kUncounted && pos == end)
            break;
        // A count that claims more objects than the header holds lies.
        if (end - pos < kObjectHeader)
            return ReaderEnd::Malformed;
        const auto size = SourceLittleEndian(walk.file, pos + 16, 8);
        if (!size)
            return MissingBytes(walk.file);
        if (*size < kObjectHeader || *size > end - pos)
            return ReaderEnd::Malformed;
        const std::uint64_t payload = pos + kObjectHeader;
        const std::uint64_t next = pos + *size;
        const auto isWanted = SourceEquals(walk.file, pos, wanted);
        if (!isWanted)
            return MissingBytes(walk.file);
        if (*isWanted) {
            const ReaderEnd done = pass == Pass::ExtendedContent
                                       ? Records(walk, payload, next, &ExtendedContentRecord)
                                   : !inExtension ? HeaderExtension(walk, payload, next, pass)
                                                  : Records(walk, payload, next, &MetadataRecord);
            if (done != ReaderEnd::Done)
                return done;
        }
        pos = next;
    }
    return ReaderEnd::Done;
}

} // namespace

// mutagen lists the extended content description's attributes before the
// metadata and metadata library objects', whatever their order in the file
// (asf/__init__.py, ASF.load): the walk visits them in that order too, one
// pass over the header's objects for each.
ReaderEnd ReadAsfPictures(ByteSource& file, const PictureWalk& pictures) {
    const auto isHeader = SourceEquals(file, 0, kHeaderObject);
    if (!isHeader)
        return EndUnlessFailed(file, ReaderEnd::NotThisFormat);
    if (!*isHeader)
        return ReaderEnd::NotThisFormat;
    // The header object: GUID, 64-bit size, 32-bit count of objects, two reserved bytes.
    const auto size = SourceLittleEndian(file, 16, 8);
    const auto count = SourceLittleEndian(file, 24, 4);
    if (!size || !count || !SourceHolds(file, 28, 2))
        return MissingBytes(file);
    if (*size < 30)
        return ReaderEnd::Malformed;
    if (*size > file.size)
        return ReaderEnd::Cut;
    Walk walk{file, pictures};
    for (const Pass pass : {Pass::ExtendedContent, Pass::Metadata, Pass::MetadataLibrary})
        if (const ReaderEnd done = Objects(walk, 30, *size, *count, pass, false);
            done != ReaderEnd::Done || walk.stopped)
            return done;
    return ReaderEnd::Done;
}
