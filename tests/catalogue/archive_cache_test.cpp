#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/archive_cache.h"
#include "catalogue/archive_query.h"
#include "win32/local_memory.h"
#include "catalogue/records.h"
#include "tests/catalogue/catalogue_queries.h"
#include "tests/catalogue/fault_seam.h"
#include "tests/catalogue/temp_files.h"
#include "tests/support/local_block.h"
#include "tests/support/record_fields.h"

namespace {

// A listing of one entry as the builder lays it out; `size` tells listings apart.
unique_hlocal MakeListing(const wchar_t* entryName, std::uintptr_t size) {
    unique_hlocal block = AllocateLocal(2 * sizeof(fileInfoW), LocalFill::Zeroed);
    if (!block)
        return block;
    auto& entry = *static_cast<fileInfoW*>(block.get());
    std::memcpy(entry.method, "jpeg", 4);
    entry.compsize = size;
    entry.filesize = size;
    entry.timestamp = 1000000000;
    ::lstrcpyW(entry.filename, entryName);
    return block;
}

// Two records: the entry and the terminator.
void Insert(ArchiveCache& cache, const wchar_t* name, unique_hlocal listing) {
    CacheListing(cache, name, std::move(listing), 2);
}

std::wstring SongName(int i) {
    return L"D:\\music\\song" + std::to_wstring(i) + L".mp3";
}

class ArchiveCacheTest : public FaultSeamTest {
protected:
    // The size of the entry that answers for `name`, or -1 for a miss.
    std::intptr_t CachedSize(const std::wstring& name) {
        std::intptr_t size = -1;
        const bool hit = cache_.Visit(name.c_str(), [&](std::span<const fileInfoW> records) {
            size = static_cast<std::intptr_t>(ListingEntries(records)[0].filesize);
        });
        EXPECT_EQ(hit, size != -1) << name;
        return size;
    }

    // Record mode through the cache alone: the names are of no file, so a
    // miss would read as a ReadError.
    ResultCode CachedEntry(const std::wstring& name, fileInfoW& query) {
        EntryKey key;
        key.name = query.filename;
        key.position = query.position;
        return FindEntry(cache_, FileSource(name.c_str()), {}, key, query);
    }

    ResultCode CachedListing(const std::wstring& name, unique_hlocal& copy) {
        Listing listing;
        const ResultCode result = ListArchive(cache_, FileSource(name.c_str()), {}, listing);
        copy.reset(listing.release());
        return result;
    }

    ArchiveCache cache_;
};

TEST_F(ArchiveCacheTest, ReplacesTheOldestOfSixteenFirstInFirstOut) {
    const int blocksBefore = CountBusyHeapBlocks();
    // Start from a cleared cache that was in use, as the exports see it.
    for (int i = 0; i < 5; ++i)
        Insert(cache_, SongName(100 + i).c_str(), MakeListing(L"old.jpg", 1));
    cache_.Clear();

    for (int i = 0; i < 16; ++i)
        Insert(cache_, SongName(i).c_str(), MakeListing(L"song.jpg", 1000 + i));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(CachedSize(SongName(i)), 1000 + i) << "song " << i;

    // Being found just before does not save the oldest.
    ASSERT_EQ(CachedSize(SongName(0)), 1000);
    Insert(cache_, SongName(16).c_str(), MakeListing(L"song.jpg", 1016));
    EXPECT_EQ(CachedSize(SongName(0)), -1);
    for (int i = 1; i <= 16; ++i)
        EXPECT_EQ(CachedSize(SongName(i)), 1000 + i) << "song " << i;

    Insert(cache_, SongName(17).c_str(), MakeListing(L"song.jpg", 1017));
    EXPECT_EQ(CachedSize(SongName(1)), -1);
    EXPECT_EQ(CachedSize(SongName(2)), 1002);

    // Every replaced and every cleared listing was freed.
    cache_.Clear();
    EXPECT_EQ(CountBusyHeapBlocks(), blocksBefore);
}

TEST_F(ArchiveCacheTest, NewestOfTwoInsertionsUnderOneNameAnswers) {
    Insert(cache_, SongName(1).c_str(), MakeListing(L"song.jpg", 10));
    Insert(cache_, SongName(2).c_str(), MakeListing(L"song.jpg", 20));
    Insert(cache_, SongName(1).c_str(), MakeListing(L"song.jpg", 11));
    EXPECT_EQ(CachedSize(SongName(1)), 11);
    EXPECT_EQ(CachedSize(SongName(2)), 20);
}

// In a case-sensitive folder a name in other letter case is another file.
TEST_F(ArchiveCacheTest, ArchiveNamesCompareExactlyAndAreNotNormalised) {
    Insert(cache_, L"D:\\music\\song.mp3", MakeListing(L"song.jpg", 7));
    struct Case {
        const wchar_t* asked;
        std::intptr_t size;
    };
    const Case cases[] = {
        {L"D:\\music\\song.mp3", 7},     {L"D:\\MUSIC\\SONG.MP3", -1},
        {L"d:\\music\\song.mp3", -1},    {L"D:\\music\\Song.mp3", -1},
        {L"D:\\music\\\\song.mp3", -1},  {L"D:/music/song.mp3", -1},
        {L"D:\\music\\.\\song.mp3", -1}, {L"D:\\music\\song.mp", -1},
        {L"D:\\music\\song.mp3 ", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CachedSize(c.asked), c.size) << c.asked;
}

// Names a file system keeps apart, however alike they read, answer neither
// as the archive's key nor as the entry's name for each other. Letter case
// alone keeps archive names apart (a case-sensitive folder holds both), never
// entry names.
TEST_F(ArchiveCacheTest, NamesMatchAsTheFileSystemComparesThem) {
    struct Case {
        const char* label;
        std::wstring a, b;
        bool same;
    };
    const Case cases[] = {
        {"sharp s and ss", L"Stra\u00dfe", L"Strasse", false},
        {"composed and decomposed", L"Caf\u00e9", L"Cafe\u0301", false},
        {"soft hyphen", L"Cafe", L"Ca\u00adfe", false},
        {"byte-order mark", L"Cafe", L"\ufeffCafe", false},
        {"zero-width space", L"Cafe", L"Caf\u200be", false},
        {"accent dropped", L"Caf\u00e9", L"Cafe", false},
        {"Latin case", L"Caf\u00e9", L"CAF\u00c9", true},
        {"Cyrillic case", L"\u044f\u0431\u043b\u043e\u043a\u043e",
         L"\u042f\u0411\u041b\u041e\u041a\u041e", true},
        {"Greek case", L"\u03b1\u03b2\u03b3", L"\u0391\u0392\u0393", true},
        {"sharp s kept, case changed", L"Stra\u00dfe", L"STRA\u00dfE", true},
    };
    for (const Case& c : cases) {
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.label << (swapped ? ", swapped" : ""));
            const std::wstring& listed = swapped ? c.b : c.a;
            const std::wstring& asked = swapped ? c.a : c.b;
            cache_.Clear();
            Insert(cache_, (L"D:\\music\\" + listed + L".mp3").c_str(),
                   MakeListing((listed + L".jpg").c_str(), 7));
            EXPECT_EQ(CachedSize(L"D:\\music\\" + asked + L".mp3"), -1);

            fileInfoW query = ZeroRecord();
            ::lstrcpyW(query.filename, (asked + L".jpg").c_str());
            EXPECT_EQ(CachedEntry(L"D:\\music\\" + listed + L".mp3", query),
                      c.same ? ResultCode::Success : ResultCode::UnknownFormat);
            EXPECT_EQ(query.filesize, c.same ? 7u : 0u);
        }
    }
}

TEST_F(ArchiveCacheTest, EveryNameMissesAfterClear) {
    const int blocksBefore = CountBusyHeapBlocks();
    for (int i = 0; i < 20; ++i)
        Insert(cache_, SongName(i).c_str(), MakeListing(L"song.jpg", 1000 + i));
    cache_.Clear();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(CachedSize(SongName(i)), -1) << "song " << i;
    EXPECT_EQ(CountBusyHeapBlocks(), blocksBefore) << "every listing freed";
}

TEST_F(ArchiveCacheTest, ADestroyedCacheFreesEveryListing) {
    const int blocksBefore = CountBusyHeapBlocks();
    {
        ArchiveCache cache;
        for (int i = 0; i < 20; ++i)
            Insert(cache, SongName(i).c_str(), MakeListing(L"song.jpg", 1000 + i));
    }
    EXPECT_EQ(CountBusyHeapBlocks(), blocksBefore);
}

TEST_F(ArchiveCacheTest, AMissVisitsNothing) {
    Insert(cache_, SongName(1).c_str(), MakeListing(L"song.jpg", 10));
    int visits = 0;
    const auto visit = [&](std::span<const fileInfoW>) { ++visits; };
    EXPECT_FALSE(cache_.Visit(SongName(2).c_str(), visit));
    EXPECT_TRUE(cache_.Visit(SongName(1).c_str(), visit));
    EXPECT_EQ(visits, 1);
}

TEST_F(ArchiveCacheTest, AMissingEntryOfACachedListingWritesNothing) {
    Insert(cache_, SongName(1).c_str(), MakeListing(L"song.jpg", 10));
    fileInfoW query = ZeroRecord();
    query.position = 3;
    const fileInfoW before = query;
    EXPECT_EQ(CachedEntry(SongName(1), query), ResultCode::UnknownFormat);
    EXPECT_TRUE(SameFields(query, before));
}

TEST_F(ArchiveCacheTest, CachedListingHandsOutAnIndependentCopy) {
    Insert(cache_, SongName(1).c_str(), MakeListing(L"song.jpg", 10));
    const fileInfoW* cached = CachedRecords(cache_, SongName(1).c_str());
    ASSERT_NE(cached, nullptr);
    const auto* first = reinterpret_cast<const std::uint8_t*>(cached);
    const std::vector<std::uint8_t> cachedBytes(first, first + 2 * sizeof(fileInfoW));

    unique_hlocal copy;
    ASSERT_EQ(CachedListing(SongName(1), copy), ResultCode::Success);
    EXPECT_NE(copy.get(), cached);
    EXPECT_EQ(BlockBytes(copy.get()), cachedBytes);

    // Freeing one copy leaves the cached listing whole for the next.
    copy.reset();
    ASSERT_EQ(CachedListing(SongName(1), copy), ResultCode::Success);
    EXPECT_EQ(BlockBytes(copy.get()), cachedBytes);

    cache_.Clear();
    EXPECT_EQ(::LocalSize(copy.get()), cachedBytes.size());
    EXPECT_EQ(BlockBytes(copy.get()), cachedBytes);
}

TEST_F(ArchiveCacheTest, CachedListingCopyIsTheRecordsTheListingWasMadeWith) {
    // The copy follows the listing's count of records, not LocalSize, which
    // for this block is 5 bytes more.
    constexpr std::size_t kRecords = 3;
    unique_hlocal odd = AllocateLocal(kRecords * sizeof(fileInfoW) + 5, LocalFill::Zeroed);
    ASSERT_TRUE(odd);
    auto* bytes = static_cast<std::uint8_t*>(odd.get());
    for (std::size_t i = 0; i < kRecords * sizeof(fileInfoW) + 5; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const std::vector<std::uint8_t> expected(bytes, bytes + kRecords * sizeof(fileInfoW));
    CacheListing(cache_, SongName(1).c_str(), std::move(odd), kRecords);

    unique_hlocal copy;
    ASSERT_EQ(CachedListing(SongName(1), copy), ResultCode::Success);
    EXPECT_EQ(BlockBytes(copy.get()), expected);
}

TEST_F(ArchiveCacheTest, CachedListingWithoutMemoryGivesAnEmptyHandle) {
    Insert(cache_, SongName(1).c_str(), MakeListing(L"song.jpg", 10));
    unique_hlocal out = MakeListing(L"held.jpg", 1);
    FailAllocationAfter(0);
    EXPECT_EQ(CachedListing(SongName(1), out), ResultCode::OutOfMemory);
    FailAllocationAfter(-1);
    EXPECT_FALSE(out);
    EXPECT_EQ(CachedSize(SongName(1)), 10);
}

TEST_F(ArchiveCacheTest, CachedEntrySelectsByNameElseByPosition) {
    unique_hlocal listing = MakeListing(L"song.jpg", 10);
    const fileInfoW listed = *static_cast<const fileInfoW*>(listing.get());
    Insert(cache_, SongName(1).c_str(), std::move(listing));

    struct Case {
        const wchar_t* filename;
        std::uintptr_t position;
        ResultCode expected;
    };
    std::vector<Case> cases = {
        {L"SONG.JPG", 0, ResultCode::Success},
        {L"song.jpg", 0, ResultCode::Success},
        // With a name given, the position is not read.
        {L"Song.Jpg", 99, ResultCode::Success},
        {L"", 0, ResultCode::Success},
        {L"", 1, ResultCode::UnknownFormat},
        {L"song.jp", 0, ResultCode::UnknownFormat},
        {L"song.jpg.jpg", 0, ResultCode::UnknownFormat},
    };
    if constexpr (kIs64) // compared at the field's full width
        cases.push_back({L"", static_cast<std::uintptr_t>(1ull << 32), ResultCode::UnknownFormat});

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "filename '" << c.filename << "', position " << c.position);
        fileInfoW query = ZeroRecord();
        ::lstrcpyW(query.filename, c.filename);
        query.position = c.position;
        // Fields that select nothing, to show they are overwritten on a match.
        query.filesize = 555;
        query.crc = 555;
        const fileInfoW before = query;
        ASSERT_EQ(CachedEntry(SongName(1), query), c.expected);
        const fileInfoW& expected = c.expected == ResultCode::Success ? listed : before;
        EXPECT_TRUE(SameFields(query, expected));
    }
}

} // namespace
