// A whole reading of a file through one of the readers of MP4 and ASF: the
// end, the items and each item's bytes, in memory and again through a
// scratch of the smallest size, which must change nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "formats/picture_item.h"
#include "bytes/byte_source.h"

namespace boxes {

using Reader = ReadPictures;

struct Reading {
    ReaderEnd end = ReaderEnd::Done;
    std::vector<PictureItem> items;
    std::vector<std::vector<std::uint8_t>> pictures;
};

inline VisitNext Collect(void* user, const PictureItem& item) {
    static_cast<std::vector<PictureItem>*>(user)->push_back(item);
    return VisitNext::Every;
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
        std::memset(into.data(), 0, count);
        for (const auto& [at, bytes] : self.parts) {
            const std::uint64_t from = std::max(at, offset);
            const std::uint64_t to = std::min(at + bytes.size(), offset + count);
            if (from < to)
                std::memcpy(into.data() + (from - offset), bytes.data() + (from - at),
                            static_cast<std::size_t>(to - from));
        }
        self.bytesRead += count;
        return count;
    }
};

inline Reading ReadThrough(ByteSource& source, Reader read) {
    Reading r;
    r.end = read(source, PictureWalk{&Collect, &r.items, {}, VisitNext::Every});
    for (const PictureItem& item : r.items) {
        EXPECT_EQ(item.storedLength, static_cast<std::uint64_t>(item.length));
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(item.length));
        EXPECT_TRUE(SourceCopy(source, item.offset, bytes));
        r.pictures.push_back(std::move(bytes));
    }
    return r;
}

inline bool SameItems(const std::vector<PictureItem>& a, const std::vector<PictureItem>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].offset != b[i].offset || a[i].storedLength != b[i].storedLength ||
            a[i].length != b[i].length || a[i].type != b[i].type ||
            a[i].mimeOffset != b[i].mimeOffset || a[i].mimeLength != b[i].mimeLength ||
            a[i].coding != b[i].coding)
            return false;
    return true;
}

// The file in memory, and through a 16-byte scratch with 1-byte first reads:
// both readings must agree.
inline Reading ReadBoth(const std::vector<std::uint8_t>& file, Reader read) {
    ByteSource memory = BufferSource(file);
    Reading inMemory = ReadThrough(memory, read);
    SparseFile sparse{file.size(), {{0, file}}};
    std::vector<std::uint8_t> scratch(kMaxSlice);
    ByteSource reader = ReaderSource(file.size(), scratch, {&SparseFile::Read}, &sparse, 1);
    const Reading onDemand = ReadThrough(reader, read);
    EXPECT_EQ(onDemand.end, inMemory.end);
    EXPECT_TRUE(SameItems(onDemand.items, inMemory.items));
    return inMemory;
}

} // namespace boxes
