// One reading of a file through a reader: the end, the items it visits in
// order, and each one's picture, in memory and again read on demand through
// the smallest scratches, where every field straddles a read. The readers'
// case tables (reader_tables.h) and the fuzzers (tests/fuzz/
// reader_differential.h) each check it in their own way; no test framework
// here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "formats/cover_choice.h"
#include "formats/ogg_reader.h"
#include "formats/picture_item.h"
#include "formats/stored_picture.h"
#include "bytes/byte_source.h"
#include "tests/support/memory_file.h"

namespace tables {

using Reader = ReadPictures;

// The cover among `items` as the search keeps it: the first of the highest
// rank the rule gives; none when no item ranks.
inline std::optional<std::size_t> ChosenCover(CoverRule rule, std::span<const PictureItem> items) {
    std::optional<std::size_t> chosen;
    int best = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (const int rank = CoverRank(rule, items[i]); rank > best) {
            chosen = i;
            best = rank;
        }
    return chosen;
}

// As a file's cover index: -1 for none.
inline long CoverIndex(CoverRule rule, std::span<const PictureItem> items) {
    const auto chosen = ChosenCover(rule, items);
    return chosen ? static_cast<long>(*chosen) : -1L;
}

struct Picture {
    std::int16_t type = kNoPictureType;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Picture&) const = default;
};

struct Reading {
    ReaderEnd end = ReaderEnd::Done;
    std::vector<PictureItem> items;
    std::vector<Picture> pictures; // one an item
    // False when an item's picture could not be copied whole, or a plain
    // one's stored length is not its length.
    bool copied = true;
};

inline VisitNext Collect(void* user, const PictureItem& item) {
    static_cast<std::vector<PictureItem>*>(user)->push_back(item);
    return VisitNext::Every;
}

// `user` is the file, a std::vector<std::uint8_t>.
inline constexpr auto& ReadMemory = ReadFromBytes;

// The item's stored bytes read in one piece and decoded in place (a
// compressed frame's inflated), as a fetch from memory reads them; none when
// that fails.
inline std::optional<std::vector<std::uint8_t>> DecodedInOneRead(ByteSource& source,
                                                                 const PictureItem& item) {
    const auto span = StoredSpan(item);
    if (!span)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*span));
    if (!SourceCopy(source, item.offset, bytes))
        return std::nullopt;
    if (!DecodesInPlace(item.coding)) {
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(std::max(item.length, 0)));
        if (!InflateStored(item, bytes, picture))
            return std::nullopt;
        return picture;
    }
    const auto length = DecodeInPlace(item, bytes);
    if (!length || *length != static_cast<std::size_t>(item.length))
        return std::nullopt;
    bytes.resize(*length);
    return bytes;
}

// Each item's picture: its stored bytes decoded or inflated, its Ogg base64,
// or its Ogg packet across pages. An Ogg item whose pages the walk gives must
// decode from one read of them to the same picture.
inline Reading ReadThrough(ByteSource& source, Reader read) {
    Reading out;
    out.end = read(source, PictureWalk{&Collect, &out.items, {}, VisitNext::Every});
    for (const PictureItem& item : out.items) {
        Picture picture{item.type, {}};
        const auto length = static_cast<std::size_t>(item.length < 0 ? 0 : item.length);
        bool copied = false;
        if (item.coding == PictureCoding::OggBase64 || item.coding == PictureCoding::OggPacket) {
            picture.bytes.resize(length);
            copied = item.coding == PictureCoding::OggBase64
                         ? CopyOggBase64(source, item, picture.bytes)
                         : CopyOggPacket(source, item, picture.bytes);
            if (StoredSpan(item))
                copied = copied && DecodedInOneRead(source, item) == picture.bytes;
        } else if (auto decoded = DecodedInOneRead(source, item)) {
            picture.bytes = std::move(*decoded);
            copied = item.coding != PictureCoding::Plain || item.storedLength == length;
        }
        out.copied = copied && out.copied;
        out.pictures.push_back(std::move(picture));
    }
    return out;
}

inline bool SameItem(const PictureItem& a, const PictureItem& b) {
    return a.offset == b.offset && a.storedLength == b.storedLength && a.length == b.length &&
           a.coding == b.coding && a.afterFF == b.afterFF && a.type == b.type &&
           a.coverRank == b.coverRank && a.mimeOffset == b.mimeOffset &&
           a.mimeLength == b.mimeLength && a.mimeCoding == b.mimeCoding &&
           a.header.offset == b.header.offset && a.header.size == b.header.size &&
           a.pages.bytes == b.pages.bytes && a.pages.firstBody == b.pages.firstBody &&
           a.pages.serial == b.pages.serial && a.pages.sequence == b.pages.sequence &&
           a.listed == b.listed;
}

inline bool SameItems(const std::vector<PictureItem>& a, const std::vector<PictureItem>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameItem(a[i], b[i]))
            return false;
    return true;
}

// The smallest scratches a reading on demand goes through: the least a
// source may have, its first read one byte; and one a little larger, its
// first read of 7, so that the windows' ends fall elsewhere.
struct Scratch {
    std::size_t bytes;
    std::size_t firstReadAhead;
};
inline constexpr Scratch kSmallScratches[] = {{kMaxSlice, 1}, {kMaxSlice + 5, 7}};

// The file read on demand through `scratch`, the first read asking for
// `firstReadAhead` bytes.
inline ByteSource OnDemand(const std::vector<std::uint8_t>& file, std::span<std::uint8_t> scratch,
                           std::size_t firstReadAhead) {
    return ReaderSource(file.size(), scratch, kReadFromBytes,
                        const_cast<std::vector<std::uint8_t>*>(&file), firstReadAhead);
}

// The bytes of each item's picture alone, for tables that give no types.
inline std::vector<std::vector<std::uint8_t>> BytesOf(const Reading& reading) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const Picture& picture : reading.pictures)
        out.push_back(picture.bytes);
    return out;
}

// A file of `size` bytes, zero but for the parts given, read on demand: a
// sparse file as large as a 4.5 GB song, counting the bytes read.
struct SparseFile {
    std::uint64_t size = 0;
    std::map<std::uint64_t, std::vector<std::uint8_t>> parts;
    std::uint64_t bytesRead = 0;

    static std::optional<std::size_t> Read(void* user, std::uint64_t offset,
                                           std::span<std::uint8_t> into) {
        auto& self = *static_cast<SparseFile*>(user);
        if (offset > self.size)
            return std::nullopt;
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), self.size - offset));
        std::fill_n(into.begin(), count, std::uint8_t{0});
        for (const auto& [at, bytes] : self.parts) {
            const std::uint64_t from = std::max(at, offset);
            const std::uint64_t to = std::min(at + bytes.size(), offset + count);
            if (from < to)
                std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from - at),
                            static_cast<std::size_t>(to - from),
                            into.begin() + static_cast<std::ptrdiff_t>(from - offset));
        }
        self.bytesRead += count;
        return count;
    }
};

} // namespace tables
