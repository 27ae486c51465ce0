// Covers of files as real taggers write them, each compared byte for byte with
// what mutagen reads from the same file, or, where mutagen reads a converter's
// fault as written, with the picture embedded. make_reference_files.py writes
// the files, the expected covers and manifest.txt into the folder the test
// runs in.
// Each case runs in four plug-in folders (the plug-in alone, with a
// vellic.ini that turns v2.4 covers on, with one that turns the other
// formats on, which leaves every MP3's answer as it is alone but that
// compressed frames are read, and with one that turns both on) through both
// forms of the exports;
// and, with listings from memory turned on as well, the listing of the
// file's bytes in memory is held against the listing of the file.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/plugin/plugin_folders.h"
#include "tests/plugin/plugin_host.h"
#include "tests/support/guarded_bytes.h"

namespace host {
namespace {

namespace fs = std::filesystem;

struct ReferenceCase {
    std::string name;
    int major = 0;
    std::wstring file;      // the MP3 file, a whole path
    ByteString withSetting; // empty: an entry of size 0
    ByteString withoutSetting;
    ByteString withAllFormats;
    ByteString withBoth;
};

ByteString CoverBytes(const std::string& file) {
    if (file == "-")
        return {};
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Read once, in the folder CTest runs the test in.
const std::vector<ReferenceCase>& Manifest() {
    static const std::vector<ReferenceCase> cases = [] {
        std::vector<ReferenceCase> read;
        std::ifstream in("manifest.txt");
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line.starts_with('#'))
                continue;
            std::istringstream fields(line);
            ReferenceCase c;
            std::string file, with, without, allFormats, both;
            fields >> c.name >> c.major >> file >> with >> without >> allFormats >> both;
            c.file = fs::absolute(file).wstring();
            c.withSetting = CoverBytes(with);
            c.withoutSetting = CoverBytes(without);
            c.withAllFormats = CoverBytes(allFormats);
            c.withBoth = CoverBytes(both);
            read.push_back(std::move(c));
        }
        return read;
    }();
    return cases;
}

enum class Setting { Absent, V24On, MemoryOn, AllFormatsOn, BothOn };

const char* SettingName(Setting setting) {
    switch (setting) {
    case Setting::V24On:
        return "V24On";
    case Setting::MemoryOn:
        return "MemoryOn";
    case Setting::AllFormatsOn:
        return "AllFormatsOn";
    case Setting::BothOn:
        return "BothOn";
    default:
        return "Absent";
    }
}

std::string_view Ini(Setting setting) {
    switch (setting) {
    case Setting::V24On:
        return "[vellic]\r\nid3v24=1\r\n";
    case Setting::MemoryOn:
        return "[vellic]\r\nid3v24=1\r\nmemoryinput=1\r\n";
    case Setting::AllFormatsOn:
        return "[vellic]\r\nallformats=1\r\n";
    case Setting::BothOn:
        return "[vellic]\r\nid3v24=1\r\nallformats=1\r\n";
    default:
        return {};
    }
}

// Copies of the built plug-in: one alone, the others with their settings file.
std::vector<PluginFolder> Folders() {
    std::vector<PluginFolder> folders;
    for (const Setting setting : {Setting::Absent, Setting::V24On, Setting::MemoryOn,
                                  Setting::AllFormatsOn, Setting::BothOn})
        folders.push_back({SettingName(setting), Ini(setting)});
    return folders;
}

struct Run {
    const ReferenceCase* reference;
    Setting setting;
    Form form;
};

std::string RunName(const Run& run) {
    return run.reference->name + "_" + SettingName(run.setting) + "_" + FormName(run.form);
}
void PrintTo(const Run& run, std::ostream* out) {
    *out << RunName(run);
}

std::vector<Run> Runs() {
    std::vector<Run> runs;
    for (const ReferenceCase& c : Manifest())
        for (const Setting setting :
             {Setting::Absent, Setting::V24On, Setting::AllFormatsOn, Setting::BothOn})
            for (const Form form : {Form::Wide, Form::Narrow})
                runs.push_back({&c, setting, form});
    return runs;
}

class ReferenceCovers : public ::testing::TestWithParam<Run> {
protected:
    static void SetUpTestSuite() { folders_.emplace(Folders()); }
    static void TearDownTestSuite() { folders_.reset(); }

    static inline std::optional<PluginFolders> folders_;
};

// Lists, fetches to memory and extracts, as a viewer does; every answer is
// mutagen's cover, or an entry of size 0.
TEST_P(ReferenceCovers, DeliversWhatMutagenReads) {
    const auto& [reference, setting, form] = GetParam();
    const ByteString& expected = setting == Setting::V24On          ? reference->withSetting
                                 : setting == Setting::AllFormatsOn ? reference->withAllFormats
                                 : setting == Setting::BothOn       ? reference->withBoth
                                                                    : reference->withoutSetting;
    Plugin plugin;
    ASSERT_TRUE(plugin.Load(folders_->Plugin(SettingName(setting))));
    const ArchiveCalls calls(plugin, form);

    HLOCAL listing = nullptr;
    ASSERT_EQ(calls.List(reference->file, 0, 0, &listing), kSuccess);
    unique_hlocal ownedListing(listing);
    const std::vector<Entry> entries = calls.Records(listing);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].filesize, expected.size());
    EXPECT_EQ(entries[0].compsize, expected.size());

    HLOCAL block = nullptr;
    ASSERT_EQ(calls.ExtractToMemory(reference->file, 0, &block), kSuccess);
    unique_hlocal picture(block);
    EXPECT_TRUE(BlockBytes(block) == expected)
        << "fetched " << ::LocalSize(block) << " bytes, mutagen read " << expected.size();
    EXPECT_EQ(entries[0].filesize, ::LocalSize(block)) << "listed, then delivered";

    ScratchFolder out;
    ASSERT_EQ(calls.Extract(reference->file, 0, out.path()), kSuccess);
    const auto written = ReadBytes(out / entries[0].filename);
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(*written == expected)
        << "extracted " << written->size() << " bytes, mutagen read " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(Manifest, ReferenceCovers, ::testing::ValuesIn(Runs()),
                         [](const ::testing::TestParamInfo<Run>& info) {
                             return RunName(info.param);
                         });

std::vector<Run> MemoryRuns() {
    std::vector<Run> runs;
    for (const ReferenceCase& c : Manifest())
        for (const Form form : {Form::Wide, Form::Narrow})
            runs.push_back({&c, Setting::MemoryOn, form});
    return runs;
}

class ReferenceMemoryListings : public ReferenceCovers {};

// The file's bytes, the last against an inaccessible page, list as the file
// does, but for the entry's name and time.
TEST_P(ReferenceMemoryListings, ListTheBytesAsTheFile) {
    const auto& [reference, setting, form] = GetParam();
    Plugin plugin;
    ASSERT_TRUE(plugin.Load(folders_->Plugin(SettingName(setting))));
    const ArchiveCalls calls(plugin, form);
    const auto file = ReadBytes(reference->file);
    ASSERT_TRUE(file.has_value());
    const GuardedBytes bytes(*file);
    ASSERT_TRUE(bytes.ok());

    HLOCAL fromFile = nullptr;
    ASSERT_EQ(calls.List(reference->file, 0, 0, &fromFile), kSuccess);
    unique_hlocal ownedFile(fromFile);
    HLOCAL fromMemory = nullptr;
    ASSERT_EQ(calls.ListBytes(bytes.data(), static_cast<LONG_PTR>(bytes.size()), &fromMemory),
              kSuccess);
    unique_hlocal ownedMemory(fromMemory);
    EXPECT_EQ(ListingWithoutNameAndTime(fromMemory, calls.layout()),
              ListingWithoutNameAndTime(fromFile, calls.layout()));
    const std::vector<Entry> entries = calls.Records(fromMemory);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].filename, L"cover.jpg");
    EXPECT_EQ(entries[0].timestamp, 0);
    EXPECT_EQ(entries[0].filesize, reference->withSetting.size());
}

INSTANTIATE_TEST_SUITE_P(Manifest, ReferenceMemoryListings, ::testing::ValuesIn(MemoryRuns()),
                         [](const ::testing::TestParamInfo<Run>& info) {
                             return RunName(info.param);
                         });

// Without the v2.4 setting, a v2.4 tag gives an entry of size 0 and every
// other tag what it gives with it; the other formats' setting changes only
// what compressed frames give. The generator wrote the manifest so.
TEST(ReferenceManifest, OnlyV24CasesDependOnTheSetting) {
    ASSERT_FALSE(Manifest().empty()) << "no manifest.txt in " << fs::current_path();
    for (const ReferenceCase& c : Manifest()) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.withSetting.empty());
        EXPECT_FALSE(c.withBoth.empty());
        if (c.major == 4) {
            EXPECT_TRUE(c.withoutSetting.empty());
            EXPECT_TRUE(c.withAllFormats.empty());
        } else {
            EXPECT_TRUE(c.withoutSetting == c.withSetting);
            EXPECT_TRUE(c.withAllFormats == c.withBoth);
        }
        if (c.name.find("compressed") == std::string::npos) {
            EXPECT_TRUE(c.withBoth == c.withSetting);
        }
    }
}

} // namespace
} // namespace host
