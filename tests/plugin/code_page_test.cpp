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

    // The file written takes the whole name, not the shortened one.
    const std::wstring out = dir_ / L"\u51fa\u529b";
    ASSERT_TRUE(MakeDirectory(out));
    std::string dest = ToAnsi(out);
    ASSERT_EQ(plugin_->GetFile(ToAnsi(song_).c_str(), 0, dest.data(), 0, nullptr, 0), kSuccess);
    EXPECT_EQ(Contents(out), std::vector<std::wstring>{entry_});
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
        LongNameCase{"200 bytes", std::wstring(98, kYa), true}));

} // namespace
} // namespace host
