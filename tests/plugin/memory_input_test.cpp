// Listings of a file's bytes that the host holds in memory (input kind 1),
// through copies of the built plug-in with and without memoryinput=1 in
// their settings files. The bytes lie against an inaccessible page, on
// read-only pages, so that a read past them or a write faults.
#include <string>
#include <vector>

#include "tests/plugin/plugin_host.h"
#include "tests/support/guarded_bytes.h"

namespace host {
namespace {

constexpr unsigned kMemoryInput = 1;

std::wstring PluginName() {
    return kIs64 ? L"vellic.sph" : L"vellic.spi";
}

// A copy of the built plug-in in a folder of its own, with `settings` as its
// settings file unless that is empty.
std::wstring PluginCopy(const ScratchFolder& dir, const std::wstring& folder,
                        const std::string& settings) {
    const std::wstring path = dir / folder;
    EXPECT_TRUE(MakeDirectory(path));
    const std::wstring plugin = path + L"\\" + PluginName();
    EXPECT_TRUE(::CopyFileW(PluginPath().c_str(), plugin.c_str(), TRUE));
    if (!settings.empty()) {
        EXPECT_TRUE(
            WriteBytes(path + L"\\vellic.ini", ByteString(settings.begin(), settings.end())));
    }
    return plugin;
}

class MemoryInput : public OneSongTest {
protected:
    std::wstring PluginFile() override {
        return PluginCopy(dir_, L"on", "[vellic]\r\nmemoryinput=1\r\n");
    }
};

// The listing is the one of a file holding exactly those bytes, but for the
// entry's name and time; a record query finds that entry in it.
TEST_P(MemoryInput, ListsTheBytesAsAFileHoldingThem) {
    const ByteString song = SongBytes(picture_);
    const std::size_t pictureEnd = song.size() - MpegFrames(2).size() - 64;
    ByteString claimsMore = TagHeader(3, 1000000);
    Append(claimsMore, Frame(3, "APIC", ApicBody(picture_)));
    struct Case {
        const char* label;
        ByteString bytes;
        std::uint64_t listed;
    };
    const std::vector<Case> cases = {
        {"a whole file", song, picture_.size()},
        {"cut behind the picture", ByteString(song.begin(), song.begin() + pictureEnd),
         picture_.size()},
        {"a tag that claims more than the buffer holds", claimsMore, picture_.size()},
        {"cut inside the picture", ByteString(song.begin(), song.begin() + pictureEnd - 1), 0},
        {"a tag without a picture", SongWithoutPicture(), 0},
        {"version 2.2", Tag(2, Frame22("PIC", PicBody(picture_))), picture_.size()},
        {"the tag's header alone", ByteString(song.begin(), song.begin() + 10), 0},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const GuardedBytes bytes(c.bytes);
        ASSERT_TRUE(bytes.ok());

        HLOCAL block = kHostsOwn;
        ASSERT_EQ(calls().ListBytes(bytes.data(), static_cast<LONG_PTR>(bytes.size()), &block),
                  kSuccess);
        unique_hlocal fromMemory(block);
        const std::vector<Entry> entries = calls().Records(block);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].filename, L"cover.jpg");
        EXPECT_EQ(entries[0].timestamp, 0);
        EXPECT_EQ(entries[0].filesize, c.listed);

        const std::wstring file = dir_ / (L"Copy" + std::to_wstring(serial++) + L".mp3");
        ASSERT_TRUE(WriteBytes(file, c.bytes));
        HLOCAL listed = nullptr;
        ASSERT_EQ(calls().List(file, 0, 0, &listed), kSuccess);
        unique_hlocal fromFile(listed);
        EXPECT_EQ(ListingWithoutNameAndTime(block, layout()),
                  ListingWithoutNameAndTime(listed, layout()));

        for (const wchar_t* asked : {L"cover.jpg", L"COVER.JPG", L""}) {
            SCOPED_TRACE(ToAnsi(asked));
            HostRecord record(layout());
            record.SetPosition(0);
            ASSERT_EQ(calls().InfoBytes(bytes.data(), static_cast<LONG_PTR>(bytes.size()), asked,
                                        record.data()),
                      kSuccess);
            const Entry entry = record.Read();
            EXPECT_EQ(entry.filename, L"cover.jpg");
            EXPECT_EQ(entry.filesize, c.listed);
            EXPECT_EQ(entry.timestamp, 0);
            EXPECT_TRUE(record.GuardIntact());
        }
        HostRecord record(layout());
        EXPECT_EQ(calls().InfoBytes(bytes.data(), static_cast<LONG_PTR>(bytes.size()), L"Song.jpg",
                                    record.data()),
                  kNotImplemented);
    }
}

// The count says 64 MiB, but only the tag's bytes can be read: any read of
// what follows them faults.
TEST_P(MemoryInput, ReadsOnlyTheTagsBytes) {
    constexpr std::size_t kClaimed = 64 * 1024 * 1024;
    struct Case {
        const char* label;
        ByteString tag;
        std::uint64_t listed;
    };
    const std::vector<Case> cases = {
        {"version 2.3 with padding", CoverTag(picture_), picture_.size()},
        {"version 2.2", Tag(2, Frame22("PIC", PicBody(picture_))), picture_.size()},
        {"no picture", Tag(3, Frame(3, "TIT2", TextFrameBody("Title")), 32), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const GuardedBytes bytes(c.tag, kClaimed);
        ASSERT_TRUE(bytes.ok());
        HLOCAL block = nullptr;
        ASSERT_EQ(calls().ListBytes(bytes.data(), static_cast<LONG_PTR>(kClaimed), &block),
                  kSuccess);
        unique_hlocal owned(block);
        const std::vector<Entry> entries = calls().Records(block);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].filesize, c.listed);
    }
}

// As a file too short for the probe, or one without the tag's magic: 2.
TEST_P(MemoryInput, WhatHoldsNoTagHeaderIsNoArchive) {
    const GuardedBytes seven(ByteString{'I', 'D', '3', 3, 0, 0, 0});
    const GuardedBytes song(SongBytes(picture_));
    const GuardedBytes audio(MpegFrames(2));
    ASSERT_TRUE(seven.ok() && song.ok() && audio.ok());
    struct Case {
        const char* label;
        const void* first;
        LONG_PTR count;
    };
    const std::vector<Case> cases = {
        {"seven bytes of tag", seven.data(), 7},
        {"a null address", nullptr, 1000},
        {"no bytes", song.data(), 0},
        {"a negative count", song.data(), -1},
        {"audio without a tag", audio.data(), static_cast<LONG_PTR>(audio.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HLOCAL block = kHostsOwn;
        EXPECT_EQ(calls().ListBytes(c.first, c.count, &block), kUnknownFormat);
        EXPECT_EQ(block, nullptr) << "the listing out holds no block";
        HostRecord record(layout());
        EXPECT_EQ(calls().InfoBytes(c.first, c.count, L"cover.jpg", record.data()), kUnknownFormat);
    }
}

// A listing from memory empties the cache as any listing does, and caches
// nothing; the extraction stays by name.
TEST_P(MemoryInput, EmptiesTheCacheAndLeavesTheFetchByName) {
    const GuardedBytes bytes(SongBytes(picture_));
    ASSERT_TRUE(bytes.ok());
    HLOCAL listing = nullptr;
    ASSERT_EQ(calls().List(song_, 0, 0, &listing), kSuccess);
    unique_hlocal owned(listing);
    HLOCAL picture = kHostsOwn;
    ASSERT_EQ(calls().ExtractToMemory(song_, 1, &picture), kUnknownFormat) << "from the cache";

    HLOCAL fromMemory = nullptr;
    ASSERT_EQ(calls().ListBytes(bytes.data(), static_cast<LONG_PTR>(bytes.size()), &fromMemory),
              kSuccess);
    unique_hlocal ownedMemory(fromMemory);
    EXPECT_EQ(calls().ExtractToMemory(song_, 1, &picture), kNotImplemented) << "listed afresh";

    EXPECT_EQ(calls().ExtractToMemory(song_, 0, &picture, kMemoryInput | kToMemory),
              kNotImplemented);
    EXPECT_EQ(picture, kHostsOwn);
    EXPECT_EQ(calls().Extract(song_, 0, out_, kMemoryInput), kNotImplemented);
    EXPECT_TRUE(Contents(out_).empty());
    // The other input kinds stay refused with the setting on.
    for (const unsigned flag : {2u, 3u, 7u}) {
        SCOPED_TRACE(flag);
        HLOCAL block = kHostsOwn;
        EXPECT_EQ(
            calls().ListBytes(bytes.data(), static_cast<LONG_PTR>(bytes.size()), &block, flag),
            kNotImplemented);
        EXPECT_EQ(block, kHostsOwn);
    }
}

// Without the setting a listing from memory is -1 and touches nothing.
TEST_P(MemoryInput, IsOffWithoutTheSetting) {
    Plugin plain;
    ASSERT_TRUE(plain.Load(PluginCopy(dir_, L"off", "")));
    const ArchiveCalls off(plain, GetParam());
    const GuardedBytes bytes(SongBytes(picture_));
    ASSERT_TRUE(bytes.ok());

    HLOCAL block = kHostsOwn;
    EXPECT_EQ(off.ListBytes(bytes.data(), static_cast<LONG_PTR>(bytes.size()), &block),
              kNotImplemented);
    EXPECT_EQ(block, kHostsOwn);
    HostRecord record(layout());
    const HostRecord before = record;
    EXPECT_EQ(off.InfoBytes(bytes.data(), static_cast<LONG_PTR>(bytes.size()), L"cover.jpg",
                            record.data()),
              kNotImplemented);
    EXPECT_EQ(record.bytes(), before.bytes());
}

INSTANTIATE_TEST_SUITE_P(BothForms, MemoryInput, ::testing::Values(Form::Wide, Form::Narrow),
                         [](const auto& info) { return std::string(FormName(info.param)); });

} // namespace
} // namespace host
