// The file as the catalogue reads it: how often it is opened and read, what a
// read that fails does, and what a file that changes or is no disk file gets.
#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/archive_cache.h"
#include "catalogue/archive_file.h"
#include "catalogue/archive_query.h"
#include "catalogue/opened_archive.h"
#include "catalogue/picture_fetch.h"
#include "tests/catalogue/archive_file_seam.h"
#include "tests/catalogue/catalogue_queries.h"
#include "tests/support/id3_fixture.h"
#include "tests/catalogue/temp_files.h"
#include "tests/support/local_block.h"

namespace {

// A marker that is neither null nor a real block. Finding it unchanged after a call proves that
// the call did not write to `out`; it must not be freed.
const HLOCAL kUntouched = reinterpret_cast<HLOCAL>(0x1234);

class FilePath : public ::testing::Test {
protected:
    void SetUp() override { FileSeam() = {}; }
    void TearDown() override { FileSeam() = {}; }

    // Dated long ago, so that any write now moves its last-write time.
    std::wstring Write(const std::wstring& name, const ByteString& bytes) {
        return WriteDatedFile(dir_, name, bytes);
    }

    ScratchFolder dir_;
    ArchiveCache cache_;
};

// A picture frame that lies beyond the first read: a long title comes first.
ByteString PictureAfterLongTitle(const ByteString& picture) {
    // The 200000 characters push the picture frame past offset 200000, so that a listing needs a
    // further read to reach its header.
    ByteString frames = Frame(3, "TIT2", TextFrameBody(std::string(200000, 't')));
    Append(frames, Frame(3, "APIC", ApicBody(picture)));
    ByteString file = Tag(3, frames);
    Append(file, MpegFrames(2));
    return file;
}

TEST_F(FilePath, AListingOpensTheFileOnceAndTheProbeSharesTheFirstRead) {
    // One audio frame brought to exactly 128 bytes, then a whole tagged song, so that the tag
    // starts at offset 128 and none at 0.
    ByteString tagAt128 = MpegFrames(1);
    tagAt128.resize(128);
    Append(tagAt128, SongBytes(PictureBytes(10)));
    struct Case {
        const char* label;
        ByteString file;
        std::int32_t offset;
        ResultCode expected;
        int reads;
    };
    // The read counts are the point here. A picture of 3000000 bytes still costs one read, since a
    // listing needs its length but not its bytes. With offset 128 the probe looks there while the
    // listing is built from the start of the file, which takes a second read.
    const std::vector<Case> cases = {
        {"a tagged file", SongBytes(PictureBytes(10)), 0, ResultCode::Success, 1},
        {"a tagged file of a few MB", SongBytes(PictureBytes(3000000)), 0, ResultCode::Success, 1},
        {"no tag: refused on the first read", MpegFrames(2), 0, ResultCode::UnknownFormat, 1},
        {"probed at 128, listed from 0", tagAt128, 128, ResultCode::Success, 2},
        {"a negative offset: nothing read", SongBytes(PictureBytes(10)), -1, ResultCode::ReadError,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring name = Write(L"song.mp3", c.file);
        for (const bool listing : {true, false}) {
            SCOPED_TRACE(listing ? "listing" : "record");
            // Each case writes the same file name, so a listing left from the round before would
            // answer without opening the file.
            cache_.Clear();
            FileSeam() = {};
            HLOCAL out = nullptr;
            fileInfoW query{};
            const ResultCode result = listing ? ListingOf(cache_, name.c_str(), c.offset, &out)
                                              : RecordOf(cache_, name.c_str(), c.offset, query);
            unique_hlocal copy(out);
            EXPECT_EQ(result, c.expected);
            // One open is expected even for the negative offset, which is refused only after the
            // file has been opened.
            EXPECT_EQ(FileSeam().opens, 1);
            EXPECT_EQ(FileSeam().reads, c.reads);

            // Answered from the cache: the file is not touched.
            FileSeam() = {};
            if (result == ResultCode::Success) {
                // Asked as a listing at offset 0 whichever query came first, so this also shows
                // that a record query fills the cache, and that a listing probed at 128 is found
                // again without its offset.
                EXPECT_EQ(ListingOf(cache_, name.c_str(), 0, &out), ResultCode::Success);
                // Frees the first copy, if there was one, and takes over the second.
                copy.reset(out);
                EXPECT_EQ(FileSeam().opens, 0);
            }
        }
    }
}

TEST_F(FilePath, AFailedReadIsAReadErrorAndLeavesNothingBehind) {
    const ByteString picture = PictureBytes(3000000, 4);
    const ByteString late = PictureAfterLongTitle(PictureBytes(10, 2));
    const ByteString large = SongBytes(picture);
    // The tag's 64 bytes of padding and the audio follow the picture.
    const std::uint64_t pictureEnd = large.size() - MpegFrames(2).size() - 64;
    // `file` is a reference to `late` or `large`, which outlive the table.
    struct Case {
        const char* label;
        const ByteString& file;
        // A half-open range: the seam fails a read that overlaps it. For 200020 to 200040, a read
        // ending at 200020 passes and one that takes in byte 200020 fails.
        std::uint64_t failFrom, failTo;
        bool listing;          // else the fetch
        std::uintptr_t listed; // the fetch's listed length
    };
    // The tag header and the title's frame header take 10 bytes each before the 200000 characters,
    // so the picture frame's header starts just past 200020. The range for the large file covers
    // the last 100 bytes of the picture and stops short of the padding.
    const std::vector<Case> cases = {
        {"listing: the picture frame's header", late, 200020, 200040, true, 0},
        {"listing: the tag header", late, 0, 10, true, 0},
        {"fetch: the picture's last bytes", large, pictureEnd - 100, pictureEnd, false,
         picture.size()},
        {"fetch: the picture frame's header", late, 200020, 200040, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring name = Write(L"song.mp3", c.file);
        cache_.Clear();
        FileSeam() = {};
        FileSeam().failFrom = c.failFrom;
        FileSeam().failTo = c.failTo;
        if (c.listing) {
            HLOCAL out = kUntouched;
            EXPECT_EQ(ListingOf(cache_, name.c_str(), 0, &out), ResultCode::ReadError);
            EXPECT_EQ(out, kUntouched);
            // Were the failure cached, later requests would get it back even after the file could
            // be read again.
            EXPECT_EQ(CachedRecords(cache_, name.c_str()), nullptr)
                << "a failed listing is not cached";
        } else {
            HLOCAL out = kUntouched;
            EXPECT_EQ(FetchOf(name.c_str(), c.listed, &out), ResultCode::ReadError);
            EXPECT_EQ(out, kUntouched) << "no block of unread bytes is handed over";
        }
        // This holds for the tag header case too, where no read that touches the first 10 bytes
        // can succeed: one failed read does not end the attempt.
        EXPECT_GT(FileSeam().reads, 1);
    }
}

// The file's change time as its handle reports it; 0 when it cannot be asked.
std::int64_t ChangeTime(HANDLE file) {
    FILE_BASIC_INFO basic{};
    return ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)
               ? basic.ChangeTime.QuadPart
               : 0;
}

// Another program writes the file while the picture is read; the bytes read
// before and after its write are no picture, even when the write leaves the
// size and the last-write time as they were. A listing lets the writer open
// the file meanwhile; a fetch shuts writers out, so its writer is one that
// held the file before the fetch began, as a player or an open tagger does.
TEST_F(FilePath, AFileChangedBetweenTwoReadsGivesAReadError) {
    const ByteString picture = PictureBytes(3000000, 6);
    const ByteString song = SongBytes(picture);
    enum class Change : std::uint8_t {
        RewrittenInPlace, // at the same size
        Grown,
        GrownThenRedated, // one byte more, the last-write time set back
        // At the same size, the last-write time set back: only the change
        // time tells, as taggers that keep a file's time leave it.
        RewrittenInPlaceThenRedated,
        // Only the time's high half moves: 2^32 intervals of 100 ns later.
        // Setting a time is no write, so writers shut out do not stop it.
        RedatedByTheHighHalf,
    };
    struct Case {
        const char* label;
        Change change;
        bool listing;
    };
    const Case cases[] = {
        {"fetch, rewritten in place", Change::RewrittenInPlace, false},
        {"fetch, grown", Change::Grown, false},
        {"listing, rewritten in place", Change::RewrittenInPlace, true},
        {"fetch, one byte appended, the time set back", Change::GrownThenRedated, false},
        {"fetch, rewritten in place, the time set back", Change::RewrittenInPlaceThenRedated,
         false},
        {"listing, rewritten in place, the time set back", Change::RewrittenInPlaceThenRedated,
         true},
        {"fetch, bytes untouched, the time 2^32 intervals on", Change::RedatedByTheHighHalf, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring name =
            Write(L"song.mp3", c.listing ? PictureAfterLongTitle(picture) : song);
        const FILETIME dated = LastWriteTime(name);
        const auto openWriter = [&] {
            return unique_hfile(::CreateFileW(name.c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
        };
        const bool writes = c.change != Change::RedatedByTheHighHalf;
        unique_hfile held;
        if (writes && !c.listing) {
            held = openWriter();
            ASSERT_TRUE(held);
        }
        const std::int64_t changedBefore = held ? ChangeTime(held.get()) : 0;
        cache_.Clear();
        FileSeam() = {};
        FileSeam().stepBeforeRead = 1;
        FileSeam().step = [&] {
            if (!writes) {
                SetLastWriteTime(name, {dated.dwLowDateTime, dated.dwHighDateTime + 1});
                return;
            }
            unique_hfile opened;
            if (!held) {
                opened = openWriter();
                ASSERT_TRUE(opened) << "the listing's handle lets others write";
            }
            const HANDLE writer = held ? held.get() : opened.get();
            const bool inPlace = c.change == Change::RewrittenInPlace ||
                                 c.change == Change::RewrittenInPlaceThenRedated;
            LARGE_INTEGER at{};
            at.QuadPart = inPlace ? 2000000 : 0;
            ASSERT_TRUE(::SetFilePointerEx(writer, at, nullptr, inPlace ? FILE_BEGIN : FILE_END));
            const ByteString other =
                c.change == Change::GrownThenRedated ? ByteString{0} : PictureBytes(4096, 9);
            DWORD written = 0;
            ASSERT_TRUE(::WriteFile(writer, other.data(), static_cast<DWORD>(other.size()),
                                    &written, nullptr));
            if (c.change == Change::GrownThenRedated ||
                c.change == Change::RewrittenInPlaceThenRedated) {
                ASSERT_TRUE(::SetFileTime(writer, nullptr, nullptr, &dated));
            }
            // A file system whose clock has not ticked since the file was
            // dated shows no change yet: the case is about one that does.
            for (int tries = 0; held && ChangeTime(writer) == changedBefore && tries < 200;
                 ++tries) {
                ::Sleep(1);
                ASSERT_TRUE(::SetFileTime(writer, nullptr, nullptr, &dated));
            }
        };
        HLOCAL out = kUntouched;
        if (c.listing) {
            EXPECT_EQ(ListingOf(cache_, name.c_str(), 0, &out), ResultCode::ReadError);
        } else {
            EXPECT_EQ(FetchOf(name.c_str(), picture.size(), &out), ResultCode::ReadError);
        }
        EXPECT_EQ(out, kUntouched);
        EXPECT_GE(FileSeam().reads, 2);
        if (held) {
            EXPECT_EQ(FileSeam().opensWithoutWriters, kWriterWaits + 1)
                << "writers asked to be shut out first, and again while one held the file";
            EXPECT_EQ(FileSeam().opens, kWriterWaits + 2)
                << "then the file shared with the one holding it";
        }
        held.reset();
        if (c.change == Change::GrownThenRedated ||
            c.change == Change::RewrittenInPlaceThenRedated) {
            EXPECT_EQ(LastWriteTime(name), dated) << "the time was set back";
        }
    }
}

// While a fetch reads, a writer is refused; a rename, a delete and a save
// through a temporary file and a rename are not, and the fetch's handle
// still reads the file as it was: the whole picture it held, or 6 where the
// act moved the file's change time (a rename does under Wine).
TEST_F(FilePath, AFetchShutsWritersOutButNotRenamesOrDeletes) {
    const ByteString picture = PictureBytes(3000000, 6);
    const ByteString other = SongBytes(PictureBytes(3000000, 8));
    enum class Act : std::uint8_t { OpenForWriting, Rename, Delete, SaveThroughARename };
    struct Case {
        const char* label;
        Act act;
    };
    const Case cases[] = {
        {"an open for writing", Act::OpenForWriting},
        {"a rename", Act::Rename},
        {"a delete", Act::Delete},
        {"a save through a temporary file and a rename", Act::SaveThroughARename},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring name = Write(L"song.mp3", SongBytes(picture));
        const std::wstring moved = dir_ / L"moved.mp3";
        const std::wstring saved = dir_ / L"song.mp3.tmp";
        FileSeam() = {};
        FileSeam().stepBeforeRead = 1;
        FileSeam().step = [&] {
            switch (c.act) {
            case Act::OpenForWriting: {
                const unique_hfile writer(
                    ::CreateFileW(name.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
                EXPECT_FALSE(writer);
                EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
                break;
            }
            case Act::Rename:
                EXPECT_TRUE(::MoveFileExW(name.c_str(), moved.c_str(), 0))
                    << "error " << ::GetLastError();
                break;
            case Act::Delete:
                EXPECT_TRUE(::DeleteFileW(name.c_str())) << "error " << ::GetLastError();
                break;
            case Act::SaveThroughARename:
                // ReplaceFile, as editors save: MoveFileEx over a file that
                // any handle holds is refused under Wine, whatever it shares.
                EXPECT_TRUE(WriteBytes(saved, other));
                EXPECT_TRUE(
                    ::ReplaceFileW(name.c_str(), saved.c_str(), nullptr, 0, nullptr, nullptr))
                    << "error " << ::GetLastError();
                break;
            }
        };
        HLOCAL out = kUntouched;
        const ResultCode result = FetchOf(name.c_str(), picture.size(), &out);
        if (result == ResultCode::Success) {
            unique_hlocal block(out);
            EXPECT_TRUE(BlockBytes(block.get()) == picture) << "not the whole picture it held";
        } else {
            EXPECT_NE(c.act, Act::OpenForWriting);
            EXPECT_EQ(result, ResultCode::ReadError);
            EXPECT_EQ(out, kUntouched);
        }
        EXPECT_GE(FileSeam().reads, 2);
        EXPECT_EQ(FileSeam().opensWithoutWriters, 1);
        EXPECT_EQ(FileSeam().opens, 1);
        if (c.act == Act::SaveThroughARename) {
            EXPECT_EQ(ReadBytes(name), other) << "the save took place";
        }
        ::DeleteFileW(name.c_str());
        ::DeleteFileW(moved.c_str());
    }
}

// A tagger holds the file while it saves, as the fetch asks for it: the fetch
// waits for it to close and then reads the saved file, writers shut out.
TEST_F(FilePath, AFetchWaitsForAWriterThatClosesSoon) {
    const std::wstring name = Write(L"song.mp3", SongBytes(PictureBytes(3000000, 6)));
    const ByteString saved = PictureBytes(3000000, 8);
    unique_hfile writer(::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    FileSeam() = {};
    FileSeam().stepBeforeOpen = 2;
    FileSeam().step = [&] {
        const ByteString song = SongBytes(saved);
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(writer.get(), song.data(), static_cast<DWORD>(song.size()),
                                &written, nullptr));
        writer.reset();
    };
    HLOCAL out = kUntouched;
    ASSERT_EQ(FetchOf(name.c_str(), saved.size(), &out), ResultCode::Success);
    unique_hlocal block(out);
    EXPECT_TRUE(BlockBytes(block.get()) == saved);
    EXPECT_EQ(FileSeam().opens, 3);
    EXPECT_EQ(FileSeam().opensWithoutWriters, 3);
}

// Listings keep sharing the file with the programs that write it.
TEST_F(FilePath, AListingLetsWritersIn) {
    const std::wstring name = Write(L"song.mp3", PictureAfterLongTitle(PictureBytes(10)));
    for (const bool record : {false, true}) {
        SCOPED_TRACE(record ? "record" : "listing");
        cache_.Clear();
        FileSeam() = {};
        HLOCAL out = nullptr;
        fileInfoW query{};
        const ResultCode result = record ? RecordOf(cache_, name.c_str(), 0, query)
                                         : ListingOf(cache_, name.c_str(), 0, &out);
        unique_hlocal copy(out);
        EXPECT_EQ(result, ResultCode::Success);
        EXPECT_EQ(FileSeam().opens, 1);
        EXPECT_EQ(FileSeam().opensWithoutWriters, 0);
    }
}

// The entry was listed with bytes; the file then changed so that it holds
// no picture. An empty block would read as a picture of nothing.
TEST_F(FilePath, NoPictureWhereTheEntryWasListedWithBytesIsAReadError) {
    struct Case {
        const char* label;
        ByteString now;
        std::uintptr_t listed;
        ResultCode expected;
    };
    std::vector<Case> cases;
    // 5000 stands for a listed length other than zero. The last of these files is used again with
    // a listed length of 0, so that for the same bytes the listed length alone decides between an
    // error and an empty picture.
    for (const LostPicture& lost : LostPictureFiles())
        cases.push_back({lost.label, lost.now, 5000, ResultCode::ReadError});
    cases.push_back({"listed with no bytes, still none", LostPictureFiles().back().now, 0,
                     ResultCode::Success});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring name = Write(L"song.mp3", c.now);
        HLOCAL out = kUntouched;
        EXPECT_EQ(FetchOf(name.c_str(), c.listed, &out), c.expected);
        if (c.expected == ResultCode::Success) {
            // Success hands over a block even for no bytes, and the caller has to free it.
            unique_hlocal block(out);
            EXPECT_EQ(::LocalSize(block.get()), 0u);
        } else {
            EXPECT_EQ(out, kUntouched);
        }
    }
}

// Offsets past 2 GiB reach the file as 64-bit positions in both builds. The
// file is sparse so that the bytes before the mark take no disk on Windows
// either; under Wine the holes are the Linux file's own.
TEST_F(FilePath, AReadPastTwoGibibytesComesFromThatOffset) {
    const std::uint64_t markAt = 3000ull * 1000 * 1000;
    const std::wstring name = dir_ / L"large.mp3";
    {
        unique_hfile writer(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(writer) << "error " << ::GetLastError();
        DWORD returned = 0;
        ASSERT_TRUE(::DeviceIoControl(writer.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0,
                                      &returned, nullptr))
            << "error " << ::GetLastError();
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(markAt);
        ASSERT_TRUE(::SetFilePointerEx(writer.get(), at, nullptr, FILE_BEGIN));
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(writer.get(), "MARK", 4, &written, nullptr));
        at.QuadPart = 4500ll * 1000 * 1000;
        ASSERT_TRUE(::SetFilePointerEx(writer.get(), at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::SetEndOfFile(writer.get()));
    }
    unique_hfile file = OpenArchiveFile(name.c_str());
    ASSERT_TRUE(file);
    std::uint8_t bytes[4] = {};
    EXPECT_EQ(ReadArchiveAt(file.get(), markAt, bytes), 4u);
    EXPECT_EQ(std::string(bytes, bytes + 4), "MARK");
}

TEST_F(FilePath, APipeIsNeverRead) {
    // The process id keeps two test runs on one machine from using the same pipe name.
    const std::wstring name =
        L"\\\\.\\pipe\\vellic-catalogue-" + std::to_wstring(::GetCurrentProcessId());
    // Outbound, so that a client may open it for reading. Nothing is ever written to it, so a
    // reader could wait without end; the read count of 0 below shows that the refusal comes before
    // any read.
    unique_hfile pipe(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 4,
                                         4096, 4096, 0, nullptr));
    ASSERT_TRUE(pipe) << "error " << ::GetLastError();
    HLOCAL out = kUntouched;
    EXPECT_EQ(ListingOf(cache_, name.c_str(), 0, &out), ResultCode::ReadError);
    EXPECT_EQ(FetchOf(name.c_str(), 0, &out), ResultCode::ReadError);
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(FileSeam().reads, 0);
}

} // namespace
