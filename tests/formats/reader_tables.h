// The readers' case tables: a reading of a file (tests/formats/reading.h),
// checked to be the same in memory and through each small scratch read on
// demand; a table of cases; and every cut of a file.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "tests/formats/container_builder.h"
#include "tests/formats/reading.h"

namespace tables {

// The reading over the whole buffer, checked to be the reading through each
// small scratch, item for item.
inline Reading ReadFile(const Data& file, Reader read) {
    ByteSource memory = BufferSource(file);
    Reading inMemory = ReadThrough(memory, read);
    EXPECT_TRUE(inMemory.copied) << "in memory";
    for (const Scratch& s : kSmallScratches) {
        SCOPED_TRACE(::testing::Message() << "a scratch of " << s.bytes << " bytes");
        std::vector<std::uint8_t> scratch(s.bytes);
        ByteSource onDemand = OnDemand(file, scratch, s.firstReadAhead);
        const Reading small = ReadThrough(onDemand, read);
        EXPECT_TRUE(small.copied);
        EXPECT_EQ(small.end, inMemory.end);
        EXPECT_EQ(small.pictures, inMemory.pictures);
        EXPECT_TRUE(SameItems(small.items, inMemory.items));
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
