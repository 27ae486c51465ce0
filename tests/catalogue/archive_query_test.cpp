#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/archive_cache.h"
#include "catalogue/archive_query.h"
#include "tests/catalogue/catalogue_queries.h"
#include "catalogue/listing_builder.h"
#include "catalogue/records.h"
#include "tests/catalogue/fault_seam.h"
#include "tests/support/id3_fixture.h"
#include "tests/catalogue/temp_files.h"
#include "tests/support/local_block.h"
#include "tests/support/record_fields.h"

namespace {

const HLOCAL kUntouched = reinterpret_cast<HLOCAL>(0x1234);

ByteString WithMagic(ByteString bytes, const char* magic) {
    std::copy(magic, magic + 3, bytes.begin());
    return bytes;
}

class QueryArchiveTest : public FaultSeamTest {
protected:
    std::wstring Write(const std::wstring& name, const ByteString& bytes) {
        return WriteDatedFile(dir_, name, bytes);
    }

    // 1 when a listing is cached under the name, else 0.
    int Cached(const std::wstring& name) { return CachedRecords(cache_, name.c_str()) ? 1 : 0; }

    // Listing mode; the copy's one entry, or nothing when the query fails.
    ResultCode QueryListing(const std::wstring& name, std::int32_t offset,
                            std::optional<fileInfoW>* entry = nullptr) {
        HLOCAL out = kUntouched;
        const ResultCode result = ListingOf(cache_, name.c_str(), offset, &out);
        if (result == ResultCode::Success) {
            unique_hlocal copy(out);
            if (entry)
                *entry = *static_cast<const fileInfoW*>(copy.get());
        } else {
            EXPECT_EQ(out, kUntouched) << "listing out written on failure";
        }
        return result;
    }

    ScratchFolder dir_;
    ArchiveCache cache_;
};

struct ProbeCase {
    const char* label;
    std::optional<ByteString> content; // none: no file at all
    std::int64_t offset;
    bool fromEnd; // the offset counts from the end of the file
    ResultCode expected;
    std::uintptr_t listedSize;
};

TEST_F(QueryArchiveTest, ProbesTheFileAtTheHostsOffset) {
    const ByteString song = SongBytes(PictureBytes(10));
    ByteString tagAt128 = MpegFrames(1);
    tagAt128.resize(128);
    Append(tagAt128, song);
    ByteString eightAtEnd(100, 0);
    Append(eightAtEnd, {'I', 'D', '3', 3, 0, 0, 0, 0});

    const std::vector<ProbeCase> cases = {
        {"missing file", std::nullopt, 0, false, ResultCode::ReadError, 0},
        {"7 bytes starting ID3", ByteString{'I', 'D', '3', 3, 0, 0, 0}, 0, false,
         ResultCode::UnknownFormat, 0},
        {"empty file", ByteString{}, 0, false, ResultCode::UnknownFormat, 0},
        {"offset at the end", song, 0, true, ResultCode::UnknownFormat, 0},
        {"offset past the end", song, 1000, true, ResultCode::UnknownFormat, 0},
        {"7 bytes left at the offset", eightAtEnd, 101, false, ResultCode::UnknownFormat, 0},
        {"exactly 8 bytes left at the offset", eightAtEnd, 100, false, ResultCode::Success, 0},
        {"offset -1", song, -1, false, ResultCode::ReadError, 0},
        {"lowest offset", song, std::numeric_limits<std::int32_t>::min(), false,
         ResultCode::ReadError, 0},
        {"no ID3 at all", MpegFrames(2), 0, false, ResultCode::UnknownFormat, 0},
        {"ID2", WithMagic(song, "ID2"), 0, false, ResultCode::UnknownFormat, 0},
        {"ID3", song, 0, false, ResultCode::Success, 10},
        {"id3", WithMagic(song, "id3"), 0, false, ResultCode::Success, 10},
        {"Id3", WithMagic(song, "Id3"), 0, false, ResultCode::Success, 10},
        {"iD3", WithMagic(song, "iD3"), 0, false, ResultCode::Success, 10},
        // The listing is built from byte 0, where there is no tag.
        {"ID3 only at byte 128, offset 128", tagAt128, 128, false, ResultCode::Success, 0},
        {"ID3 only at byte 128, offset 0", tagAt128, 0, false, ResultCode::UnknownFormat, 0},
    };
    int number = 0;
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring file = L"case" + std::to_wstring(++number) + L".mp3";
        const std::wstring name = c.content ? Write(file, *c.content) : dir_ / file;
        const auto offset = static_cast<std::int32_t>(
            c.fromEnd ? static_cast<std::int64_t>(c.content->size()) + c.offset : c.offset);

        for (const bool listingMode : {true, false}) {
            SCOPED_TRACE(listingMode ? "listing mode" : "record mode");
            cache_.Clear();
            std::uintptr_t size = 0;
            ResultCode result;
            if (listingMode) {
                std::optional<fileInfoW> entry;
                result = QueryListing(name, offset, &entry);
                if (entry)
                    size = entry->filesize;
            } else {
                fileInfoW query = ZeroRecord();
                const fileInfoW before = query;
                result = RecordOf(cache_, name.c_str(), offset, query);
                if (result == ResultCode::Success)
                    size = query.filesize;
                else
                    EXPECT_TRUE(SameFields(query, before)) << "query record written on failure";
            }
            EXPECT_EQ(result, c.expected);
            EXPECT_EQ(size, c.listedSize);
            // A failed probe leaves the name for the next query to try again.
            EXPECT_EQ(Cached(name), result == ResultCode::Success ? 1 : 0);
        }
    }
}

TEST_F(QueryArchiveTest, CachedListingAnswersWithoutTouchingTheFile) {
    const std::wstring name = Write(L"song.mp3", SongBytes(PictureBytes(10)));
    {
        // Byte 128 of the file is audio, so a probe there would refuse it.
        ArchiveCache fresh;
        HLOCAL out = kUntouched;
        ASSERT_EQ(ListingOf(fresh, name.c_str(), 128, &out), ResultCode::UnknownFormat);
    }
    std::optional<fileInfoW> entry;
    ASSERT_EQ(QueryListing(name, 0, &entry), ResultCode::Success);
    EXPECT_EQ(QueryListing(name, 128), ResultCode::Success);

    WriteTestFile(name, SongBytes(PictureBytes(25)));
    entry.reset();
    EXPECT_EQ(QueryListing(name, 0, &entry), ResultCode::Success);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->filesize, 10u) << "the cached listing is not checked against the file";

    ASSERT_TRUE(::DeleteFileW(name.c_str()));
    EXPECT_EQ(QueryListing(name, 0), ResultCode::Success);
    EXPECT_EQ(QueryListing(name, -1), ResultCode::Success);
    fileInfoW query = ZeroRecord();
    EXPECT_EQ(RecordOf(cache_, name.c_str(), 0, query), ResultCode::Success);
    EXPECT_EQ(Cached(name), 1);

    // Only the cache answered: once it forgets, the missing file shows.
    cache_.Clear();
    EXPECT_EQ(QueryListing(name, 0), ResultCode::ReadError);
}

TEST_F(QueryArchiveTest, MissingEntryIsNoSuchEntryWhenFreshAndUnknownWhenCached) {
    const std::wstring name = Write(L"song.mp3", SongBytes(PictureBytes(10)));
    struct Case {
        const wchar_t* filename;
        std::uintptr_t position;
    };
    for (const Case& c : {Case{L"", 5}, Case{L"other.jpg", 0}}) {
        SCOPED_TRACE(testing::Message()
                     << "filename '" << c.filename << "', position " << c.position);
        cache_.Clear();
        fileInfoW query = ZeroRecord();
        ::lstrcpyW(query.filename, c.filename);
        query.position = c.position;
        const fileInfoW before = query;

        EXPECT_EQ(RecordOf(cache_, name.c_str(), 0, query), ResultCode::NoSuchEntry);
        EXPECT_TRUE(SameFields(query, before));
        EXPECT_EQ(Cached(name), 1) << "the listing is cached all the same";

        EXPECT_EQ(RecordOf(cache_, name.c_str(), 0, query), ResultCode::UnknownFormat);
        EXPECT_TRUE(SameFields(query, before));
        EXPECT_EQ(Cached(name), 1);
    }
}

TEST_F(QueryArchiveTest, RecordModeReturnsTheListedRecord) {
    const std::wstring name = Write(L"song.mp3", SongBytes(PictureBytes(10)));
    // Fresh and then from the cache: both answer alike.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "built by the query" : "from the cache");
        fileInfoW query = ZeroRecord();
        ::lstrcpyW(query.filename, L"SONG.JPG");
        query.position = 77;
        query.timestamp = 77;
        ASSERT_EQ(RecordOf(cache_, name.c_str(), 0, query), ResultCode::Success);
        EXPECT_EQ(std::memcmp(query.method, "jpeg\0\0\0\0", 8), 0);
        EXPECT_EQ(query.position, 0u);
        EXPECT_EQ(query.compsize, 10u);
        EXPECT_EQ(query.filesize, 10u);
        EXPECT_EQ(query.timestamp, 1000000000);
        EXPECT_EQ(query.path[0], 0);
        EXPECT_EQ(std::wstring(query.filename), L"song.jpg");
        EXPECT_EQ(query.crc, 0u);
    }
}

TEST_F(QueryArchiveTest, ListingCopyIsTheBuiltListingAndTheCallersAlone) {
    const std::wstring name = Write(L"song.mp3", SongBytes(PictureBytes(10)));
    unique_hlocal built;
    ASSERT_EQ(BuildListing(name.c_str(), {}, built), ResultCode::Success);
    const std::vector<std::uint8_t> expected = BlockBytes(built.get());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "built by the query" : "from the cache");
        HLOCAL out = nullptr;
        ASSERT_EQ(ListingOf(cache_, name.c_str(), 0, &out), ResultCode::Success);
        unique_hlocal copy(out);
        ASSERT_EQ(Cached(name), 1);
        EXPECT_NE(copy.get(), CachedRecords(cache_, name.c_str()));
        EXPECT_EQ(BlockBytes(copy.get()), expected);
        // Freed at once; the next round reads the cached listing again.
    }
}

class LongNameQuery : public QueryArchiveTest {
protected:
    // A file whose \\?\ name is exactly `units` long, ending in `fileName`.
    std::wstring LongName(std::size_t units, const std::wstring& fileName) {
        std::wstring path = L"\\\\?\\" + dir_.path();
        std::size_t missing = units - path.size() - 1 - fileName.size();
        EXPECT_LT(path.size() + 1 + fileName.size(), units);
        while (missing > 0) {
            std::size_t segment = std::min<std::size_t>(missing, 101);
            if (missing - segment == 1)
                --segment;
            path += L"\\" + std::wstring(segment - 1, L'd');
            ::CreateDirectoryW(path.c_str(), nullptr);
            missing -= segment;
        }
        path += L"\\" + fileName;
        EXPECT_EQ(path.size(), units);
        return path;
    }
};

TEST_F(LongNameQuery, NamesBeyondTheKeyAreAnsweredButNotCached) {
    struct Case {
        std::size_t units;
        bool cached;
    };
    for (const Case& c : {Case{259, true}, Case{260, false}, Case{300, false}}) {
        SCOPED_TRACE(testing::Message() << c.units << " units");
        cache_.Clear();
        const std::wstring name = LongName(c.units, L"song.mp3");
        WriteTestFile(name, SongBytes(PictureBytes(10)));

        std::optional<fileInfoW> entry;
        ASSERT_EQ(QueryListing(name, 0, &entry), ResultCode::Success);
        EXPECT_EQ(entry->filesize, 10u);
        EXPECT_EQ(std::wstring(entry->filename), L"song.jpg");
        fileInfoW query = ZeroRecord();
        ::lstrcpyW(query.filename, L"song.jpg");
        EXPECT_EQ(RecordOf(cache_, name.c_str(), 0, query), ResultCode::Success);
        EXPECT_EQ(query.filesize, 10u);
        EXPECT_EQ(Cached(name), c.cached ? 1 : 0);

        ASSERT_TRUE(::DeleteFileW(name.c_str()));
        EXPECT_EQ(QueryListing(name, 0), c.cached ? ResultCode::Success : ResultCode::ReadError);
    }
}

TEST_F(LongNameQuery, ANameOneUnitLongerIsNotAnsweredByTheShorterKey) {
    // "song.mp" fills the key exactly; "song.mp3" is that and one unit more.
    const std::wstring shorter = LongName(259, L"song.mp");
    const std::wstring longer = shorter + L"3";
    WriteTestFile(shorter, SongBytes(PictureBytes(5)));
    WriteTestFile(longer, SongBytes(PictureBytes(9)));

    std::optional<fileInfoW> entry;
    ASSERT_EQ(QueryListing(shorter, 0, &entry), ResultCode::Success);
    EXPECT_EQ(entry->filesize, 5u);
    ASSERT_EQ(QueryListing(longer, 0, &entry), ResultCode::Success);
    EXPECT_EQ(entry->filesize, 9u);
    EXPECT_EQ(std::wstring(entry->filename), L"song.jpg");
    EXPECT_EQ(Cached(shorter) + Cached(longer), 1);
    // Cut to fit, the longer name would have become the shorter one's key.
    ASSERT_EQ(QueryListing(shorter, 0, &entry), ResultCode::Success);
    EXPECT_EQ(entry->filesize, 5u);
}

TEST_F(QueryArchiveTest, EveryFailedAllocationGivesOutOfMemoryAndCachesNothingBuilt) {
    const std::wstring name = Write(L"song.mp3", SongBytes(PictureBytes(10)));
    for (const bool listingMode : {true, false}) {
        SCOPED_TRACE(listingMode ? "listing mode" : "record mode");
        auto query = [&](HLOCAL* out, fileInfoW* record) {
            return listingMode ? ListingOf(cache_, name.c_str(), 0, out)
                               : RecordOf(cache_, name.c_str(), 0, *record);
        };
        const int allocations = CountSeamAllocations([&] {
            HLOCAL out = nullptr;
            fileInfoW record = ZeroRecord();
            (void)query(&out, &record);
            unique_hlocal copy(out);
            cache_.Clear();
        });
        ASSERT_GT(allocations, 0);

        for (int n = 0; n < allocations; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << allocations);
            HLOCAL out = kUntouched;
            fileInfoW record = ZeroRecord();
            record.position = 0;
            const fileInfoW before = record;

            const int blocksBefore = CountBusyHeapBlocks();
            FailAllocationAfter(n);
            const ResultCode result = query(&out, &record);
            FailAllocationAfter(-1);
            const int filled = Cached(name);
            unique_hlocal copy(out == kUntouched ? nullptr : out);
            cache_.Clear();
            copy.reset();
            const int blocksAfter = CountBusyHeapBlocks();

            EXPECT_EQ(result, ResultCode::OutOfMemory);
            EXPECT_EQ(blocksAfter, blocksBefore) << "blocks leaked";
            EXPECT_TRUE(SameFields(record, before));
            // Only the copy of a listing already cached can fail after the
            // insertion; that listing stays cached, and the out is never written.
            const bool copyFailed = listingMode && n == allocations - 1;
            EXPECT_EQ(filled, copyFailed ? 1 : 0);
            EXPECT_EQ(out, kUntouched);
        }

        // The failures left nothing behind: the next query builds anew, and
        // holds nothing but the cached listing and the copy.
        HLOCAL out = nullptr;
        fileInfoW record = ZeroRecord();
        const int blocksBefore = CountBusyHeapBlocks();
        const ResultCode result = query(&out, &record);
        const int filled = Cached(name);
        unique_hlocal copy(out);
        copy.reset();
        cache_.Clear();
        const int blocksAfter = CountBusyHeapBlocks();
        EXPECT_EQ(result, ResultCode::Success);
        EXPECT_EQ(filled, 1);
        EXPECT_EQ(blocksAfter, blocksBefore) << "blocks leaked on success";
    }
}

TEST_F(QueryArchiveTest, CopyThatFailsLeavesTheListingToAnswerTheRetry) {
    const std::wstring name = Write(L"song.mp3", SongBytes(PictureBytes(10)));
    const int allocations = CountSeamAllocations([&] {
        HLOCAL out = nullptr;
        (void)ListingOf(cache_, name.c_str(), 0, &out);
        unique_hlocal copy(out);
        cache_.Clear();
    });
    ASSERT_GT(allocations, 0);
    HLOCAL out = kUntouched;
    FailAllocationAfter(allocations - 1);
    EXPECT_EQ(ListingOf(cache_, name.c_str(), 0, &out), ResultCode::OutOfMemory);
    FailAllocationAfter(-1);
    EXPECT_EQ(out, kUntouched);

    ASSERT_TRUE(::DeleteFileW(name.c_str()));
    std::optional<fileInfoW> entry;
    EXPECT_EQ(QueryListing(name, 0, &entry), ResultCode::Success);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->filesize, 10u);
}

} // namespace
