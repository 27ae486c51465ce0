// The archive file as other programs see it while the plug-in reads it, and
// names that differ only in letter case in a case-sensitive folder (every
// folder under Wine).
#include <atomic>
#include <thread>

#include "tests/plugin/plugin_host.h"
#include "tests/support/countdown.h"

namespace host {
namespace {

class SharedFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin_.Load()); }

    int List(const std::wstring& name, std::vector<Entry>* entries = nullptr) const {
        HLOCAL listing = nullptr;
        const int result = plugin_->GetArchiveInfoW(name.c_str(), 0, 0, &listing);
        unique_hlocal owned(listing);
        if (entries && owned)
            *entries = ArchiveCalls(plugin_, Form::Wide).Records(owned.get());
        return result;
    }

    // Extraction of entry 0 to memory; the block's bytes, or nothing.
    int Fetch(const std::wstring& name, std::optional<ByteString>& picture) const {
        HLOCAL block = kHostsOwn;
        const int result = plugin_->GetFileW(name.c_str(), 0, reinterpret_cast<LPCWSTR>(&block),
                                             kToMemory, nullptr, 0);
        unique_hlocal owned(block == kHostsOwn ? nullptr : block);
        picture.reset();
        if (owned)
            picture = BlockBytes(owned.get());
        return result;
    }

    Plugin plugin_;
    ScratchFolder dir_;
};

// As other programs hold it: a tag editor or a player writing it, sharing
// read and write; one that may rename or delete it, sharing all.
TEST_F(SharedFiles, AFileAnotherProgramHoldsOpenIsListedAndFetched) {
    struct Holder {
        const char* label;
        DWORD access, share;
    };
    const Holder holders[] = {
        {"writing", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"with delete access", GENERIC_READ | DELETE,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    const std::wstring song = dir_ / L"song.mp3";
    const ByteString picture = PictureBytes(5000, 3);
    ASSERT_TRUE(WriteBytes(song, SongBytes(picture)));
    for (const Holder& h : holders) {
        SCOPED_TRACE(h.label);
        unique_hfile holder(
            ::CreateFileW(song.c_str(), h.access, h.share, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        for (const Form form : {Form::Wide, Form::Narrow}) {
            SCOPED_TRACE(FormName(form));
            ExpectListsAndDelivers(ArchiveCalls(plugin_, form), song, picture);
        }
    }
}

// While a large picture is read, another program renames, writes and deletes
// the file: the answer is the whole picture as it was, or 6. The rename and
// the delete are let through; the write is refused while the fetch reads.
TEST_F(SharedFiles, AFileRenamedWrittenAndDeletedDuringAFetchGivesTheOldPictureOr6) {
    const std::wstring song = dir_ / L"large.mp3";
    const std::wstring moved = dir_ / L"moved.mp3";
    const ByteString picture = PictureBytes(48u * 1024 * 1024, 7);
    ASSERT_TRUE(WriteBytes(song, SongBytes(picture)));
    ASSERT_EQ(List(song), kSuccess);

    std::atomic<bool> done{false};
    int result = -100;
    std::optional<ByteString> fetched;
    Countdown start(2);
    std::thread fetcher([&] {
        start.ArriveAndWait();
        result = Fetch(song, fetched);
        done = true;
    });
    start.ArriveAndWait();
    bool renamed = false, written = false, refused = false, deleted = false;
    renamed = ::MoveFileExW(song.c_str(), moved.c_str(), 0) != 0;
    {
        unique_hfile writer(::CreateFileW(moved.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
        refused = !writer && ::GetLastError() == ERROR_SHARING_VIOLATION;
        const ByteString other = PictureBytes(1024 * 1024, 9);
        DWORD count = 0;
        LARGE_INTEGER at{};
        at.QuadPart = 8 * 1024 * 1024;
        written = writer && ::SetFilePointerEx(writer.get(), at, nullptr, FILE_BEGIN) &&
                  ::WriteFile(writer.get(), other.data(), static_cast<DWORD>(other.size()), &count,
                              nullptr) &&
                  count == other.size();
    }
    deleted = ::DeleteFileW(moved.c_str()) != 0;
    fetcher.join();

    EXPECT_TRUE(renamed && deleted) << "the plug-in's handle let both happen";
    EXPECT_TRUE(written || refused) << "a write that failed other than by the fetch's sharing";
    ASSERT_TRUE(result == kSuccess || result == kReadError) << result;
    if (result == kSuccess) {
        ASSERT_TRUE(fetched);
        EXPECT_TRUE(*fetched == picture) << "a picture mixed from two versions";
    } else {
        EXPECT_FALSE(fetched);
    }
}

// After a listing that showed bytes, the file changed so that it holds no
// picture: nothing is delivered or created.
TEST_F(SharedFiles, AFileThatLostItsPictureSinceItsListingGives6AndNothingIsCreated) {
    const ByteString song = SongBytes(PictureBytes(5000, 3));
    const std::wstring name = dir_ / L"song.mp3";
    const std::wstring out = dir_ / L"out";
    ASSERT_TRUE(MakeDirectory(out));
    for (const Form form : {Form::Wide, Form::Narrow}) {
        const ArchiveCalls calls(plugin_, form);
        for (const LostPicture& c : LostPictureFiles()) {
            SCOPED_TRACE(testing::Message() << FormName(form) << ", " << c.label);
            ASSERT_TRUE(WriteBytes(name, song));
            HLOCAL listing = nullptr;
            ASSERT_EQ(calls.List(name, 0, 0, &listing), kSuccess);
            unique_hlocal ownedListing(listing);
            ASSERT_EQ(calls.Records(listing).at(0).filesize, 5000u);
            ASSERT_TRUE(WriteBytes(name, c.now));

            HLOCAL block = kHostsOwn;
            EXPECT_EQ(calls.ExtractToMemory(name, 0, &block), kReadError);
            EXPECT_EQ(block, kHostsOwn);
            EXPECT_EQ(calls.Extract(name, 0, out), kReadError);
            EXPECT_TRUE(Contents(out).empty());
        }
    }
}

TEST_F(SharedFiles, APipeNamedAsTheArchiveGives6AtOnce) {
    const std::wstring pipeName =
        L"\\\\.\\pipe\\vellic-plugin-" + std::to_wstring(::GetCurrentProcessId());
    // Never written: a read from it would wait for good.
    unique_hfile pipe(::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE,
                                         PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(pipe) << "error " << ::GetLastError();
    for (const Form form : {Form::Wide, Form::Narrow}) {
        SCOPED_TRACE(FormName(form));
        const ArchiveCalls calls(plugin_, form);
        HLOCAL listing = kHostsOwn;
        EXPECT_EQ(calls.List(pipeName, 0, 0, &listing), kReadError);
        HostRecord record(calls.layout());
        EXPECT_EQ(calls.Info(pipeName, 0, L"", 0, record), kReadError);
        HLOCAL block = kHostsOwn;
        EXPECT_EQ(calls.ExtractToMemory(pipeName, 0, &block), kReadError);
        EXPECT_EQ(block, kHostsOwn);
    }
}

// The second extraction finds the file it wrote the first time and refuses
// before it reads the picture: with the archive gone meanwhile, a read
// would have answered 6.
TEST_F(SharedFiles, ASecondExtractionIsRefusedBeforeThePictureIsRead) {
    const std::wstring name = dir_ / L"song.mp3";
    const std::wstring out = dir_ / L"out";
    ASSERT_TRUE(MakeDirectory(out));
    const ByteString picture = PictureBytes(5000, 3);
    for (const Form form : {Form::Wide, Form::Narrow}) {
        SCOPED_TRACE(FormName(form));
        const ArchiveCalls calls(plugin_, form);
        ASSERT_TRUE(WriteBytes(name, SongBytes(picture)));
        HLOCAL listing = nullptr;
        ASSERT_EQ(calls.List(name, 0, 0, &listing), kSuccess);
        unique_hlocal ownedListing(listing);
        ASSERT_EQ(calls.Extract(name, 0, out), kSuccess);
        ASSERT_TRUE(Remove(name));
        EXPECT_EQ(calls.Extract(name, 0, out), kWriteError);
        EXPECT_EQ(ReadBytes(out + L"\\song.jpg"), picture);
        ASSERT_TRUE(Remove(out + L"\\song.jpg"));
    }
}

// Wine finds an existing name in any letter case before it creates one, so
// a twin is made through its Unix name (Wine's \\?\unix prefix), which
// it takes as it is. Elsewhere the Windows name serves.
using UnixName = char*(CDECL*)(LPCWSTR);

// Wine's own translation of a Windows name to a Unix one; nothing elsewhere.
UnixName WineUnixName() {
    return reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

std::wstring CreatableName(const std::wstring& path) {
    const UnixName unixName = WineUnixName();
    if (!unixName)
        return path;
    const std::size_t folderEnd = path.rfind(L'\\');
    char* folder = unixName(path.substr(0, folderEnd).c_str());
    if (!folder)
        return path;
    std::wstring name = L"\\\\?\\unix";
    for (const char* c = folder; *c; ++c)
        name.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    ::HeapFree(::GetProcessHeap(), 0, folder);
    return name + path.substr(folderEnd);
}

bool WriteTwin(const std::wstring& path, const ByteString& bytes) {
    unique_hfile file(::CreateFileW(CreatableName(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file &&
           ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) &&
           written == bytes.size();
}

class CaseTwins : public SharedFiles {
protected:
    void SetUp() override {
        SharedFiles::SetUp();
        ASSERT_TRUE(WriteTwin(upper_, SongBytes(upperPicture_)));
        ASSERT_TRUE(WriteTwin(lower_, SongBytes(lowerPicture_)));
        // Without a case-sensitive folder the twins are one file. Under Wine
        // they were made through Unix names, which fold nothing: one file
        // there means they were never made, and the check must not pass.
        std::optional<ByteString> bytes = ReadBytes(upper_);
        if (!bytes || *bytes != SongBytes(upperPicture_)) {
            ASSERT_FALSE(WineUnixName()) << "the twins made through Unix names are one file";
            GTEST_SKIP() << "the folder folds letter case";
        }
    }

    std::wstring upper_ = dir_ / L"Song.mp3";
    std::wstring lower_ = dir_ / L"song.mp3";
    ByteString upperPicture_ = PictureBytes(10, 1);
    ByteString lowerPicture_ = PictureBytes(20, 2);
};

TEST_F(CaseTwins, TheListingOfOneNeverAnswersForTheOther) {
    ASSERT_EQ(List(upper_), kSuccess);
    std::optional<ByteString> picture;
    EXPECT_EQ(Fetch(lower_, picture), kSuccess);
    EXPECT_EQ(picture, lowerPicture_);

    const std::wstring out = dir_ / L"out";
    ASSERT_TRUE(MakeDirectory(out));
    ASSERT_EQ(List(upper_), kSuccess);
    EXPECT_EQ(plugin_->GetFileW(lower_.c_str(), 0, out.c_str(), 0, nullptr, 0), kSuccess);
    EXPECT_EQ(Contents(out), std::vector<std::wstring>{L"song.jpg"});
    EXPECT_EQ(ReadBytes(out + L"\\song.jpg"), lowerPicture_);

    // A tagged file listed; its untagged twin is no archive at all.
    const std::wstring tune = dir_ / L"Tune.mp3";
    const std::wstring twin = dir_ / L"tune.mp3";
    ASSERT_TRUE(WriteTwin(tune, SongBytes(upperPicture_)));
    ASSERT_TRUE(WriteTwin(twin, MpegFrames(3)));
    ASSERT_EQ(List(tune), kSuccess);
    EXPECT_EQ(Fetch(twin, picture), kUnknownFormat);
    EXPECT_FALSE(picture);
}

TEST_F(CaseTwins, UnderThreadsEachNameGetsItsOwnFilesListing) {
    constexpr int kThreads = 16;
    constexpr int kRounds = 100;
    std::atomic<int> wrong{0};
    Countdown start(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const bool upper = t % 2 == 0;
                const std::wstring& name = upper ? upper_ : lower_;
                const std::size_t size = upper ? upperPicture_.size() : lowerPicture_.size();
                const std::wstring entry = upper ? L"Song.jpg" : L"song.jpg";
                start.ArriveAndWait();
                for (int i = 0; i < kRounds; ++i) {
                    std::vector<Entry> entries;
                    if (List(name, &entries) != kSuccess || entries.size() != 1 ||
                        entries[0].filesize != size || entries[0].filename != entry)
                        ++wrong;
                    std::optional<ByteString> picture;
                    if (Fetch(name, picture) != kSuccess || !picture || picture->size() != size)
                        ++wrong;
                }
            });
        }
    }
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace host
