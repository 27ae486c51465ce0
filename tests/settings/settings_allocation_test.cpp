// The settings' read and save and the dialogs' texts, with each allocation
// through the seam failing in turn. In-process the settings are the test
// program's own: `<program>.ini` beside it, and a per-user file under an
// APPDATA that the fixture points at a fresh folder.
#include <windows.h>

#include <array>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "settings/dialog_ids.h"
#include "settings/dialog_texts.h"
#include "settings/plugin_settings.h"
#include "settings/settings_file.h"
#include "tests/catalogue/fault_seam.h"
#include "tests/support/heap_walk.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tools/host/whole_files.h"

// Found by the assertions' lookup in the record's own namespace.
inline bool operator==(const PluginSettings& a, const PluginSettings& b) {
    return a.walk.id3v24 == b.walk.id3v24 && a.memoryInput == b.memoryInput &&
           a.allFormats == b.allFormats && a.allPictures == b.allPictures;
}

inline std::ostream& operator<<(std::ostream& out, const PluginSettings& settings) {
    return out << "{id3v24 " << settings.walk.id3v24 << ", memoryinput " << settings.memoryInput
               << ", allformats " << settings.allFormats << ", allpictures " << settings.allPictures
               << "}";
}

namespace {

const std::wstring kVerbatim = L"\\\\?\\";
const LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

ByteString Text(std::string_view text) {
    ByteString out;
    AppendText(out, text);
    return out;
}

// The path as the plug-in makes it: verbatim from 260 units on.
std::wstring AsMade(const std::wstring& path) {
    return path.size() < MAX_PATH ? path : kVerbatim + path;
}

std::wstring Verbatim(const std::wstring& path) {
    return path.starts_with(kVerbatim) ? path : kVerbatim + path;
}

// Names and bytes of the files under `folder`, the folders' own names too.
using Tree = std::vector<std::pair<std::wstring, std::optional<ByteString>>>;

void ListTree(const std::wstring& folder, Tree& tree) {
    WIN32_FIND_DATAW found{};
    const unique_hfind find(::FindFirstFileW((kVerbatim + folder + L"\\*").c_str(), &found));
    if (!find)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree.emplace_back(path, std::nullopt);
            ListTree(path, tree);
        } else {
            tree.emplace_back(path, ReadBytes(kVerbatim + path));
        }
    } while (::FindNextFileW(find.get(), &found));
}

std::optional<std::wstring> Environment(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD units = ::GetEnvironmentVariableW(name, value, 4096);
    if (units == 0 || units >= 4096)
        return std::nullopt;
    return std::wstring(value, units);
}

void SetEnvironment(const wchar_t* name, const std::optional<std::wstring>& value) {
    ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

// Where the settings files lie, and what each holds before the call.
struct Layout {
    const char* label;
    bool longAppData; // the per-user file 260 units or more away
    std::optional<std::string> perUser, beside;
    PluginSettings read; // what a read finds
    bool savesPerUser;   // where a save writes
};

const PluginSettings kOn = [] {
    PluginSettings on;
    on.walk.id3v24 = true;
    on.memoryInput = true;
    on.allFormats = true;
    on.allPictures = true;
    return on;
}();

PluginSettings Only(bool id3v24, bool memoryInput, bool allFormats = false,
                    bool allPictures = false) {
    PluginSettings settings;
    settings.allPictures = allPictures;
    settings.walk.id3v24 = id3v24;
    settings.memoryInput = memoryInput;
    settings.allFormats = allFormats;
    return settings;
}

// The per-user file, when there is one, is the file in use; the one beside
// says otherwise, so that a read of it in its stead shows.
const std::vector<Layout> kLayouts = {
    {"a per-user file", false,
     "[vellic]\r\nid3v24=1\r\nallformats=1\r\nallpictures=1\r\n; kept\r\n",
     "[vellic]\r\nmemoryinput=1\r\n", Only(true, false, true, true), true},
    {"a per-user file 260 units or more away", true,
     "[vellic]\r\nid3v24=1\r\nallformats=1\r\nallpictures=1\r\n; kept\r\n",
     "[vellic]\r\nmemoryinput=1\r\n", Only(true, false, true, true), true},
    {"the file beside only", false, std::nullopt, "[vellic]\r\nmemoryinput=1\r\n; kept\r\n",
     Only(false, true), false},
    {"no file yet", false, std::nullopt, std::nullopt, {}, false},
};

class SettingsAllocations : public FaultSeamTest {
protected:
    void SetUp() override {
        // Read before the fixture's files exist: the defaults, published.
        saved_ = {Environment(L"APPDATA"), Environment(L"TMP"), Environment(L"TEMP")};
        temp_ = root_.MakeSubfolder(L"temp");
        SetEnvironment(L"TMP", temp_);
        SetEnvironment(L"TEMP", temp_);
        SetEnvironment(L"APPDATA", root_ / L"empty");
        ASSERT_EQ(CurrentPluginSettings(), PluginSettings{});

        wchar_t program[MAX_PATH];
        const DWORD units = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
        ASSERT_TRUE(units > 0 && units < MAX_PATH);
        const std::wstring path(program, units);
        beside_ = path.substr(0, path.rfind(L'.')) + L".ini";
        base_ = beside_.substr(beside_.rfind(L'\\') + 1);
        ::DeleteFileW(beside_.c_str());
    }

    void TearDown() override {
        ::DeleteFileW(beside_.c_str());
        SetEnvironment(L"APPDATA", saved_[0]);
        SetEnvironment(L"TMP", saved_[1]);
        SetEnvironment(L"TEMP", saved_[2]);
        FaultSeamTest::TearDown();
    }

    // A fresh APPDATA and the files of `layout`.
    void Lay(const Layout& layout) {
        ::DeleteFileW(beside_.c_str());
        std::wstring appData = root_.MakeSubfolder(L"appdata" + std::to_wstring(++made_));
        while (layout.longAppData && appData.size() < 300) {
            appData += L"\\" + std::wstring(100, L'a');
            ASSERT_TRUE(::CreateDirectoryW((kVerbatim + appData).c_str(), nullptr));
        }
        appData_ = appData;
        SetEnvironment(L"APPDATA", appData_);
        perUser_ = appData_ + L"\\vellic\\" + base_;
        if (layout.perUser) {
            ASSERT_TRUE(::CreateDirectoryW((kVerbatim + appData_ + L"\\vellic").c_str(), nullptr));
            ASSERT_TRUE(WriteBytes(kVerbatim + perUser_, Text(*layout.perUser)));
        }
        if (layout.beside) {
            ASSERT_TRUE(WriteBytes(beside_, Text(*layout.beside)));
        }
        inUse_ = layout.perUser ? perUser_ : beside_;
    }

    // Every file a call may touch: the per-user folder, the temporary
    // folder, and the file beside.
    Tree Files() const {
        Tree tree;
        ListTree(appData_, tree);
        ListTree(temp_, tree);
        tree.emplace_back(beside_, ReadBytes(beside_));
        return tree;
    }

    // `call` with allocation `n` failing: no block outlives it.
    template <typename Call> void FailingOne(int n, Call&& call) {
        const int before = CountBusyHeapBlocks();
        FailAllocationAfter(n);
        call();
        FailAllocationAfter(-1);
        EXPECT_EQ(CountBusyHeapBlocks(), before) << "blocks leaked";
    }

    // Each allocation of `call` failing in turn, over each layout: `failed`
    // checks what is left then, and `whole` the call with none failing;
    // `reset`, after every call, undoes what a save published.
    void EachAllocation(
        const std::function<void()>& call, const std::function<void()>& failed,
        const std::function<void(const Layout&)>& whole,
        const std::function<void()>& reset = [] {}) {
        for (const Layout& layout : kLayouts) {
            SCOPED_TRACE(layout.label);
            // Wine's profile functions keep the last ten files they read or
            // wrote; once they hold ten of this layout's, each later call
            // leaves the heap as it found it.
            for (int warm = 0; warm < 11; ++warm) {
                Lay(layout);
                call();
                reset();
            }
            Lay(layout);
            const int allocations = CountSeamAllocations(call);
            reset();
            ASSERT_GT(allocations, 0);
            for (int n = 0; n < allocations; ++n) {
                SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << allocations);
                Lay(layout);
                const Tree earlier = Files();
                FailingOne(n, call);
                EXPECT_EQ(Files(), earlier) << "a file changed";
                failed();
                reset();
            }
            Lay(layout);
            call();
            whole(layout);
            reset();
        }
    }

    ScratchFolder root_{L"vellic-settings"};
    std::array<std::optional<std::wstring>, 3> saved_;
    std::wstring temp_, appData_, beside_, base_, perUser_, inUse_;
    int made_ = 0;
};

TEST_F(SettingsAllocations, AFailedReadGivesTheDefaults) {
    PluginSettings read = kOn;
    EachAllocation([&] { read = ReadSettingsFile(); }, [&] { EXPECT_EQ(read, PluginSettings{}); },
                   [&](const Layout& layout) { EXPECT_EQ(read, layout.read); });
}

TEST_F(SettingsAllocations, AFailedSaveLeavesEveryFileAndTheAnswersAsTheyWere) {
    SaveOutcome outcome = SaveOutcome::Saved;
    // Room enough, so that the call's own blocks are all the heap sees.
    std::wstring written;
    written.reserve(1024);
    const auto save = [&] {
        LocalText path;
        outcome = SavePluginSettings(kOn, path);
        written = path.view();
    };
    // Published anew only by a save that succeeds.
    const auto restore = [&] {
        LocalText path;
        if (outcome != SaveOutcome::Failed) {
            ASSERT_NE(SavePluginSettings({}, path), SaveOutcome::Failed);
        }
    };
    EachAllocation(
        save,
        [&] {
            EXPECT_EQ(outcome, SaveOutcome::Failed);
            EXPECT_EQ(written, L"");
            EXPECT_EQ(CurrentPluginSettings(), PluginSettings{});
        },
        [&](const Layout& layout) {
            EXPECT_EQ(outcome, SaveOutcome::Saved);
            EXPECT_EQ(written, AsMade(layout.savesPerUser ? perUser_ : beside_));
            const auto saved = ReadBytes(Verbatim(written));
            ASSERT_TRUE(saved);
            const std::string text(saved->begin(), saved->end());
            EXPECT_NE(text.find("id3v24=1"), std::string::npos) << text;
            EXPECT_NE(text.find("memoryinput=1"), std::string::npos) << text;
            EXPECT_NE(text.find("allformats=1"), std::string::npos) << text;
            EXPECT_NE(text.find("allpictures=1"), std::string::npos) << text;
            if (layout.perUser || layout.beside) {
                EXPECT_NE(text.find("; kept"), std::string::npos) << text;
            }
            EXPECT_EQ(CurrentPluginSettings(), kOn);
        },
        restore);
}

// The texts never name another file than the one in use, nor say there is
// none when that is not known.
TEST_F(SettingsAllocations, TheDialogsTextsAreWholeOrAbsent) {
    const std::wstring absent(LoadText(IDS_FILE_ABSENT, kEnglish));
    const std::wstring failed(LoadText(IDS_SAVE_FAILED, kEnglish));
    const std::wstring caption(LoadText(IDS_CAPTION, kEnglish));
    ASSERT_NE(absent, L"") << "the string table is linked in";
    const std::wstring allFormats(DescribeOtherFormats(kEnglish).view());
    ASSERT_TRUE(allFormats.starts_with(L"Show the covers of &FLAC, "));
    // Room enough, so that the call's own blocks are all the heap sees.
    std::wstring path, state, message, title, formats;
    for (std::wstring* text : {&path, &state, &message, &title, &formats})
        text->reserve(1024);
    EachAllocation(
        [&] {
            const FileInUseTexts texts = DescribeFileInUse(kEnglish);
            const MessageTexts told = DescribeSave(IDS_SAVE_FAILED, kEnglish, texts.path);
            path = texts.path.view();
            state = texts.state.view();
            message = told.text.view();
            title = told.caption.view();
            formats = DescribeOtherFormats(kEnglish).view();
        },
        [&] {
            const std::wstring inUse = AsMade(inUse_);
            EXPECT_TRUE(path.empty() || path == inUse) << "the path shown";
            EXPECT_TRUE(state.empty() || (state == absent && path == inUse)) << "the file's state";
            EXPECT_TRUE(message.empty() || message == failed + L"\n\n" + path) << "the message";
            EXPECT_TRUE(title.empty() || title == caption);
            EXPECT_TRUE(formats.empty() || formats == allFormats) << "the formats' box";
        },
        [&](const Layout& layout) {
            EXPECT_EQ(path, AsMade(inUse_));
            EXPECT_EQ(state, layout.perUser || layout.beside ? L"" : absent);
            EXPECT_EQ(message, failed + L"\n\n" + path);
            EXPECT_EQ(title, caption);
            EXPECT_EQ(formats, allFormats);
        });
}

} // namespace
