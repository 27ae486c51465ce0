// Reads through a window that grows: whatever the window held when it grew,
// and whether growing worked, every slice gives the file's own bytes.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "id3/tag_source.h"
#include "tests/id3/tag_builder.h"
#include "tests/support/growing_scratch.h"

namespace {

TEST(TagSource, SlicesThroughAGrowingWindowGiveTheFilesBytes) {
    ByteString file(10000);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    struct Case {
        const char* label;
        std::uint64_t second; // the slice after the first, at offset 0
        bool refuse;
        std::size_t scratch; // after the second slice
    };
    // The first read fills the whole small window, so the next read wants twice it.
    const std::vector<Case> cases = {
        {"a slice across the window's end carries bytes into the larger one", 28, false, 4096},
        {"a slice just past the window's end", 32, false, 4096},
        {"a slice across the end when growth fails", 28, true, 32},
        {"a jump far off starts small, and needs no growth", 9000, false, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GrowingScratch window;
        window.refuse = c.refuse;
        TagSource reader =
            window.Source(file.size(), 32, 4096, ReadFromBytes, const_cast<ByteString*>(&file), 32);
        ASSERT_TRUE(SourceSlice(reader, 0, 8));
        const auto slice = SourceSlice(reader, c.second, 8);
        ASSERT_TRUE(slice);
        EXPECT_EQ(ByteString(slice->begin(), slice->end()),
                  ByteString(file.begin() + static_cast<std::ptrdiff_t>(c.second),
                             file.begin() + static_cast<std::ptrdiff_t>(c.second) + 8));
        EXPECT_EQ(reader.scratch.size(), c.scratch);
        EXPECT_FALSE(reader.failed);
        // Reads go on from the window, however it ended up.
        const auto next = WindowFrom(reader, c.second + 8, file.size());
        ASSERT_TRUE(next);
        EXPECT_EQ((*next)[0], file[c.second + 8]);
    }
}

} // namespace
