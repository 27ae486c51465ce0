// ConfigurationDlg driven from outside, as a user drives it: a host thread
// calls it, and the test finds the dialog among that thread's windows, ticks
// and clears its boxes and presses its buttons. Needs an X server (the test
// command starts Xvfb). Each test loads a copy of the built plug-in under a
// name of its own, so that its per-user settings file is its own too.
#include <windows.h>

#include <initguid.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugin/plugin_host.h"
#include "tools/host/dialog_windows.h"

namespace host {
namespace {

// How long a dialog may take to close once a button or key that closes it
// was pressed. A dialog still up then is left open, and the watchdog closes
// it: the test fails in seconds rather than at the run's timeout.
constexpr std::chrono::seconds kClosing{10};

// Its size is how the tests read the id3v24 setting from outside: the listing gives this size with
// the setting on and 0 with it off.
const ByteString kPicture = PictureBytes(300, 5);

// The cover sits in a version 4 tag, so the id3v24 setting decides whether the listing shows it;
// two MPEG frames follow as the sound.
ByteString Version4Song() {
    ByteString song = Tag(4, Frame(4, "APIC", ApicBody(kPicture)));
    Append(song, MpegFrames(2));
    return song;
}

// Adds no line end of its own: callers spell out \n or \r\n, which matters where a test compares
// the whole file afterwards.
ByteString Text(std::string_view text) {
    ByteString out;
    AppendText(out, text);
    return out;
}

std::wstring Extension() {
    return kIs64 ? L".sph" : L".spi";
}

// The path is freed whether or not the call succeeded, as the shell function asks; CoTaskMemFree
// accepts null. A failure gives an empty string.
std::wstring RoamingAppData() {
    PWSTR path = nullptr;
    std::wstring folder;
    if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path) == S_OK)
        folder = path;
    ::CoTaskMemFree(path);
    return folder;
}

// For a window of this process GetWindowTextW sends WM_GETTEXT, so the host thread has to be
// handling messages for an answer to come. Texts are cut at 1023 characters, and a failed call
// leaves the empty string.
std::wstring WindowText(HWND window) {
    wchar_t text[1024] = {};
    ::GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// A process the test started and ends, however the test ends.
void EndProcess(HANDLE process) {
    ::TerminateProcess(process, 0);
    ::WaitForSingleObject(process, 10000);
    ::CloseHandle(process);
}
using unique_ended_process = unique_any<HANDLE, &EndProcess>;

// A window of the test's own thread, which answers what the system sends it
// only while the thread pumps its messages.
using unique_window = unique_any<HWND, &::DestroyWindow>;

void PumpMessages() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// A window for the foreground to go to, away from the plug-in's dialogs.
unique_window WindowElsewhere() {
    return unique_window(::CreateWindowExW(0, L"STATIC", L"elsewhere",
                                           WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200,
                                           nullptr, nullptr, nullptr, nullptr));
}

// Whether `window` becomes the foreground window within kClosing.
bool ComesToTheFront(HWND window) {
    return PollUntil(kClosing, [&] {
        PumpMessages();
        return ::GetForegroundWindow() == window;
    });
}

// Stops at the first visible window without an owner. Returning FALSE makes EnumThreadWindows
// return FALSE as well, so the caller has to judge by the handle, which stays as it was when
// nothing matches.
BOOL CALLBACK FindTopLevel(HWND window, LPARAM param) {
    if (::IsWindowVisible(window) && !::GetWindow(window, GW_OWNER)) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

// The check boxes, told apart by what their labels name: ID3v2.4, FLAC (with
// the other formats), every picture, and none of these.
struct Boxes {
    HWND id3v24 = nullptr, allFormats = nullptr, allPictures = nullptr, memoryInput = nullptr;
};

Boxes FindBoxes(HWND dialog) {
    Boxes boxes;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        const LONG style = ::GetWindowLongW(child, GWL_STYLE);
        if (ClassOf(child) != L"Button" || (style & BS_TYPEMASK) != BS_AUTOCHECKBOX)
            continue;
        const std::wstring label = WindowText(child);
        (label.find(L"ID3v2.4") != std::wstring::npos ? boxes.id3v24
         : label.find(L"FLAC") != std::wstring::npos  ? boxes.allFormats
         : label.find(L"every") != std::wstring::npos ||
                 label.find(L"すべての画像") != std::wstring::npos
             ? boxes.allPictures
             : boxes.memoryInput) = child;
    }
    return boxes;
}

// The letter after a label's "&" (an "&&" is a plain "&"), folded to upper
// case; 0 for none.
wchar_t AccessKey(const std::wstring& label) {
    for (std::size_t i = 0; i + 1 < label.size(); ++i) {
        if (label[i] != L'&')
            continue;
        if (label[i + 1] != L'&')
            return static_cast<wchar_t>(std::towupper(label[i + 1]));
        ++i;
    }
    return 0;
}

// No two controls of a dialog share an access key.
::testing::AssertionResult AccessKeysApart(HWND dialog) {
    std::wstring keys;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        const wchar_t key = AccessKey(WindowText(child));
        if (key == 0)
            continue;
        if (keys.find(key) != std::wstring::npos)
            return ::testing::AssertionFailure() << "two controls use " << static_cast<char>(key);
        keys.push_back(key);
    }
    return ::testing::AssertionSuccess();
}

using unique_hdc = unique_any<HDC, &::DeleteDC>;

// A multi-line box's label, as the box wraps it beside its check mark, with
// room left for one line more: a name or two added to the list, or a wider
// font on another system, still fit.
::testing::AssertionResult FitsWithALineToSpare(HWND box) {
    RECT room{};
    ::GetClientRect(box, &room);
    const unique_hdc dc(::CreateCompatibleDC(nullptr));
    ::SelectObject(dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(box, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc.get(), &metrics);
    RECT text{0, 0, room.right - ::GetSystemMetrics(SM_CXMENUCHECK) - metrics.tmAveCharWidth, 0};
    const std::wstring label = WindowText(box);
    ::DrawTextW(dc.get(), label.c_str(), -1, &text, DT_CALCRECT | DT_WORDBREAK);
    if (text.bottom + metrics.tmHeight <= room.bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the label takes " << text.bottom << " of the box's "
                                         << room.bottom << " pixels, lines of " << metrics.tmHeight;
}

// SendMessageW returns after the host thread has handled the message, so the state read here
// includes clicks sent earlier.
bool IsTicked(HWND box) {
    return ::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// A click flips an automatic check box, so it is sent only when the state differs. Unlike
// BM_SETCHECK it also notifies the dialog, as a user's click does.
void SetTicked(HWND box, bool ticked) {
    if (IsTicked(box) != ticked)
        ::SendMessageW(box, BM_CLICK, 0, 0);
}

// The texts of a dialog's children, one after another.
std::wstring ChildTexts(HWND dialog) {
    // The line end after each text keeps a search from matching across two neighbouring controls.
    std::wstring texts;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        texts += WindowText(child) + L"\n";
    return texts;
}

// With None the thread makes no window and hands on the given handle, which is null unless the
// test passes one.
enum class Parent { None, OwnWindow };

// A host's UI thread: it makes its own window when asked, calls
// ConfigurationDlg with it and keeps the answer. It is never waited on for
// longer than kClosing: a dialog left open then fails the test, and the
// watchdog cancels it.
struct HostThread {
    // The members below are atomic because the host thread writes them while the test thread reads
    // them. Join has to run before the object goes away, since destroying a std::thread that is
    // still joinable ends the process.
    std::thread thread;
    std::atomic<DWORD> id{0};
    std::atomic<HWND> parent{nullptr};
    // A value no test expects, so an answer that was not set cannot pass for a real one.
    std::atomic<int> result{-100};
    std::atomic<bool> done{false};

    void Start(ConfigurationDlgFn dialog, int fnc, Parent kind, HWND given = nullptr) {
        thread = std::thread([=, this] {
            HWND own = nullptr;
            if (kind == Parent::OwnWindow) {
                own = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                        100, 100, 500, 400, nullptr, nullptr, nullptr, nullptr);
            }
            parent = own ? own : given;
            id = ::GetCurrentThreadId();
            result = dialog(parent, fnc);
            done = true;
            if (own)
                ::DestroyWindow(own);
        });
        while (id == 0)
            ::Sleep(1);
    }
    // The call's answer, once the dialog has closed.
    int Join() {
        if (!PollUntil(kClosing, [this] { return done.load(); }))
            CloseLeftOpen();
        thread.join();
        return result;
    }
    // A test that stopped at a failed assertion may leave its dialog up.
    ~HostThread() {
        if (!thread.joinable())
            return;
        if (!done)
            CloseLeftOpen();
        thread.join();
    }

private:
    void CloseLeftOpen() {
        ADD_FAILURE() << "a dialog was left open; the watchdog closes it";
        if (PollUntil(kClosing, [this] {
                CancelDialogsOf(id);
                return done.load();
            }))
            return;
        // The thread cannot be joined, and the plug-in cannot be unloaded
        // under it: this run ends here.
        std::fprintf(stderr, "dialog_tests: a dialog would not close in %s; ending the run\n",
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::fflush(stderr);
        std::_Exit(1);
    }
};

// A copy of the plug-in named for this test, with the per-user file of that
// name removed before and after.
class ConfigurationDialog : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<unsigned> made{0};
        // The process id keeps parallel runs apart and the counter the tests of one run: in
        // process 1234 the second test gets vellic-dialog-1234-1. Plug-in, settings file and
        // per-user file all take this base name.
        base_ = L"vellic-dialog-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(made++);
        plugin_ = dir_ / (base_ + Extension());
        beside_ = dir_ / (base_ + L".ini");
        // A file left here by an earlier run would take the place of the one beside the plug-in,
        // so it is removed before anything is loaded.
        perUser_ = RoamingAppData() + L"\\vellic\\" + base_ + L".ini";
        ::DeleteFileW(perUser_.c_str());
        ASSERT_TRUE(::CopyFileW(PluginPath().c_str(), plugin_.c_str(), TRUE));
        ASSERT_TRUE(WriteBytes(song_, Version4Song()));
    }
    // The per-user file lies outside the scratch folder and has to be removed by itself.
    void TearDown() override { ::DeleteFileW(perUser_.c_str()); }

    // The host thread's call, and the dialog it brings up (none in time: null).
    HWND Open(HostThread& host, int fnc, Parent kind, HWND given = nullptr) {
        // Load must have set dialog_ before this. Start returns with host.id set, so the search
        // below looks at the right thread.
        host.Start(dialog_, fnc, kind, given);
        return WaitForDialog(host.id);
    }

    void Load(Plugin& plugin, const std::wstring& path = {}) {
        ASSERT_TRUE(plugin.Load(path.empty() ? plugin_ : path));
        dialog_ = plugin->ConfigurationDlg;
        ASSERT_EQ(reinterpret_cast<void*>(dialog_),
                  reinterpret_cast<void*>(::GetProcAddress(plugin.module(), MAKEINTRESOURCEA(11))));
    }

    // The v2.4 cover's listed size: the picture's when id3v24 is on, else 0.
    static std::uint64_t Version4Size(const Plugin& plugin, const std::wstring& song) {
        // Makes a fresh listing on each call and reads its first record. Without a block the
        // result is the largest 64-bit number, which matches neither 0 nor the picture's size, so
        // the caller's comparison fails as well.
        HLOCAL block = nullptr;
        EXPECT_EQ(plugin->GetArchiveInfoW(song.c_str(), 0, 0, &block), kSuccess);
        const unique_hlocal owned(block);
        return block ? ReadEntry(static_cast<const std::uint8_t*>(block), kWideLayout).filesize
                     : ~std::uint64_t{0};
    }

    // The lines of a settings file, line ends dropped.
    static std::vector<std::string> Lines(const std::wstring& path) {
        // A missing or unreadable file gives no lines. Dropping \r makes both kinds of line end
        // equal, and a last line without an end still counts: "[vellic]\r\nid3v24=1" gives two
        // lines.
        std::vector<std::string> lines;
        const auto bytes = ReadBytes(path);
        if (!bytes)
            return lines;
        std::string line;
        for (const std::uint8_t c : *bytes) {
            if (c == '\r')
                continue;
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line.push_back(static_cast<char>(c));
            }
        }
        if (!line.empty())
            lines.push_back(line);
        return lines;
    }

    // Compares whole lines, so "id3v24=10" does not pass for "id3v24=1".
    static bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    ScratchFolder dir_;
    std::wstring base_, plugin_, beside_, perUser_;
    // Built from dir_, which therefore has to be declared before it: members are initialised in
    // the order of declaration.
    std::wstring song_ = dir_ / L"Song.mp3";
    ConfigurationDlgFn dialog_ = nullptr;
};

// OK writes what the boxes show, and the loaded plug-in answers with it at
// once; a new load reads the same from the file.
TEST_F(ConfigurationDialog, OkSavesTheBoxesAndThePluginAnswersAtOnce) {
    for (const Parent kind : {Parent::None, Parent::OwnWindow}) {
        SCOPED_TRACE(kind == Parent::None ? "no parent" : "a window of the host's");
        ::DeleteFileW(beside_.c_str());
        for (const bool on : {true, false}) {
            SCOPED_TRACE(on ? "ticked" : "cleared");
            Plugin plugin;
            Load(plugin);
            EXPECT_EQ(Version4Size(plugin, song_), on ? 0u : kPicture.size());

            HostThread host;
            const HWND dialog = Open(host, 1, kind);
            ASSERT_NE(dialog, nullptr) << "no dialog came up";
            EXPECT_EQ(WindowText(dialog), L"vellic settings");
            if (kind == Parent::OwnWindow) {
                EXPECT_EQ(::GetWindow(dialog, GW_OWNER), host.parent.load());
                EXPECT_FALSE(::IsWindowEnabled(host.parent)) << "the host's window stays usable";
            } else {
                EXPECT_EQ(::GetWindow(dialog, GW_OWNER), nullptr);
                EXPECT_NE(::GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
            }
            EXPECT_EQ(::GetForegroundWindow(), dialog);
            const Boxes boxes = FindBoxes(dialog);
            ASSERT_NE(boxes.id3v24, nullptr);
            ASSERT_NE(boxes.allFormats, nullptr);
            ASSERT_NE(boxes.allPictures, nullptr);
            ASSERT_NE(boxes.memoryInput, nullptr);
            EXPECT_EQ(WindowText(boxes.id3v24), L"Show the covers of &ID3v2.4 tags in MP3 files");
            EXPECT_EQ(WindowText(boxes.allPictures),
                      L"Show every &picture in the file, not only the cover");
            // The names of the container table's rows, in its order.
            EXPECT_EQ(WindowText(boxes.allFormats),
                      L"Show the covers of &FLAC, Ogg, Opus, M4A, WMA, WAV, AIFF, DSF, WavPack, "
                      L"Matroska, Monkey's Audio, Musepack, TAK, OptimFROG, TTA, AAC, DSDIFF and "
                      L"Speex files");
            EXPECT_TRUE(FitsWithALineToSpare(boxes.allFormats));
            EXPECT_TRUE(AccessKeysApart(dialog));
            // The boxes show what the plug-in uses now.
            EXPECT_EQ(IsTicked(boxes.id3v24), !on);
            EXPECT_EQ(IsTicked(boxes.allFormats), !on);
            EXPECT_EQ(IsTicked(boxes.allPictures), !on);
            EXPECT_EQ(IsTicked(boxes.memoryInput), !on);
            EXPECT_NE(ChildTexts(dialog).find(beside_), std::wstring::npos) << "the file's path";
            SetTicked(boxes.id3v24, on);
            SetTicked(boxes.allFormats, on);
            SetTicked(boxes.allPictures, on);
            SetTicked(boxes.memoryInput, on);
            ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
            EXPECT_EQ(host.Join(), 0);
            if (kind == Parent::OwnWindow) {
                EXPECT_TRUE(::IsWindowEnabled(host.parent) || !::IsWindow(host.parent));
            }

            const auto lines = Lines(beside_);
            EXPECT_TRUE(HasLine(lines, "[vellic]"));
            EXPECT_TRUE(HasLine(lines, on ? "id3v24=1" : "id3v24=0"));
            EXPECT_TRUE(HasLine(lines, on ? "memoryinput=1" : "memoryinput=0"));
            EXPECT_TRUE(HasLine(lines, on ? "allformats=1" : "allformats=0"));
            EXPECT_TRUE(HasLine(lines, on ? "allpictures=1" : "allpictures=0"));
            EXPECT_FALSE(Exists(perUser_)) << "written where it was read from";
            EXPECT_EQ(Version4Size(plugin, song_), on ? kPicture.size() : 0u) << "same load";
            plugin.Unload();
            Load(plugin);
            EXPECT_EQ(Version4Size(plugin, song_), on ? kPicture.size() : 0u) << "reloaded";
        }
    }
}

// A fetch right after OK, with no listing between, answers with the new
// settings too, not from the listing made before the save (which, with the
// cover turned off, would call the now empty entry a changed file: 6).
TEST_F(ConfigurationDialog, AFetchAfterOkAnswersWithTheNewSettings) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "turned on" : "turned off");
        ASSERT_TRUE(
            WriteBytes(beside_, Text(on ? "[vellic]\nid3v24=0\n" : "[vellic]\nid3v24=1\n")));
        Plugin plugin;
        Load(plugin);
        // Besides checking the starting state, this call makes the earlier listing that the fetch
        // below must not answer from.
        EXPECT_EQ(Version4Size(plugin, song_), on ? 0u : kPicture.size());
        HostThread host;
        const HWND dialog = Open(host, 1, Parent::None);
        ASSERT_NE(dialog, nullptr);
        SetTicked(FindBoxes(dialog).id3v24, on);
        ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        EXPECT_EQ(host.Join(), 0);
        const ArchiveCalls calls(plugin, Form::Wide);
        HLOCAL block = nullptr;
        ASSERT_EQ(calls.ExtractToMemory(song_, 0, &block), kSuccess);
        const unique_hlocal owned(block);
        // With the cover turned off entry 0 still exists, and fetching it succeeds with no bytes.
        EXPECT_EQ(BlockBytes(block), on ? kPicture : ByteString{});
    }
}

// A viewer reads the information texts again right after the dialog closes,
// and probes with them: OK applies allformats to both at once, in the same
// load, and clearing the box takes them back to the MP3 pair.
TEST_F(ConfigurationDialog, TheTextsAndTheProbeFollowAllFormatsRightAfterOk) {
    ByteString flac = Text("fLaC");
    flac.resize(2048, 0);
    const auto texts = [&](const Plugin& plugin) {
        std::vector<std::wstring> seen;
        for (int infono = 0;; ++infono) {
            wchar_t text[64] = {};
            if (plugin->GetPluginInfoW(infono, text, 64) == 0)
                return seen;
            seen.push_back(text);
        }
    };
    const auto probe = [&](const Plugin& plugin) {
        return plugin->IsSupportedW(L"Song.flac", reinterpret_cast<std::uintptr_t>(flac.data()));
    };
    Plugin plugin;
    Load(plugin);
    ASSERT_EQ(texts(plugin).size(), 4u) << "off by default";
    EXPECT_EQ(probe(plugin), 0);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "ticked" : "cleared");
        HostThread host;
        const HWND dialog = Open(host, 1, Parent::None);
        ASSERT_NE(dialog, nullptr);
        SetTicked(FindBoxes(dialog).allFormats, on);
        ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        EXPECT_EQ(host.Join(), 0);
        const std::vector<std::wstring> seen = texts(plugin);
        ASSERT_EQ(seen.size(), on ? 40u : 4u);
        EXPECT_EQ(seen[2], L"*.mp3");
        if (on) {
            EXPECT_EQ(seen[4], L"*.flac");
            EXPECT_EQ(seen[21], L"WavPack");
        }
        EXPECT_EQ(probe(plugin), on ? 1 : 0);
        EXPECT_EQ(Version4Size(plugin, song_), 0u) << "id3v24 left as it was";
        EXPECT_TRUE(HasLine(Lines(beside_), on ? "allformats=1" : "allformats=0"));
    }
}

// The profile functions take no path of 260 units or more: a plug-in that
// deep still saves its settings, keeping the lines already there.
TEST_F(ConfigurationDialog, SavesBesideAPluginLoadedThroughALongPath) {
    DeepFolder deep(dir_.path(), 400);
    ASSERT_TRUE(deep.made());
    const std::wstring plugin = deep / (base_ + Extension());
    const std::wstring settings = deep / (base_ + L".ini");
    ASSERT_TRUE(::CopyFileW(PluginPath().c_str(), plugin.c_str(), TRUE));
    ASSERT_TRUE(WriteBytes(settings, Text("; mine\r\n[vellic]\r\nid3v24=0\r\n")));
    {
        Plugin loaded;
        Load(loaded, plugin);
        HostThread host;
        const HWND dialog = Open(host, 1, Parent::None);
        ASSERT_NE(dialog, nullptr);
        SetTicked(FindBoxes(dialog).id3v24, true);
        ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        EXPECT_EQ(host.Join(), 0);
        const auto lines = Lines(settings);
        EXPECT_TRUE(HasLine(lines, "id3v24=1"));
        EXPECT_TRUE(HasLine(lines, "; mine"));
        EXPECT_FALSE(Exists(perUser_));
        EXPECT_EQ(Version4Size(loaded, song_), kPicture.size());
        loaded.Unload();
        Load(loaded, plugin);
        EXPECT_EQ(Version4Size(loaded, song_), kPicture.size()) << "reloaded";
    }
    EXPECT_TRUE(Remove(settings));
    EXPECT_TRUE(Remove(plugin));
    EXPECT_TRUE(deep.Remove()) << "a temporary file left behind";
}

// Cancel, Escape and the close box save nothing, over a file or none.
TEST_F(ConfigurationDialog, CancelEscapeAndTheCloseBoxChangeNothing) {
    enum class Way { Cancel, Escape, CloseBox };
    const ByteString earlier = Text("; mine\r\n[vellic]\r\nid3v24=0\r\n");
    for (const Way way : {Way::Cancel, Way::Escape, Way::CloseBox}) {
        for (const bool file : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(way)) + (file ? " over a file" : ""));
            ::DeleteFileW(beside_.c_str());
            if (file) {
                ASSERT_TRUE(WriteBytes(beside_, earlier));
            }
            Plugin plugin;
            Load(plugin);
            HostThread host;
            const HWND dialog = Open(host, 1, Parent::None);
            ASSERT_NE(dialog, nullptr);
            const Boxes boxes = FindBoxes(dialog);
            // Both boxes now differ from the settings in use, so a save by mistake would show in
            // the file and in the listed size.
            SetTicked(boxes.id3v24, true);
            SetTicked(boxes.memoryInput, true);
            switch (way) {
            case Way::Cancel:
                ::SendMessageW(::GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
                break;
            case Way::Escape: {
                // To the control with the focus, as a key press goes.
                GUITHREADINFO info{};
                info.cbSize = sizeof info;
                ASSERT_TRUE(::GetGUIThreadInfo(host.id, &info));
                // The focus belongs to another thread, so it is asked for through
                // GetGUIThreadInfo. The keys are posted, not sent, because a dialog's loop
                // recognises Escape only in messages it takes from the queue.
                const HWND focus = info.hwndFocus ? info.hwndFocus : dialog;
                ::PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
                ::PostMessageW(focus, WM_KEYUP, VK_ESCAPE, 0xC0010001);
                break;
            }
            // This is the command a click on the close box produces.
            case Way::CloseBox:
                ::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            }
            // The answer is 0 here as after OK, so it does not tell whether anything was saved;
            // the checks below do.
            EXPECT_EQ(host.Join(), 0);
            EXPECT_EQ(Exists(beside_), file);
            if (file) {
                // Comparing all the bytes also catches a rewrite that keeps the settings but
                // changes line ends or order.
                EXPECT_EQ(ReadBytes(beside_), earlier);
            }
            EXPECT_FALSE(Exists(perUser_));
            EXPECT_EQ(Version4Size(plugin, song_), 0u);
        }
    }
}

// Two of a host's threads calling at once get one dialog: the other call
// answers 0 at once, and the dialog shown saves or cancels as it would alone.
// Two dialogs at once crashed the host under Wine, within a few rounds.
TEST_F(ConfigurationDialog, TwoCallsAtOnceShowOneDialog) {
    for (const bool ok : {true, false}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << (ok ? "OK" : "Cancel") << ", round " << round);
            ::DeleteFileW(beside_.c_str());
            Plugin plugin;
            Load(plugin);
            HostThread first, second;
            first.Start(dialog_, 1, Parent::None);
            second.Start(dialog_, 1, Parent::None);
            ASSERT_TRUE(PollUntil(kClosing, [&] { return first.done || second.done; }))
                << "each call showed a dialog";
            const bool firstAnswered = first.done;
            HostThread& answered = firstAnswered ? first : second;
            HostThread& showing = firstAnswered ? second : first;
            EXPECT_EQ(answered.Join(), 0);
            const HWND dialog = WaitForDialog(showing.id);
            ASSERT_NE(dialog, nullptr) << "no dialog came up";
            const Boxes boxes = FindBoxes(dialog);
            SetTicked(boxes.id3v24, true);
            SetTicked(boxes.allPictures, true);
            ::SendMessageW(::GetDlgItem(dialog, ok ? IDOK : IDCANCEL), BM_CLICK, 0, 0);
            EXPECT_EQ(showing.Join(), 0);
            EXPECT_EQ(Exists(beside_), ok);
            if (ok) {
                const auto lines = Lines(beside_);
                EXPECT_TRUE(HasLine(lines, "id3v24=1"));
                EXPECT_TRUE(HasLine(lines, "allpictures=1"));
                EXPECT_TRUE(HasLine(lines, "allformats=0"));
            }
            EXPECT_EQ(Version4Size(plugin, song_), ok ? kPicture.size() : 0u);
        }
    }
}

// A call while a dialog is open, for either dialog and from another thread,
// shows none: the open one comes to the front, and the call answers 0 at
// once. Once that one is closed, a call shows its own again.
TEST_F(ConfigurationDialog, ACallWhileOneIsOpenBringsThatOneForward) {
    Plugin plugin;
    Load(plugin);
    HostThread host;
    const HWND dialog = Open(host, 1, Parent::None);
    ASSERT_NE(dialog, nullptr);
    const unique_window elsewhere = WindowElsewhere();
    ASSERT_TRUE(elsewhere);
    for (const int fnc : {1, 0}) {
        SCOPED_TRACE(fnc);
        ::SetForegroundWindow(elsewhere.get());
        ASSERT_TRUE(ComesToTheFront(elsewhere.get()));
        HostThread again;
        again.Start(dialog_, fnc, Parent::None);
        EXPECT_EQ(again.Join(), 0);
        EXPECT_TRUE(ComesToTheFront(dialog)) << "the open dialog was left behind";
    }
    ::SendMessageW(::GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_EQ(host.Join(), 0);

    HostThread after;
    const HWND shown = Open(after, 0, Parent::None);
    ASSERT_NE(shown, nullptr) << "no dialog once the first had closed";
    EXPECT_EQ(WindowText(shown), L"About vellic");
    ::SendMessageW(::GetDlgItem(shown, IDOK), BM_CLICK, 0, 0);
    EXPECT_EQ(after.Join(), 0);
}

// Function number 0 brings up the about box. No settings file exists at this point, so the text
// has to say so, and closing the box must not create one.
TEST_F(ConfigurationDialog, AboutBoxShowsTheVersionAndTheFileInUse) {
    Plugin plugin;
    Load(plugin);
    HostThread host;
    const HWND dialog = Open(host, 0, Parent::None);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(WindowText(dialog), L"About vellic");
    const std::wstring texts = ChildTexts(dialog);
    EXPECT_NE(texts.find(L"vellic 1."), std::wstring::npos) << ToAnsi(texts);
    EXPECT_NE(texts.find(L"MIT License"), std::wstring::npos);
    EXPECT_NE(texts.find(beside_), std::wstring::npos);
    EXPECT_NE(texts.find(L"There is no file yet"), std::wstring::npos);
    EXPECT_TRUE(FindBoxes(dialog).id3v24 == nullptr);
    ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    EXPECT_EQ(host.Join(), 0);
    EXPECT_FALSE(Exists(beside_));
}

TEST_F(ConfigurationDialog, OtherFunctionNumbersShowNothing) {
    Plugin plugin;
    Load(plugin);
    // 0x10001 has 1 in its low 16 bits, so code that looked only at those would take it for the
    // settings dialog. Nobody presses a button here: a dialog that did come up would keep Join
    // waiting.
    for (const int fnc : {2, 3, -1, 0x10001}) {
        SCOPED_TRACE(fnc);
        HostThread host;
        host.Start(dialog_, fnc, Parent::None);
        EXPECT_EQ(host.Join(), -1);
    }
}

// A window of another process owns nothing here: the dialog stands alone
// above it, and that window stays usable.
TEST_F(ConfigurationDialog, AWindowOfAnotherProcessStaysUsable) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    std::wstring command = L"notepad.exe";
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &started));
    const unique_ended_process process(started.hProcess);
    const unique_hfile thread(started.hThread);
    ::WaitForInputIdle(process.get(), 10000);
    HWND other = nullptr;
    PollUntil(kDialogPatience, [&] {
        ::EnumThreadWindows(started.dwThreadId, &FindTopLevel, reinterpret_cast<LPARAM>(&other));
        return other != nullptr;
    });
    ASSERT_NE(other, nullptr) << "notepad showed no window";

    Plugin plugin;
    Load(plugin);
    HostThread host;
    const HWND dialog = Open(host, 1, Parent::None, other);
    EXPECT_NE(dialog, nullptr);
    if (dialog) {
        EXPECT_EQ(::GetWindow(dialog, GW_OWNER), nullptr);
        EXPECT_NE(::GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        EXPECT_TRUE(::IsWindowEnabled(other));
        ::SendMessageW(::GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    }
    EXPECT_EQ(host.Join(), 0);
}

// The per-user file, when there is one, is read and written in place of the
// file beside the plug-in, which is left alone.
TEST_F(ConfigurationDialog, APerUserFileTakesThePlaceOfTheOneBeside) {
    // The two files disagree, 0 here and 1 in the per-user file, so the listed size shows which of
    // them was read.
    const ByteString besideText = Text("[vellic]\r\nid3v24=0\r\n");
    ASSERT_TRUE(WriteBytes(beside_, besideText));
    ::CreateDirectoryW((RoamingAppData() + L"\\vellic").c_str(), nullptr);
    ASSERT_TRUE(WriteBytes(perUser_, Text("[vellic]\r\nid3v24=1\r\n; kept\r\n")));
    Plugin plugin;
    Load(plugin);
    EXPECT_EQ(Version4Size(plugin, song_), kPicture.size());

    HostThread host;
    const HWND dialog = Open(host, 1, Parent::None);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(ChildTexts(dialog).find(perUser_), std::wstring::npos);
    const Boxes boxes = FindBoxes(dialog);
    EXPECT_TRUE(IsTicked(boxes.id3v24));
    SetTicked(boxes.id3v24, false);
    ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    EXPECT_EQ(host.Join(), 0);

    const auto lines = Lines(perUser_);
    EXPECT_TRUE(HasLine(lines, "id3v24=0"));
    EXPECT_TRUE(HasLine(lines, "; kept")) << "the user's other lines stay";
    EXPECT_EQ(ReadBytes(beside_), besideText);
    EXPECT_EQ(Version4Size(plugin, song_), 0u);
}

// A file the plug-in cannot read is not replaced: the user is told, the
// dialog stays open, and the plug-in keeps its answers.
TEST_F(ConfigurationDialog, AFailedSaveLeavesTheFileWholeAndSaysSo) {
    const ByteString earlier = Text("[vellic]\r\nid3v24=0\r\n");
    ASSERT_TRUE(WriteBytes(beside_, earlier));
    Plugin plugin;
    Load(plugin);
    HostThread host;
    const HWND dialog = Open(host, 1, Parent::None);
    ASSERT_NE(dialog, nullptr);
    SetTicked(FindBoxes(dialog).id3v24, true);
    {
        const unique_hfile locker(::CreateFileW(beside_.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(locker);
        ::PostMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        const HWND message = WaitForDialog(host.id, dialog);
        ASSERT_NE(message, nullptr) << "the user was not told";
        EXPECT_NE(ChildTexts(message).find(L"could not be saved"), std::wstring::npos)
            << ToAnsi(ChildTexts(message));
        // What the user answers first comes to the front for another call.
        const unique_window elsewhere = WindowElsewhere();
        ::SetForegroundWindow(elsewhere.get());
        ASSERT_TRUE(ComesToTheFront(elsewhere.get()));
        HostThread again;
        again.Start(dialog_, 1, Parent::None);
        EXPECT_EQ(again.Join(), 0);
        EXPECT_TRUE(ComesToTheFront(message));
        ::PostMessageW(message, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(PollUntil(kClosing, [&] { return !::IsWindow(message); }));
    }
    EXPECT_FALSE(host.done) << "the dialog closed";
    EXPECT_TRUE(::IsWindowVisible(dialog));
    ::SendMessageW(::GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_EQ(host.Join(), 0);
    EXPECT_EQ(ReadBytes(beside_), earlier);
    EXPECT_FALSE(Exists(perUser_));
    EXPECT_EQ(Version4Size(plugin, song_), 0u);
    EXPECT_EQ(Contents(dir_.path()).size(), 3u) << "a temporary file left behind";
}

// A plug-in folder that cannot be written (a read-only medium, made by the
// test's fixture): OK writes the per-user file and says where. APPDATA is a
// fresh folder, so that the per-user folder is made by the save itself.
TEST_F(ConfigurationDialog, AReadOnlyPluginFolderSavesThePerUserFileAndSaysSo) {
    const char* folder = std::getenv("VELLIC_READONLY_PLUGIN");
    if (!folder)
        GTEST_SKIP() << "run by the plugin_dialog_readonly test, which makes the folder";
    std::wstring plugin = L"Z:";
    for (const char* c = folder; *c; ++c)
        plugin.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(*c));
    const std::wstring name = plugin.substr(plugin.find_last_of(L'\\') + 1);
    const std::wstring base = name.substr(0, name.rfind(L'.'));
    const ScratchFolder appData;
    const ScopedAppData pointed(appData.path());
    const std::wstring perUser = appData / (L"vellic\\" + base + L".ini");
    ASSERT_FALSE(Exists(appData / L"vellic"));

    Plugin loaded;
    Load(loaded, plugin);
    EXPECT_EQ(Version4Size(loaded, song_), 0u);
    HostThread host;
    const HWND dialog = Open(host, 1, Parent::None);
    ASSERT_NE(dialog, nullptr);
    SetTicked(FindBoxes(dialog).id3v24, true);
    ::PostMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    const HWND message = WaitForDialog(host.id, dialog);
    ASSERT_NE(message, nullptr) << "the user was not told";
    const std::wstring told = ChildTexts(message);
    EXPECT_NE(told.find(L"cannot be written"), std::wstring::npos) << ToAnsi(told);
    EXPECT_NE(told.find(perUser), std::wstring::npos) << ToAnsi(told);
    ::PostMessageW(message, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(host.Join(), 0);

    EXPECT_TRUE(HasLine(Lines(perUser), "id3v24=1"));
    EXPECT_EQ(Version4Size(loaded, song_), kPicture.size());
    loaded.Unload();
    Load(loaded, plugin);
    EXPECT_EQ(Version4Size(loaded, song_), kPicture.size()) << "reloaded";
}

// Under a Japanese UI language (the test's run sets LC_ALL=ja_JP.UTF-8).
TEST_F(ConfigurationDialog, JapaneseDialogsUnderAJapaneseUiLanguage) {
    if (std::getenv("VELLIC_JAPANESE_UI") == nullptr)
        GTEST_SKIP() << "run by the plugin_dialog_ja test";
    ASSERT_EQ(PRIMARYLANGID(::GetUserDefaultUILanguage()), LANG_JAPANESE);
    struct Case {
        int fnc;
        const wchar_t* caption;
        const wchar_t* text;
    };
    for (const Case& c : {Case{1, L"vellic の設定", L"ジャケット画像を表示する"},
                          Case{0, L"vellic について", L"設定ファイル"}}) {
        SCOPED_TRACE(c.fnc);
        Plugin plugin;
        Load(plugin);
        HostThread host;
        const HWND dialog = Open(host, c.fnc, Parent::None);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(WindowText(dialog), c.caption);
        EXPECT_NE(ChildTexts(dialog).find(c.text), std::wstring::npos);
        EXPECT_TRUE(AccessKeysApart(dialog));
        if (c.fnc == 1) {
            EXPECT_EQ(WindowText(::GetDlgItem(dialog, IDCANCEL)), L"キャンセル");
            const HWND allFormats = FindBoxes(dialog).allFormats;
            ASSERT_NE(allFormats, nullptr);
            EXPECT_EQ(WindowText(allFormats),
                      L"FLAC、Ogg、Opus、M4A、WMA、WAV、AIFF、DSF、WavPack、Matroska、Monkey's "
                      L"Audio、Musepack、TAK、OptimFROG、TTA、AAC、DSDIFF、Speex "
                      L"ファイルのジャケット画像を表示する(&F)");
            EXPECT_TRUE(FitsWithALineToSpare(allFormats));
            const HWND id3v24 = FindBoxes(dialog).id3v24;
            ASSERT_NE(id3v24, nullptr);
            EXPECT_EQ(WindowText(id3v24),
                      L"MP3 ファイルの ID3v2.4 タグのジャケット画像を表示する(&I)");
            const HWND allPictures = FindBoxes(dialog).allPictures;
            ASSERT_NE(allPictures, nullptr);
            EXPECT_EQ(WindowText(allPictures),
                      L"ファイル内のすべての画像を表示する（ジャケット画像だけでなく）(&P)");
        }
        ::SendMessageW(::GetDlgItem(dialog, c.fnc == 1 ? IDCANCEL : IDOK), BM_CLICK, 0, 0);
        EXPECT_EQ(host.Join(), 0);
    }
}

// The listing from memory that memoryinput=1 turns on: in its own test run
// (plugin_dialog_memory), since that listing is a feature of its own.
TEST_F(ConfigurationDialog, TickingMemoryInputListsWhatTheHostHandsOver) {
    const ByteString song = SongBytes(kPicture);
    // Folds result code and size into one number: a failure gives the code minus 1000, so a code
    // of 6 would be -994, and a success gives the size, which is not negative. The last 1 in the
    // call says that the first argument points to the song's bytes and the second is their count.
    const auto fromMemory = [&](const Plugin& plugin) {
        HLOCAL block = nullptr;
        const int result = plugin->GetArchiveInfoW(reinterpret_cast<LPCWSTR>(song.data()),
                                                   static_cast<LONG_PTR>(song.size()), 1, &block);
        // The block is taken over only on success; after a failure its value is neither used nor
        // freed.
        const unique_hlocal owned(result == kSuccess ? block : nullptr);
        if (result != kSuccess)
            return std::int64_t{result} - 1000;
        return static_cast<std::int64_t>(
            ReadEntry(static_cast<const std::uint8_t*>(block), kWideLayout).filesize);
    };
    Plugin plugin;
    Load(plugin);
    EXPECT_EQ(fromMemory(plugin), kNotImplemented - 1000) << "off by default";
    HostThread host;
    const HWND dialog = Open(host, 1, Parent::None);
    ASSERT_NE(dialog, nullptr);
    // Only this box is changed, so the new answer below comes from memoryinput and not from
    // id3v24.
    SetTicked(FindBoxes(dialog).memoryInput, true);
    ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    EXPECT_EQ(host.Join(), 0);
    EXPECT_EQ(fromMemory(plugin), static_cast<std::int64_t>(kPicture.size())) << "same load";
    plugin.Unload();
    Load(plugin);
    EXPECT_EQ(fromMemory(plugin), static_cast<std::int64_t>(kPicture.size())) << "reloaded";
}

} // namespace
} // namespace host
