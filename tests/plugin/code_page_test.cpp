// The narrow exports under the ANSI code page of the run: 1252 with LC_ALL
// en_US.UTF-8, 932 with LC_ALL ja_JP.UTF-8. Each suite checks first that it
// got the code page it is about; a wrong one is a failed run, not a skip.
#include "tests/plugin/plugin_host.h"

namespace host {
namespace {

struct AnsiCase {
    UINT codePage;
    std::wstring folder; // may be nested
    std::wstring song;
    std::wstring entry;
    std::wstring entryInOtherCase;
    std::wstring dest;
};

void PrintTo(const AnsiCase& c, std::ostream* os) {
    *os << "code page " << c.codePage;
}

class AnsiNames : public ::testing::TestWithParam<AnsiCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(::GetACP(), GetParam().codePage) << "LC_ALL does not select this code page";
        for (const std::wstring& text :
             {GetParam().folder, GetParam().song, GetParam().dest, GetParam().entryInOtherCase})
            ASSERT_EQ(FromAnsi(ToAnsi(text)), text) << "not a text of this code page";
        ASSERT_TRUE(plugin_.Load());

        std::wstring folder = dir_.path();
        for (std::size_t from = 0; from <= GetParam().folder.size();) {
            const std::size_t to =
                std::min(GetParam().folder.find(L'\\', from), GetParam().folder.size());
            folder += L"\\" + GetParam().folder.substr(from, to - from);
            ASSERT_TRUE(MakeDirectory(folder));
            from = to + 1;
        }
        song_ = folder + L"\\" + GetParam().song;
        ASSERT_TRUE(WriteBytes(song_, SongBytes(picture_)));
        dest_ = dir_ / GetParam().dest;
        ASSERT_TRUE(MakeDirectory(dest_));
    }

    Plugin plugin_;
    ScratchFolder dir_;
    ByteString picture_ = PictureBytes(150, 3);
    std::wstring song_, dest_;
};

TEST_P(AnsiNames, NarrowHostListsQueriesAndExtracts) {
    const std::string name = ToAnsi(song_);
    HLOCAL listing = nullptr;
    ASSERT_EQ(plugin_->GetArchiveInfo(name.c_str(), 0, 0, &listing), kSuccess);
    unique_hlocal owned(listing);
    const std::vector<Entry> entries = ArchiveCalls(plugin_, Form::Narrow).Records(listing);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].narrowFilename, ToAnsi(GetParam().entry));
    EXPECT_EQ(entries[0].filesize, picture_.size());

    HostRecord record(kNarrowLayout);
    ASSERT_EQ(plugin_->GetFileInfo(name.c_str(), 0, ToAnsi(GetParam().entryInOtherCase).c_str(), 0,
                                   record.data()),
              kSuccess);
    EXPECT_EQ(record.Read().narrowFilename, ToAnsi(GetParam().entry)) << "the listing's case";

    std::string dest = ToAnsi(dest_);
    ASSERT_EQ(plugin_->GetFile(name.c_str(), 0, dest.data(), 0, nullptr, 0), kSuccess);
    EXPECT_EQ(Contents(dest_), std::vector<std::wstring>{GetParam().entry});
    EXPECT_EQ(ReadBytes(dest_ + L"\\" + GetParam().entry), picture_);

    HLOCAL block = nullptr;
    ASSERT_EQ(
        plugin_->GetFile(name.c_str(), 0, reinterpret_cast<LPSTR>(&block), kToMemory, nullptr, 0),
        kSuccess);
    unique_hlocal picture(block);
    EXPECT_EQ(BlockBytes(block), picture_);
}

// One entry read through both forms: equal numbers, the same texts in the
// two encodings.
void ExpectSameEntry(const Entry& wide, const Entry& narrow) {
    EXPECT_EQ(narrow.method, wide.method);
    EXPECT_EQ(narrow.position, wide.position);
    EXPECT_EQ(narrow.compsize, wide.compsize);
    EXPECT_EQ(narrow.filesize, wide.filesize);
    EXPECT_EQ(narrow.timestamp, wide.timestamp);
    EXPECT_EQ(narrow.crc, wide.crc);
    EXPECT_EQ(narrow.padding, 0u);
    EXPECT_EQ(narrow.narrowPath, ToAnsi(wide.path));
    EXPECT_EQ(narrow.narrowFilename, ToAnsi(wide.filename));
}

TEST_P(AnsiNames, BothFormsDescribeTheEntryAlike) {
    HostRecord wide(kWideLayout);
    HostRecord narrow(kNarrowLayout);
    ASSERT_EQ(plugin_->GetFileInfoW(song_.c_str(), 0, GetParam().entry.c_str(), 0, wide.data()),
              kSuccess);
    ASSERT_EQ(plugin_->GetFileInfo(ToAnsi(song_).c_str(), 0, ToAnsi(GetParam().entry).c_str(), 0,
                                   narrow.data()),
              kSuccess);
    EXPECT_EQ(wide.Read().filename, GetParam().entry);
    ExpectSameEntry(wide.Read(), narrow.Read());
}

INSTANTIATE_TEST_SUITE_P(CodePage1252, AnsiNames,
                         ::testing::Values(AnsiCase{
                             1252, L"M\u00fcsik \u00e9", L"Caf\u00e9 f\u00fcr \u00c9lise.mp3",
                             L"Caf\u00e9 f\u00fcr \u00c9lise.jpg",
                             L"CAF\u00c9 F\u00dcR \u00c9LISE.JPG", L"Ausgabe \u00fc"}));
// A double-byte character whose trail byte is 0x5C, the backslash, stands
// next to every separator: a byte-wise split of a name would cut it there.
INSTANTIATE_TEST_SUITE_P(CodePage932, AnsiNames,
                         ::testing::Values(AnsiCase{
                             932, L"\u97f3\u697d\\\u8868", L"\u30bd\u30f3\u30b0\u80fd.mp3",
                             L"\u30bd\u30f3\u30b0\u80fd.jpg", L"\u30bd\u30f3\u30b0\u80fd.JPG",
                             L"\u51fa\u529b\u8868"}));

// A narrow host hands over a file's short name when the code page cannot
// spell its long one (NeeView does so). Under Wine a folder and a file made
// through Wine get short names as on Windows. The names given are spelt by
// the code page; what the code page cannot spell is in long names alone.
struct ShortNameCase {
    UINT codePage;
    std::wstring unspelt; // a long name the code page cannot spell, no 8.3 name
    std::wstring spelt;   // one it spells, no 8.3 name either
};

void PrintTo(const ShortNameCase& c, std::ostream* os) {
    *os << "code page " << c.codePage;
}

class ShortNames : public ::testing::TestWithParam<ShortNameCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(::GetACP(), GetParam().codePage) << "LC_ALL does not select this code page";
        ASSERT_NE(FromAnsi(ToAnsi(GetParam().unspelt)), GetParam().unspelt);
        ASSERT_EQ(FromAnsi(ToAnsi(GetParam().spelt)), GetParam().spelt);
        ASSERT_TRUE(plugin_.Load());
        ASSERT_TRUE(WriteBytes(dir_ / L"other.mp3", SongBytes(picture_)));
    }

    static std::wstring ShortName(const std::wstring& path) {
        wchar_t made[MAX_PATH];
        const DWORD units = ::GetShortPathNameW(path.c_str(), made, MAX_PATH);
        EXPECT_GT(units, 0u) << "error " << ::GetLastError();
        EXPECT_LT(units, static_cast<DWORD>(MAX_PATH));
        return std::wstring(made, units < MAX_PATH ? units : 0);
    }

    static std::wstring FinalComponent(const std::wstring& path) {
        return path.substr(path.rfind(L'\\') + 1);
    }

    static std::wstring EntryOf(const std::wstring& fileName) {
        return fileName.substr(0, fileName.rfind(L'.')) + L".jpg";
    }

    // Through both forms, `given` lists one entry named `entry`.
    void ExpectListedAs(const std::wstring& given, const std::wstring& entry) {
        for (const Form form : {Form::Narrow, Form::Wide}) {
            SCOPED_TRACE(FormName(form));
            const ArchiveCalls calls(plugin_, form);
            HLOCAL listing = nullptr;
            ASSERT_EQ(calls.List(given, 0, 0, &listing), kSuccess);
            unique_hlocal owned(listing);
            EXPECT_EQ(calls.Records(listing).at(0).filename, entry);
        }
    }

    Plugin plugin_;
    ScratchFolder dir_;
    ByteString picture_ = PictureBytes(60, 5);
};

TEST_P(ShortNames, NameTheEntryAfterTheLongNameWhereTheRecordCarriesIt) {
    struct Case {
        const char* label;
        std::wstring folder, file;
        bool folderShort, fileShort;
        bool narrowLong; // the narrow entry after the long name, else after the given one
    };
    const std::wstring& unspelt = GetParam().unspelt;
    const std::wstring& spelt = GetParam().spelt;
    const std::vector<Case> cases = {
        {"unspelt file given short", L"plain", unspelt, false, true, false},
        {"spelt file given short", L"plain", spelt, false, true, true},
        {"unspelt folder and file given short", unspelt, unspelt, true, true, false},
        {"unspelt folder given short, spelt file short", unspelt, spelt, true, true, true},
        {"folder given short, spelt file long", unspelt, spelt, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring folder = dir_ / c.folder;
        ASSERT_TRUE(Exists(folder) || MakeDirectory(folder));
        const std::wstring song = folder + L"\\" + c.file;
        ASSERT_TRUE(WriteBytes(song, SongBytes(picture_)));
        const std::wstring shortSong = ShortName(song);
        const std::wstring givenFolder = c.folderShort ? ShortName(folder) : folder;
        const std::wstring givenFile = c.fileShort ? FinalComponent(shortSong) : c.file;
        ASSERT_EQ(givenFile != c.file, c.fileShort) << "no short name made";
        ASSERT_EQ(givenFolder != folder, c.folderShort) << "no short name made";
        const std::wstring given = givenFolder + L"\\" + givenFile;
        ASSERT_EQ(FromAnsi(ToAnsi(given)), given) << "a name the narrow host could not give";

        const std::wstring longEntry = EntryOf(c.file);
        for (const Form form : {Form::Narrow, Form::Wide}) {
            SCOPED_TRACE(FormName(form));
            const ArchiveCalls calls(plugin_, form);
            const bool named = form == Form::Wide || c.narrowLong;
            const std::wstring entry = named ? longEntry : EntryOf(givenFile);
            HLOCAL listing = nullptr;
            ASSERT_EQ(calls.List(given, 0, 0, &listing), kSuccess);
            unique_hlocal owned(listing);
            const std::vector<Entry> entries = calls.Records(listing);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].filename, entry);
            EXPECT_EQ(entries[0].filesize, picture_.size());

            HostRecord record(calls.layout());
            ASSERT_EQ(calls.Info(given, 0, entry, 0, record), kSuccess);
            EXPECT_EQ(record.Read().filename, entry);

            // Fetched straight after the record query, from its listing, and
            // again once another file's listing has replaced it: the
            // extraction lists the file as this form does.
            for (const bool cached : {true, false}) {
                if (!cached) {
                    HLOCAL other = nullptr;
                    ASSERT_EQ(calls.List(dir_ / L"other.mp3", 0, 0, &other), kSuccess);
                    unique_hlocal ownedOther(other);
                }
                const std::wstring out =
                    dir_ / (L"out-" + std::to_wstring(&c - cases.data()) +
                            (form == Form::Wide ? L"-w" : L"-a") + (cached ? L"" : L"-again"));
                ASSERT_TRUE(MakeDirectory(out));
                ASSERT_EQ(calls.Extract(given, 0, out), kSuccess);
                EXPECT_EQ(Contents(out), std::vector<std::wstring>{entry});
            }
        }
        // Given by its long name, the file lists as it always has.
        const ArchiveCalls wide(plugin_, Form::Wide);
        HLOCAL listing = nullptr;
        ASSERT_EQ(wide.List(song, 0, 0, &listing), kSuccess);
        unique_hlocal owned(listing);
        EXPECT_EQ(wide.Records(listing).at(0).filename, longEntry);
    }
}

// Short folders can hold a file within 259 units whose long path is far
// longer; only the file's own long name goes into the entry.
TEST_P(ShortNames, AShortNameWhoseLongPathPassesMaxPath) {
    std::wstring folder = L"\\\\?\\" + dir_.path();
    for (int depth = 0; depth < 3; ++depth) {
        folder += L"\\" + std::wstring(100, L'd');
        ASSERT_TRUE(MakeDirectory(folder));
    }
    const std::wstring song = folder + L"\\" + GetParam().spelt;
    ASSERT_TRUE(WriteBytes(song, SongBytes(picture_)));
    const std::wstring verbatim = ShortName(song);
    ASSERT_TRUE(verbatim.starts_with(L"\\\\?\\"));
    const std::wstring given = verbatim.substr(4);
    ASSERT_LT(given.size(), static_cast<std::size_t>(MAX_PATH));
    ASSERT_GE(song.size() - 4, static_cast<std::size_t>(MAX_PATH));
    ExpectListedAs(given, EntryOf(GetParam().spelt));
}

// A long name given in other letter case keeps the case given, `~` or not.
// (Wine's look-up keeps the case given anyway; Windows' gives the folder's.)
TEST_P(ShortNames, ALongNameInOtherLetterCaseKeepsItsCase) {
    const std::wstring song = dir_ / L"Song ~ Live.mp3";
    ASSERT_TRUE(WriteBytes(song, SongBytes(picture_)));
    const std::wstring given = dir_ / L"song ~ live.mp3";
    ExpectListedAs(given, L"song ~ live.jpg");
}

INSTANTIATE_TEST_SUITE_P(CodePage1252, ShortNames,
                         ::testing::Values(ShortNameCase{
                             1252, L"\u30bd\u30f3\u30b0 of a Long Name.mp3",
                             L"Caf\u00e9 f\u00fcr a Rather Long Song Name.mp3"}));
INSTANTIATE_TEST_SUITE_P(CodePage932, ShortNames,
                         ::testing::Values(ShortNameCase{
                             932, L"Caf\u00e9 \u0101 of a Long Name.mp3",
                             L"\u30bd\u30f3\u30b0\u80fd a Rather Long Song Name.mp3"}));

// Entry names whose narrow form does not fit the 200-byte field, in 932
// where kanji and Cyrillic take two bytes each (the Cyrillic keeps a name
// within the 255 bytes a Unix file name may have), and the names beside the
// limit.
struct LongNameCase {
    const char* label;
    std::wstring base;
    bool shortened;
};

void PrintTo(const LongNameCase& c, std::ostream* os) {
    *os << c.label;
}

class LongNarrowNames : public ::testing::TestWithParam<LongNameCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(::GetACP(), 932u) << "LC_ALL does not select code page 932";
        ASSERT_TRUE(plugin_.Load());
        entry_ = GetParam().base + L".jpg";
        ASSERT_EQ(ToAnsi(entry_).size() > 199, GetParam().shortened);
        song_ = dir_ / (GetParam().base + L".mp3");
        ASSERT_TRUE(WriteBytes(song_, SongBytes(picture_)));
    }

    // The longest run of characters of the base whose narrow form
    // leaves room for ".jpg" and the terminator in 200 bytes, then ".jpg".
    std::string ShortEntry() const {
        const std::wstring& base = GetParam().base;
        std::size_t units = base.size();
        while (ToAnsi(base.substr(0, units)).size() > 195)
            --units;
        return ToAnsi(base.substr(0, units)) + ".jpg";
    }

    Plugin plugin_;
    ScratchFolder dir_;
    ByteString picture_ = PictureBytes(40);
    std::wstring entry_, song_;
};

TEST_P(LongNarrowNames, AreShortenedInFrontOfTheExtensionAndFoundByThatName) {
    const std::string listedName = GetParam().shortened ? ShortEntry() : ToAnsi(entry_);
    ASSERT_LE(listedName.size(), 199u);

    HLOCAL listing = nullptr;
    ASSERT_EQ(plugin_->GetArchiveInfo(ToAnsi(song_).c_str(), 0, 0, &listing), kSuccess);
    unique_hlocal owned(listing);
    const auto* record = static_cast<const std::uint8_t*>(listing);
    const Entry listed = ReadEntry(record, kNarrowLayout);
    EXPECT_EQ(listed.narrowFilename, listedName);
    EXPECT_TRUE(listed.terminated);
    EXPECT_TRUE(listed.zeroBehindTexts);

    HostRecord wide(kWideLayout);
    ASSERT_EQ(plugin_->GetFileInfoW(song_.c_str(), 0, entry_.c_str(), 0, wide.data()), kSuccess);
    const Entry full = wide.Read();
    EXPECT_EQ(full.filename, entry_);

    // The name the listing gave, in either letter case, and the whole name
    // where the code page can spell it, all select the entry; an empty name
    // selects it by position.
    const std::wstring listedWide = FromAnsi(listedName);
    std::wstring otherCase = listedWide;
    ::CharLowerBuffW(otherCase.data(), static_cast<DWORD>(otherCase.size()));
    ASSERT_NE(otherCase, listedWide);
    struct Ask {
        const char* label;
        std::string name;
        int expected;
    };
    std::vector<Ask> asks = {
        {"as listed", listedName, kSuccess},
        {"other case", ToAnsi(otherCase), kSuccess},
        {"empty", "", kSuccess},
        {"no extension", listedName.substr(0, listedName.size() - 4), kNotImplemented},
        {"a character fewer", ToAnsi(listedWide.substr(0, listedWide.size() - 5) + L".jpg"),
         kNotImplemented},
        {"extension twice", listedName + ".jpg", kNotImplemented},
    };
    if (FromAnsi(ToAnsi(entry_)) == entry_)
        asks.push_back({"whole", ToAnsi(entry_), kSuccess});
    for (const auto& [label, asked, expected] : asks) {
        SCOPED_TRACE(label);
        HostRecord narrow(kNarrowLayout);
        narrow.SetPosition(0);
        const HostRecord before = narrow;
        ASSERT_EQ(plugin_->GetFileInfo(ToAnsi(song_).c_str(), 0, asked.c_str(), 0, narrow.data()),
                  expected);
        if (expected != kSuccess) {
            EXPECT_EQ(narrow.bytes(), before.bytes()) << "the host's record was written";
            continue;
        }
        const Entry found = narrow.Read();
        EXPECT_EQ(found.narrowFilename, listedName);
        EXPECT_TRUE(narrow.GuardIntact());
        EXPECT_EQ(found.filesize, full.filesize);
        EXPECT_EQ(found.timestamp, full.timestamp);
    }

    // The file written takes the name the listing gave, where a host that
    // listed the entry opens it: from the listing cached, and from one the
    // extraction makes once another file's listing has replaced it.
    const std::wstring other = dir_ / L"other.mp3";
    ASSERT_TRUE(WriteBytes(other, SongBytes(picture_)));
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "listing cached" : "listing replaced");
        if (!cached) {
            HLOCAL otherListing = nullptr;
            ASSERT_EQ(plugin_->GetArchiveInfo(ToAnsi(other).c_str(), 0, 0, &otherListing),
                      kSuccess);
            unique_hlocal ownedOther(otherListing);
        }
        const std::wstring out = dir_ / (cached ? L"\u51fa\u529b" : L"\u51fa\u529b2");
        ASSERT_TRUE(MakeDirectory(out));
        std::string dest = ToAnsi(out);
        ASSERT_EQ(plugin_->GetFile(ToAnsi(song_).c_str(), 0, dest.data(), 0, nullptr, 0), kSuccess);
        EXPECT_EQ(Contents(out), std::vector<std::wstring>{listedWide});
        EXPECT_EQ(ReadBytes(out + L"\\" + listedWide), picture_);
    }
}

constexpr wchar_t kKanji = L'\u66f2';
constexpr wchar_t kYa = L'\u042f'; // Cyrillic capital ya

INSTANTIATE_TEST_SUITE_P(
    CodePage932, LongNarrowNames,
    ::testing::Values(
        // 224 bytes; a cut by bytes would leave a lead byte at 194.
        LongNameCase{"kanji and Cyrillic", std::wstring(30, kKanji) + std::wstring(80, kYa), true},
        // Shortened to exactly 199 bytes, a single-byte character among them.
        LongNameCase{"half-width kana", std::wstring(96, kYa) + L"\uff71" + std::wstring(10, kYa),
                     true},
        LongNameCase{"199 bytes", std::wstring(97, kYa) + L"a", false},
        LongNameCase{"200 bytes", std::wstring(98, kYa), true},
        // 244 bytes: listed as 97 of them and ".jpg".
        LongNameCase{"Cyrillic zhe, 120 of them", std::wstring(120, L'\u0416'), true}));

} // namespace
} // namespace host
