// The call sequences of real hosts, one host per test, each doing only what
// such a host does.
#include <algorithm>
#include <cstring>

#include "tests/plugin/plugin_host.h"

namespace host {
namespace {

// Counts its calls in the int whose address the host hands over as GetFile's last argument, so
// that int must live until the call returns.
int WINAPI CountProgress(int, int, LONG_PTR lData) {
    ++*reinterpret_cast<int*>(lData);
    return 0;
}

// Each test starts with a newly loaded plug-in, one song holding a 3000-byte picture, and an empty
// covers folder. A failed ASSERT in SetUp keeps the test body from running, so the bodies use
// plugin_ and song_ without checking them again.
class HostSequences : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin_.Load());
        ASSERT_TRUE(WriteBytes(song_, SongBytes(picture_)));
        ASSERT_TRUE(MakeDirectory(out_));
    }

    Plugin plugin_;
    ScratchFolder dir_;
    ByteString picture_ = PictureBytes(3000, 5); // longer than the host's probe buffer
    // Members are initialised in the order of declaration, so song_ and out_ must stay below dir_,
    // whose path they are built from.
    std::wstring song_ = dir_ / L"Track 01.mp3";
    std::wstring out_ = dir_ / L"covers";
};

TEST_F(HostSequences, NarrowHostProbesWithTwoKilobytesListsAndTakesTheSizeFromLocalSize) {
    char text[256];
    for (const auto& [infono, expected] : {std::pair{0, "00AM"},
                                           {1, "vellic by Zarvik"},
                                           {2, "*.mp3"},
                                           {3, "MPEG-1 Audio Layer-3"}}) {
        // The result is the text's length without its closing zero, so "00AM" gives 4.
        ASSERT_EQ(plugin_->GetPluginInfo(infono, text, sizeof text),
                  static_cast<int>(std::strlen(expected)));
        ASSERT_STREQ(text, expected);
    }

    const std::string name = ToAnsi(song_);
    const ByteString file = *ReadBytes(song_);
    // The buffer is zero-filled and the copy is capped by the shorter length, so a file under 2048
    // bytes would leave zeros behind it. With this song the picture alone is longer than the
    // buffer, so the probe must decide from the file's beginning.
    std::vector<char> head(2048, 0);
    std::copy_n(file.begin(), std::min(file.size(), head.size()), head.begin());
    // The second argument carries the address of the bytes already read. The wide host below
    // passes an open file handle through the same parameter.
    ASSERT_EQ(plugin_->IsSupported(name.c_str(), reinterpret_cast<std::uintptr_t>(head.data())), 1);

    HLOCAL listing = nullptr;
    ASSERT_EQ(plugin_->GetArchiveInfo(name.c_str(), 0, 0, &listing), kSuccess);
    // The host owns the returned block. Taking ownership at once frees it even when a later ASSERT
    // leaves the test early.
    unique_hlocal ownedListing(listing);
    const Entry entry = ReadEntry(static_cast<const std::uint8_t*>(listing), kNarrowLayout);
    EXPECT_EQ(entry.narrowFilename, "Track 01.jpg");

    int progress = 0;
    HLOCAL block = nullptr;
    // With kToMemory the destination is no path: it is the address of the host's HLOCAL variable,
    // which receives the new block. The position comes from the listing and is passed back
    // unchanged.
    ASSERT_EQ(plugin_->GetFile(name.c_str(), static_cast<LONG_PTR>(entry.position),
                               reinterpret_cast<LPSTR>(&block), kToMemory,
                               reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&CountProgress)),
                               reinterpret_cast<LONG_PTR>(&progress)),
              kSuccess);
    unique_hlocal ownedPicture(block);
    // This host has no other source for the picture's length, so the block must measure exactly
    // 3000 bytes. A size rounded up would add bytes to the string compared below.
    const std::size_t length = ::LocalSize(block);
    EXPECT_EQ(length, entry.filesize);
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    EXPECT_EQ(ByteString(bytes, bytes + length), picture_);
    EXPECT_EQ(progress, 0) << "the callback is never called";
}

TEST_F(HostSequences, HostWithoutAProgressCallback) {
    for (const Form form : {Form::Narrow, Form::Wide}) {
        SCOPED_TRACE(FormName(form));
        const ArchiveCalls calls(plugin_, form);
        // Each form gets a folder of its own, so a file left by the narrow round cannot make the
        // wide round pass.
        const std::wstring out = dir_ / (form == Form::Wide ? L"wide" : L"narrow");
        ASSERT_TRUE(MakeDirectory(out));
        // ArchiveCalls passes a null callback and zero data.
        ASSERT_EQ(calls.Extract(song_, 0, out), kSuccess);
        // ReadBytes gives an optional, so a file that was not written compares unequal instead of
        // being dereferenced.
        EXPECT_EQ(ReadBytes(out + L"\\Track 01.jpg"), picture_);
        HLOCAL block = nullptr;
        ASSERT_EQ(calls.ExtractToMemory(song_, 0, &block), kSuccess);
        unique_hlocal owned(block);
        EXPECT_EQ(::LocalSize(block), picture_.size());
    }
}

TEST_F(HostSequences, HostThatNeverProbesAndOpensAnything) {
    const auto bytes = [](const std::string& text) { return ByteString(text.begin(), text.end()); };
    // The .mp3 names among these show that the extension alone wins nothing. The WAV text needs
    // its explicit length of 16: read as a C string it would end at the first zero, after five
    // characters.
    const std::vector<std::pair<std::wstring, ByteString>> files = {
        {L"photo.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0}},
        {L"notes.txt", bytes("Tracks to buy:\r\n1. something\r\n")},
        {L"sound.wav", bytes(std::string("RIFF\x24\0\0\0WAVEfmt ", 16))},
        {L"audio.mp3", MpegFrames(2)},
        {L"tiny.mp3", bytes("ID")},
        {L"empty.mp3", {}},
    };
    for (const auto& [file, content] : files) {
        const std::wstring name = dir_ / file;
        ASSERT_TRUE(WriteBytes(name, content));
        for (const Form form : {Form::Narrow, Form::Wide}) {
            SCOPED_TRACE(ToAnsi(file) + " " + FormName(form));
            const ArchiveCalls calls(plugin_, form);
            // Starting from a value that is not null shows whether the call wrote to it: a failed
            // listing must set the variable to null.
            HLOCAL listing = kHostsOwn;
            EXPECT_EQ(calls.List(name, 0, 0, &listing), kUnknownFormat);
            EXPECT_EQ(listing, nullptr);
            HLOCAL block = kHostsOwn;
            EXPECT_EQ(calls.ExtractToMemory(name, 0, &block), kUnknownFormat);
            // Unlike the listing, a failed extraction must leave the host's variable as it was.
            EXPECT_EQ(block, kHostsOwn);
            EXPECT_EQ(calls.Extract(name, 0, out_), kUnknownFormat);
        }
    }
    // Checked once, after all twelve extractions (six files in two forms), so a stray file from
    // any of them fails here.
    EXPECT_TRUE(Contents(out_).empty());
}

// The host knows no entry count: it steps one record at a time until a
// method begins with zero, then frees the block.
TEST_F(HostSequences, HostThatWalksTheArrayToItsTerminator) {
    for (const Form form : {Form::Narrow, Form::Wide}) {
        SCOPED_TRACE(FormName(form));
        const ArchiveCalls calls(plugin_, form);
        HLOCAL listing = nullptr;
        ASSERT_EQ(calls.List(song_, 0, 0, &listing), kSuccess);
        const auto* record = static_cast<const std::uint8_t*>(listing);
        const std::size_t size = ::LocalSize(listing);
        std::size_t entries = 0;
        std::size_t at = 0;
        // The bound is tested before the byte is read, so a missing terminator ends the walk at
        // the block's end and not beyond it. For one entry, at goes from 0 to one record size and
        // must find a zero there.
        for (; at < size && record[at] != 0; at += calls.layout().size) {
            const Entry entry = ReadEntry(record + at, calls.layout());
            EXPECT_EQ(entry.filename, L"Track 01.jpg");
            ++entries;
        }
        EXPECT_LT(at, size) << "no terminator inside the block";
        EXPECT_EQ(entries, 1u);
        // The host frees the block itself, so no unique_hlocal may own it here too. LocalFree
        // returns null on success.
        EXPECT_EQ(::LocalFree(listing), nullptr);
    }
}

// Some hosts never lock: they read the handle as the block's address.
TEST_F(HostSequences, HostThatUsesTheHandlesAsAddresses) {
    for (const Form form : {Form::Narrow, Form::Wide}) {
        SCOPED_TRACE(FormName(form));
        const ArchiveCalls calls(plugin_, form);
        HLOCAL listing = nullptr;
        HLOCAL picture = nullptr;
        ASSERT_EQ(calls.List(song_, 0, 0, &listing), kSuccess);
        unique_hlocal ownedListing(listing);
        ASSERT_EQ(calls.ExtractToMemory(song_, 0, &picture), kSuccess);
        unique_hlocal ownedPicture(picture);
        // Handle and address are the same only for fixed memory. A movable block would give a
        // different pointer from LocalLock, and hosts that read the handle directly would read the
        // wrong bytes.
        for (const HLOCAL block : {listing, picture}) {
            EXPECT_EQ(::LocalFlags(block), 0u) << "fixed: no lock count, not discardable";
            EXPECT_EQ(::LocalLock(block), block);
            EXPECT_EQ(::LocalHandle(block), block);
            ::LocalUnlock(block);
        }
        EXPECT_EQ(static_cast<const char*>(listing)[0], 'j');
        EXPECT_EQ(std::memcmp(picture, picture_.data(), picture_.size()), 0);
    }
}

TEST_F(HostSequences, WideHostProbesByHandleListsAndExtractsToAFolder) {
    wchar_t text[64];
    // The wide form takes its capacity in characters, not bytes: 64 for this array, where sizeof
    // would claim twice as much.
    ASSERT_EQ(plugin_->GetPluginInfoW(0, text, 64), 4);
    ASSERT_EQ(std::wstring(text), L"00AM");
    ASSERT_EQ(plugin_->GetPluginInfoW(2, text, 64), 5);
    ASSERT_EQ(std::wstring(text), L"*.mp3");
    {
        unique_hfile file(::CreateFileW(song_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        ASSERT_EQ(
            plugin_->IsSupportedW(song_.c_str(), reinterpret_cast<std::uintptr_t>(file.get())), 1);
    }

    HLOCAL listing = nullptr;
    ASSERT_EQ(plugin_->GetArchiveInfoW(song_.c_str(), 0, 0, &listing), kSuccess);
    unique_hlocal owned(listing);
    const Entry listed = ReadEntry(static_cast<const std::uint8_t*>(listing), kWideLayout);
    ASSERT_EQ(listed.filename, L"Track 01.jpg");

    HostRecord record(kWideLayout);
    // This lookup goes by the name just listed, not by position, and must find the same picture
    // size.
    ASSERT_EQ(plugin_->GetFileInfoW(song_.c_str(), 0, listed.filename.c_str(), 0, record.data()),
              kSuccess);
    EXPECT_EQ(record.Read().filesize, picture_.size());

    ASSERT_EQ(plugin_->GetFileW(song_.c_str(), static_cast<LONG_PTR>(listed.position), out_.c_str(),
                                0, nullptr, 0),
              kSuccess);
    EXPECT_EQ(ReadBytes(out_ + L"\\" + listed.filename), picture_);
}

} // namespace
} // namespace host
