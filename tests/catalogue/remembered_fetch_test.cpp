// The fetch from where the listing found the picture: what it reads, when the
// memory serves, and the walk that answers whenever it cannot.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/archive_cache.h"
#include "catalogue/archive_query.h"
#include "catalogue/opened_archive.h"
#include "catalogue/picture_fetch.h"
#include "catalogue/remembered_pictures.h"
#include "tests/catalogue/archive_file_seam.h"
#include "tests/catalogue/temp_files.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/local_block.h"

namespace {

constexpr CoverOptions kEveryPicture{{}, false, true};

// A picture in which unsynchronisation stores FF E0 as FF 00 E0.
ByteString SyncLikePicture(std::size_t length) {
    ByteString picture = PictureBytes(length, 4);
    for (std::size_t i = 0; i + 1 < length; i += 97) {
        picture[i] = 0xFF;
        picture[i + 1] = 0xE0;
    }
    return picture;
}

ByteString TextFrames(int count) {
    ByteString frames;
    for (int i = 0; i < count; ++i)
        Append(frames, Frame(3, "TIT2", TextFrameBody("title " + std::to_string(i))));
    return frames;
}

// Text frames, then the APIC frames, then padding and audio.
ByteString Song(const std::vector<ByteString>& apics, int textFrames = 40,
                std::uint32_t padding = 64) {
    ByteString frames = TextFrames(textFrames);
    for (const ByteString& apic : apics)
        Append(frames, Frame(3, "APIC", apic));
    ByteString song = Tag(3, frames, padding);
    Append(song, MpegFrames(2));
    return song;
}

class RememberedFetch : public ::testing::Test {
protected:
    void SetUp() override { FileSeam() = {}; }
    void TearDown() override { FileSeam() = {}; }

    std::wstring Write(const ByteString& bytes) {
        const std::wstring path = dir_ / L"song.mp3";
        WriteTestFile(path, bytes);
        return path;
    }

    // The entry at `position` as a fetch from the cache finds it, listed
    // afresh first.
    fileInfoW Listed(const std::wstring& path, RememberedPicture& remembered,
                     const CoverOptions& options = {}, std::uintptr_t position = 0) {
        cache_.Clear();
        EntryKey key;
        key.position = position;
        fileInfoW entry{};
        EXPECT_EQ(FindEntry(cache_, FileSource(path.c_str()), options, key, entry, &remembered),
                  ResultCode::Success);
        return entry;
    }

    // The fetch with what the cache remembers, its reads counted.
    ResultCode Fetch(const std::wstring& path, const fileInfoW& entry,
                     const RememberedPicture& remembered, ByteString& bytes,
                     const CoverOptions& options = {}) {
        FileSeam() = {};
        FetchedPicture fetched;
        const ResultCode result = FetchPicture(FileSource(path.c_str()), options, entry.filesize,
                                               fetched, entry.position, &remembered);
        bytes.clear();
        if (result == ResultCode::Success) {
            EXPECT_EQ(::LocalSize(fetched.bytes.block.get()), fetched.bytes.count)
                << "the block's size is the picture's, as hosts take it";
            bytes = BlockBytes(fetched.bytes.block.get());
        }
        return result;
    }

    ScratchFolder dir_;
    ArchiveCache cache_;
};

// One open, the bytes in front of the picture in one read, and the picture
// in another, straight into the block: no walk, no window.
TEST_F(RememberedFetch, ReadsTheHeaderAndThePictureOnceEach) {
    const ByteString cover = PictureBytes(500000, 3);
    const ByteString synced = SyncLikePicture(300000);
    const ByteString unsyncFrames = [&] {
        ByteString frames = TextFrames(40);
        Append(frames, Frame(3, "APIC", ApicBody(synced)));
        return Unsynchronise(frames);
    }();
    ByteString unsynchronised = TagHeader(3, static_cast<std::uint32_t>(unsyncFrames.size()), 0x80);
    Append(unsynchronised, unsyncFrames);
    Append(unsynchronised, MpegFrames(2));
    ASSERT_GT(unsyncFrames.size(), TextFrames(40).size() + synced.size() + 100)
        << "the picture is stored longer than it is";
    const ByteString back = PictureBytes(20000, 5);
    const ByteString three = Song({ApicBody(back, 4), ApicBody(cover), ApicBody(synced, 0)});
    struct Case {
        const char* label;
        ByteString file;
        ByteString picture;
        CoverOptions options = {};
        std::uintptr_t position = 0;
    };
    const std::vector<Case> cases = {
        {"a cover behind 40 text frames", Song({ApicBody(cover)}), cover},
        {"an unsynchronised tag, decoded in place", unsynchronised, synced},
        {"every picture, the first", three, cover, kEveryPicture, 0},
        {"every picture, the back cover", three, back, kEveryPicture, 1},
        {"every picture, the last", three, synced, kEveryPicture, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring path = Write(c.file);
        RememberedPicture remembered;
        const fileInfoW entry = Listed(path, remembered, c.options, c.position);
        ASSERT_TRUE(remembered.known);
        ASSERT_EQ(entry.filesize, c.picture.size());
        ByteString bytes;
        ASSERT_EQ(Fetch(path, entry, remembered, bytes, c.options), ResultCode::Success);
        EXPECT_TRUE(bytes == c.picture);
        EXPECT_EQ(FileSeam().opens, 1);
        EXPECT_EQ(FileSeam().reads, 2);
        EXPECT_EQ(FileSeam().bytesRead,
                  remembered.item.header.size +
                      (c.file == unsynchronised ? remembered.item.storedLength : c.picture.size()));
    }
}

// Pictures that one read cannot serve, and headers the slot has no room for,
// are not remembered: their fetch walks the file, as it always did.
TEST_F(RememberedFetch, WhatCannotBeServedIsWalked) {
    const ByteString cover = PictureBytes(3000, 3);
    struct Case {
        const char* label;
        ByteString file;
        ByteString picture;
    };
    const std::vector<Case> cases = {
        {"a description longer than the slot keeps",
         Song({ApicBody(cover, 3, "image/jpeg", std::string(kRememberedHeaderBytes, 'd'))}), cover},
        {"a picture of 0 bytes", Song({ApicBody({})}), {}},
        {"no picture", Song({}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring path = Write(c.file);
        RememberedPicture remembered;
        const fileInfoW entry = Listed(path, remembered);
        EXPECT_FALSE(remembered.known);
        ByteString bytes;
        ASSERT_EQ(Fetch(path, entry, remembered, bytes), ResultCode::Success);
        EXPECT_TRUE(bytes == c.picture);
    }
}

// A file system that keeps no change time cannot vouch for an earlier
// listing's offsets: nothing it lists is remembered.
TEST_F(RememberedFetch, NoChangeTimeNoMemory) {
    const std::wstring path = Write(Song({ApicBody(PictureBytes(3000, 3))}));
    OpenedArchive file;
    ASSERT_EQ(OpenArchive(path.c_str(), file), ResultCode::Success);
    CoverLocation where;
    ASSERT_EQ(FindArchiveCover(file, {}, where), ResultCode::Success);
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "change time kept" : "change time 0");
        file.opened.changeKept = kept;
        RememberedPictures remembered;
        StartRemembering(file, remembered);
        RememberPicture(file.source, where.cover, remembered);
        RememberedPicture picture;
        EXPECT_EQ(RecallPicture(remembered, 0, picture), kept);
    }
}

// The file's change time when the file is opened as the fetch opens it.
std::int64_t ChangeTimeOf(const std::wstring& path) {
    OpenedArchive file;
    return OpenArchiveUnread(path.c_str(), file, FileSharing::WithWriters) == ResultCode::Success
               ? file.opened.changed
               : 0;
}

// Rewritten in place at the same size with the last-write time set back, as
// taggers that keep a file's time do; on a file system whose clock has not
// ticked since the listing, the time is set again until the change time
// shows the rewrite, which is what the case is about.
void RewriteKeepingTime(const std::wstring& path, const ByteString& bytes,
                        std::int64_t changedBefore) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    FILETIME kept{};
    ASSERT_TRUE(::GetFileTime(file.get(), nullptr, nullptr, &kept));
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_TRUE(::SetFileTime(file.get(), nullptr, nullptr, &kept));
    file.reset();
    for (int tries = 0; ChangeTimeOf(path) == changedBefore && tries < 200; ++tries) {
        ::Sleep(1);
        ASSERT_TRUE(SetLastWrite(path, kept));
    }
    ASSERT_NE(ChangeTimeOf(path), changedBefore);
}

// What was remembered no longer fits the file: the stamp tells, or, for a
// rewrite within one tick of the clock that the stamp cannot tell (made so
// here by giving the memory the file's stamp as it is now), the bytes in
// front of the picture. The walk answers then, with the current picture or
// 6. Only a rewrite that leaves those bytes too as they were is served from
// memory: the picture at those offsets, whole.
TEST_F(RememberedFetch, AMemoryThatNoLongerFitsIsWalked) {
    const ByteString first = PictureBytes(30000, 3);
    const ByteString second = PictureBytes(30000, 8);
    const ByteString listed = Song({ApicBody(PictureBytes(20000, 5), 4), ApicBody(first)});
    struct Case {
        const char* label;
        ByteString now;
        bool oneTick; // the stamp left as the listing saw it
        ResultCode expected;
        ByteString delivered;
        bool served; // from memory, in its two reads
    };
    const std::vector<Case> cases = {
        {"the picture's bytes rewritten, the time kept",
         Song({ApicBody(PictureBytes(20000, 5), 4), ApicBody(second)}), false, ResultCode::Success,
         second, false},
        {"the same, within one tick", Song({ApicBody(PictureBytes(20000, 5), 4), ApicBody(second)}),
         true, ResultCode::Success, second, true},
        {"a text frame fewer in front, within one tick: the frame moved",
         Song({ApicBody(PictureBytes(20000, 5), 4), ApicBody(first)}, 39), true,
         ResultCode::Success, first, false},
        {"a shorter picture in the padding, within one tick",
         Song({ApicBody(PictureBytes(20000, 5), 4), ApicBody(PictureBytes(29000, 8))}, 40, 1064),
         true,
         ResultCode::ReadError,
         {},
         false},
        // The first frame made a front cover too, which comes first: the
        // memory serves the frame it remembers, which stands as it was.
        {"an earlier frame made the cover, within one tick",
         Song({ApicBody(PictureBytes(20000, 5), 3), ApicBody(first)}), true, ResultCode::Success,
         first, true},
        {"an earlier frame made the cover",
         Song({ApicBody(PictureBytes(20000, 5), 3), ApicBody(first)}),
         false,
         ResultCode::ReadError,
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring path = Write(listed);
        RememberedPicture remembered;
        const fileInfoW entry = Listed(path, remembered);
        ASSERT_TRUE(remembered.known);
        ASSERT_EQ(entry.filesize, first.size());
        if (c.now.size() == listed.size()) {
            RewriteKeepingTime(path, c.now, remembered.stamp.changed);
        } else {
            WriteTestFile(path, c.now);
        }
        if (HasFatalFailure())
            return;
        if (c.oneTick) {
            OpenedArchive file;
            ASSERT_EQ(OpenArchiveUnread(path.c_str(), file, FileSharing::WithWriters),
                      ResultCode::Success);
            remembered.stamp = file.opened;
        }
        ByteString bytes;
        EXPECT_EQ(Fetch(path, entry, remembered, bytes), c.expected);
        EXPECT_TRUE(bytes == c.delivered);
        EXPECT_EQ(FileSeam().opens, 1);
        const bool served = FileSeam().reads == 2 &&
                            FileSeam().bytesRead == remembered.item.header.size + first.size();
        EXPECT_EQ(served, c.served)
            << FileSeam().reads << " reads of " << FileSeam().bytesRead << " bytes";
    }
}

} // namespace
