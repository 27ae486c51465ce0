// The differential check of the MP4, ASF, WAV/AIFF and DSF fuzzers: each
// reader over the bytes in memory, and over the same bytes read on demand
// through a small scratch, must give what the whole-buffer reference of
// tests/support cuts out by plain index arithmetic. Out-of-bounds reads are
// the sanitizers' part.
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

inline bool Collect(void* user, const PictureItem& item) {
    static_cast<std::vector<PictureItem>*>(user)->push_back(item);
    return true;
}

// The items of one reading, with each one's bytes.
struct Reading {
    ReaderEnd end = ReaderEnd::Done;
    std::vector<PictureItem> items;
    std::vector<std::vector<std::uint8_t>> bytes;
};

inline Reading Read(ByteSource& source, ReaderEnd (*reader)(ByteSource&, PictureVisit, void*)) {
    Reading r;
    r.end = reader(source, &Collect, &r.items);
    Require(r.end != ReaderEnd::ReadFailed);
    for (const PictureItem& item : r.items) {
        Require(item.coding == PictureCoding::Plain && item.length >= 0 &&
                item.storedLength == static_cast<std::uint64_t>(item.length));
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(item.length));
        Require(SourceCopy(source, item.offset, bytes));
        r.bytes.push_back(std::move(bytes));
    }
    return r;
}

inline bool SameItem(const PictureItem& a, const PictureItem& b) {
    return a.offset == b.offset && a.storedLength == b.storedLength && a.length == b.length &&
           a.coding == b.coding && a.type == b.type && a.mimeOffset == b.mimeOffset &&
           a.mimeLength == b.mimeLength;
}

} // namespace reader_differential
