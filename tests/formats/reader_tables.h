// What the FLAC, Ogg and APEv2 readers' case tables share: a reading of a
// file, the same in memory and through a small scratch read on demand; a
// table of cases; and every cut of a file.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "formats/ogg_reader.h"
#include "formats/picture_item.h"
#include "bytes/byte_source.h"
#include "tests/formats/container_builder.h"

namespace tables {

using Reader = ReadPictures;

struct Picture {
    std::int16_t type = kNoPictureType;
    Data bytes;
    bool operator==(const Picture&) const = default;
};

struct Reading {
    ReaderEnd end = ReaderEnd::Done;
    std::vector<PictureItem> items;
    std::vector<Picture> pictures;
};

inline VisitNext Collect(void* user, const PictureItem& item) {
    static_cast<std::vector<PictureItem>*>(user)->push_back(item);
    return VisitNext::Every;
}

inline std::optional<std::size_t> ReadMemory(void* user, std::uint64_t offset,
                                             std::span<std::uint8_t> into) {
    const Data& file = *static_cast<const Data*>(user);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return into.size();
}

inline Reading ReadThrough(ByteSource& source, Reader read) {
    Reading out;
    out.end = read(source, PictureWalk{&Collect, &out.items, {}, VisitNext::Every});
    for (const PictureItem& item : out.items) {
        Picture picture{item.type, Data(static_cast<std::size_t>(item.length))};
        const bool copied = item.coding == PictureCoding::OggBase64
                                ? CopyOggBase64(source, item, picture.bytes)
                                : SourceCopy(source, item.offset, picture.bytes);
        EXPECT_TRUE(copied);
        out.pictures.push_back(picture);
    }
    return out;
}

// The reading over the whole buffer, checked to be the reading through a
// small scratch read on demand.
inline Reading ReadFile(const Data& file, Reader read) {
    ByteSource memory = BufferSource(file);
    Reading inMemory = ReadThrough(memory, read);
    std::vector<std::uint8_t> scratch(kMaxSlice + 5);
    ByteSource onDemand =
        ReaderSource(file.size(), scratch, {&ReadMemory}, const_cast<Data*>(&file), 7);
    const Reading small = ReadThrough(onDemand, read);
    EXPECT_EQ(small.end, inMemory.end);
    EXPECT_EQ(small.pictures, inMemory.pictures);
    EXPECT_EQ(small.items.size(), inMemory.items.size());
    for (std::size_t i = 0; i < std::min(small.items.size(), inMemory.items.size()); ++i) {
        EXPECT_EQ(small.items[i].offset, inMemory.items[i].offset);
        EXPECT_EQ(small.items[i].mimeOffset, inMemory.items[i].mimeOffset);
        EXPECT_EQ(small.items[i].mimeLength, inMemory.items[i].mimeLength);
    }
    return inMemory;
}

struct Case {
    const char* name;
    Data file;
    ReaderEnd end;
    std::vector<Picture> pictures;
};

inline void RunTable(const std::vector<Case>& cases, Reader read) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading got = ReadFile(c.file, read);
        EXPECT_EQ(got.end, c.end);
        EXPECT_EQ(got.pictures, c.pictures);
    }
}

// Every cut of `file`: no picture, or the whole file's first pictures, each
// byte for byte; never a picture made of other bytes.
inline void RunCuts(const Data& file, Reader read) {
    const Reading whole = ReadFile(file, read);
    ASSERT_FALSE(whole.pictures.empty());
    for (std::size_t length = 0; length < file.size(); ++length) {
        SCOPED_TRACE(length);
        const Data cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        const Reading got = ReadFile(cut, read);
        ASSERT_LE(got.pictures.size(), whole.pictures.size());
        for (std::size_t i = 0; i < got.pictures.size(); ++i)
            ASSERT_EQ(got.pictures[i], whole.pictures[i]);
        if (got.end == ReaderEnd::Done) {
            ASSERT_EQ(got.pictures.size(), whole.pictures.size());
        }
    }
}

inline Data Concat(std::initializer_list<Data> parts) {
    Data out;
    for (const Data& part : parts)
        Put(out, part);
    return out;
}

// Two pictures that differ, for the tables' files.
inline const Data kFront = PictureBytes(700, 3);
inline const Data kBack = PictureBytes(500, 4);

} // namespace tables
