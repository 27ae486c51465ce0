// Reading a file for the tag walk: how much is read, and what a file that
// holds less than its size said does to the answer.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/opened_archive.h"
#include "tests/support/id3_fixture.h"
#include "tests/catalogue/temp_files.h"
#include "tests/support/alloc_fault.h"

namespace {

// Stands between the walk and the file's own reader, counting what it reads.
struct ReadCount {
    SourceIo io;
    void* user = nullptr;
    int calls = 0;
    std::uint64_t bytes = 0;
    // Reads that did not start where the one before ended, and the most any
    // of them asked for.
    int jumps = 0;
    std::size_t largestJump = 0;
    std::size_t largestRead = 0;
    std::uint64_t lastEnd = 0;

    static std::optional<std::size_t> Read(void* self, std::uint64_t offset,
                                           std::span<std::uint8_t> into) {
        auto& count = *static_cast<ReadCount*>(self);
        const auto got = count.io.read(count.user, offset, into);
        if (count.calls == 0 || offset != count.lastEnd) {
            ++count.jumps;
            count.largestJump = std::max(count.largestJump, into.size());
        }
        ++count.calls;
        count.largestRead = std::max(count.largestRead, into.size());
        count.bytes += got.value_or(0);
        count.lastEnd = offset + got.value_or(0);
        return got;
    }

    static std::span<std::uint8_t> Grow(void* self, std::size_t bytes) {
        auto& count = *static_cast<ReadCount*>(self);
        return count.io.grow(count.user, bytes);
    }

    void Watch(ByteSource& source) {
        io = std::exchange(source.io,
                           {&ReadCount::Read, source.io.grow ? &ReadCount::Grow : nullptr});
        user = std::exchange(source.user, this);
    }
};

// The file's bytes as written: `head`, then zeros up to its size.
struct HeadThenZeros {
    const ByteString* head = nullptr;
    std::uint64_t reach = 0; // one past the last byte asked for

    static std::optional<std::size_t> Read(void* self, std::uint64_t offset,
                                           std::span<std::uint8_t> into) {
        auto& file = *static_cast<HeadThenZeros*>(self);
        for (std::size_t i = 0; i < into.size(); ++i)
            into[i] = offset + i < file.head->size() ? (*file.head)[offset + i] : 0;
        file.reach = std::max(file.reach, offset + into.size());
        return into.size();
    }
};

// About how far into the file the walk, and the copy when `copy` is set,
// needs bytes: read through the smallest window, each read asks for at most
// kMaxSlice bytes past them.
std::uint64_t WalkReach(const ByteString& head, std::uint64_t size, const WalkOptions& options,
                        bool copy) {
    HeadThenZeros file{&head};
    std::uint8_t window[kMaxSlice];
    ByteSource source = ReaderSource(size, window, {&HeadThenZeros::Read}, &file, 1);
    const PictureLocation where = FindPicture(source, options);
    if (copy && StatusOf(where) == LocateStatus::Found) {
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(where.length));
        EXPECT_TRUE(CopyPicture(source, where, picture));
    }
    return file.reach;
}

// In a folder of its own inside one that lasts the run: the caller reads it after.
std::wstring WriteFile(const std::wstring& name, const ByteString& head, std::uint64_t size = 0) {
    static const ScratchFolder folder(L"vellic-opened");
    static int written = 0;
    const std::wstring path = folder.MakeSubfolder(std::to_wstring(++written)) + L"\\" + name;
    WriteTestFile(path, head);
    if (size != 0) {
        EXPECT_TRUE(GrowFile(path, size));
    }
    return path;
}

// Opens the file and locates its picture with every read counted.
void FindCounted(const std::wstring& path, OpenedArchive& file, ReadCount& count,
                 CoverLocation& where, const WalkOptions& options = {}) {
    ASSERT_EQ(OpenArchive(path.c_str(), file), ResultCode::Success);
    count.Watch(file.source);
    ASSERT_EQ(FindArchiveCover(file, CoverOptions{options}, where), ResultCode::Success);
}

TEST(OpenedArchive, ReadsWhatTheWalkNeedsInAFewCalls) {
    const ByteString cover = PictureBytes(500000, 3);
    const ByteString backCover = Frame(3, "APIC", ApicBody(PictureBytes(300000, 5), 4));
    ByteString damaged = TagHeader(3, 200u * 1000 * 1000);
    Append(damaged, backCover);
    Append(damaged, MpegFrames(2000));
    const auto paddedCover = [](std::uint32_t padding) {
        ByteString tag = TagHeader(3, padding + 20 + 5000 + 10);
        tag.insert(tag.end(), padding, 0);
        Append(tag, Frame(3, "APIC", ApicBody(PictureBytes(5000, 4))));
        tag.insert(tag.end(), 10, 0);
        return tag;
    };
    // Less than the long run the window waits for: 14 reads of the first
    // window, which cost less than a fresh megabyte would.
    const ByteString padded = paddedCover(900000);
    // Past it the window grows, and the reads double up to the whole 1 MiB:
    // 16 reads of the first window, then four, where a window of half that
    // would need a fifth.
    const ByteString longPadded = paddedCover(2000000);
    // A jump over a 3 MB back cover starts small again.
    ByteString behindBackCover;
    {
        ByteString frames = Frame(3, "APIC", ApicBody(PictureBytes(3000000, 6), 4));
        Append(frames, Frame(3, "APIC", ApicBody(cover)));
        behindBackCover = Tag(3, frames, 64);
        Append(behindBackCover, MpegFrames(20));
    }
    // Version 4 sizes are syncsafe, or plain where only that reading leads
    // on: a look at where the cover's frame ends, which reads only that.
    ByteString version4;
    {
        ByteString frames = Frame(4, "TIT2", TextFrameBody("Title"));
        Append(frames, Frame(4, "APIC", ApicBody(cover)));
        version4 = Tag(4, frames, 64);
        Append(version4, MpegFrames(20));
    }
    // The window starts at the first read-ahead and grows only when a read
    // wants more in a long run; a growth that cannot be had costs reads, not
    // the answer.
    enum class Window : std::uint8_t { StaysSmall, Grows, CannotGrow };
    struct Case {
        const char* label;
        ByteString head;
        std::uint64_t size;
        std::uint64_t pictureLength;
        Window window = Window::StaysSmall;
        int findCalls = 4; // the walk's reads at the most
        WalkOptions options = {};
    };
    const std::vector<Case> cases = {
        {"a cover tag, then 6 MB of audio", SongBytes(cover), 6000000, cover.size()},
        {"a cover tag in a 4.5 GB file", SongBytes(cover), 4500ull * 1000 * 1000, cover.size()},
        // Bytes left in the file counted in 32 bits would make this one empty.
        {"a cover tag in a file of exactly 4 GiB", SongBytes(cover), 1ull << 32, cover.size()},
        {"a tag claiming 200 MB, a back cover, then audio", damaged, 0, 0},
        {"900,000 bytes of padding before the cover", padded, 6000000, 5000, Window::StaysSmall,
         15},
        {"2,000,000 bytes of padding before the cover", longPadded, 6000000, 5000, Window::Grows,
         20},
        {"2,000,000 bytes of padding, no memory to grow the window", longPadded, 6000000, 5000,
         Window::CannotGrow, 32},
        {"a 3 MB back cover, the cover, then audio", behindBackCover, 0, cover.size()},
        {"a version 4 cover, its size read both ways",
         version4,
         6000000,
         cover.size(),
         Window::StaysSmall,
         2,
         {.id3v24 = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring path = WriteFile(L"song.mp3", c.head, c.size);
        OpenedArchive file;
        ReadCount count;
        CoverLocation where;
        if (c.window == Window::CannotGrow)
            FailAllocationAfter(1); // the window itself is the first allocation
        FindCounted(path, file, count, where, c.options);
        FailAllocationAfter(-1);
        if (HasFatalFailure())
            continue;
        EXPECT_EQ(static_cast<std::uint64_t>(where.length), c.pictureLength);
        // The walk needs the bytes up to `listedReach`; it may read one window ahead.
        const std::uint64_t size = c.size != 0 ? c.size : c.head.size();
        const std::uint64_t listedReach = WalkReach(c.head, size, c.options, false);
        EXPECT_LE(count.bytes, listedReach + kArchiveWindowBytes);
        EXPECT_LE(count.calls, c.findCalls) << "one read per window, not one per frame";
        EXPECT_LE(count.largestJump, kFirstReadAhead) << "a read after a jump starts small";
        const std::size_t window =
            c.window == Window::Grows ? kArchiveWindowBytes : kFirstReadAhead;
        EXPECT_EQ(file.source.scratch.size(), window);
        EXPECT_LE(count.largestRead, window) << "no read past the window";
        const std::uint64_t listed = count.bytes;

        std::vector<std::uint8_t> picture(static_cast<std::size_t>(where.length));
        ASSERT_EQ(CopyArchivePicture(file, where.cover, picture), ResultCode::Success);
        const auto pictureAt =
            c.head.begin() + static_cast<std::ptrdiff_t>(where.cover.item.offset);
        EXPECT_EQ(ByteString(picture.begin(), picture.end()),
                  ByteString(pictureAt, pictureAt + static_cast<std::ptrdiff_t>(where.length)));
        EXPECT_LE(count.calls, c.findCalls + 1) << "the rest of the picture in one read";
        const std::uint64_t fetchedReach = WalkReach(c.head, size, c.options, true);
        EXPECT_LE(count.bytes, fetchedReach + kArchiveWindowBytes);
        // What the window held is copied, not read again.
        EXPECT_LE(count.bytes, std::max(listed, fetchedReach));
    }
}

// The file holds fewer bytes than its size said, as when it shrinks after
// the size was asked: only a shortfall in bytes the walk needs matters.
TEST(OpenedArchive, FileShorterThanItsSizeFailsOnlyWhereTheWalkNeedsTheBytes) {
    const ByteString cover = PictureBytes(1000, 7);
    const ByteString song = SongBytes(cover);
    const std::uint64_t pictureAt = song.size() - MpegFrames(2).size() - 64 - cover.size();
    struct Case {
        const char* label;
        std::size_t kept; // bytes the file still holds; its size said song.size()
        ResultCode found;
        ResultCode read; // of the picture, once found
    };
    const std::vector<Case> cases = {
        {"audio gone", static_cast<std::size_t>(pictureAt + cover.size()), ResultCode::Success,
         ResultCode::Success},
        {"last picture byte gone", static_cast<std::size_t>(pictureAt + cover.size() - 1),
         ResultCode::Success, ResultCode::ReadError},
        {"picture gone", static_cast<std::size_t>(pictureAt), ResultCode::Success,
         ResultCode::ReadError},
        {"cut in the picture frame's text", static_cast<std::size_t>(pictureAt - 3),
         ResultCode::ReadError, ResultCode::ReadError},
        {"cut in the tag header", 6, ResultCode::ReadError, ResultCode::ReadError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring path =
            WriteFile(L"song.mp3", ByteString(song.begin(), song.begin() + c.kept));
        OpenedArchive file;
        ASSERT_EQ(OpenArchive(path.c_str(), file), ResultCode::Success);
        file.source.size = song.size();
        CoverLocation where;
        ASSERT_EQ(FindArchiveCover(file, {}, where), c.found);
        if (c.found != ResultCode::Success)
            continue;
        ASSERT_EQ(where.cover.item.offset, pictureAt);
        std::vector<std::uint8_t> picture(cover.size());
        EXPECT_EQ(CopyArchivePicture(file, where.cover, picture), c.read);
        if (c.read == ResultCode::Success) {
            EXPECT_EQ(picture, cover);
        }
    }
}

// A listing over frames whose long descriptions end across the windows'
// edges reads each byte once: the picture type is read before the scan, so
// no field sends the walk back over bytes it has read.
TEST(OpenedArchive, LongDescriptionsAreReadOnce) {
    for (const std::size_t length : {std::size_t{100}, kFirstReadAhead - 20, kFirstReadAhead + 3,
                                     3 * kFirstReadAhead - 17, kArchiveWindowBytes + 5}) {
        SCOPED_TRACE(testing::Message() << "descriptions of " << length << " bytes");
        ByteString frames;
        for (int i = 0; i < 6; ++i)
            Append(frames, Frame(3, "APIC",
                                 ApicBody(PictureBytes(1000, 2), 4, "image/jpeg",
                                          std::string(length + i, 'd'))));
        Append(frames, Frame(3, "APIC", ApicBody(PictureBytes(3000, 9))));
        const ByteString tag = Tag(3, frames, 64);
        const std::wstring path = WriteFile(L"song.mp3", tag);
        OpenedArchive file;
        ReadCount count;
        CoverLocation where;
        ASSERT_NO_FATAL_FAILURE(FindCounted(path, file, count, where));
        EXPECT_EQ(where.length, 3000);
        EXPECT_EQ(count.jumps, 1) << "every read follows on from the one before";
        EXPECT_LE(count.bytes, tag.size());
    }
}

} // namespace
