// The differential check of every container fuzzer: each reader over the
// bytes in memory, and over the same bytes read on demand through a small
// scratch, must give what the whole-buffer reference of tests/support cuts
// out by plain index arithmetic. The FLAC, Ogg and APEv2 fuzzers make the
// whole check with Check; the others hold their own references' fields
// against a Read. Out-of-bounds reads are the sanitizers' part.
//
// Input: one byte of scratch size past kMaxSlice, one of first read-ahead,
// then the file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "formats/ogg_reader.h"
#include "formats/held_tag.h"
#include "formats/picture_item.h"
#include "bytes/byte_source.h"

namespace reader_differential {

inline void Require(bool condition) {
    if (!condition)
        std::abort();
}

inline std::optional<std::size_t> ReadBuffer(void* user, std::uint64_t offset,
                                             std::span<std::uint8_t> into) {
    const Bytes file = *static_cast<const Bytes*>(user);
    Require(offset <= file.size() && into.size() <= file.size() - offset);
    std::memcpy(into.data(), file.data() + offset, into.size());
    return into.size();
}

struct Input {
    Bytes file;
    std::size_t scratchBytes = kMaxSlice;
    std::size_t firstReadAhead = 1;
};

inline std::optional<Input> Split(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return std::nullopt;
    return Input{Bytes(data + 2, size - 2), kMaxSlice + data[0], std::size_t{1} + data[1]};
}

// Runs `run(source)` over the file in memory and through a small scratch.
template <typename Run> void OverBoth(const Input& in, Run run) {
    ByteSource memory = BufferSource(in.file);
    run(memory);
    Require(!SourceFailed(memory));
    Bytes file = in.file;
    std::vector<std::uint8_t> scratch(in.scratchBytes);
    ByteSource reader =
        ReaderSource(in.file.size(), scratch, {&ReadBuffer}, &file, in.firstReadAhead);
    run(reader);
    Require(!SourceFailed(reader));
}

inline VisitNext Collect(void* user, const PictureItem& item) {
    static_cast<std::vector<PictureItem>*>(user)->push_back(item);
    return VisitNext::Every;
}

// The items of one reading, with each one's bytes.
struct Reading {
    ReaderEnd end = ReaderEnd::Done;
    std::vector<PictureItem> items;
    std::vector<std::vector<std::uint8_t>> bytes;
};

using Reader = ReadPictures;

// An item's picture: its stored bytes, or those its Ogg base64 decodes to.
inline std::vector<std::uint8_t> PictureBytes(ByteSource& source, const PictureItem& item) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(item.length));
    if (item.coding == PictureCoding::OggBase64)
        Require(CopyOggBase64(source, item, bytes));
    else
        Require(item.storedLength == static_cast<std::uint64_t>(item.length) &&
                SourceCopy(source, item.offset, bytes));
    return bytes;
}

inline Reading Read(ByteSource& source, Reader reader) {
    Reading r;
    r.end = reader(source, PictureWalk{&Collect, &r.items, {}, VisitNext::Every});
    Require(r.end != ReaderEnd::ReadFailed);
    for (const PictureItem& item : r.items) {
        Require(item.coding == PictureCoding::Plain && item.length >= 0);
        r.bytes.push_back(PictureBytes(source, item));
    }
    return r;
}

inline bool SameItem(const PictureItem& a, const PictureItem& b) {
    return a.offset == b.offset && a.storedLength == b.storedLength && a.length == b.length &&
           a.coding == b.coding && a.type == b.type && a.mimeOffset == b.mimeOffset &&
           a.mimeLength == b.mimeLength;
}

// Whether `read` visits over the file exactly the items the held-tag walk
// visits over the reference's range, or none where the reference finds no tag.
inline void RequireTagItems(ByteSource& source, Reader read,
                            const std::optional<std::pair<std::uint64_t, std::uint64_t>>& range) {
    std::vector<PictureItem> got;
    const ReaderEnd end = read(source, PictureWalk{&Collect, &got, {}, VisitNext::Every});
    if (end == ReaderEnd::ReadFailed)
        return;
    std::vector<PictureItem> expected;
    if (range)
        Require(VisitHeldTag(source, {range->first, range->second},
                             PictureWalk{&Collect, &expected, {}, VisitNext::Every}) !=
                ReaderEnd::ReadFailed);
    Require(got.size() == expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        Require(SameItem(got[i], expected[i]));
}

// The whole check of a reader whose reference `cut` lists each picture's type
// and bytes (tests/support/reference_pictures.h, which the ASF reference's
// names would clash with here): both readings list exactly those, in order,
// item for item alike.
template <typename Cut>
int Check(const std::uint8_t* data, std::size_t size, Reader read, Cut cut) {
    const auto in = Split(data, size);
    if (!in)
        return 0;
    const auto expected = cut(std::vector<std::uint8_t>(in->file.begin(), in->file.end()));
    std::optional<std::vector<PictureItem>> first;
    OverBoth(*in, [&](ByteSource& source) {
        std::vector<PictureItem> items;
        Require(read(source, PictureWalk{&Collect, &items, {}, VisitNext::Every}) !=
                ReaderEnd::ReadFailed);
        Require(!SourceFailed(source));
        Require(items.size() == expected.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            Require(items[i].type == expected[i].type &&
                    PictureBytes(source, items[i]) == expected[i].bytes);
        if (!first) {
            first = items;
            return;
        }
        Require(items.size() == first->size());
        for (std::size_t i = 0; i < items.size(); ++i)
            Require(SameItem(items[i], (*first)[i]));
    });
    return 0;
}

} // namespace reader_differential
