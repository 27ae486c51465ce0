#include "formats/ape_reader.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "formats/container_reads.h"

namespace {

constexpr std::uint64_t kFooterSize = 32;
constexpr std::uint64_t kId3v1Size = 128;

// The kinds of "Cover Art (...)" that taggers write (foobar2000, Mp3tag,
// TagLib), in the order of the ID3v2 picture types they stand for.
constexpr std::array<std::string_view, 21> kCoverKinds = {"Other",
                                                          "Icon",
                                                          "Other Icon",
                                                          "Front",
                                                          "Back",
                                                          "Leaflet",
                                                          "Media",
                                                          "Lead Artist",
                                                          "Artist",
                                                          "Conductor",
                                                          "Band",
                                                          "Composer",
                                                          "Lyricist",
                                                          "Recording Location",
                                                          "During Recording",
                                                          "During Performance",
                                                          "Video Capture",
                                                          "Fish",
                                                          "Illustration",
                                                          "Band Logotype",
                                                          "Publisher Logotype"};

constexpr std::string_view kCoverPrefix = "COVER ART (";
// APEv2 keys are at most 255 characters; a cover's kind outside the list is
// still a picture, so the whole key is read.
constexpr std::size_t kLongestKey = 255;

bool SameLetters(std::string_view a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(static_cast<std::uint8_t>(a[i])) != AsciiUpper(b[i]))
            return false;
    return true;
}

// The picture type a key names: nothing when it is no cover key, kNoPictureType
// for a kind outside the list. APEv2 compares keys regardless of case.
std::optional<std::int16_t> CoverType(std::span<const std::uint8_t> key) {
    if (key.size() < kCoverPrefix.size() + 1 || key.back() != ')' ||
        !SameLetters(kCoverPrefix, key.first(kCoverPrefix.size())))
        return std::nullopt;
    const auto kind = key.subspan(kCoverPrefix.size(), key.size() - kCoverPrefix.size() - 1);
    for (std::size_t i = 0; i < kCoverKinds.size(); ++i)
        if (SameLetters(kCoverKinds[i], kind))
            return static_cast<std::int16_t>(i);
    return kNoPictureType;
}

// Lyrics3 v2.00: a block that ends in its size, six decimal digits that
// count from its "LYRICSBEGIN" to them, and "LYRICS200".
constexpr std::uint64_t kLyricsEnd = 6 + 9;

// The start of the Lyrics3v2 block that ends at `end`, when one does.
std::optional<std::uint64_t> LyricsStart(ByteSource& file, std::uint64_t end) {
    if (end < kLyricsEnd || !SourceMatches(file, end - 9, "LYRICS200"))
        return std::nullopt;
    const auto digits = SourceSlice(file, end - kLyricsEnd, 6);
    if (!digits)
        return std::nullopt;
    std::uint64_t size = 0;
    for (const std::uint8_t digit : *digits) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        size = size * 10 + (digit - '0');
    }
    if (size > end - kLyricsEnd)
        return std::nullopt;
    return end - kLyricsEnd - size;
}

// Where the footer lies: at the end, or before an ID3v1 tag, or before a
// Lyrics3v2 block and the ID3v1 tag it stands in front of (mutagen's
// apev2.py steps over it, as Winamp's lyrics plug-ins wrote it there).
std::optional<std::uint64_t> FindFooter(ByteSource& file) {
    if (file.size >= kFooterSize && SourceMatches(file, file.size - kFooterSize, "APETAGEX"))
        return file.size - kFooterSize;
    if (file.size < kId3v1Size + kFooterSize || !SourceMatches(file, file.size - kId3v1Size, "TAG"))
        return std::nullopt;
    const std::uint64_t id3v1 = file.size - kId3v1Size;
    if (SourceMatches(file, id3v1 - kFooterSize, "APETAGEX"))
        return id3v1 - kFooterSize;
    const auto lyrics = LyricsStart(file, id3v1);
    if (lyrics && *lyrics >= kFooterSize && SourceMatches(file, *lyrics - kFooterSize, "APETAGEX"))
        return *lyrics - kFooterSize;
    return std::nullopt;
}

} // namespace

ReaderEnd ReadApePictures(ByteSource& file, const PictureWalk& walk) {
    const auto footer = FindFooter(file);
    if (!footer)
        return EndUnlessFailed(file, ReaderEnd::NotThisFormat);
    const auto version = SourceLittleEndian32(file, *footer + 8);
    const auto tagSize = SourceLittleEndian32(file, *footer + 12);
    const auto count = SourceLittleEndian32(file, *footer + 16);
    if (!version || !tagSize || !count)
        return MissingBytes(file);
    // APEv1 (1000) has text items only, so no pictures.
    if (*version == 1000)
        return ReaderEnd::Done;
    if (*version != 2000)
        return ReaderEnd::NotThisFormat;
    // The size counts the items and the footer, not the header before them.
    const std::uint64_t end = *footer;
    if (*tagSize < kFooterSize || *tagSize - kFooterSize > end)
        return ReaderEnd::Malformed;
    std::uint64_t at = end - (*tagSize - kFooterSize);
    // Every item takes at least its two fields and the key's zero byte, so a
    // count near 2^32 runs out of the tag long before it ends.
    for (std::uint32_t i = 0; i < *count; ++i) {
        if (end - at < 9)
            return ReaderEnd::Malformed;
        const auto valueSize = SourceLittleEndian32(file, at);
        const auto flags = SourceLittleEndian32(file, at + 4);
        if (!valueSize || !flags)
            return MissingBytes(file);
        // APEv2 keys are 2 to 255 ASCII characters and a zero byte.
        const std::uint64_t keyAt = at + 8;
        const auto zero = SourceFindZero(file, keyAt, std::min<std::uint64_t>(end, keyAt + 256));
        if (!zero)
            return EndUnlessFailed(file, ReaderEnd::Malformed);
        const std::uint64_t valueAt = *zero + 1;
        const auto valueEnd = SumWithin(valueAt, *valueSize, end);
        if (!valueEnd)
            return ReaderEnd::Malformed;
        const std::uint64_t keyLength = *zero - keyAt;
        constexpr std::uint32_t kBinary = 1 << 1; // the type field, bits 1 and 2: 1 is binary
        if ((*flags & 0x06) == kBinary && keyLength <= kLongestKey) {
            std::array<std::uint8_t, kLongestKey> key{};
            const auto keyBytes = std::span(key).first(static_cast<std::size_t>(keyLength));
            if (!SourceCopy(file, keyAt, keyBytes))
                return MissingBytes(file);
            const auto type = CoverType(keyBytes);
            if (type) {
                // The value: the picture's file name, a zero byte, the
                // picture. Some taggers store the picture alone: a value
                // that starts as a JPEG or PNG does (FF, 89) is no name,
                // as TagLib tells (ape/apetag.cpp); a value without the
                // zero is no picture.
                const auto first =
                    *valueEnd > valueAt ? SourceSlice(file, valueAt, 1) : std::optional<Bytes>();
                const bool bare = first && ((*first)[0] == 0xFF || (*first)[0] == 0x89);
                const auto nameEnd =
                    bare ? std::optional(valueAt - 1) : SourceFindZero(file, valueAt, *valueEnd);
                if (SourceFailed(file))
                    return ReaderEnd::ReadFailed;
                const std::uint64_t pictureAt = nameEnd ? *nameEnd + 1 : 0;
                const auto length = PictureLength(nameEnd ? *valueEnd - pictureAt : 0);
                if (nameEnd && length &&
                    !VisitItem(walk, PlainPicture(at, pictureAt, *length, *type)))
                    return ReaderEnd::Done;
            }
        }
        at = *valueEnd;
    }
    return ReaderEnd::Done;
}
