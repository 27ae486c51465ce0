#include <windows.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/listing_builder.h"
#include "tests/catalogue/catalogue_queries.h"
#include "catalogue/records.h"
#include "tests/catalogue/fault_seam.h"
#include "tests/support/id3_fixture.h"
#include "tests/catalogue/temp_files.h"
#include "tests/support/local_block.h"

namespace {

constexpr std::int64_t kSecond = 10000000; // in FILETIME intervals

// Lowest byte first, and only `width` bytes are kept: a timestamp of -1 at width 4 becomes four
// bytes of FF. `at` throws if an offset falls outside the image.
void PutLittleEndian(std::vector<std::uint8_t>& raw, std::size_t offset, std::uint64_t value,
                     std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        raw.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// The listing block as the host reads it, laid out by offsets alone.
std::vector<std::uint8_t> ExpectedListing(const std::wstring& entryName, std::uint64_t size,
                                          std::int64_t timestamp) {
    // The sizes and the timestamp are as wide as a pointer, so both their width and the offsets
    // after them differ between the two builds.
    const std::size_t word = kIs64 ? 8 : 4;
    // Two records, of 848 bytes each in the 64-bit build and 828 in the 32-bit one. The second is
    // never written to and is the all-zero terminator.
    std::vector<std::uint8_t> raw(kIs64 ? 1696 : 1656, 0);
    std::memcpy(raw.data(), "jpeg", 4);
    PutLittleEndian(raw, kIs64 ? 16 : 12, size, word);
    // The record carries the size in two neighbouring fields, and both are expected to hold the
    // same number.
    PutLittleEndian(raw, kIs64 ? 24 : 16, size, word);
    PutLittleEndian(raw, kIs64 ? 32 : 20, static_cast<std::uint64_t>(timestamp), word);
    const std::size_t filename = kIs64 ? 440 : 424;
    // Two bytes for each UTF-16 unit; the image is zeroed already, so the name needs no terminator
    // of its own.
    for (std::size_t i = 0; i < entryName.size(); ++i)
        PutLittleEndian(raw, filename + 2 * i, entryName[i], 2);
    return raw;
}

class ListingBuilder : public FaultSeamTest {
protected:
    std::wstring Write(const std::wstring& relative, const ByteString& bytes) {
        return WriteDatedFile(dir_, relative, bytes);
    }

    ScratchFolder dir_;
};

TEST_F(ListingBuilder, ListsTheCoverAsOneEntryAndAnAllZeroTerminator) {
    const std::wstring path = Write(L"song.mp3", SongBytes(PictureBytes(10)));
    unique_hlocal listing;
    ASSERT_EQ(BuildListing(path.c_str(), {}, listing), ResultCode::Success);
    ASSERT_TRUE(listing);
    EXPECT_EQ(::LocalSize(listing.get()), kIs64 ? 1696u : 1656u);
    // Position 0, empty path, crc 0 and the zero padding are all in the image.
    EXPECT_EQ(BlockBytes(listing.get()), ExpectedListing(L"song.jpg", 10, 1000000000));
}

struct ContentCase {
    const char* label;
    ByteString bytes;
    std::uint64_t listedSize;
};

TEST_F(ListingBuilder, ListsTheEntryWhateverTheTagHolds) {
    // A file without a picture still gives one entry, of size 0, and not an error.
    ByteString titleOnly = Tag(3, Frame(3, "TIT2", TextFrameBody("Title")), 32);
    Append(titleOnly, MpegFrames(1));
    // BuildListing does not probe, so a file that does not begin with a tag still succeeds with
    // size 0, where ListingOf refuses a file without a tag as UnknownFormat. It also shows that
    // the later tag is not searched for.
    ByteString tagBehindAudio = MpegFrames(1);
    tagBehindAudio.resize(128);
    Append(tagBehindAudio, SongBytes(PictureBytes(10)));
    // 11 bytes, which is the size listed: it counts the image alone, without the MIME type and
    // other fields ahead of it in the frame.
    const ByteString png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
    ByteString pngCover = Tag(3, Frame(3, "APIC", ApicBody(png, 3, "image/png")));

    const std::vector<ContentCase> cases = {
        {"front cover of 10 bytes", SongBytes(PictureBytes(10)), 10},
        {"front cover of 70000 bytes", SongBytes(PictureBytes(70000)), 70000},
        {"tag without a picture", titleOnly, 0},
        {"tag only at byte 128", tagBehindAudio, 0},
        {"PNG cover, still listed as jpeg", pngCover, png.size()},
    };
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring path = Write(L"song.mp3", c.bytes);
        unique_hlocal listing;
        ASSERT_EQ(BuildListing(path.c_str(), {}, listing), ResultCode::Success);
        EXPECT_EQ(BlockBytes(listing.get()),
                  ExpectedListing(L"song.jpg", c.listedSize, 1000000000));
    }
}

TEST_F(ListingBuilder, NamesTheEntryAfterTheFile) {
    ASSERT_TRUE(::CreateDirectoryW((dir_ / L"Album.2001").c_str(), nullptr));
    const std::wstring a194(194, L'a');
    struct Case {
        std::wstring file;
        std::wstring entry;
    };
    const std::vector<Case> cases = {
        {L"Song.Title.mp3", L"Song.Title.jpg"},
        {L"track", L"track.jpg"},
        {L"LOUD.MP3", L"LOUD.jpg"},
        {L"Album.2001\\track", L"track.jpg"},
        // 195 units of base name and ".jpg" fill the field exactly.
        {std::wstring(195, L'a') + L".mp3", std::wstring(195, L'a') + L".jpg"},
        {std::wstring(250, L'a') + L".mp3", std::wstring(195, L'a') + L".jpg"},
        // The cut would fall between the halves of U+1F600.
        {a194 + L"\xD83D\xDE00"
                L"b.mp3",
         a194 + L".jpg"},
        // U+10FFFF: its high half is the last of the high surrogates.
        {a194 + L"\xDBFF\xDFFF"
                L"b.mp3",
         a194 + L".jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "file " << c.file);
        const std::wstring path = Write(c.file, SongBytes(PictureBytes(4)));
        unique_hlocal listing;
        ASSERT_EQ(BuildListing(path.c_str(), {}, listing), ResultCode::Success);
        const auto& entry = *static_cast<const fileInfoW*>(listing.get());
        EXPECT_EQ(std::wstring(entry.filename), c.entry);
        // Whatever the name, nothing may spill into crc or the terminator.
        EXPECT_EQ(BlockBytes(listing.get()), ExpectedListing(c.entry, 4, 1000000000));
    }
}

TEST_F(ListingBuilder, MissingFileIsAReadErrorAndLeavesNoListing) {
    unique_hlocal listing(::LocalAlloc(LMEM_FIXED, 16));
    ASSERT_TRUE(listing);
    EXPECT_EQ(BuildListing((dir_ / L"absent.mp3").c_str(), {}, listing), ResultCode::ReadError);
    EXPECT_FALSE(listing);
}

TEST_F(ListingBuilder, TimestampIsTheLastWriteInSecondsSince1970ReducedTo32Bits) {
    struct Case {
        const char* label;
        std::int64_t since1970; // FILETIME intervals
        std::int64_t expected;
    };
    // Fractions are cut towards zero, so -0.5 seconds gives 0 and -1.5 gives -1. Only the low 32
    // bits are then kept, read as signed: 2147483648 turns into -2147483648, and 4294967301 into
    // 5.
    const Case cases[] = {
        {"1970-01-01 00:00:00", 0, 0},
        {"2001-09-09 01:46:40", 1000000000 * kSecond, 1000000000},
        {"half a second before 1970", -kSecond / 2, 0},
        {"one and a half seconds before 1970", -kSecond * 3 / 2, -1},
        {"2038-01-19 03:14:07", 2147483647 * kSecond, 2147483647},
        {"2038-01-19 03:14:08", 2147483648 * kSecond, -2147483648LL},
        {"2106-02-07 06:28:21", (4294967296LL + 5) * kSecond, 5},
    };
    const std::wstring path = Write(L"song.mp3", SongBytes(PictureBytes(3)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const FILETIME time = FileTimeFromUnix100ns(c.since1970);
        // The conversion is checked by itself first, since the file system may not be able to hold
        // every one of these times.
        EXPECT_EQ(EntryTimestamp(time), c.expected);

        SetLastWriteTime(path, time);
        // A file system that cannot hold the time leaves only the direct check.
        if (!(LastWriteTime(path) == time)) {
            std::cout << "  (the file system does not keep " << c.label << ")\n";
            continue;
        }
        unique_hlocal listing;
        ASSERT_EQ(BuildListing(path.c_str(), {}, listing), ResultCode::Success);
        EXPECT_EQ(static_cast<const fileInfoW*>(listing.get())->timestamp, c.expected);
    }
}

TEST_F(ListingBuilder, EveryFailedAllocationGivesOutOfMemoryAndLeavesNothing) {
    const std::wstring path = Write(L"song.mp3", SongBytes(PictureBytes(10)));
    // A run in which nothing fails counts the allocations, so the loop below covers each of them
    // even if the builder later makes more or fewer.
    const int allocations = CountSeamAllocations([&] {
        unique_hlocal listing;
        (void)BuildListing(path.c_str(), {}, listing);
    });
    ASSERT_GT(allocations, 0);

    for (int n = 0; n < allocations; ++n) {
        unique_hlocal listing;
        const int before = CountBusyHeapBlocks();
        // n allocations succeed and the next one fails: 0 fails the very first.
        FailAllocationAfter(n);
        const ResultCode result = BuildListing(path.c_str(), {}, listing);
        FailAllocationAfter(-1);
        // The outcome is kept in locals and checked after the second count, because a failure
        // message would itself take heap blocks and upset the comparison.
        const bool held = static_cast<bool>(listing);
        // Released before counting, so that a listing wrongly held is reported as held and not as
        // a leak.
        listing.reset();
        const int after = CountBusyHeapBlocks();
        EXPECT_EQ(result, ResultCode::OutOfMemory) << "allocation " << n;
        EXPECT_FALSE(held) << "allocation " << n;
        EXPECT_EQ(after, before) << "blocks leaked when allocation " << n << " failed";
    }

    // One more and the build succeeds, with nothing held but the listing.
    unique_hlocal listing;
    const int before = CountBusyHeapBlocks();
    // Exactly as many as the build needs, so the failure that is set up is not reached.
    FailAllocationAfter(allocations);
    const ResultCode result = BuildListing(path.c_str(), {}, listing);
    FailAllocationAfter(-1);
    // The vectors compared here are temporaries, freed by the end of the statement, so they do not
    // show in the count that follows.
    const bool built =
        listing && BlockBytes(listing.get()) == ExpectedListing(L"song.jpg", 10, 1000000000);
    listing.reset();
    const int after = CountBusyHeapBlocks();
    EXPECT_EQ(result, ResultCode::Success);
    EXPECT_TRUE(built);
    EXPECT_EQ(after, before) << "blocks leaked on success";
}

} // namespace
