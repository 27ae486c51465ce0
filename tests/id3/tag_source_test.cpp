// Reads through a window that grows: whatever the window held when it grew,
// and whether growing worked, every slice gives the file's own bytes.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "id3/picture_locator.h"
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
        TagSource reader = window.Source(file.size(), 32, 4096, kReadFromBytes,
                                         const_cast<ByteString*>(&file), 32);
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

// Counts what the walk reads through the plug-in's window: 64 KiB growing to 1 MiB.
struct CountedReads {
    const ByteString* file = nullptr;
    std::uint64_t bytes = 0;
    int jumps = 0;
    std::uint64_t lastEnd = 0;

    static std::optional<std::size_t> Read(void* self, std::uint64_t offset,
                                           std::span<std::uint8_t> into) {
        auto& count = *static_cast<CountedReads*>(self);
        const auto got = ReadFromBytes(const_cast<ByteString*>(count.file), offset, into);
        if (offset != count.lastEnd || count.bytes == 0)
            ++count.jumps;
        count.bytes += got.value_or(0);
        count.lastEnd = offset + got.value_or(0);
        return got;
    }
};

// A listing and a fetch of the cover read each byte of the file at most once,
// whatever straddles the window's end and however the picture is stored.
TEST(TagSource, ListingAndFetchReadEachByteOnce) {
    struct Case {
        const char* label;
        ByteString file;
        ByteString picture;
        int jumps; // reads that do not follow on from the one before
    };
    std::vector<Case> cases;
    {
        // The window holds the decoded picture after the listing: it is copied.
        ByteString picture = {0xFF, 0xD8, 0xFF, 0xE0};
        Append(picture, PictureBytes(3000, 4));
        ByteString stored;
        for (const std::uint8_t b : Frame(3, "APIC", ApicBody(picture))) {
            stored.push_back(b);
            if (b == 0xFF)
                stored.push_back(0);
        }
        ByteString file = TagHeader(3, static_cast<std::uint32_t>(stored.size()), 0x80);
        Append(file, stored);
        cases.push_back({"an unsynchronised picture", file, picture, 1});
    }
    {
        // The picture frame's header starts 5 bytes before the first read's end.
        ByteString file = TagHeader(3, 65521 + 10 + 3014);
        Append(file, Frame(3, "TXXX", ByteString(65511, 'x')));
        Append(file, Frame(3, "APIC", ApicBody(PictureBytes(3000, 5))));
        cases.push_back({"a frame header across the window's end", file, PictureBytes(3000, 5), 1});
    }
    {
        // The UTF-16 description starts at 25, so its terminator lies at
        // 65,535 and straddles the first read's end, behind a 00 at 65,534
        // that a scan at the wrong distance would take for its first byte.
        ByteString body = {1, 'i', 'm', 0, 3, 0xFF, 0xFE};
        for (int i = 0; i < 32754; ++i)
            Append(body, {'d', 0});
        Append(body, {0, 0});
        Append(body, PictureBytes(900, 6));
        ByteString file = TagHeader(3, static_cast<std::uint32_t>(10 + body.size()));
        Append(file, Frame(3, "APIC", body));
        cases.push_back(
            {"a UTF-16 terminator across the window's end", file, PictureBytes(900, 6), 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CountedReads count{&c.file};
        GrowingScratch window;
        TagSource reader = window.Source(c.file.size(), kFirstReadAhead, 1024 * 1024,
                                         {&CountedReads::Read}, &count, kFirstReadAhead);
        const PictureLocation where = FindPicture(reader);
        ASSERT_EQ(where.status, LocateStatus::Found);
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(where.length));
        ASSERT_TRUE(CopyPicture(reader, where, picture));
        EXPECT_EQ(ByteString(picture.begin(), picture.end()), c.picture);
        EXPECT_LE(count.bytes, c.file.size());
        EXPECT_EQ(count.jumps, c.jumps);
    }
}

} // namespace
