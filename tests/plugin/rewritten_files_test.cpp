// Fetches from several threads while another program switches the file
// between two versions: a tagger inside Wine, which Windows' sharing rules
// bind, saving as taggers do, or one outside it, which they do not. Every
// success is one whole version of the picture.
#include <atomic>
#include <mutex>
#include <thread>

#include "tests/plugin/plugin_host.h"
#include "tests/support/countdown.h"

namespace host {
namespace {

enum class Writer : std::uint8_t {
    Rewrite, // inside Wine: open, write, close, each time
    Hold,    // inside Wine: holds the file open for writing throughout
    Replace, // inside Wine: a file written beside it, then ReplaceFile
    Outside, // outside Wine: open, write, close, each time
};

struct WriterCase {
    const char* label;
    Writer writer;
    bool otherLength; // the second version's picture is shorter, and so its file
    bool keepTime;    // each write sets the last-write time back
    int pauseMs = 0;  // between writes
    int rounds = 150; // of each thread's listing and fetch, enough for some writes
};

bool ShutOut(Writer writer) {
    return writer == Writer::Rewrite || writer == Writer::Replace;
}

// The file's two versions, and their pictures.
struct Versions {
    ByteString a, b;
    ByteString pictureA, pictureB;
};

// The pictures of 200 KB, so that a fetch reads each in two reads at least.
// A writer the fetch shuts out writes each whole (the other length: shorter,
// and so its file). One it cannot shut out is seen by the file's stamp
// alone, whose times move as a write begins and once a tick of the file
// system's clock: its writes come far apart, and its versions, of one size,
// differ only in bytes near the picture's start and end (the other length:
// a picture shorter by 300 bytes, which the tag's padding takes), written
// front to back, each in a write too short to be under way as a fetch
// begins. What it is tested for is that each write it begins while a fetch
// reads is seen, even when only the change time shows it.
Versions MakeVersions(const WriterCase& c) {
    constexpr std::size_t kLength = 200 * 1024;
    Versions v;
    v.pictureA = PictureBytes(kLength, 1);
    if (ShutOut(c.writer)) {
        v.pictureB = PictureBytes(c.otherLength ? kLength * 3 / 4 : kLength, 2);
        v.a = SongBytes(v.pictureA);
        v.b = SongBytes(v.pictureB);
        return v;
    }
    v.pictureB = v.pictureA;
    for (const std::size_t from : {std::size_t{1000}, kLength - 1000})
        for (std::size_t i = from; i < from + 200; ++i)
            v.pictureB[i] ^= 0x5A;
    if (c.otherLength)
        v.pictureB.resize(kLength - 300);
    const auto song = [&](const ByteString& picture) {
        ByteString file = Tag(3, Frame(3, "APIC", ApicBody(picture)),
                              static_cast<std::uint32_t>(1024 + kLength - picture.size()));
        Append(file, MpegFrames(2));
        return file;
    };
    v.a = song(v.pictureA);
    v.b = song(v.pictureB);
    return v;
}

void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.label;
}

// A Unix path as Wine shows it, under Z:.
std::wstring WindowsName(const std::string& unixPath) {
    std::wstring name = L"Z:";
    for (const char c : unixPath)
        name.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return name;
}

// Wine's own translation of a Windows name to a Unix one.
using UnixNameOf = char*(CDECL*)(LPCWSTR);

std::wstring UnixName(const std::wstring& path) {
    const auto unixName = reinterpret_cast<UnixNameOf>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* made = unixName ? unixName(path.c_str()) : nullptr;
    if (!made)
        return {};
    std::wstring name;
    for (const char* c = made; *c; ++c)
        name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    ::HeapFree(::GetProcessHeap(), 0, made);
    return name;
}

std::wstring Quoted(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

// Polls for a file the writer makes; false after 30 s without it.
bool AwaitFile(const std::wstring& name) {
    for (int i = 0; i < 3000; ++i) {
        if (Exists(name))
            return true;
        ::Sleep(10);
    }
    return false;
}

class RewrittenFiles : public ::testing::TestWithParam<WriterCase> {
protected:
    static constexpr int kThreads = 4;

    void SetUp() override {
        ASSERT_TRUE(plugin_.Load());
        ASSERT_TRUE(WriteBytes(song_, versions_.a));
        ASSERT_TRUE(WriteBytes(dir_ / L"a.mp3", versions_.a));
        ASSERT_TRUE(WriteBytes(dir_ / L"b.mp3", versions_.b));
        ASSERT_EQ(versions_.pictureA.size() != versions_.pictureB.size(), GetParam().otherLength);
        ASSERT_EQ(versions_.a.size() != versions_.b.size(),
                  GetParam().otherLength && ShutOut(GetParam().writer));
    }

    // The writer started; it has written once when this returns true.
    ::testing::AssertionResult StartWriter() {
        const WriterCase& c = GetParam();
        std::wstring command;
        if (c.writer == Writer::Outside) {
            // Wine runs a Unix program that CreateProcess names, with no
            // handle to it: its report file tells when it is done.
            const auto unixOf = [](const std::wstring& path) { return Quoted(UnixName(path)); };
            command = Quoted(WindowsName(VELLIC_WRITER_PYTHON)) + L" " +
                      Quoted(UnixName(WindowsName(VELLIC_OUTSIDE_WRITER))) + L" " + unixOf(song_) +
                      L" " + unixOf(dir_ / L"a.mp3") + L" " + unixOf(dir_ / L"b.mp3") +
                      (c.keepTime ? L" 1 " : L" 0 ") + std::to_wstring(c.pauseMs) + L" " +
                      unixOf(ready_) + L" " + unixOf(stop_) + L" " + unixOf(report_);
        } else {
            const wchar_t* mode = c.writer == Writer::Rewrite ? L"rewrite"
                                  : c.writer == Writer::Hold  ? L"hold"
                                                              : L"replace";
            command = Quoted(WindowsName(VELLIC_FILE_WRITER)) + L" " + Quoted(song_) + L" " +
                      Quoted(dir_ / L"a.mp3") + L" " + Quoted(dir_ / L"b.mp3") + L" " + mode +
                      (c.keepTime ? L" 1 " : L" 0 ") + std::to_wstring(c.pauseMs) + L" " +
                      Quoted(ready_) + L" " + Quoted(stop_) + L" " + Quoted(report_);
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &started))
            return ::testing::AssertionFailure()
                   << "cannot start the writer, error " << ::GetLastError();
        writer_.reset(started.hProcess);
        unique_hfile thread(started.hThread);
        if (!AwaitFile(ready_))
            return ::testing::AssertionFailure() << "the writer never wrote";
        return ::testing::AssertionSuccess();
    }

    // The writer stopped; its count of writes, or -1.
    long StopWriter() {
        if (!WriteBytes(stop_, {}))
            return -1;
        if (writer_) {
            if (::WaitForSingleObject(writer_.get(), 30000) != WAIT_OBJECT_0)
                return -1;
            DWORD code = 1;
            if (!::GetExitCodeProcess(writer_.get(), &code) || code != 0)
                return -1;
        }
        if (!AwaitFile(report_))
            return -1;
        const std::optional<ByteString> report = ReadBytes(report_);
        const std::string text = report ? std::string(report->begin(), report->end()) : "";
        RecordProperty("writer", text);
        return text.starts_with("writes=") ? std::stol(text.substr(7)) : -1;
    }

    Plugin plugin_;
    ScratchFolder dir_;
    const Versions versions_ = MakeVersions(GetParam());
    std::wstring song_ = dir_ / L"song.mp3";
    std::wstring ready_ = dir_ / L"ready", stop_ = dir_ / L"stop", report_ = dir_ / L"report";
    unique_any<HANDLE, &::CloseHandle> writer_;
};

TEST_P(RewrittenFiles, EverySuccessIsOneWholeVersion) {
    ASSERT_TRUE(StartWriter());
    std::atomic<int> whole{0}, mixed{0}, unexpected{0};
    std::mutex firstLock;
    std::string first;
    const auto note = [&](const std::string& what) {
        std::lock_guard<std::mutex> held(firstLock);
        if (first.empty())
            first = what;
    };
    Countdown start(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                start.ArriveAndWait();
                for (int i = 0; i < GetParam().rounds; ++i) {
                    HLOCAL listing = nullptr;
                    const int listed = plugin_->GetArchiveInfoW(song_.c_str(), 0, 0, &listing);
                    unique_hlocal ownedListing(listing);
                    if (listed != kSuccess && listed != kReadError) {
                        ++unexpected;
                        note("a listing gave " + std::to_string(listed));
                    }
                    HLOCAL block = kHostsOwn;
                    const int fetched = plugin_->GetFileW(
                        song_.c_str(), 0, reinterpret_cast<LPCWSTR>(&block), kToMemory, nullptr, 0);
                    unique_hlocal ownedBlock(fetched == kSuccess ? block : nullptr);
                    if (fetched == kSuccess) {
                        const ByteString bytes = BlockBytes(block);
                        if (bytes == versions_.pictureA || bytes == versions_.pictureB) {
                            ++whole;
                        } else {
                            ++mixed;
                            note("a block of " + std::to_string(bytes.size()) +
                                 " bytes, neither version");
                        }
                    } else if (fetched != kReadError || block != kHostsOwn) {
                        ++unexpected;
                        note("a fetch gave " + std::to_string(fetched));
                    }
                }
            });
        }
    }
    const long writes = StopWriter();
    EXPECT_GT(writes, 0) << "the writer failed";
    EXPECT_EQ(mixed.load(), 0) << first;
    EXPECT_EQ(unexpected.load(), 0) << first;
    EXPECT_GT(whole.load(), 0) << "no fetch succeeded, so none was checked";
    RecordProperty("whole", whole.load());
}

// Inside Wine, writers that open, write and close are shut out while a fetch
// reads, and the fetch waits for one that holds the file as it comes; their
// saves come a millisecond apart. A writer that holds the file throughout,
// and one outside Wine, are seen by the stamp alone.
INSTANTIATE_TEST_SUITE_P(
    Writers, RewrittenFiles,
    ::testing::Values(
        WriterCase{"rewrite in place, same length", Writer::Rewrite, false, false, 1},
        WriterCase{"rewrite in place, same length, time kept", Writer::Rewrite, false, true, 1},
        WriterCase{"rewrite, other length", Writer::Rewrite, true, false, 1},
        WriterCase{"rewrite, other length, time kept", Writer::Rewrite, true, true, 1},
        WriterCase{"save through ReplaceFile, same length, time kept", Writer::Replace, false,
                   true},
        WriterCase{"save through ReplaceFile, other length", Writer::Replace, true, false},
        WriterCase{"held open, same length, time kept", Writer::Hold, false, true, 20},
        WriterCase{"held open, other length", Writer::Hold, true, false, 20},
        WriterCase{"outside Wine, same length, time kept", Writer::Outside, false, true, 20, 500},
        WriterCase{"outside Wine, other length", Writer::Outside, true, false, 20, 500}),
    [](const ::testing::TestParamInfo<WriterCase>& info) {
        std::string name;
        for (const char* c = info.param.label; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name.push_back(*c);
        return name;
    });

} // namespace
} // namespace host
