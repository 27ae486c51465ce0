// The settings file beside the plug-in: copies of the built file in their
// own folders, each with its own settings, loaded and called as a host does.
// A version 2.4 cover shows whether the setting took: listed with its size
// when id3v24=1 took, size 0 otherwise.
#include <atomic>
#include <cwchar>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/plugin/plugin_host.h"
#include "tests/support/countdown.h"

namespace host {
namespace {

// Longer than 127 bytes, so that a syncsafe size and a plain one differ.
const ByteString kPicture = PictureBytes(300, 9);

// Written out here rather than with the tag writer, so that the file is the
// shape a v2.4 writer leaves: syncsafe tag and frame sizes, no flags.
ByteString Version4Song() {
    ByteString body{0}; // text encoding
    AppendText(body, "image/jpeg");
    body.push_back(0);
    body.push_back(3); // front cover
    body.push_back(0); // empty description
    Append(body, kPicture);
    ByteString frame;
    AppendText(frame, "APIC");
    AppendSyncsafe(frame, static_cast<std::uint32_t>(body.size()));
    frame.push_back(0);
    frame.push_back(0);
    Append(frame, body);
    ByteString song;
    AppendText(song, "ID3");
    song.push_back(4);
    song.push_back(0);
    song.push_back(0);
    AppendSyncsafe(song, static_cast<std::uint32_t>(frame.size()));
    Append(song, frame);
    Append(song, MpegFrames(2));
    return song;
}

std::wstring PluginName() {
    return kIs64 ? L"vellic.sph" : L"vellic.spi";
}

ByteString Text(std::string_view text) {
    ByteString out;
    AppendText(out, text);
    return out;
}

ByteString Utf16(std::string_view ascii) {
    ByteString out{0xFF, 0xFE};
    for (const char c : ascii) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

// What the host sees of the cover through one load of a plug-in file.
struct Seen {
    std::uint64_t wideSize = 0, narrowSize = 0;
    ByteString fetched; // through GetFileW to memory
};

::testing::AssertionResult SeeCover(const std::wstring& plugin, const std::wstring& song,
                                    Seen& seen) {
    LoadedPlugin loaded = LoadPlugin(plugin);
    if (!loaded.module)
        return ::testing::AssertionFailure() << "LoadLibraryW failed with " << loaded.loadError;
    if (!loaded.missing.empty())
        return ::testing::AssertionFailure() << "no export " << loaded.missing.front();

    const auto listedSize = [&](HLOCAL block, const RecordLayout& layout) {
        const unique_hlocal owned(block);
        if (::LocalSize(block) < layout.size)
            return ~std::uint64_t{0};
        return ReadEntry(static_cast<const std::uint8_t*>(block), layout).filesize;
    };
    HLOCAL block = nullptr;
    if (const int result = loaded.GetArchiveInfoW(song.c_str(), 0, 0, &block); result != kSuccess)
        return ::testing::AssertionFailure() << "GetArchiveInfoW gave " << result;
    seen.wideSize = listedSize(block, kWideLayout);
    block = nullptr;
    if (const int result = loaded.GetArchiveInfo(ToAnsi(song).c_str(), 0, 0, &block);
        result != kSuccess)
        return ::testing::AssertionFailure() << "GetArchiveInfo gave " << result;
    seen.narrowSize = listedSize(block, kNarrowLayout);

    HLOCAL picture = nullptr;
    if (const int result = loaded.GetFileW(song.c_str(), 0, reinterpret_cast<LPCWSTR>(&picture),
                                           kToMemory, nullptr, 0);
        result != kSuccess)
        return ::testing::AssertionFailure() << "GetFileW gave " << result;
    const unique_hlocal owned(picture);
    const auto* bytes = static_cast<const std::uint8_t*>(picture);
    seen.fetched.assign(bytes, bytes + ::LocalSize(picture));
    return ::testing::AssertionSuccess();
}

// One folder with a copy of the plug-in and the song.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteBytes(song_, Version4Song()));
        ASSERT_TRUE(::CopyFileW(PluginPath().c_str(), plugin_.c_str(), TRUE));
    }

    // The cover shown, or not shown, with every form agreeing.
    void ExpectCover(bool shown, const std::wstring& plugin) {
        Seen seen;
        ASSERT_TRUE(SeeCover(plugin, song_, seen));
        const std::uint64_t size = shown ? kPicture.size() : 0;
        EXPECT_EQ(seen.wideSize, size);
        EXPECT_EQ(seen.narrowSize, size);
        EXPECT_EQ(seen.fetched.size(), size);
        if (shown) {
            EXPECT_EQ(seen.fetched, kPicture);
        }
    }
    void ExpectCover(bool shown) { ExpectCover(shown, plugin_); }

    ScratchFolder dir_;
    std::wstring song_ = dir_ / L"Song.mp3";
    std::wstring plugin_ = dir_ / PluginName();
    std::wstring settings_ = dir_ / L"vellic.ini";
};

TEST_F(SettingsFile, NoFileKeepsVersion4CoversOff) {
    ExpectCover(false);
}

TEST_F(SettingsFile, OnlyTheValueOneInTheVellicSectionTurnsThemOn) {
    constexpr std::uint32_t kCap = 64 * 1024;
    const auto sizedTo = [](std::string text, std::size_t size) {
        text.append(size - text.size() - 1, ';');
        text.push_back('\n');
        return text;
    };
    struct Case {
        const char* name;
        ByteString bytes;
        bool on;
    };
    const std::vector<Case> cases = {
        {"one", Text("[vellic]\r\nid3v24=1\r\n"), true},
        {"zero", Text("[vellic]\r\nid3v24=0\r\n"), false},
        {"yes", Text("[vellic]\r\nid3v24=yes\r\n"), false},
        {"two", Text("[vellic]\r\nid3v24=2\r\n"), false},
        {"empty value", Text("[vellic]\r\nid3v24=\r\n"), false},
        {"no value at all", Text("[vellic]\r\nid3v24\r\n"), false},
        {"leading zero", Text("[vellic]\nid3v24=01\n"), false},
        {"digits then text", Text("[vellic]\nid3v24=1x\n"), false},
        // The profile functions drop a pair of quotes around a value.
        {"quoted", Text("[vellic]\nid3v24=\"1\"\n"), true},
        {"single-quoted", Text("[vellic]\nid3v24='1'\n"), true},
        {"quoted zero", Text("[vellic]\nid3v24=\"0\"\n"), false},
        {"comment behind the value", Text("[vellic]\nid3v24=1 ; on\n"), false},
        {"blanks around everything", Text("  [ vellic ]  \n\t id3v24 \t=\t 1 \t\n"), true},
        {"letter case", Text("[VELLIC]\nID3V24=1\n"), true},
        {"empty file", Text(""), false},
        {"key in another section", Text("[other]\nid3v24=1\n"), false},
        {"key before any section", Text("id3v24=1\n[vellic]\n"), false},
        {"section closed by the next", Text("[vellic]\n[other]\nid3v24=1\n"), false},
        {"section after another", Text("[other]\nid3v24=0\n[vellic]\nid3v24=1\n"), true},
        // Only the first section of a name is looked in.
        {"second section of the name", Text("[vellic]\nx=1\n[other]\n[vellic]\nid3v24=1\n"), false},
        {"section name never closed", Text("[vellic\nid3v24=1\n"), false},
        {"text behind the section", Text("[vellic] ; mine\nid3v24=1\n"), true},
        {"similar names", Text("[vellic2]\nid3v24=1\n[vellic]\nid3v2=1\nid3v245=1\n"), false},
        {"commented out", Text("[vellic]\n;id3v24=1\n# id3v24=1\n"), false},
        {"comments around", Text("; settings\n# of vellic\n[vellic]\n; on\nid3v24=1\n"), true},
        {"first of two wins", Text("[vellic]\nid3v24=0\nid3v24=1\n"), false},
        {"no line end", Text("[vellic]\nid3v24=1"), true},
        {"old Mac line ends", Text("[vellic]\rid3v24=1\r"), true},
        {"UTF-8 byte-order mark", Text("\xEF\xBB\xBF[vellic]\r\nid3v24=1\r\n"), true},
        {"UTF-16 LE byte-order mark", Utf16("[vellic]\r\nid3v24=1\r\n"), true},
        {"UTF-16 LE saying 0", Utf16("[vellic]\r\nid3v24=0\r\n"), false},
        {"as large as taken", Text(sizedTo("[vellic]\nid3v24=1\n", kCap)), true},
        {"one byte too large", Text(sizedTo("[vellic]\nid3v24=1\n", kCap + 1)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(settings_, c.bytes));
        ExpectCover(c.on);
    }
}

TEST_F(SettingsFile, AFolderOfThatNameKeepsThemOff) {
    ASSERT_TRUE(MakeDirectory(settings_));
    ExpectCover(false);
}

// Its first bytes would turn them on; a file this large is never read.
TEST_F(SettingsFile, AHugeFileKeepsThemOffUnread) {
    ASSERT_TRUE(WriteSparse(settings_, Text("[vellic]\r\nid3v24=1\r\n"), 5 * kBit32 / 4));
    ExpectCover(false);
}

// As an editor holds it, or a program that may rename or delete it (a sync
// client, an editor that saves by renaming): a handle with delete access
// lets in only openers that share deletion.
TEST_F(SettingsFile, AFileHeldOpenByAnotherProgramIsStillRead) {
    ASSERT_TRUE(WriteBytes(settings_, Text("[vellic]\nid3v24=1\n")));
    struct Holder {
        const char* label;
        DWORD access, share;
    };
    for (const Holder& holder :
         {Holder{"for writing", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
          Holder{"with delete access", GENERIC_READ | DELETE,
                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
        SCOPED_TRACE(holder.label);
        const unique_hfile held(::CreateFileW(settings_.c_str(), holder.access, holder.share,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        ExpectCover(true);
    }
}

// The file is named after the plug-in file, whatever that is called.
TEST_F(SettingsFile, ARenamedPluginReadsTheFileOfItsOwnName) {
    struct Case {
        const wchar_t* plugin;
        const wchar_t* settings;
        bool on;
    };
    const std::wstring extension = kIs64 ? L".sph" : L".spi";
    const std::vector<Case> cases = {
        {L"other", L"other.ini", true},
        {L"other", L"vellic.ini", false},
        {L"cover.art", L"cover.art.ini", true},
        {L"cover.art", L"cover.ini", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings, c.settings + std::wcslen(c.settings)));
        ScratchFolder dir;
        const std::wstring plugin = dir / (c.plugin + extension);
        ASSERT_TRUE(::CopyFileW(PluginPath().c_str(), plugin.c_str(), TRUE));
        ASSERT_TRUE(WriteBytes(dir / c.settings, Text("[vellic]\nid3v24=1\n")));
        ExpectCover(c.on, plugin);
    }
}

TEST_F(SettingsFile, IsReadOncePerLoadOnTheFirstCall) {
    LoadedPlugin loaded = LoadPlugin(plugin_);
    ASSERT_TRUE(loaded.module);
    // Written after the load, before any call: the first call reads it.
    ASSERT_TRUE(WriteBytes(settings_, Text("[vellic]\nid3v24=1\n")));
    const auto listed = [&] {
        HLOCAL block = nullptr;
        EXPECT_EQ(loaded.GetArchiveInfoW(song_.c_str(), 0, 0, &block), kSuccess);
        const unique_hlocal owned(block);
        return ReadEntry(static_cast<const std::uint8_t*>(block), kWideLayout).filesize;
    };
    EXPECT_EQ(listed(), kPicture.size());

    // Each listing call empties the cache, so the walk runs again each time
    // with what the first call read.
    ASSERT_TRUE(WriteBytes(settings_, Text("[vellic]\nid3v24=0\n")));
    EXPECT_EQ(listed(), kPicture.size());
    ASSERT_TRUE(Remove(settings_));
    EXPECT_EQ(listed(), kPicture.size());
    loaded.module.reset();

    ExpectCover(false);
    ASSERT_TRUE(WriteBytes(settings_, Text("[vellic]\nid3v24=1\n")));
    ExpectCover(true);
}

// Threads whose first calls meet: every one sees the setting read whole,
// and the plug-in is loaded afresh for each round.
TEST_F(SettingsFile, FirstCallsFromSeveralThreadsAllSeeIt) {
    ASSERT_TRUE(WriteBytes(settings_, Text("[vellic]\nid3v24=1\n")));
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        LoadedPlugin loaded = LoadPlugin(plugin_);
        ASSERT_TRUE(loaded.module);
        Countdown start(kThreads);
        std::atomic<int> shown{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                HLOCAL block = nullptr;
                start.ArriveAndWait();
                if (loaded.GetArchiveInfoW(song_.c_str(), 0, 0, &block) != kSuccess)
                    return;
                const unique_hlocal owned(block);
                if (ReadEntry(static_cast<const std::uint8_t*>(block), kWideLayout).filesize ==
                    kPicture.size())
                    ++shown;
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(shown.load(), kThreads) << "round " << round;
    }
}

// A path of well over 260 units (Wine gives the module's path back without
// the prefix, Windows may keep it), given to the loader with "\\?\".
TEST_F(SettingsFile, IsFoundBesideAPluginLoadedThroughALongPath) {
    DeepFolder deep(dir_.path(), 700);
    ASSERT_TRUE(deep.made());
    const std::wstring plugin = deep / PluginName();
    const std::wstring settings = deep / L"vellic.ini";
    ASSERT_TRUE(::CopyFileW(PluginPath().c_str(), plugin.c_str(), TRUE));

    ExpectCover(false, plugin);
    ASSERT_TRUE(WriteBytes(settings, Text("[vellic]\nid3v24=1\n")));
    ExpectCover(true, plugin);

    EXPECT_TRUE(Remove(settings));
    EXPECT_TRUE(Remove(plugin));
    EXPECT_TRUE(deep.Remove()) << "something left in the folders";
}

// A folder name's trailing dot survives only in a "\\?\" path: a plain path
// is tidied and names the folder without it. At 260 units and more the path
// must carry the prefix.
TEST_F(SettingsFile, IsFoundInAFolderWithATrailingDotFromItsLongestPlainLengthOn) {
    const std::wstring verbatim = L"\\\\?\\";
    const std::wstring name = L"vellic.ini";
    for (const std::size_t units : {std::size_t{MAX_PATH}, std::size_t{MAX_PATH + 1}}) {
        SCOPED_TRACE(units);
        const std::size_t fill = units - dir_.path().size() - 1 - 1 - name.size() - 1;
        const std::wstring folder = dir_.path() + L"\\" + std::wstring(fill, L'd') + L".";
        ASSERT_EQ((folder + L"\\" + name).size(), units);
        ASSERT_TRUE(MakeDirectory(verbatim + folder));
        const std::wstring plugin = verbatim + folder + L"\\" + PluginName();
        ASSERT_TRUE(::CopyFileW(PluginPath().c_str(), plugin.c_str(), TRUE));
        ASSERT_TRUE(WriteBytes(verbatim + folder + L"\\" + name, Text("[vellic]\nid3v24=1\n")));
        ExpectCover(true, plugin);
        EXPECT_TRUE(Remove(verbatim + folder + L"\\" + name));
        EXPECT_TRUE(Remove(plugin));
        EXPECT_TRUE(::RemoveDirectoryW((verbatim + folder).c_str()));
    }
}

// Held open by a program that shares nothing: the file cannot be read, and
// the plug-in answers as without it.
TEST_F(SettingsFile, ALockedFileKeepsThemOff) {
    ASSERT_TRUE(WriteBytes(settings_, Text("[vellic]\nid3v24=1\n")));
    const unique_hfile locker(::CreateFileW(settings_.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(locker);
    ExpectCover(false);
}

// The setting adds v2.4 covers and changes nothing else.
TEST_F(SettingsFile, LeavesOtherVersionsAsTheyWere) {
    struct Case {
        const char* name;
        ByteString song;
        ByteString picture;
    };
    const ByteString cover = PictureBytes(200, 3);
    const std::vector<Case> cases = {
        {"v2.3 cover", SongBytes(cover), cover},
        {"v2.2 cover", Tag(2, Frame22("PIC", PicBody(cover))), cover},
        {"no picture", SongWithoutPicture(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(song_, c.song));
        for (const bool on : {false, true}) {
            SCOPED_TRACE(on ? "id3v24=1" : "no settings");
            if (on) {
                ASSERT_TRUE(WriteBytes(settings_, Text("[vellic]\nid3v24=1\n")));
            } else {
                Remove(settings_);
            }
            Seen seen;
            ASSERT_TRUE(SeeCover(plugin_, song_, seen));
            EXPECT_EQ(seen.wideSize, c.picture.size());
            EXPECT_EQ(seen.narrowSize, c.picture.size());
            EXPECT_EQ(seen.fetched, c.picture);
        }
    }
}

// The profile functions take paths of fewer than 260 units; one of exactly
// 260 is read through the short copy. Under Wine a module loaded through a
// "\\?\" path gives its path back without the prefix, so a file beside it is
// either shorter or, prefixed, 264 units and more: the per-user file under an
// APPDATA given as a "\\?\" path is what reaches 260 exactly.
TEST_F(SettingsFile, IsReadFromAPathOfExactly260Units) {
    const std::wstring verbatim = L"\\\\?\\";
    const std::wstring tail = L"\\vellic\\vellic.ini";
    const std::size_t fill = MAX_PATH - verbatim.size() - dir_.path().size() - 1 - tail.size();
    const std::wstring appData = verbatim + dir_.path() + L"\\" + std::wstring(fill, L'a');
    const std::wstring perUser = appData + tail;
    ASSERT_EQ(perUser.size(), std::size_t{MAX_PATH});
    ASSERT_TRUE(MakeDirectory(appData));
    ASSERT_TRUE(MakeDirectory(appData + L"\\vellic"));
    ASSERT_TRUE(WriteBytes(perUser, Text("[vellic]\nid3v24=1\n")));
    const ScopedAppData pointed(appData);
    ExpectCover(true);
    EXPECT_TRUE(Remove(perUser));
}

// The extension is the file name's own: a copy named "vellic." (a file named
// "vellic", which LoadLibraryW would take for "vellic.dll" without the dot)
// in a folder "plug.ins" reads vellic.ini beside it, not plug.ini above.
TEST_F(SettingsFile, APluginWithoutAnExtensionReadsItsWholeName) {
    const std::wstring folder = dir_ / L"plug.ins";
    ASSERT_TRUE(MakeDirectory(folder));
    ASSERT_TRUE(::CopyFileW(PluginPath().c_str(), (folder + L"\\vellic").c_str(), TRUE));
    ASSERT_TRUE(WriteBytes(folder + L"\\vellic.ini", Text("[vellic]\nid3v24=1\n")));
    ExpectCover(true, folder + L"\\vellic.");
}

// What allformats=1 turns on, seen through one load: the information texts
// past the MP3 pair and the probe of a FLAC file's head.
struct AllFormatsSeen {
    int fifthText = -1;     // GetPluginInfoW(4)'s length
    int flacProbe = -1;     // IsSupportedW on a FLAC head
    int flacListing = -100; // GetArchiveInfoW on a FLAC file
};

::testing::AssertionResult SeeAllFormats(const std::wstring& plugin, const std::wstring& flac,
                                         AllFormatsSeen& seen) {
    LoadedPlugin loaded = LoadPlugin(plugin);
    if (!loaded.module || !loaded.missing.empty())
        return ::testing::AssertionFailure() << "not loaded";
    wchar_t text[64] = {};
    seen.fifthText = loaded.GetPluginInfoW(4, text, 64);
    ByteString head = *ReadBytes(flac);
    head.resize(2048, 0);
    seen.flacProbe =
        loaded.IsSupportedW(flac.c_str(), reinterpret_cast<std::uintptr_t>(head.data()));
    HLOCAL block = nullptr;
    seen.flacListing = loaded.GetArchiveInfoW(flac.c_str(), 0, 0, &block);
    const unique_hlocal owned(seen.flacListing == kSuccess ? block : nullptr);
    return ::testing::AssertionSuccess();
}

// A FLAC stream with a picture block (type 6) holding a front cover.
ByteString FlacFile() {
    ByteString file = Text("fLaC");
    const ByteString info(34, 0);
    file.push_back(0); // STREAMINFO, not last
    AppendBigEndian(file, static_cast<std::uint32_t>(info.size()), 3);
    Append(file, info);
    ByteString picture;
    AppendBigEndian(picture, 3, 4);
    AppendBigEndian(picture, 10, 4);
    AppendText(picture, "image/jpeg");
    AppendBigEndian(picture, 0, 4);
    for (int i = 0; i < 4; ++i)
        AppendBigEndian(picture, 0, 4);
    AppendBigEndian(picture, static_cast<std::uint32_t>(kPicture.size()), 4);
    Append(picture, kPicture);
    file.push_back(0x80 | 6); // PICTURE, last
    AppendBigEndian(file, static_cast<std::uint32_t>(picture.size()), 3);
    Append(file, picture);
    return file;
}

// Read as the other switches are: only the value "1" in [vellic].
TEST_F(SettingsFile, AllFormatsIsOnOnlyForTheValueOne) {
    const std::wstring flac = dir_ / L"Song.flac";
    ASSERT_TRUE(WriteBytes(flac, FlacFile()));
    struct Case {
        const char* name;
        const char* text; // null: no file
        bool on;
    };
    const std::vector<Case> cases = {
        {"no file", nullptr, false},
        {"one", "[vellic]\r\nallformats=1\r\n", true},
        {"zero", "[vellic]\r\nallformats=0\r\n", false},
        {"yes", "[vellic]\r\nallformats=yes\r\n", false},
        {"two", "[vellic]\r\nallformats=2\r\n", false},
        {"leading zero", "[vellic]\nallformats=01\n", false},
        {"empty value", "[vellic]\nallformats=\n", false},
        {"quoted", "[vellic]\nallformats=\"1\"\n", true},
        {"comment behind the value", "[vellic]\nallformats=1 ; on\n", false},
        {"letter case", "[VELLIC]\nALLFORMATS=1\n", true},
        {"in another section", "[other]\nallformats=1\n", false},
        {"another switch on", "[vellic]\nid3v24=1\nmemoryinput=1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text) {
            ASSERT_TRUE(WriteBytes(settings_, Text(c.text)));
        } else {
            Remove(settings_);
        }
        AllFormatsSeen seen;
        ASSERT_TRUE(SeeAllFormats(plugin_, flac, seen));
        EXPECT_EQ(seen.fifthText, c.on ? 6 : 0) << "\"*.flac\"";
        EXPECT_EQ(seen.flacProbe, c.on ? 1 : 0);
        if (!c.on) {
            EXPECT_EQ(seen.flacListing, kUnknownFormat) << "as without the setting";
        }
    }
}

// The switches stand apart: allformats, on or off, changes nothing of what
// the MP3 covers show, and id3v24 alone still decides the v2.4 cover.
TEST_F(SettingsFile, AllFormatsLeavesEveryMp3AnswerAsItWas) {
    struct Case {
        const char* name;
        ByteString song;
        ByteString picture; // what is shown with id3v24=1
        bool version4;      // shown only then
    };
    const ByteString cover = PictureBytes(200, 3);
    const std::vector<Case> songs = {
        {"v2.3 cover", SongBytes(cover), cover, false},
        {"v2.4 cover", Version4Song(), kPicture, true},
        {"no picture", SongWithoutPicture(), {}, false},
    };
    const char* const kSettings[] = {
        "[vellic]\nallformats=0\n",
        "[vellic]\nallformats=1\n",
        "[vellic]\nallformats=1\nid3v24=1\n",
    };
    for (const Case& song : songs) {
        SCOPED_TRACE(song.name);
        ASSERT_TRUE(WriteBytes(song_, song.song));
        for (const char* settings : kSettings) {
            SCOPED_TRACE(settings);
            ASSERT_TRUE(WriteBytes(settings_, Text(settings)));
            const bool id3v24 = std::string_view(settings).find("id3v24=1") != std::string::npos;
            const ByteString expected = song.version4 && !id3v24 ? ByteString{} : song.picture;
            Seen seen;
            ASSERT_TRUE(SeeCover(plugin_, song_, seen));
            EXPECT_EQ(seen.wideSize, expected.size());
            EXPECT_EQ(seen.narrowSize, expected.size());
            EXPECT_EQ(seen.fetched, expected);
        }
    }
}

// Off, as every value but "1" leaves it, allpictures lists a file of several
// pictures as before: the front cover alone, though a back cover comes
// first, in every record field of both forms and in the bytes fetched.
TEST_F(SettingsFile, AllPicturesOffListsTheCoverAloneAsWithoutTheKey) {
    const ByteString back = PictureBytes(300, 5), front = PictureBytes(200, 9);
    ByteString frames = Frame(3, "APIC", ApicBody(back, 4));
    Append(frames, Frame(3, "APIC", ApicBody(front, 3)));
    Append(frames, Frame(3, "APIC", ApicBody(PictureBytes(100, 2), 8)));
    ByteString song = Tag(3, frames, 16);
    Append(song, MpegFrames(2));
    ASSERT_TRUE(WriteBytes(song_, song));

    struct Listed {
        std::vector<Entry> records[2]; // wide, narrow
        ByteString fetched;
    };
    const auto see = [&](Listed& listed) {
        LoadedPlugin loaded = LoadPlugin(plugin_);
        ASSERT_TRUE(loaded.module && loaded.missing.empty());
        for (const Form form : {Form::Wide, Form::Narrow}) {
            const ArchiveCalls calls(loaded, form);
            HLOCAL block = nullptr;
            ASSERT_EQ(calls.List(song_, 0, 0, &block), kSuccess);
            const unique_hlocal owned(block);
            listed.records[form == Form::Wide ? 0 : 1] = calls.Records(block);
        }
        HLOCAL picture = nullptr;
        ASSERT_EQ(ArchiveCalls(loaded, Form::Wide).ExtractToMemory(song_, 0, &picture), kSuccess);
        const unique_hlocal owned(picture);
        const auto* bytes = static_cast<const std::uint8_t*>(picture);
        listed.fetched.assign(bytes, bytes + ::LocalSize(picture));
    };
    Remove(settings_);
    Listed without;
    see(without);
    ASSERT_EQ(without.records[0].size(), 1u);
    EXPECT_EQ(without.records[0][0].filesize, front.size());
    EXPECT_EQ(without.fetched, front);

    const char* const kOff[] = {
        "[vellic]\r\nallpictures=0\r\n", "[vellic]\nallpictures=yes\n",
        "[vellic]\nallpictures=2\n",     "[vellic]\nallpictures=01\n",
        "[vellic]\nallpictures=\n",      "[vellic]\nallpictures=1 ; on\n",
        "[other]\nallpictures=1\n",      "[vellic]\nid3v24=1\nmemoryinput=1\nallformats=1\n",
    };
    for (const char* text : kOff) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(WriteBytes(settings_, Text(text)));
        Listed listed;
        see(listed);
        for (int form = 0; form < 2; ++form) {
            ASSERT_EQ(listed.records[form].size(), 1u);
            const Entry &got = listed.records[form][0], &was = without.records[form][0];
            EXPECT_EQ(got.filename, was.filename);
            EXPECT_EQ(got.narrowFilename, was.narrowFilename);
            EXPECT_EQ(got.position, was.position);
            EXPECT_EQ(got.compsize, was.compsize);
            EXPECT_EQ(got.filesize, was.filesize);
            EXPECT_EQ(got.timestamp, was.timestamp);
        }
        EXPECT_EQ(listed.fetched, front);
    }
}

// On, a file of a back and a front cover lists three records in either
// form: the two entries, then the all-zero terminator a host reads up to.
TEST_F(SettingsFile, AllPicturesOnListsEachPictureThenTheTerminator) {
    ByteString frames = Frame(3, "APIC", ApicBody(PictureBytes(300, 5), 4));
    Append(frames, Frame(3, "APIC", ApicBody(PictureBytes(200, 9), 3)));
    ByteString song = Tag(3, frames, 16);
    Append(song, MpegFrames(2));
    ASSERT_TRUE(WriteBytes(song_, song));
    ASSERT_TRUE(WriteBytes(settings_, Text("[vellic]\r\nallpictures=1\r\n")));
    LoadedPlugin loaded = LoadPlugin(plugin_);
    ASSERT_TRUE(loaded.module && loaded.missing.empty());
    for (const Form form : {Form::Wide, Form::Narrow}) {
        SCOPED_TRACE(FormName(form));
        const ArchiveCalls calls(loaded, form);
        HLOCAL block = nullptr;
        ASSERT_EQ(calls.List(song_, 0, 0, &block), kSuccess);
        const unique_hlocal owned(block);
        const std::size_t expected =
            form == Form::Wide ? (kIs64 ? 2544 : 2484) : (kIs64 ? 1344 : 1284);
        ASSERT_EQ(::LocalSize(block), expected);
        EXPECT_EQ(calls.Records(block).size(), 2u);
        const auto* bytes = static_cast<const std::uint8_t*>(block);
        const std::size_t record = calls.layout().size;
        EXPECT_EQ(std::vector<std::uint8_t>(bytes + 2 * record, bytes + 3 * record),
                  std::vector<std::uint8_t>(record, 0));
    }
}

} // namespace
} // namespace host
