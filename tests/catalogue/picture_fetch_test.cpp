#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/archive_cache.h"
#include "catalogue/archive_query.h"
#include "tests/catalogue/catalogue_queries.h"
#include "catalogue/picture_fetch.h"
#include "win32/unique_handle.h"
#include "catalogue/records.h"
#include "tests/catalogue/fault_seam.h"
#include "tests/support/id3_fixture.h"
#include "tests/catalogue/temp_files.h"
#include "tests/support/local_block.h"

namespace {

// A real block the caller already owned, to show the fetch neither reads nor
// frees what the out held.
struct Sentinel {
    static constexpr std::size_t kSize = 24;
    unique_hlocal block{::LocalAlloc(LMEM_FIXED, kSize)};

    bool StillOwned() const {
        // An LMEM_FIXED handle is the block's own address, so HeapValidate can take it. It runs
        // first, so that LocalSize is not asked about a freed block. If the allocation itself
        // failed, LocalSize of null is 0, not 24, and the answer is false.
        return ::HeapValidate(::GetProcessHeap(), 0, block.get()) &&
               ::LocalSize(block.get()) == kSize;
    }
};

class PictureFetch : public FaultSeamTest {
protected:
    std::wstring Write(const std::wstring& name, const ByteString& bytes) {
        const std::wstring path = dir_ / name;
        WriteTestFile(path, bytes);
        return path;
    }

    ScratchFolder dir_;
};

TEST_F(PictureFetch, DeliversExactlyThePictureBytes) {
    ByteString titleOnly = Tag(3, Frame(3, "TIT2", TextFrameBody("Title")), 32);
    Append(titleOnly, MpegFrames(1));
    // Picture type 4 is a back cover in ID3, so these 10 bytes must not be delivered and the case
    // expects an empty picture.
    const ByteString backCover = Tag(3, Frame(3, "APIC", ApicBody(PictureBytes(10), 4)));
    struct Case {
        const char* label;
        ByteString file;
        ByteString picture;
    };
    const std::vector<Case> cases = {
        {"front cover of 10 bytes", SongBytes(PictureBytes(10)), PictureBytes(10)},
        {"front cover of 1 byte", SongBytes(PictureBytes(1, 5)), PictureBytes(1, 5)},
        {"front cover of 70000 bytes", SongBytes(PictureBytes(70000, 3)), PictureBytes(70000, 3)},
        {"front cover of 0 bytes", SongBytes({}), {}},
        {"tag without a picture", titleOnly, {}},
        {"only a back cover", backCover, {}},
        {"no tag at all", MpegFrames(2), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring name = Write(L"song.mp3", c.file);
        HLOCAL out = nullptr;
        ASSERT_EQ(FetchOf(name.c_str(), c.picture.size(), &out), ResultCode::Success);
        unique_hlocal block(out);
        ASSERT_TRUE(block) << "even no picture is a block, of zero bytes";
        // LocalSize also returns 0 on failure, so the empty cases prove something only because the
        // block was shown to be non-null first.
        EXPECT_EQ(::LocalSize(block.get()), c.picture.size());
        EXPECT_EQ(BlockBytes(block.get()), c.picture);
    }
}

TEST_F(PictureFetch, OverwritesTheOutWithoutFreeingIt) {
    const std::wstring name = Write(L"song.mp3", SongBytes(PictureBytes(10)));
    Sentinel held;
    ASSERT_TRUE(held.StillOwned());
    HLOCAL out = held.block.get();
    ASSERT_EQ(FetchOf(name.c_str(), 10, &out), ResultCode::Success);
    unique_hlocal block(out);
    // The held block is still allocated, so the heap cannot hand out its address again and a new
    // block must differ.
    EXPECT_NE(block.get(), held.block.get());
    EXPECT_EQ(BlockBytes(block.get()), PictureBytes(10));
    EXPECT_TRUE(held.StillOwned());
}

TEST_F(PictureFetch, DeletedFileIsAReadErrorThoughItsListingStillAnswers) {
    const std::wstring name = Write(L"song.mp3", SongBytes(PictureBytes(10)));
    ArchiveCache cache;
    fileInfoW query{};
    ASSERT_EQ(RecordOf(cache, name.c_str(), 0, query), ResultCode::Success);
    ASSERT_TRUE(::DeleteFileW(name.c_str()));

    query = fileInfoW{};
    EXPECT_EQ(RecordOf(cache, name.c_str(), 0, query), ResultCode::Success);
    Sentinel held;
    HLOCAL out = held.block.get();
    // Length 0 is what a song without a picture is fetched with, so this shows that a missing file
    // is not mistaken for one.
    EXPECT_EQ(FetchOf(name.c_str(), 0, &out), ResultCode::ReadError);
    EXPECT_EQ(out, held.block.get()) << "the out is not written on a read error";
    EXPECT_TRUE(held.StillOwned());
}

// The file was rewritten since its listing: the picture as it is now when
// it has the listed length, else a ReadError with the out untouched.
TEST_F(PictureFetch, ReadsTheCurrentPictureOnlyAtTheListedLength) {
    struct Case {
        const char* label;
        ByteString now;
        ResultCode expected;
    };
    const std::vector<Case> cases = {
        {"same length, other bytes", PictureBytes(10, 9), ResultCode::Success},
        {"longer", PictureBytes(25, 9), ResultCode::ReadError},
        {"shorter", PictureBytes(9, 9), ResultCode::ReadError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring name = Write(L"song.mp3", SongBytes(PictureBytes(10)));
        ArchiveCache cache;
        fileInfoW query{};
        ASSERT_EQ(RecordOf(cache, name.c_str(), 0, query), ResultCode::Success);
        ASSERT_EQ(query.filesize, 10u);

        Write(L"song.mp3", SongBytes(c.now));
        // Cleared so that the 10 checked below comes from this second answer and not from the
        // first one.
        query = fileInfoW{};
        ASSERT_EQ(RecordOf(cache, name.c_str(), 0, query), ResultCode::Success);
        EXPECT_EQ(query.filesize, 10u);
        Sentinel held;
        HLOCAL out = held.block.get();
        ASSERT_EQ(FetchOf(name.c_str(), query.filesize, &out), c.expected);
        if (c.expected == ResultCode::Success) {
            // Ownership is taken only on success. After a ReadError the out still names the block
            // that held owns, and wrapping it here would free it twice.
            unique_hlocal block(out);
            EXPECT_EQ(BlockBytes(block.get()), c.now);
        } else {
            EXPECT_EQ(out, held.block.get());
        }
        EXPECT_TRUE(held.StillOwned());
    }
}

TEST_F(PictureFetch, EveryFailedAllocationGivesOutOfMemoryAndNoBlock) {
    const std::wstring name = Write(L"song.mp3", SongBytes(PictureBytes(10)));
    const auto fetch = [&](FetchedPicture& fetched) {
        return FetchPicture(FileSource(name.c_str()), {}, 10, fetched);
    };
    const int allocations = CountSeamAllocations([&] {
        FetchedPicture fetched;
        (void)fetch(fetched);
    });
    ASSERT_GT(allocations, 0);

    for (int n = 0; n < allocations; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << allocations);
        const int before = CountBusyHeapBlocks();
        ResultCode result = ResultCode::Success;
        bool blockFailed = false;
        {
            FetchedPicture fetched;
            FailAllocationAfter(n);
            result = fetch(fetched);
            FailAllocationAfter(-1);
            EXPECT_FALSE(fetched.bytes.block);
            EXPECT_TRUE(fetched.bytes.items().empty());
            blockFailed = fetched.blockFailed;
        }
        EXPECT_EQ(CountBusyHeapBlocks(), before) << "blocks leaked";
        EXPECT_EQ(result, ResultCode::OutOfMemory);
        // Only the picture's own block, which is asked for last, says so.
        EXPECT_EQ(blockFailed, n == allocations - 1);
    }

    // One more and the fetch succeeds, with nothing held but the picture.
    const int before = CountBusyHeapBlocks();
    FetchedPicture fetched;
    FailAllocationAfter(allocations);
    const ResultCode result = fetch(fetched);
    FailAllocationAfter(-1);
    const int after = CountBusyHeapBlocks() - (fetched.bytes.block ? 1 : 0);
    ASSERT_EQ(result, ResultCode::Success);
    EXPECT_FALSE(fetched.blockFailed);
    EXPECT_EQ(BlockBytes(fetched.bytes.block.get()), PictureBytes(10));
    EXPECT_EQ(after, before) << "blocks leaked on success";
}

} // namespace
