// What each export makes of the archive file, counted: opens and reads.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interface/exports.h"
#include "interface/extraction.h"
#include "tests/catalogue/archive_file_seam.h"
#include "tests/catalogue/fault_seam.h"
#include "tests/support/id3_fixture.h"
#include "tests/catalogue/temp_files.h"
#include "tests/support/heap_walk.h"
#include "tests/support/local_block.h"
#include "tools/host/whole_files.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved);

namespace {

constexpr unsigned kToMemory = 0x100;

class InterfaceRequests : public ::testing::Test {
protected:
    void SetUp() override {
        FileSeam() = {};
        ASSERT_TRUE(WriteBytes(song_, SongBytes(picture_)));
        ASSERT_TRUE(::CreateDirectoryW(out_.c_str(), nullptr));
    }
    void TearDown() override {
        FileSeam() = {};
        FailAllocationAfter(-1);
    }

    std::vector<std::wstring> OutContents() const {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found{};
        HANDLE find = ::FindFirstFileW((out_ + L"\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                names.push_back(name);
        } while (::FindNextFileW(find, &found));
        ::FindClose(find);
        return names;
    }

    ScratchFolder dir_;
    std::wstring song_ = dir_ / L"song.mp3";
    std::wstring out_ = dir_ / L"out";
    ByteString picture_ = PictureBytes(3000000, 5);
};

TEST_F(InterfaceRequests, EachListingExportOpensTheFileOnce) {
    HLOCAL listing = nullptr;
    ASSERT_EQ(GetArchiveInfoW(song_.c_str(), 0, 0, &listing), 0);
    unique_hlocal owned(listing);
    EXPECT_EQ(FileSeam().opens, 1);
    EXPECT_EQ(FileSeam().reads, 1);

    FileSeam() = {};
    fileInfoW record{};
    ASSERT_EQ(GetFileInfoW(song_.c_str(), 0, L"song.jpg", 0, &record), 0);
    EXPECT_EQ(FileSeam().opens, 1);

    // The extraction that follows finds the listing cached and opens the
    // file only for the picture, which it reads from where the listing found
    // it: the bytes in front of it, then the picture.
    FileSeam() = {};
    HLOCAL block = nullptr;
    ASSERT_EQ(GetFileW(song_.c_str(), 0, reinterpret_cast<LPCWSTR>(&block), kToMemory, nullptr, 0),
              0);
    unique_hlocal picture(block);
    EXPECT_EQ(BlockBytes(block), picture_);
    EXPECT_EQ(FileSeam().opens, 1);
    EXPECT_EQ(FileSeam().reads, 2);
    EXPECT_LT(FileSeam().bytesRead, picture_.size() + 100);

    // To a folder alike.
    FileSeam() = {};
    ASSERT_EQ(GetFileW(song_.c_str(), 0, out_.c_str(), 0, nullptr, 0), 0);
    EXPECT_EQ(ReadBytes(out_ + L"\\song.jpg"), picture_);
    EXPECT_EQ(FileSeam().opens, 1);
    EXPECT_EQ(FileSeam().reads, 2);
}

TEST_F(InterfaceRequests, ASecondExtractionIsRefusedWithoutReadingThePicture) {
    HLOCAL listing = nullptr;
    ASSERT_EQ(GetArchiveInfoW(song_.c_str(), 0, 0, &listing), 0);
    unique_hlocal owned(listing);
    ASSERT_EQ(GetFileW(song_.c_str(), 0, out_.c_str(), 0, nullptr, 0), 0);

    FileSeam() = {};
    EXPECT_EQ(GetFileW(song_.c_str(), 0, out_.c_str(), 0, nullptr, 0), 9);
    EXPECT_EQ(FileSeam().opens, 0);
    EXPECT_EQ(FileSeam().reads, 0);
    EXPECT_EQ(OutContents(), std::vector<std::wstring>{L"song.jpg"});
}

// A file of that name appears while the picture is read: it is another
// program's, and stays as it was.
TEST_F(InterfaceRequests, AFileThatAppearsDuringTheFetchIsNotOverwritten) {
    HLOCAL listing = nullptr;
    ASSERT_EQ(GetArchiveInfoW(song_.c_str(), 0, 0, &listing), 0);
    unique_hlocal owned(listing);
    const std::wstring target = out_ + L"\\song.jpg";
    const ByteString other = {'o', 't', 'h', 'e', 'r'};
    FileSeam() = {};
    FileSeam().stepBeforeRead = 0;
    FileSeam().step = [&] { ASSERT_TRUE(WriteBytes(target, other)); };
    EXPECT_EQ(GetFileW(song_.c_str(), 0, out_.c_str(), 0, nullptr, 0), 9);
    EXPECT_EQ(ReadBytes(target), other);
}

// At process exit other threads may have died inside the cache: the listing
// it holds is left to the system.
TEST_F(InterfaceRequests, AProcessExitDetachFreesNothing) {
    HLOCAL listing = nullptr;
    ASSERT_EQ(GetArchiveInfoW(song_.c_str(), 0, 0, &listing), 0);
    unique_hlocal owned(listing);
    const int before = CountBusyHeapBlocks();
    EXPECT_TRUE(DllMain(nullptr, DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1)));
    EXPECT_EQ(CountBusyHeapBlocks(), before);
}

// The entry names come from the archive's base name, which never holds a
// separator or a colon; a damaged record must still not steer the write.
TEST_F(InterfaceRequests, AnEntryNameThatIsNoPlainFileNameIsRefusedBeforeAnythingIsRead) {
    const wchar_t* names[] = {
        L"song:.jpg", // a stream of the file "song" on NTFS
        L"song:",     L"a\\song.jpg", L"a/song.jpg", L"..", L".", L"", L"NUL.jpg", L"com1 .jpg",
    };
    for (const wchar_t* name : names) {
        SCOPED_TRACE(testing::Message() << "entry '" << name << "'");
        FileSeam() = {};
        fileInfoW entry{};
        ::lstrcpyW(entry.filename, name);
        entry.filesize = picture_.size();
        EXPECT_EQ(ExtractToDirectory(FileSource(song_.c_str()), {}, entry, out_.c_str()),
                  ResultCode::WriteError);
        EXPECT_EQ(FileSeam().opens, 0);
        EXPECT_TRUE(OutContents().empty());
    }
}

// Each allocation of an extraction failing in turn, the listing cached: 4,
// no block kept and no file made. The host's slot is emptied when the
// picture's own block, the last one asked for, fails, and keeps what the host
// put there on every failure before it.
TEST_F(InterfaceRequests, EachFailedAllocationOfAnExtractionGivesOutOfMemory) {
    HLOCAL listing = nullptr;
    ASSERT_EQ(GetArchiveInfoW(song_.c_str(), 0, 0, &listing), 0);
    unique_hlocal owned(listing);
    const unique_hlocal held(::LocalAlloc(LMEM_FIXED, 24));
    for (const bool toMemory : {true, false}) {
        SCOPED_TRACE(toMemory ? "to memory" : "to a folder");
        HLOCAL slot = held.get();
        const auto extract = [&] {
            return toMemory ? GetFileW(song_.c_str(), 0, reinterpret_cast<LPCWSTR>(&slot),
                                       kToMemory, nullptr, 0)
                            : GetFileW(song_.c_str(), 0, out_.c_str(), 0, nullptr, 0);
        };
        const int allocations = CountSeamAllocations([&] {
            ASSERT_EQ(extract(), 0);
            if (toMemory) {
                const unique_hlocal picture(slot);
                EXPECT_EQ(BlockBytes(slot), picture_);
            } else {
                EXPECT_TRUE(::DeleteFileW((out_ + L"\\song.jpg").c_str()));
            }
        });
        ASSERT_GT(allocations, 0);
        for (int n = 0; n < allocations; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << allocations);
            slot = held.get();
            const int before = CountBusyHeapBlocks();
            FailAllocationAfter(n);
            const int result = extract();
            FailAllocationAfter(-1);
            EXPECT_EQ(CountBusyHeapBlocks(), before) << "blocks leaked";
            EXPECT_EQ(result, 4);
            EXPECT_EQ(slot, toMemory && n == allocations - 1 ? nullptr : held.get());
            EXPECT_TRUE(OutContents().empty());
        }
    }
}

} // namespace
