// The covers of FLAC, Ogg, Opus, WavPack, M4A, WMA, WAV, AIFF, DSF,
// Monkey's Audio, Musepack, TAK, OptimFROG, TrueAudio, raw AAC, DSDIFF and
// Speex files as real writers make them, through the built plug-in loaded
// as a host loads it, in both forms. make_plugin_files.py writes the files
// and cases.txt, with mutagen's cover of each by the format's rule, into
// the folder the test runs in.
// Copies of the plug-in: alone, with allformats=0, with allformats=1, and
// with memoryinput=1 as well. With the setting on, each file lists one
// entry holding mutagen's cover; with it off, each answers as before the
// setting: not supported, unknown format (2), unless it begins with an
// ID3v2 tag, which is then walked as an MP3's.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "tests/plugin/plugin_folders.h"
#include "tests/plugin/plugin_host.h"
#include "tests/support/guarded_bytes.h"

namespace host {
namespace {

namespace fs = std::filesystem;

struct FormatCase {
    std::string name; // as in cases.txt, relative to the run's folder
    std::wstring file;
    std::wstring entry; // <base name>.jpg
    ByteString cover;   // with the setting; empty: an entry of size 0
    bool knownWhenOff = false;
    ByteString coverWhenOff;
};

ByteString PictureFile(const std::string& name) {
    if (name == "-")
        return {};
    const auto bytes = ReadBytes(fs::absolute(name).wstring());
    EXPECT_TRUE(bytes.has_value()) << name;
    return bytes.value_or(ByteString{});
}

// Read once, in the folder CTest runs the test in.
const std::vector<FormatCase>& Cases() {
    static const std::vector<FormatCase> cases = [] {
        std::vector<FormatCase> read;
        std::ifstream in("cases.txt");
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string what, with, without;
            FormatCase c;
            if (!(fields >> what >> c.name >> with >> without) || what != "case")
                continue;
            c.file = fs::absolute(c.name).wstring();
            c.entry = fs::path(c.name).stem().wstring() + L".jpg";
            c.cover = PictureFile(with);
            c.knownWhenOff = without != "unknown";
            if (c.knownWhenOff)
                c.coverWhenOff = PictureFile(without);
            read.push_back(std::move(c));
        }
        return read;
    }();
    return cases;
}

enum class Setting { Absent, Off, On, OnMemory };
constexpr Setting kSettings[] = {Setting::Absent, Setting::Off, Setting::On, Setting::OnMemory};

const char* SettingName(Setting setting) {
    switch (setting) {
    case Setting::Off:
        return "Off";
    case Setting::On:
        return "On";
    case Setting::OnMemory:
        return "OnMemory";
    default:
        return "Absent";
    }
}

std::string_view Ini(Setting setting) {
    switch (setting) {
    case Setting::Off:
        return "[vellic]\r\nallformats=0\r\n";
    case Setting::On:
        return "[vellic]\r\nallformats=1\r\n";
    case Setting::OnMemory:
        return "[vellic]\r\nallformats=1\r\nmemoryinput=1\r\n";
    default:
        return {};
    }
}

// A copy of the built plug-in per setting.
std::vector<PluginFolder> Folders() {
    std::vector<PluginFolder> folders;
    for (const Setting setting : kSettings)
        folders.push_back({SettingName(setting), Ini(setting)});
    return folders;
}

struct Run {
    const FormatCase* format;
    Setting setting;
    Form form;
};

std::string RunName(const Run& run) {
    std::string name = run.format->name + "_" + SettingName(run.setting) + "_" + FormName(run.form);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name;
}
void PrintTo(const Run& run, std::ostream* out) {
    *out << RunName(run);
}

std::vector<Run> Runs(std::initializer_list<Setting> settings) {
    std::vector<Run> runs;
    for (const FormatCase& c : Cases())
        for (const Setting setting : settings)
            for (const Form form : {Form::Wide, Form::Narrow})
                runs.push_back({&c, setting, form});
    return runs;
}

std::string TestName(const ::testing::TestParamInfo<Run>& info) {
    return RunName(info.param);
}

class FormatFiles : public ::testing::TestWithParam<Run> {
protected:
    static void SetUpTestSuite() { folders_.emplace(Folders()); }
    static void TearDownTestSuite() { folders_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(plugin_.Load(folders_->Plugin(SettingName(GetParam().setting))));
        const auto bytes = ReadBytes(GetParam().format->file);
        ASSERT_TRUE(bytes.has_value());
        bytes_ = *bytes;
    }
    ArchiveCalls calls() const { return {plugin_, GetParam().form}; }

    // IsSupported(W) as a viewer asks: with the file's first 2 KB (zeros
    // behind a shorter file), and with a handle of the file opened afresh.
    int ProbeByHead() const {
        ByteString head(bytes_.begin(),
                        bytes_.begin() + std::min<std::size_t>(bytes_.size(), 2048));
        head.resize(2048, 0);
        const auto dw = reinterpret_cast<std::uintptr_t>(head.data());
        const std::wstring& name = GetParam().format->file;
        return GetParam().form == Form::Wide ? plugin_->IsSupportedW(name.c_str(), dw)
                                             : plugin_->IsSupported(ToAnsi(name).c_str(), dw);
    }
    int ProbeByHandle() const {
        const std::wstring& name = GetParam().format->file;
        unique_hfile file(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(file);
        const auto dw = reinterpret_cast<std::uintptr_t>(file.get());
        return GetParam().form == Form::Wide ? plugin_->IsSupportedW(name.c_str(), dw)
                                             : plugin_->IsSupported(ToAnsi(name).c_str(), dw);
    }

    // The listing, the record query, the fetch to memory and to a folder, as
    // a viewer makes them: each gives `cover`.
    void ExpectDelivers(const ByteString& cover) const {
        const FormatCase& format = *GetParam().format;
        HLOCAL listing = nullptr;
        ASSERT_EQ(calls().List(format.file, 0, 0, &listing), kSuccess);
        unique_hlocal ownedListing(listing);
        const std::vector<Entry> entries = calls().Records(listing);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].filename, format.entry);
        EXPECT_EQ(entries[0].filesize, cover.size());
        EXPECT_EQ(entries[0].compsize, cover.size());

        HostRecord record(calls().layout());
        ASSERT_EQ(calls().Info(format.file, 0, format.entry, 0, record), kSuccess);
        EXPECT_EQ(record.Read().filesize, cover.size());

        HLOCAL block = nullptr;
        ASSERT_EQ(calls().ExtractToMemory(format.file, 0, &block), kSuccess);
        unique_hlocal picture(block);
        EXPECT_TRUE(BlockBytes(block) == cover)
            << "fetched " << ::LocalSize(block) << " bytes, mutagen read " << cover.size();

        ScratchFolder out;
        ASSERT_EQ(calls().Extract(format.file, 0, out.path()), kSuccess);
        const auto written = ReadBytes(out / format.entry);
        ASSERT_TRUE(written.has_value());
        EXPECT_TRUE(*written == cover)
            << "extracted " << written->size() << " bytes, mutagen read " << cover.size();
    }

    Plugin plugin_;
    ByteString bytes_;
    static inline std::optional<PluginFolders> folders_;
};

class SettingOn : public FormatFiles {};

TEST_P(SettingOn, ProbedAndDeliversWhatMutagenReads) {
    EXPECT_EQ(ProbeByHead(), 1);
    EXPECT_EQ(ProbeByHandle(), 1);
    ExpectDelivers(GetParam().format->cover);
}

// The file's bytes in memory, the last against an inaccessible page, list
// as the file does, but for the entry's name and time.
INSTANTIATE_TEST_SUITE_P(Cases, SettingOn,
                         ::testing::ValuesIn(Runs({Setting::On, Setting::OnMemory})), TestName);

class MemoryInputOn : public FormatFiles {};

TEST_P(MemoryInputOn, BytesInMemoryListAsTheFile) {
    const GuardedBytes bytes(bytes_);
    ASSERT_TRUE(bytes.ok());
    HLOCAL fromFile = nullptr;
    ASSERT_EQ(calls().List(GetParam().format->file, 0, 0, &fromFile), kSuccess);
    unique_hlocal ownedFile(fromFile);
    HLOCAL fromMemory = nullptr;
    ASSERT_EQ(calls().ListBytes(bytes.data(), static_cast<LONG_PTR>(bytes.size()), &fromMemory),
              kSuccess);
    unique_hlocal ownedMemory(fromMemory);
    EXPECT_EQ(ListingWithoutNameAndTime(fromMemory, calls().layout()),
              ListingWithoutNameAndTime(fromFile, calls().layout()));
    const std::vector<Entry> entries = calls().Records(fromMemory);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].filename, L"cover.jpg");
    EXPECT_EQ(entries[0].filesize, GetParam().format->cover.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryInputOn, ::testing::ValuesIn(Runs({Setting::OnMemory})),
                         TestName);

class SettingOff : public FormatFiles {};

TEST_P(SettingOff, AnswersAsBeforeTheSetting) {
    const FormatCase& format = *GetParam().format;
    if (format.knownWhenOff) {
        EXPECT_EQ(ProbeByHead(), 1);
        EXPECT_EQ(ProbeByHandle(), 1);
        ExpectDelivers(format.coverWhenOff);
        return;
    }
    EXPECT_EQ(ProbeByHead(), 0);
    EXPECT_EQ(ProbeByHandle(), 0);
    HLOCAL listing = kHostsOwn;
    EXPECT_EQ(calls().List(format.file, 0, 0, &listing), kUnknownFormat);
    EXPECT_EQ(listing, nullptr) << "the listing out holds no block";
    HostRecord record(calls().layout());
    EXPECT_EQ(calls().Info(format.file, 0, format.entry, 0, record), kUnknownFormat);
    HLOCAL block = kHostsOwn;
    EXPECT_EQ(calls().ExtractToMemory(format.file, 0, &block), kUnknownFormat);
    EXPECT_EQ(block, kHostsOwn);
    ScratchFolder out;
    EXPECT_EQ(calls().Extract(format.file, 0, out.path()), kUnknownFormat);
    EXPECT_TRUE(Contents(out.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingOff,
                         ::testing::ValuesIn(Runs({Setting::Absent, Setting::Off})), TestName);

// The information texts of a plug-in copy, from number 0 up to the first
// that gives nothing.
std::vector<std::wstring> InfoTexts(const Plugin& plugin, Form form) {
    std::vector<std::wstring> texts;
    for (int infono = 0; infono < 100; ++infono) {
        if (form == Form::Wide) {
            wchar_t buffer[512] = {};
            if (plugin->GetPluginInfoW(infono, buffer, 512) <= 0)
                break;
            texts.emplace_back(buffer);
        } else {
            char buffer[512] = {};
            if (plugin->GetPluginInfo(infono, buffer, 512) <= 0)
                break;
            texts.push_back(FromAnsi(buffer));
        }
    }
    return texts;
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The patterns of a Susie extension list: "*.ogg;*.oga".
std::vector<std::wstring> Patterns(const std::wstring& list) {
    std::vector<std::wstring> patterns;
    std::wstringstream in(list);
    for (std::wstring pattern; std::getline(in, pattern, L';');)
        patterns.push_back(Lower(pattern));
    return patterns;
}

class FormatTexts : public ::testing::TestWithParam<Form> {
protected:
    static void SetUpTestSuite() { folders_.emplace(Folders()); }
    static void TearDownTestSuite() { folders_.reset(); }
    static inline std::optional<PluginFolders> folders_;
};

// With the setting on, the pairs after the version text, in this order, as
// (extensions, name). Viewers play video themselves: no .mp4, .asf, .mkv or
// .webm.
const std::vector<std::pair<std::wstring, std::wstring>> kPairsOn = {
    {L"*.mp3", L"MPEG-1 Audio Layer-3"},
    {L"*.flac", L"FLAC"},
    {L"*.ogg;*.oga", L"Ogg Vorbis"},
    {L"*.opus", L"Opus"},
    {L"*.m4a;*.m4b", L"MPEG-4 Audio"},
    {L"*.wma", L"Windows Media Audio"},
    {L"*.wav", L"WAVE"},
    {L"*.aif;*.aiff;*.aifc", L"AIFF"},
    {L"*.dsf", L"DSD Stream File"},
    {L"*.wv", L"WavPack"},
    {L"*.mka", L"Matroska Audio"},
    {L"*.ape", L"Monkey's Audio"},
    {L"*.mpc", L"Musepack"},
    {L"*.tak", L"TAK"},
    {L"*.ofr;*.ofs", L"OptimFROG"},
    {L"*.tta", L"TrueAudio"},
    {L"*.aac", L"AAC (ADTS)"},
    {L"*.dff", L"DSDIFF"},
    {L"*.spx", L"Speex"},
};

// The MP3's pair first, then one pair a format; each format of the files
// in exactly one of them.
TEST_P(FormatTexts, OnTheyNameEveryFormatsExtensions) {
    Plugin plugin;
    ASSERT_TRUE(plugin.Load(folders_->Plugin(SettingName(Setting::On))));
    const std::vector<std::wstring> texts = InfoTexts(plugin, GetParam());
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], L"00AM");
    std::vector<std::wstring> pairs;
    for (const auto& [extensions, name] : kPairsOn) {
        pairs.push_back(extensions);
        pairs.push_back(name);
    }
    EXPECT_EQ(std::vector<std::wstring>(texts.begin() + 2, texts.end()), pairs);
    std::multiset<std::wstring> listed;
    for (std::size_t i = 2; i + 1 < texts.size(); i += 2)
        for (const std::wstring& pattern : Patterns(texts[i]))
            listed.insert(pattern);
    std::set<std::wstring> extensions;
    for (const FormatCase& c : Cases())
        extensions.insert(L"*" + Lower(fs::path(c.name).extension().wstring()));
    ASSERT_FALSE(extensions.empty()) << "no cases.txt in " << fs::current_path();
    for (const std::wstring& extension : extensions)
        EXPECT_EQ(listed.count(extension), 1u) << std::string(extension.begin(), extension.end());
}

TEST_P(FormatTexts, OffTheyAreTheMp3sAlone) {
    for (const Setting setting : {Setting::Absent, Setting::Off}) {
        SCOPED_TRACE(SettingName(setting));
        Plugin plugin;
        ASSERT_TRUE(plugin.Load(folders_->Plugin(SettingName(setting))));
        EXPECT_EQ(InfoTexts(plugin, GetParam()),
                  (std::vector<std::wstring>{L"00AM", L"vellic by Zarvik", L"*.mp3",
                                             L"MPEG-1 Audio Layer-3"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FormatTexts, ::testing::Values(Form::Wide, Form::Narrow),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return FormName(info.param);
                         });

} // namespace
} // namespace host
