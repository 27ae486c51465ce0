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
#include <optional>
#include <vector>

#include "formats/held_tag.h"
#include "tests/formats/reading.h"

namespace reader_differential {

using tables::Reader;
using tables::Reading;

inline void Require(bool condition) {
    if (!condition)
        std::abort();
}

struct Input {
    std::vector<std::uint8_t> file;
    std::size_t scratchBytes = kMaxSlice;
    std::size_t firstReadAhead = 1;
};

inline std::optional<Input> Split(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return std::nullopt;
    return Input{std::vector<std::uint8_t>(data + 2, data + size), kMaxSlice + data[0],
                 std::size_t{1} + data[1]};
}

// Runs `run(source)` over the file in memory and through the input's scratch;
// a read past the file's end would fail the source.
template <typename Run> void OverBoth(const Input& in, Run run) {
    ByteSource memory = BufferSource(in.file);
    run(memory);
    Require(!SourceFailed(memory));
    std::vector<std::uint8_t> scratch(in.scratchBytes);
    ByteSource reader = tables::OnDemand(in.file, scratch, in.firstReadAhead);
    run(reader);
    Require(!SourceFailed(reader));
}

// The readers of plain pictures: every copy whole.
inline Reading Read(ByteSource& source, Reader reader) {
    const Reading r = tables::ReadThrough(source, reader);
    Require(r.end != ReaderEnd::ReadFailed && r.copied);
    for (const PictureItem& item : r.items)
        Require(item.coding == PictureCoding::Plain && item.length >= 0);
    return r;
}

// Whether `read` visits over the file exactly the items the held-tag walk
// visits over the reference's range, or none where the reference finds no tag.
inline void RequireTagItems(ByteSource& source, Reader read,
                            const std::optional<std::pair<std::uint64_t, std::uint64_t>>& range) {
    std::vector<PictureItem> got;
    const ReaderEnd end = read(source, PictureWalk{&tables::Collect, &got, {}, VisitNext::Every});
    if (end == ReaderEnd::ReadFailed)
        return;
    std::vector<PictureItem> expected;
    if (range)
        Require(VisitHeldTag(source, {range->first, range->second},
                             PictureWalk{&tables::Collect, &expected, {}, VisitNext::Every}) !=
                ReaderEnd::ReadFailed);
    Require(tables::SameItems(got, expected));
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
    const auto expected = cut(in->file);
    std::optional<std::vector<PictureItem>> first;
    OverBoth(*in, [&](ByteSource& source) {
        const Reading got = tables::ReadThrough(source, read);
        Require(got.end != ReaderEnd::ReadFailed && got.copied);
        Require(!SourceFailed(source));
        Require(got.items.size() == expected.size());
        for (std::size_t i = 0; i < got.items.size(); ++i)
            Require(got.pictures[i].type == expected[i].type &&
                    got.pictures[i].bytes == expected[i].bytes);
        if (!first) {
            first = got.items;
            return;
        }
        Require(tables::SameItems(got.items, *first));
    });
    return 0;
}

} // namespace reader_differential
