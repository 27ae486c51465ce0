// Extraction writes exactly <dest>\<entry name>, or nothing anywhere and 9.
// Each case gets a fresh tree: root\a\b holds the MP3, root\a\b\out is the
// destination and root\a the current folder; the whole tree is compared
// before and after the call.
#include <cwctype>
#include <map>

#include "tests/plugin/plugin_host.h"

namespace host {
namespace {

// Verbatim paths are never taken for devices: "NUL.mp3" stays a file.
const std::wstring kVerbatim = L"\\\\?\\";

// Every folder (no bytes) and file (its bytes) under a root, by the path
// below it.
struct Node {
    bool folder = false;
    std::optional<ByteString> bytes;
    bool operator==(const Node&) const = default;
};
using Tree = std::map<std::wstring, Node>;

void AddTree(const std::wstring& root, const std::wstring& below, Tree& tree) {
    WIN32_FIND_DATAW found{};
    unique_hfind search(::FindFirstFileW((kVerbatim + root + below + L"\\*").c_str(), &found));
    if (!search)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = below + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree[path] = Node{true, std::nullopt};
            AddTree(root, path, tree);
        } else {
            tree[path] = Node{false, ReadBytes(kVerbatim + root + path)};
        }
    } while (::FindNextFileW(search.get(), &found));
}

Tree Snapshot(const std::wstring& root) {
    Tree tree;
    AddTree(root, L"", tree);
    return tree;
}

// The paths that differ, readable in a failure message.
std::string Differences(const Tree& expected, const Tree& actual) {
    std::string out;
    for (const auto& [path, node] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end())
            out += " missing " + ToAnsi(path) + ";";
        else if (!(found->second == node))
            out += " changed " + ToAnsi(path) + ";";
    }
    for (const auto& [path, node] : actual) {
        if (!expected.contains(path))
            out += " new " + ToAnsi(path) + ";";
    }
    return out;
}

bool RoundTripsInAnsi(const std::wstring& text) {
    return FromAnsi(ToAnsi(text)) == text;
}

// One case's folders, the host's current folder inside them while it lasts.
class CaseTree {
public:
    CaseTree() {
        wchar_t current[MAX_PATH];
        ::GetCurrentDirectoryW(MAX_PATH, current);
        previous_ = current;
        for (const std::wstring& folder : {a(), b(), out()})
            EXPECT_TRUE(MakeDirectory(folder));
        EXPECT_TRUE(::SetCurrentDirectoryW(a().c_str()));
    }
    // The folder's removal takes names verbatim, so "NUL.mp3" goes too.
    ~CaseTree() { ::SetCurrentDirectoryW(previous_.c_str()); }
    CaseTree(const CaseTree&) = delete;
    CaseTree& operator=(const CaseTree&) = delete;

    const std::wstring& root() const { return dir_.path(); }
    std::wstring a() const { return dir_ / L"a"; }
    std::wstring b() const { return a() + L"\\b"; }
    std::wstring out() const { return b() + L"\\out"; }

private:
    ScratchFolder dir_;
    std::wstring previous_;
};

// The destination in the forms a host may give it; each names root\a\b\out.
struct DestForm {
    const char* label;
    std::wstring (*make)(const CaseTree& tree);
};
const DestForm kPlain{"plain", [](const CaseTree& t) { return t.out(); }};
const DestForm kBackslash{"trailing backslash", [](const CaseTree& t) { return t.out() + L"\\"; }};
const DestForm kSlash{"trailing slash", [](const CaseTree& t) { return t.out() + L"/"; }};
const DestForm kDotDot{"holding ..", [](const CaseTree& t) { return t.b() + L"\\..\\b\\out"; }};
const DestForm kRelative{"relative", [](const CaseTree&) { return std::wstring(L"b\\out"); }};
const DestForm kVerbatimDest{"verbatim", [](const CaseTree& t) { return kVerbatim + t.out(); }};
const DestForm kVerbatimBackslash{"verbatim, trailing backslash",
                                  [](const CaseTree& t) { return kVerbatim + t.out() + L"\\"; }};

struct NameCase {
    std::wstring archive; // in root\a\b
    std::wstring entry;   // as listed
};

// Ordinary names, however odd: written under exactly the entry's name.
const NameCase kOrdinaryNames[] = {
    {L"..x.mp3", L"..x.jpg"},
    {L"...mp3", L"...jpg"},
    {L"..mp3", L"..jpg"},
    {L".x.mp3", L".x.jpg"},
    {L".mp3", L".jpg"},
    {L"... x.mp3", L"... x.jpg"},
    {L" x.mp3", L" x.jpg"},
    {L"x .mp3", L"x .jpg"},
    {L"  x  y  .mp3", L"  x  y  .jpg"},
    {L"x. .mp3", L"x. .jpg"},
    {L". .mp3", L". .jpg"},
    // Near device names that no Windows takes for one.
    {L" NUL.mp3", L" NUL.jpg"},
    {L"NUL x.mp3", L"NUL x.jpg"},
    {L"NULL.mp3", L"NULL.jpg"},
    {L"COM10.mp3", L"COM10.jpg"},
    {L"LPT.mp3", L"LPT.jpg"},
    {L"x.NUL.mp3", L"x.NUL.jpg"},
    {L"x.COM1.mp3", L"x.COM1.jpg"},
};

std::vector<std::wstring> DeviceNames() {
    std::vector<std::wstring> names{L"CON", L"PRN", L"AUX", L"NUL"};
    for (const wchar_t* port : {L"COM", L"LPT"}) {
        for (wchar_t digit = L'0'; digit <= L'9'; ++digit)
            names.push_back(port + std::wstring(1, digit));
        for (const wchar_t superscript : {L'\u00B9', L'\u00B2', L'\u00B3'})
            names.push_back(port + std::wstring(1, superscript));
    }
    return names;
}

std::wstring MixedCase(const std::wstring& name) {
    std::wstring mixed = name;
    for (std::size_t i = 0; i < mixed.size(); i += 2)
        mixed[i] = static_cast<wchar_t>(std::towlower(mixed[i]));
    return mixed;
}

std::wstring LowerCase(const std::wstring& name) {
    std::wstring lower = name;
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    return lower;
}

// Each device name plain, with a second extension in mixed case, and with
// the spaces Windows drops before the first dot.
std::vector<NameCase> DeviceNameCases() {
    std::vector<NameCase> cases;
    for (const std::wstring& device : DeviceNames()) {
        cases.push_back({device + L".mp3", device + L".jpg"});
        cases.push_back({MixedCase(device) + L".tar.mp3", MixedCase(device) + L".tar.jpg"});
        cases.push_back({LowerCase(device) + L"  .mp3", LowerCase(device) + L"  .jpg"});
    }
    return cases;
}

class ExtractionPaths : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override { ASSERT_TRUE(plugin_.Load()); }

    ArchiveCalls calls() const { return {plugin_, GetParam()}; }

    // The narrow form can carry only what the ANSI code page writes.
    bool Carries(const std::wstring& text) const {
        return GetParam() == Form::Wide || RoundTripsInAnsi(text);
    }

    // A device's name is written and named verbatim: on Windows a plain
    // "NUL.mp3" is the device whoever opens it.
    std::wstring PlaceSong(const CaseTree& tree, const NameCase& name, bool verbatim) const {
        const std::wstring song = (verbatim ? kVerbatim : L"") + tree.b() + L"\\" + name.archive;
        EXPECT_TRUE(WriteBytes(kVerbatim + tree.b() + L"\\" + name.archive, SongBytes(picture_)));
        HLOCAL listing = nullptr;
        EXPECT_EQ(calls().List(song, 0, 0, &listing), kSuccess);
        unique_hlocal owned(listing);
        const std::vector<Entry> entries = calls().Records(listing);
        EXPECT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.empty() ? L"" : entries[0].filename, name.entry)
            << "the table's entry name is not the one listed";
        return song;
    }

    // One extraction: the entry's file in out and nothing else anywhere, or
    // 9 and no change at all.
    void ExpectExtraction(const NameCase& name, const DestForm& dest, bool refused) const {
        SCOPED_TRACE("archive \"" + ToAnsi(name.archive) + "\", dest " + dest.label);
        const CaseTree tree;
        const std::wstring song = PlaceSong(tree, name, refused);
        Tree expected = Snapshot(tree.root());
        if (!refused)
            expected[L"\\a\\b\\out\\" + name.entry] = Node{false, picture_};

        EXPECT_EQ(calls().Extract(song, 0, dest.make(tree)), refused ? kWriteError : kSuccess);
        EXPECT_EQ(Differences(expected, Snapshot(tree.root())), "");
    }

    Plugin plugin_;
    ByteString picture_ = PictureBytes(200);
};

TEST_P(ExtractionPaths, OrdinaryNamesLandInTheDestinationUnderThemselves) {
    for (const NameCase& name : kOrdinaryNames) {
        for (const DestForm* dest : {&kPlain, &kBackslash, &kSlash, &kDotDot, &kRelative,
                                     &kVerbatimDest, &kVerbatimBackslash})
            ExpectExtraction(name, *dest, false);
    }
}

// Refused by name, before anything is opened: the destinations are verbatim,
// so a plug-in that tried would make a plain file, never reach a device.
TEST_P(ExtractionPaths, DeviceNamesAreRefusedBeforeAnythingIsOpened) {
    for (const NameCase& name : DeviceNameCases()) {
        if (!Carries(name.archive))
            continue;
        for (const DestForm* dest : {&kVerbatimDest, &kVerbatimBackslash})
            ExpectExtraction(name, *dest, true);
    }
}

// Neither an empty destination nor none is the host's current folder.
TEST_P(ExtractionPaths, AnEmptyDestinationIsRefused) {
    const CaseTree tree;
    const std::wstring song = PlaceSong(tree, {L"Song.mp3", L"Song.jpg"}, false);
    const Tree before = Snapshot(tree.root());
    EXPECT_EQ(calls().Extract(song, 0, L""), kWriteError);
    if (GetParam() == Form::Wide)
        EXPECT_EQ(plugin_->GetFileW(song.c_str(), 0, nullptr, 0, nullptr, 0), kWriteError);
    else
        EXPECT_EQ(plugin_->GetFile(ToAnsi(song).c_str(), 0, nullptr, 0, nullptr, 0), kWriteError);
    EXPECT_EQ(Differences(before, Snapshot(tree.root())), "");
}

// A name that opens something other than a disk file: a pipe of the test's
// own, which must see the plug-in connect and leave again without a byte.
TEST_P(ExtractionPaths, WhatIsNoDiskFileGetsNothing) {
    const CaseTree tree;
    const std::wstring song = PlaceSong(tree, {L"Song.mp3", L"Song.jpg"}, false);
    const Tree before = Snapshot(tree.root());
    const std::wstring dest = L"\\\\.\\pipe\\vellic-paths-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              (GetParam() == Form::Wide ? L"w" : L"n");
    unique_hfile server(::CreateNamedPipeW((dest + L"\\Song.jpg").c_str(), PIPE_ACCESS_INBOUND,
                                           PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0,
                                           nullptr));
    ASSERT_TRUE(server);

    EXPECT_EQ(calls().Extract(song, 0, dest), kWriteError);
    char byte = 0;
    DWORD read = 0;
    EXPECT_FALSE(::ReadFile(server.get(), &byte, 1, &read, nullptr));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE))
        << "the plug-in never opened the pipe, or left bytes in it";
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(Differences(before, Snapshot(tree.root())), "");
}

// With the destination's own separator none is added: 259 units and the
// zero still fit.
TEST_P(ExtractionPaths, ATrailingSeparatorCountsOnce) {
    const std::wstring base(60, L'b');
    for (const wchar_t separator : {L'\\', L'/'}) {
        for (const auto& [joined, expected] : {std::pair{259u, kSuccess}, {260u, kWriteError}}) {
            SCOPED_TRACE(std::to_string(joined) + (separator == L'/' ? " slash" : " backslash"));
            const CaseTree tree;
            const NameCase name{base + L".mp3", base + L".jpg"};
            const std::wstring song = PlaceSong(tree, name, false);
            const std::size_t folderUnits = joined - name.entry.size() - 1;
            const std::wstring folder =
                tree.b() + L"\\" + std::wstring(folderUnits - tree.b().size() - 1, L'd');
            ASSERT_TRUE(MakeDirectory(folder));
            Tree after = Snapshot(tree.root());
            if (expected == kSuccess)
                after[folder.substr(tree.root().size()) + L"\\" + name.entry] =
                    Node{false, picture_};

            EXPECT_EQ(calls().Extract(song, 0, folder + separator), expected);
            EXPECT_EQ(Differences(after, Snapshot(tree.root())), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, ExtractionPaths, ::testing::Values(Form::Wide, Form::Narrow),
                         [](const auto& info) { return std::string(FormName(info.param)); });

} // namespace
} // namespace host
