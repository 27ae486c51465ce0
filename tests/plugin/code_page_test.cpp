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
    ScratchDir dir_;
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

// An entry name of 114 characters, all of them double-byte in 932: its
// narrow form needs 224 bytes, more than the 200-byte field holds.
class CodePage932Fields : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::GetACP(), 932u) << "LC_ALL does not select code page 932";
        ASSERT_TRUE(plugin_.Load());
        // Kanji and Cyrillic, both double-byte in 932; the Cyrillic keeps the
        // name within the 255 bytes a Unix file name may have.
        base_ = std::wstring(30, L'\u66f2') + std::wstring(80, L'\u042f');
        entry_ = base_ + L".jpg";
        ASSERT_EQ(FromAnsi(ToAnsi(entry_)), entry_);
        ASSERT_EQ(ToAnsi(entry_).size(), 224u);
        song_ = dir_ / (base_ + L".mp3");
        ASSERT_TRUE(WriteBytes(song_, SongBytes(picture_)));
    }

    // The longest run of whole characters whose narrow form leaves room for
    // the terminator in 200 bytes.
    std::string CutEntry() const {
        std::size_t units = entry_.size();
        while (ToAnsi(entry_.substr(0, units)).size() > 199)
            --units;
        return ToAnsi(entry_.substr(0, units));
    }

    Plugin plugin_;
    ScratchDir dir_;
    ByteString picture_ = PictureBytes(40);
    std::wstring base_, entry_, song_;
};

TEST_F(CodePage932Fields, ALongNameIsCutAtACharacterBoundary) {
    const std::string cut = CutEntry();
    ASSERT_EQ(cut.size(), 198u) << "a naive cut would leave a lead byte at 198";

    HLOCAL listing = nullptr;
    ASSERT_EQ(plugin_->GetArchiveInfo(ToAnsi(song_).c_str(), 0, 0, &listing), kSuccess);
    unique_hlocal owned(listing);
    const auto* record = static_cast<const std::uint8_t*>(listing);
    const Entry listed = ReadEntry(record, kNarrowLayout);
    EXPECT_EQ(listed.narrowFilename, cut);
    EXPECT_TRUE(listed.terminated);
    EXPECT_TRUE(listed.zeroBehindTexts);
    EXPECT_EQ(record[kNarrowLayout.filename + 198], 0);

    HostRecord wide(kWideLayout);
    ASSERT_EQ(plugin_->GetFileInfoW(song_.c_str(), 0, entry_.c_str(), 0, wide.data()), kSuccess);
    const Entry full = wide.Read();
    EXPECT_EQ(full.filename, entry_);

    // The 224-byte name a narrow host knows in full is only 114 units: found.
    for (const std::string& asked : {ToAnsi(entry_), std::string()}) {
        SCOPED_TRACE(asked.size());
        HostRecord narrow(kNarrowLayout);
        narrow.SetPosition(0);
        ASSERT_EQ(plugin_->GetFileInfo(ToAnsi(song_).c_str(), 0, asked.c_str(), 0, narrow.data()),
                  kSuccess);
        const Entry cutEntry = narrow.Read();
        EXPECT_EQ(cutEntry.narrowFilename, cut);
        EXPECT_TRUE(narrow.GuardIntact());
        EXPECT_EQ(cutEntry.filesize, full.filesize);
        EXPECT_EQ(cutEntry.timestamp, full.timestamp);
    }

    // The file written takes the whole name, not the cut one.
    const std::wstring out = dir_ / L"\u51fa\u529b";
    ASSERT_TRUE(MakeDirectory(out));
    std::string dest = ToAnsi(out);
    ASSERT_EQ(plugin_->GetFile(ToAnsi(song_).c_str(), 0, dest.data(), 0, nullptr, 0), kSuccess);
    EXPECT_EQ(Contents(out), std::vector<std::wstring>{entry_});
}

} // namespace
} // namespace host
