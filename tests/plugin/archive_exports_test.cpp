// The archive exports of both forms on one MP3 file and on files that are
// not what the host hoped for.
#include <functional>

#include "tests/plugin/plugin_host.h"

namespace host {
namespace {

constexpr std::int64_t kWritten = 1000000000; // 2001-09-09 01:46:40 UTC

class ArchiveExports : public OneSongTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OneSongTest::SetUp());
        ASSERT_TRUE(SetLastWrite(song_, FileTimeFromUnix100ns(kWritten * 10000000)));
    }

    // What a failed record query may leave: the narrow form nothing, the wide
    // form the name it was given and nothing else.
    ::testing::AssertionResult LeftAsTheHostHadIt(const HostRecord& record,
                                                  const HostRecord& before,
                                                  const std::wstring& given) const {
        std::vector<std::uint8_t> expected = before.bytes();
        if (GetParam() == Form::Wide) {
            std::uint8_t* name = expected.data() + layout().filename;
            for (std::size_t i = 0; i <= given.size(); ++i)
                WriteUnsigned(name + 2 * i, i < given.size() ? given[i] : 0, 2);
        }
        if (record.bytes() != expected)
            return ::testing::AssertionFailure() << "the host's record was changed";
        return ::testing::AssertionSuccess();
    }

    void ExpectTheSongsEntry(const Entry& entry) const {
        const std::uint64_t size = picture_.size();
        EXPECT_TRUE(entry.MethodIs("jpeg"));
        EXPECT_EQ(entry.position, 0u);
        EXPECT_EQ(entry.compsize, size);
        EXPECT_EQ(entry.filesize, size);
        EXPECT_EQ(entry.timestamp, kWritten);
        EXPECT_EQ(entry.path, L"");
        EXPECT_EQ(entry.filename, L"Song.jpg");
        EXPECT_EQ(entry.crc, 0u);
        EXPECT_EQ(entry.padding, 0u);
        EXPECT_TRUE(entry.terminated);
        EXPECT_TRUE(entry.zeroBehindTexts);
    }
};

TEST_P(ArchiveExports, ListingIsTheEntryAndAnAllZeroTerminator) {
    HLOCAL block = kHostsOwn;
    ASSERT_EQ(calls().List(song_, 0, 0, &block), kSuccess);
    unique_hlocal owned(block);
    ASSERT_NE(block, nullptr);

    const std::size_t expected =
        GetParam() == Form::Wide ? (kIs64 ? 1696 : 1656) : (kIs64 ? 896 : 856);
    ASSERT_EQ(::LocalSize(block), expected);
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    ExpectTheSongsEntry(ReadEntry(bytes, layout()));
    const std::vector<std::uint8_t> terminator(bytes + layout().size, bytes + 2 * layout().size);
    EXPECT_EQ(terminator, std::vector<std::uint8_t>(layout().size, 0));
}

TEST_P(ArchiveExports, RecordQueryFindsTheNameInAnyLetterCase) {
    struct Case {
        std::wstring name;
        unsigned flag;
        int expected;
    };
    const std::vector<Case> cases = {
        {L"Song.jpg", 0, kSuccess},         {L"SONG.JPG", 0, kSuccess},
        {L"song.jpg", 0, kSuccess},         {L"SONG.JPG", 0x80, kSuccess}, // bit 7 changes nothing
        {L"Song.mp3", 0, kNotImplemented},  {L"Song", 0, kNotImplemented},
        {L"Song.jpg ", 0, kNotImplemented}, {L"Other.jpg", 0, kNotImplemented},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ToAnsi(c.name)) + " flag " + std::to_string(c.flag));
        HostRecord record(layout());
        const HostRecord before = record;
        ASSERT_EQ(calls().Info(song_, 0, c.name, c.flag, record), c.expected);
        if (c.expected == kSuccess)
            ExpectTheSongsEntry(record.Read());
        else
            EXPECT_TRUE(LeftAsTheHostHadIt(record, before, c.name));
        EXPECT_TRUE(record.GuardIntact());
    }
}

TEST_P(ArchiveExports, AnEmptyNameSelectsByTheHostRecordsPosition) {
    std::vector<std::pair<std::uint64_t, int>> cases = {{0, kSuccess}, {1, kNotImplemented}};
    if (kIs64)
        cases.push_back({kBit32, kNotImplemented}); // compared at full width
    for (const auto& [position, expected] : cases) {
        SCOPED_TRACE(position);
        HostRecord record(layout());
        record.SetPosition(position);
        const HostRecord before = record;
        ASSERT_EQ(calls().Info(song_, 0, L"", 0, record), expected);
        if (expected == kSuccess)
            ExpectTheSongsEntry(record.Read());
        else
            EXPECT_TRUE(LeftAsTheHostHadIt(record, before, L""));
    }
}

TEST_P(ArchiveExports, TheOffsetServesTheProbeOnly) {
    // The tag at 128 passes the probe there, but the listing is read from
    // byte 0, where no tag starts: an entry of size 0.
    ByteString late(128, 0x11);
    Append(late, SongBytes(picture_));
    const std::wstring name = dir_ / L"Late.mp3";
    ASSERT_TRUE(WriteBytes(name, late));
    HLOCAL block = nullptr;
    ASSERT_EQ(calls().List(name, 128, 0, &block), kSuccess);
    unique_hlocal owned(block);
    const std::vector<Entry> entries = calls().Records(block);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].filename, L"Late.jpg");
    EXPECT_EQ(entries[0].filesize, 0u);

    if (kIs64) {
        // Only the low 32 bits of the offset count.
        HLOCAL wide = nullptr;
        EXPECT_EQ(calls().List(song_, static_cast<LONG_PTR>(kBit32), 0, &wide), kSuccess);
        unique_hlocal ownedWide(wide);
    }
}

// Every way a file can fail to be an archive, through all three exports.
TEST_P(ArchiveExports, FilesThatAreNoArchiveFailAlike) {
    struct Case {
        const char* label;
        std::function<bool(const std::wstring&)> make; // null: no such file
        LONG_PTR offset;
        int expected;
    };
    const auto bytes = [](ByteString content) {
        return [content](const std::wstring& name) { return WriteBytes(name, content); };
    };
    const auto text = [&](const std::string& s) { return bytes(ByteString(s.begin(), s.end())); };
    const ByteString song = SongBytes(picture_);
    const std::vector<Case> cases = {
        {"missing", nullptr, 0, kReadError},
        {"a folder", [](const std::wstring& name) { return MakeDirectory(name); }, 0, kReadError},
        {"raw MPEG audio", bytes(MpegFrames(3)), 0, kUnknownFormat},
        {"text", text("just some words in a file"), 0, kUnknownFormat},
        {"empty", bytes({}), 0, kUnknownFormat},
        {"seven bytes of tag", text(std::string("ID3\3\0\0\0", 7)), 0, kUnknownFormat},
        {"offset at the end", bytes(song), static_cast<LONG_PTR>(song.size()), kUnknownFormat},
        {"offset beyond the end", bytes(song), 100000, kUnknownFormat},
        {"offset -1", bytes(song), -1, kReadError},
        {"offset -100", bytes(song), -100, kReadError},
        {"offset inside, no tag there", bytes(song), 20, kUnknownFormat},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring base = L"Case" + std::to_wstring(serial++);
        const std::wstring name = dir_ / (base + L".mp3");
        if (c.make) {
            ASSERT_TRUE(c.make(name));
        }

        HLOCAL block = kHostsOwn;
        EXPECT_EQ(calls().List(name, c.offset, 0, &block), c.expected);
        EXPECT_EQ(block, nullptr) << "the listing out holds no block";

        HostRecord record(layout());
        const HostRecord before = record;
        EXPECT_EQ(calls().Info(name, c.offset, base + L".jpg", 0, record), c.expected);
        EXPECT_TRUE(LeftAsTheHostHadIt(record, before, base + L".jpg"));

        if (c.offset == 0) {
            HLOCAL picture = kHostsOwn;
            EXPECT_EQ(calls().ExtractToMemory(name, 0, &picture), c.expected);
            EXPECT_EQ(picture, kHostsOwn) << "the host's HLOCAL as it left it";
            EXPECT_EQ(calls().Extract(name, 0, out_), c.expected);
        }
        EXPECT_TRUE(Contents(out_).empty());
        if (c.make && !Remove(name))
            ::RemoveDirectoryW(name.c_str());
    }
}

TEST_P(ArchiveExports, ARefusedInputKindChangesNothingAndKeepsTheCache) {
    HLOCAL listing = nullptr;
    ASSERT_EQ(calls().List(song_, 0, 0, &listing), kSuccess);
    unique_hlocal owned(listing);
    ASSERT_TRUE(Remove(song_)); // from here on only the cache knows the song

    for (const unsigned flag : {1u, 2u, 3u, 4u, 7u, 0x101u}) {
        SCOPED_TRACE(flag);
        HLOCAL block = kHostsOwn;
        EXPECT_EQ(calls().List(song_, 0, flag, &block), kNotImplemented);
        EXPECT_EQ(block, kHostsOwn);

        HostRecord record(layout());
        const HostRecord before = record;
        EXPECT_EQ(calls().Info(song_, 0, L"Song.jpg", flag, record), kNotImplemented);
        EXPECT_EQ(record.bytes(), before.bytes());

        HLOCAL picture = kHostsOwn;
        EXPECT_EQ(calls().ExtractToMemory(song_, 0, &picture, flag | kToMemory), kNotImplemented);
        EXPECT_EQ(picture, kHostsOwn);
        EXPECT_EQ(calls().Extract(song_, 0, out_, flag & ~kToMemory), kNotImplemented);
    }
    EXPECT_TRUE(Contents(out_).empty());
    // Position 1 is answered from the cached listing: 2, not 6.
    HLOCAL picture = kHostsOwn;
    EXPECT_EQ(calls().ExtractToMemory(song_, 1, &picture), kUnknownFormat);
}

TEST_P(ArchiveExports, ExtractionIsAnsweredFromTheCachedListing) {
    HLOCAL picture = kHostsOwn;
    // Not cached: the listing is built for this call, and cached.
    EXPECT_EQ(calls().ExtractToMemory(song_, 1, &picture), kNotImplemented);
    EXPECT_EQ(calls().ExtractToMemory(song_, 1, &picture), kUnknownFormat);

    // A listing, then the file goes: records still come from the cache, the
    // bytes cannot.
    HLOCAL listing = nullptr;
    ASSERT_EQ(calls().List(song_, 0, 0, &listing), kSuccess);
    unique_hlocal owned(listing);
    ASSERT_TRUE(Remove(song_));
    EXPECT_EQ(calls().ExtractToMemory(song_, 1, &picture), kUnknownFormat);
    if (kIs64) {
        EXPECT_EQ(calls().ExtractToMemory(song_, static_cast<LONG_PTR>(kBit32), &picture),
                  kUnknownFormat);
    }
    EXPECT_EQ(calls().ExtractToMemory(song_, 0, &picture), kReadError);
    EXPECT_EQ(picture, kHostsOwn);
    EXPECT_EQ(calls().Extract(song_, 0, out_), kReadError);
    EXPECT_TRUE(Contents(out_).empty());

    // A record query caches as well; its own miss is -1.
    ASSERT_TRUE(WriteBytes(song_, SongBytes(picture_)));
    HostRecord record(layout());
    ASSERT_EQ(calls().Info(song_, 0, L"Song.jpg", 0, record), kSuccess);
    ASSERT_TRUE(Remove(song_));
    EXPECT_EQ(calls().ExtractToMemory(song_, 1, &picture), kUnknownFormat);
    EXPECT_EQ(picture, kHostsOwn);
}

TEST_P(ArchiveExports, ExtractionToMemoryDeliversTheWholePicture) {
    HLOCAL listing = nullptr;
    ASSERT_EQ(calls().List(song_, 0, 0, &listing), kSuccess);
    unique_hlocal owned(listing);
    const std::vector<Entry> entries = calls().Records(listing);
    ASSERT_EQ(entries.size(), 1u);

    // Only bit 8 chooses the output.
    for (const unsigned flag : {0x100u, 0x180u, 0x300u, 0xFFFFFF00u}) {
        SCOPED_TRACE(flag);
        HLOCAL block = kHostsOwn;
        ASSERT_EQ(calls().ExtractToMemory(song_, 0, &block, flag), kSuccess);
        unique_hlocal picture(block);
        ASSERT_NE(block, kHostsOwn);
        ASSERT_EQ(::LocalSize(block), entries[0].filesize);
        EXPECT_EQ(BlockBytes(block), picture_);
    }
}

TEST_P(ArchiveExports, ExtractionToAFolderCreatesOnlyTheEntrysFile) {
    for (const unsigned flag : {0x0u, 0x200u, 0x80u}) {
        SCOPED_TRACE(flag);
        const std::wstring out = dir_ / (L"out" + std::to_wstring(flag));
        ASSERT_TRUE(MakeDirectory(out));
        ASSERT_EQ(calls().Extract(song_, 0, out, flag), kSuccess);
        EXPECT_EQ(Contents(out), std::vector<std::wstring>{L"Song.jpg"});
        EXPECT_EQ(ReadBytes(out + L"\\Song.jpg"), picture_);
    }
    EXPECT_EQ(Contents(dir_.path()),
              (std::vector<std::wstring>{L"Song.mp3", L"out", L"out0", L"out128", L"out512"}));
}

TEST_P(ArchiveExports, ExtractionNeverOverwrites) {
    ASSERT_EQ(calls().Extract(song_, 0, out_), kSuccess);
    ASSERT_TRUE(WriteBytes(song_, SongBytes(PictureBytes(120, 9))));
    EXPECT_EQ(calls().Extract(song_, 0, out_), kWriteError);
    EXPECT_EQ(ReadBytes(out_ + L"\\Song.jpg"), picture_) << "the first file is unchanged";
}

TEST_P(ArchiveExports, ExtractionNeedsAFolderToWriteIn) {
    ASSERT_TRUE(WriteBytes(dir_ / L"plain.txt", {1, 2, 3}));
    for (const std::wstring& dest :
         {dir_ / L"missing", dir_ / L"missing\\deeper", dir_ / L"plain.txt"}) {
        SCOPED_TRACE(ToAnsi(dest));
        EXPECT_EQ(calls().Extract(song_, 0, dest), kWriteError);
    }
    EXPECT_EQ(Contents(dir_.path()),
              (std::vector<std::wstring>{L"Song.mp3", L"out", L"plain.txt"}));
}

TEST_P(ArchiveExports, AnEntryOfSizeZeroExtractsToAnEmptyFile) {
    const std::wstring silent = dir_ / L"Silent.mp3";
    ASSERT_TRUE(WriteBytes(silent, SongWithoutPicture()));
    HLOCAL listing = nullptr;
    ASSERT_EQ(calls().List(silent, 0, 0, &listing), kSuccess);
    unique_hlocal owned(listing);
    const std::vector<Entry> entries = calls().Records(listing);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].filename, L"Silent.jpg");
    EXPECT_EQ(entries[0].compsize, 0u);
    EXPECT_EQ(entries[0].filesize, 0u);

    ASSERT_EQ(calls().Extract(silent, 0, out_), kSuccess);
    EXPECT_EQ(ReadBytes(out_ + L"\\Silent.jpg"), ByteString{});
    HLOCAL block = kHostsOwn;
    ASSERT_EQ(calls().ExtractToMemory(silent, 0, &block), kSuccess);
    unique_hlocal picture(block);
    EXPECT_NE(block, kHostsOwn);
    EXPECT_EQ(::LocalSize(block), 0u);
}

// A song whose tag pads its cover out to `tagBytes` bytes.
ByteString PaddedSong(const ByteString& picture, std::size_t tagBytes) {
    ByteString frames = Frame(3, "TIT2", TextFrameBody("Title"));
    Append(frames, Frame(3, "APIC", ApicBody(picture)));
    ByteString song = Tag(3, frames, static_cast<std::uint32_t>(tagBytes - 10 - frames.size()));
    Append(song, MpegFrames(2));
    return song;
}

// Written over in place, its size and last-write time as they were, as
// taggers that keep a file's modification time rewrite it.
::testing::AssertionResult RewriteKeepingTime(const std::wstring& path, const ByteString& bytes) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    FILETIME kept{};
    LARGE_INTEGER size{};
    DWORD written = 0;
    if (!file || !::GetFileTime(file.get(), nullptr, nullptr, &kept) ||
        !::GetFileSizeEx(file.get(), &size) ||
        static_cast<std::uint64_t>(size.QuadPart) != bytes.size() ||
        !::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) ||
        !::SetFileTime(file.get(), nullptr, nullptr, &kept))
        return ::testing::AssertionFailure()
               << "cannot rewrite in place, error " << ::GetLastError();
    return ::testing::AssertionSuccess();
}

// The file was rewritten after its listing was cached. A picture of another
// length than listed is refused, since a host sizes its copy by the listing;
// one of the listed length is the picture as it is now. So too when the
// rewrite kept the file's size and last-write time.
TEST_P(ArchiveExports, AListingThatNoLongerFitsItsFileGivesAReadError) {
    struct Case {
        const char* label;
        ByteString listed, now;
        int expected;
        bool timeKept = false;
    };
    const std::vector<Case> cases = {
        {"a larger cover", SongBytes(PictureBytes(547, 3)), SongBytes(PictureBytes(127040, 77)),
         kReadError},
        {"a smaller cover", SongBytes(PictureBytes(547, 3)), SongBytes(PictureBytes(546, 77)),
         kReadError},
        {"a cover where none was", SongBytes({}), SongBytes(PictureBytes(300, 77)), kReadError},
        {"another cover of the same length", SongBytes(PictureBytes(547, 3)),
         SongBytes(PictureBytes(547, 77)), kSuccess},
        {"another cover of the same length, in place, the time kept",
         SongBytes(PictureBytes(547, 3)), SongBytes(PictureBytes(547, 77)), kSuccess, true},
        {"a smaller cover in the padding, in place, the time kept",
         PaddedSong(PictureBytes(547, 3), 1000), PaddedSong(PictureBytes(500, 77), 1000),
         kReadError, true},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(WriteBytes(song_, c.listed));
        HLOCAL listing = nullptr;
        ASSERT_EQ(calls().List(song_, 0, 0, &listing), kSuccess);
        unique_hlocal owned(listing);
        if (c.timeKept) {
            ASSERT_TRUE(RewriteKeepingTime(song_, c.now));
        } else {
            ASSERT_TRUE(WriteBytes(song_, c.now));
        }

        const std::wstring out = dir_ / (L"now" + std::to_wstring(serial++));
        ASSERT_TRUE(MakeDirectory(out));
        EXPECT_EQ(calls().Extract(song_, 0, out), c.expected);
        HLOCAL block = kHostsOwn;
        EXPECT_EQ(calls().ExtractToMemory(song_, 0, &block), c.expected);
        if (c.expected == kSuccess) {
            unique_hlocal picture(block);
            EXPECT_EQ(BlockBytes(block), PictureBytes(547, 77));
            EXPECT_EQ(ReadBytes(out + L"\\Song.jpg"), PictureBytes(547, 77));
        } else {
            EXPECT_EQ(block, kHostsOwn) << "nothing delivered";
            EXPECT_TRUE(Contents(out).empty()) << "no file created";
        }
    }
}

// The folder and the entry's name must join into 259 units and the zero.
TEST_P(ArchiveExports, TheJoinedPathMustFitMaxPath) {
    const std::wstring base(60, L'b');
    const std::wstring entry = base + L".jpg";
    const std::wstring name = dir_ / (base + L".mp3");
    ASSERT_TRUE(WriteBytes(name, SongBytes(picture_)));
    for (const auto& [joined, expected] : {std::pair{259u, kSuccess}, {260u, kWriteError}}) {
        SCOPED_TRACE(joined);
        const std::size_t folder = joined - 1 - entry.size();
        const std::wstring out = dir_ / (std::to_wstring(joined) +
                                         std::wstring(folder - dir_.path().size() - 1 - 3, L'd'));
        ASSERT_EQ(out.size(), folder);
        ASSERT_TRUE(MakeDirectory(out));
        EXPECT_EQ(calls().Extract(name, 0, out), expected);
        EXPECT_EQ(Contents(out).size(), expected == kSuccess ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, ArchiveExports, ::testing::Values(Form::Wide, Form::Narrow),
                         [](const auto& info) { return std::string(FormName(info.param)); });

} // namespace
} // namespace host
