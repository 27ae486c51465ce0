// With allPictures, one entry per picture: names, positions, sizes and
// times as the host reads them, fetches by position and by name, and a
// listing gone stale; with it off, the one entry as ever.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/archive_query.h"
#include "catalogue/listing_builder.h"
#include "catalogue/picture_fetch.h"
#include "tests/catalogue/temp_files.h"
#include "tests/support/id3_fixture.h"

namespace {

constexpr CoverOptions kPictures{{}, false, true};

struct Picture {
    std::uint8_t type;
    ByteString bytes;
    std::string mime = "image/jpeg";
    std::string description = "";
};

ByteString Song(const std::vector<Picture>& pictures) {
    ByteString frames;
    for (const Picture& p : pictures)
        Append(frames, Frame(3, "APIC", ApicBody(p.bytes, p.type, p.mime, p.description)));
    ByteString song = Tag(3, frames, 16);
    Append(song, MpegFrames(1));
    return song;
}

ByteString Jpeg(std::size_t length, std::uint8_t seed) {
    ByteString out = PictureBytes(length, seed);
    out[0] = 0xFF;
    out[1] = 0xD8;
    out[2] = 0xFF;
    return out;
}

const ByteString kFront = Jpeg(40, 1);
const ByteString kBack = Jpeg(30, 2);
const ByteString kArtist = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};

struct Entry {
    std::wstring name;
    std::uintptr_t position;
    std::uintptr_t size;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> EntriesOf(const std::wstring& path, const CoverOptions& options) {
    ArchiveCache cache;
    Listing listing;
    EXPECT_EQ(ListArchive(cache, FileSource(path.c_str()), options, listing), ResultCode::Success);
    std::vector<Entry> out;
    if (!listing.block)
        return out;
    for (const fileInfoW& record : ListingEntries(listing.items())) {
        EXPECT_EQ(record.compsize, record.filesize);
        EXPECT_EQ(record.timestamp, 1000000000);
        out.push_back({record.filename, record.position, record.filesize});
    }
    // Behind the entries, the terminator a host reads up to.
    EXPECT_EQ(listing.count, out.size() + 1);
    EXPECT_TRUE(IsTerminator(listing.items()[listing.count - 1]));
    return out;
}

ByteString Fetched(const std::wstring& path, const CoverOptions& options, const fileInfoW& entry,
                   ResultCode expected = ResultCode::Success) {
    FetchedPicture fetched;
    EXPECT_EQ(
        FetchPicture(FileSource(path.c_str()), options, entry.filesize, fetched, entry.position),
        expected);
    if (!fetched.bytes.block)
        return {};
    const auto bytes = fetched.bytes.items();
    return ByteString(bytes.begin(), bytes.end());
}

class AllPicturesListing : public ::testing::Test {
protected:
    std::wstring Write(const ByteString& bytes) {
        return WriteDatedFile(dir_, L"song " + std::to_wstring(++count_) + L".mp3", bytes);
    }
    ScratchFolder dir_;
    int count_ = 0;
};

TEST_F(AllPicturesListing, NamesPositionsAndSizes) {
    struct Case {
        const char* label;
        ByteString song;
        std::vector<Entry> expected;
    };
    const std::vector<Case> cases = {
        {"back, front, artist: the cover first",
         Song({{4, kBack}, {3, kFront}, {8, kArtist, "image/png"}}),
         {{L"01 Front cover.jpg", 0, 40},
          {L"02 Back cover.jpg", 1, 30},
          {L"03 Artist.png", 2, 11}}},
        {"types past the list are Other; MIME names the extension",
         Song({{3, kFront}, {21, PictureBytes(5), "image/tiff"}, {20, PictureBytes(6), "x/y"}}),
         {{L"01 Front cover.jpg", 0, 40},
          {L"02 Other.tiff", 1, 5},
          {L"03 Publisher logo.jpg", 2, 6}}},
        {"pictures differing only in description",
         Song({{3, kFront, "image/jpeg", "a"}, {3, kFront, "image/jpeg", "b"}}),
         {{L"01 Front cover.jpg", 0, 40}, {L"02 Front cover.jpg", 1, 40}}},
        {"no picture: the one entry as ever", Song({}), {{L"song 4.jpg", 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring path = Write(c.song);
        EXPECT_EQ(EntriesOf(path, kPictures), c.expected);
        // Off, the one entry after the file's name, the cover's size.
        const std::vector<Entry> off = EntriesOf(path, {});
        ASSERT_EQ(off.size(), 1u);
        EXPECT_EQ(off[0].name, L"song " + std::to_wstring(count_) + L".jpg");
    }
}

// Bytes in memory list the same entries, with no time.
TEST_F(AllPicturesListing, BytesInMemoryListTheSameEntries) {
    const ByteString song = Song({{4, kBack}, {3, kFront}});
    Listing listing;
    ASSERT_EQ(ListMemory(Bytes(song.data(), song.size()), kPictures, listing), ResultCode::Success);
    const auto records = ListingEntries(listing.items());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::wstring(records[0].filename), L"01 Front cover.jpg");
    EXPECT_EQ(std::wstring(records[1].filename), L"02 Back cover.jpg");
    EXPECT_EQ(records[1].position, 1u);
    EXPECT_EQ(records[1].filesize, 30u);
    EXPECT_EQ(records[1].timestamp, 0);
}

TEST_F(AllPicturesListing, ManySmallPicturesStopAtTheCap) {
    std::vector<Picture> pictures(5000, Picture{4, {1}});
    const std::vector<Entry> entries = EntriesOf(Write(Song(pictures)), kPictures);
    ASSERT_EQ(entries.size(), kMaxPictureEntries);
    EXPECT_EQ(entries.front().name, L"01 Back cover.jpeg");
    EXPECT_EQ(entries.back().name, L"99 Back cover.jpeg");
    EXPECT_EQ(entries.back().position, 98u);
}

TEST_F(AllPicturesListing, FetchesByPositionAndByName) {
    const std::wstring path = Write(Song({{4, kBack}, {3, kFront}, {8, kArtist, "image/png"}}));
    const std::vector<ByteString> expected = {kFront, kBack, kArtist};
    const wchar_t* names[] = {L"01 Front cover.jpg", L"02 Back cover.jpg", L"03 Artist.png"};
    ArchiveCache cache;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EntryKey byPosition;
        byPosition.position = i;
        EntryKey byName;
        byName.name = names[i];
        for (const EntryKey& key : {byPosition, byName}) {
            fileInfoW entry{};
            ASSERT_EQ(FindEntry(cache, FileSource(path.c_str()), kPictures, key, entry),
                      ResultCode::Success);
            EXPECT_EQ(entry.position, i);
            EXPECT_EQ(Fetched(path, kPictures, entry), expected[i]);
        }
    }
}

// A stale listing: each entry whose picture changed length, or that is gone,
// is a read error; one of the same length still fetches.
TEST_F(AllPicturesListing, StaleEntriesAreReadErrors) {
    struct Case {
        const char* label;
        ByteString song, rewritten;
        std::vector<bool> fetches; // by position, after the rewrite
    };
    const std::vector<Case> cases = {
        {"one shorter, one gone",
         Song({{3, kFront}, {4, kBack}, {8, kArtist}}),
         Song({{3, kFront}, {4, Jpeg(31, 2)}}),
         {true, false, false}},
        // The entry past the last the file holds is no picture of size 0.
        {"an empty picture gone", Song({{3, kFront}, {4, {}}}), Song({{3, kFront}}), {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring path = Write(c.song);
        ArchiveCache cache;
        Listing listing;
        ASSERT_EQ(ListArchive(cache, FileSource(path.c_str()), kPictures, listing),
                  ResultCode::Success);
        const auto records = ListingEntries(listing.items());
        ASSERT_EQ(records.size(), c.fetches.size());
        WriteDatedFile(dir_, L"song " + std::to_wstring(count_) + L".mp3", c.rewritten);
        for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            const ByteString fetched =
                Fetched(path, kPictures, records[i],
                        c.fetches[i] ? ResultCode::Success : ResultCode::ReadError);
            if (c.fetches[i]) {
                EXPECT_EQ(fetched, kFront);
            }
        }
    }
}

} // namespace
