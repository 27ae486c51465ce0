// Several threads on one cache at once. Run under WINEDEBUG=warn+heap, where a
// listing freed twice or copied after its release shows as a heap message.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/archive_cache.h"
#include "catalogue/archive_query.h"
#include "tests/catalogue/catalogue_queries.h"
#include "catalogue/listing_builder.h"
#include "catalogue/picture_fetch.h"
#include "catalogue/records.h"
#include "tests/catalogue/allocation_hook.h"
#include "tests/support/id3_fixture.h"
#include "tests/catalogue/temp_files.h"
#include "tests/support/countdown.h"
#include "tests/support/local_block.h"
#include "tests/support/record_fields.h"

namespace {

constexpr int kFiles = 20; // more than the cache's 16 slots, so it replaces
constexpr int kThreads = 8;
constexpr int kOperationsPerThread = 400;

const fileInfoW& EntryOf(const std::vector<std::uint8_t>& listing) {
    return *reinterpret_cast<const fileInfoW*>(listing.data());
}

struct Archive {
    std::wstring name;
    // The same file named in other letter case, which the folder (having no
    // twin) opens alike; a key of its own in the cache.
    std::wstring upperName;
    ByteString picture;
    // Built under either name: the entry name keeps the letter case of the
    // name it was built for.
    std::vector<std::uint8_t> listings[2];

    bool IsListing(const std::vector<std::uint8_t>& bytes) const {
        return bytes == listings[0] || bytes == listings[1];
    }
    bool IsEntry(const fileInfoW& record) const {
        return SameFields(record, EntryOf(listings[0])) || SameFields(record, EntryOf(listings[1]));
    }
};

std::wstring Upper(std::wstring text) {
    ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

class Worker {
public:
    Worker(int seed, ArchiveCache& cache, const std::vector<Archive>& archives)
        : random_(seed), cache_(cache), archives_(archives) {}

    void Run() {
        for (int i = 0; i < kOperationsPerThread; ++i)
            Step();
    }

    const std::vector<std::string>& problems() const { return problems_; }

private:
    void Problem(const Archive& archive, const char* what, ResultCode result) {
        std::ostringstream text;
        text << what << " on " << std::string(archive.name.begin(), archive.name.end())
             << ": result " << static_cast<int>(result);
        problems_.push_back(text.str());
    }

    void Step() {
        const Archive& archive = archives_[Pick(kFiles)];
        const wchar_t* name = Pick(2) ? archive.name.c_str() : archive.upperName.c_str();
        const fileInfoW& listed = EntryOf(archive.listings[0]);
        const int operation = Pick(40);

        if (operation < 2) {
            cache_.Clear();
        } else if (operation < 5) {
            unique_hlocal listing;
            if (BuildListing(archive.name.c_str(), {}, listing) == ResultCode::Success)
                CacheListing(cache_, name, std::move(listing), 2);
            else
                Problem(archive, "build", ResultCode::ReadError);
        } else if (operation < 9) {
            HLOCAL out = nullptr;
            const ResultCode result = FetchOf(name, archive.picture.size(), &out);
            unique_hlocal block(out);
            if (result != ResultCode::Success || BlockBytes(block.get()) != archive.picture)
                Problem(archive, "fetch", result);
        } else if (operation < 20) {
            HLOCAL out = nullptr;
            const ResultCode result = ListingOf(cache_, name, 0, &out);
            unique_hlocal copy(out);
            if (result != ResultCode::Success || !archive.IsListing(BlockBytes(copy.get())))
                Problem(archive, "listing query", result);
        } else if (operation < 30) {
            fileInfoW query{};
            if (Pick(2))
                ::lstrcpyW(query.filename, listed.filename);
            else
                ::lstrcpyW(query.filename, Upper(listed.filename).c_str());
            const ResultCode result = RecordOf(cache_, name, 0, query);
            if (result != ResultCode::Success || !archive.IsEntry(query))
                Problem(archive, "record query by name", result);
        } else if (operation < 35) {
            fileInfoW query{};
            const ResultCode result = RecordOf(cache_, name, 0, query);
            if (result != ResultCode::Success || !archive.IsEntry(query))
                Problem(archive, "record query by position", result);
        } else {
            // No such entry: fresh listings say -1, cached ones 2.
            fileInfoW query{};
            query.position = 1;
            const fileInfoW before = query;
            const ResultCode result = RecordOf(cache_, name, 0, query);
            if ((result != ResultCode::NotImplemented && result != ResultCode::UnknownFormat) ||
                !SameFields(query, before))
                Problem(archive, "record query for a missing entry", result);
        }
    }

    int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }

    std::minstd_rand random_;
    ArchiveCache& cache_;
    const std::vector<Archive>& archives_;
    std::vector<std::string> problems_;
};

TEST(CatalogueThreads, SharedCacheGivesOnlySingleThreadedAnswers) {
    const ScratchFolder dir;
    std::vector<Archive> archives(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        Archive& archive = archives[i];
        archive.name = dir / (L"song" + std::to_wstring(i) + L".mp3");
        archive.upperName = Upper(archive.name);
        archive.picture = PictureBytes(10 + 97 * i, static_cast<std::uint8_t>(i));
        WriteTestFile(archive.name, SongBytes(archive.picture));
        for (int spelling = 0; spelling < 2; ++spelling) {
            unique_hlocal listing;
            const std::wstring& name = spelling ? archive.upperName : archive.name;
            ASSERT_EQ(BuildListing(name.c_str(), {}, listing), ResultCode::Success);
            archive.listings[spelling] = BlockBytes(listing.get());
        }
    }

    ArchiveCache cache;
    std::vector<Worker> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back(t + 1, cache, archives);
    {
        Countdown start(kThreads);
        std::vector<std::jthread> threads;
        for (Worker& worker : workers) {
            threads.emplace_back([&start, &worker] {
                start.ArriveAndWait();
                worker.Run();
            });
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        for (const std::string& problem : workers[t].problems())
            ADD_FAILURE() << "thread " << t << ": " << problem;
    }

    // What is left answers as a cache a single thread could have made: under
    // each name, nothing or the listing of the file it names.
    for (const Archive& archive : archives) {
        for (const std::wstring* name : {&archive.name, &archive.upperName}) {
            cache.Visit(name->c_str(), [&](std::span<const fileInfoW> records) {
                const auto* first = reinterpret_cast<const std::uint8_t*>(records.data());
                EXPECT_TRUE(archive.IsListing({first, first + records.size_bytes()}))
                    << std::string(name->begin(), name->end());
            });
        }
    }
}

// The copy a listing request hands out is made while the cache's lock is
// held: a thread that clears the cache and refills every slot meanwhile waits
// for it, and the copy is of the listing as it was cached.
TEST(CatalogueThreads, AListingCopiedFromTheCacheHoldsOffAClearAndRefill) {
    const ScratchFolder dir;
    const std::wstring song = dir / L"song.mp3";
    WriteTestFile(song, SongBytes(PictureBytes(300, 7)));
    ArchiveCache cache;
    unique_hlocal listing;
    ASSERT_EQ(BuildListing(song.c_str(), {}, listing), ResultCode::Success);
    const std::vector<std::uint8_t> cached = BlockBytes(listing.get());
    CacheListing(cache, song.c_str(), std::move(listing), 2);

    std::vector<unique_hlocal> refill(kCacheSlots);
    for (unique_hlocal& other : refill)
        ASSERT_EQ(BuildListing(song.c_str(), {}, other), ResultCode::Success);
    unique_any<HANDLE, &::CloseHandle> refilled(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(refilled);

    std::jthread other;
    bool finishedWhileCopying = true;
    RunInNextAllocation([&] {
        other = std::jthread([&] {
            cache.Clear();
            for (int i = 0; i < kCacheSlots; ++i) {
                CacheListing(cache, (dir / (L"other" + std::to_wstring(i) + L".mp3")).c_str(),
                             std::move(refill[static_cast<std::size_t>(i)]), 2);
            }
            ::SetEvent(refilled.get());
        });
        finishedWhileCopying = ::WaitForSingleObject(refilled.get(), 200) == WAIT_OBJECT_0;
    });
    HLOCAL out = nullptr;
    const ResultCode result = ListingOf(cache, song.c_str(), 0, &out);
    unique_hlocal copy(out);
    RunInNextAllocation(nullptr);
    ASSERT_TRUE(other.joinable()) << "the copy was made without an allocation";
    other.join();

    EXPECT_FALSE(finishedWhileCopying) << "the cache was cleared under the copy";
    ASSERT_EQ(result, ResultCode::Success);
    EXPECT_EQ(BlockBytes(copy.get()), cached);
    EXPECT_EQ(CachedRecords(cache, song.c_str()), nullptr) << "cleared after the copy";
}

} // namespace
