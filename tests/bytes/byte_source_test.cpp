// Reads through a window that grows: whatever the window held when it grew,
// and whether growing worked, every slice gives the file's own bytes.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "bytes/byte_source.h"
#include "tests/support/growing_scratch.h"
#include "tests/support/memory_file.h"

namespace {

using FileBytes = std::vector<std::uint8_t>;

TEST(ByteSource, SlicesThroughAGrowingWindowGiveTheFilesBytes) {
    FileBytes file(10000);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    struct Case {
        const char* label;
        std::uint64_t second; // the slice after the first, at offset 0
        bool refuse;
        std::size_t scratch; // after the second slice
        std::uint64_t afterRun = 0;
    };
    // The first read fills the whole small window, so the next read wants twice it.
    const std::vector<Case> cases = {
        {"a slice across the window's end carries bytes into the larger one", 28, false, 4096},
        {"a slice just past the window's end", 32, false, 4096},
        {"a slice across the end when growth fails", 28, true, 32},
        {"a jump far off starts small, and needs no growth", 9000, false, 32},
        {"a run that has read what growth waits for grows", 32, false, 4096, 32},
        {"a run one byte short of it stays small", 32, false, 32, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GrowingScratch window;
        window.refuse = c.refuse;
        ByteSource reader = window.Source(file.size(), 32, 4096, kReadFromBytes,
                                          const_cast<FileBytes*>(&file), 32, c.afterRun);
        ASSERT_TRUE(SourceSlice(reader, 0, 8));
        const auto slice = SourceSlice(reader, c.second, 8);
        ASSERT_TRUE(slice);
        EXPECT_EQ(FileBytes(slice->begin(), slice->end()),
                  FileBytes(file.begin() + static_cast<std::ptrdiff_t>(c.second),
                            file.begin() + static_cast<std::ptrdiff_t>(c.second) + 8));
        EXPECT_EQ(reader.scratch.size(), c.scratch);
        EXPECT_FALSE(SourceFailed(reader));
        // Reads go on from the window, however it ended up.
        const auto next = WindowFrom(reader, c.second + 8, file.size());
        ASSERT_TRUE(next);
        EXPECT_EQ((*next)[0], file[c.second + 8]);
    }
}

} // namespace
