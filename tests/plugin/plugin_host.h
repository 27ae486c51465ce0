// What a test host needs to drive the built plug-in file: the plug-in loaded
// with every export found, the records read at the host's byte offsets, the
// calls of either form, and scratch files. The plug-in's records and export
// declarations are not included, so a layout slip shows up as a failure
// instead of agreeing with itself.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win32/unique_handle.h"

#include "tests/support/archive_calls.h"
#include "tools/host/host_records.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/local_block.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_host.h"
#include "tools/host/plugin_exports.h"

namespace host {

// A value the host keeps in its HLOCAL before a call, to see it left alone.
inline const HLOCAL kHostsOwn = reinterpret_cast<HLOCAL>(static_cast<std::uintptr_t>(0x5A5A50));

// The plug-in loaded with LoadLibraryW and its exports found by name.
class Plugin {
public:
    // The built file, or a copy of it in a folder of the test's own.
    ::testing::AssertionResult Load(const std::wstring& path = PluginPath());
    void Unload() { loaded_.module.reset(); }
    HMODULE module() const { return loaded_.module.get(); }
    const PluginExports* operator->() const { return &loaded_; }
    operator const PluginExports&() const { return loaded_; }

private:
    LoadedPlugin loaded_;
};

bool MakeDirectory(const std::wstring& path);
bool Exists(const std::wstring& path);
bool Remove(const std::wstring& path);
// The names in a folder, "." and ".." left out, sorted.
std::vector<std::wstring> Contents(const std::wstring& directory);

// APPDATA for this process, as a plug-in reads it at its first call after a
// load, put back when the owner goes.
class ScopedAppData {
public:
    explicit ScopedAppData(const std::wstring& value) {
        wchar_t earlier[4096];
        const DWORD units = ::GetEnvironmentVariableW(L"APPDATA", earlier, 4096);
        if (units > 0 && units < 4096)
            earlier_ = std::wstring(earlier, units);
        ::SetEnvironmentVariableW(L"APPDATA", value.c_str());
    }
    ~ScopedAppData() {
        ::SetEnvironmentVariableW(L"APPDATA", earlier_.empty() ? nullptr : earlier_.c_str());
    }
    ScopedAppData(const ScopedAppData&) = delete;
    ScopedAppData& operator=(const ScopedAppData&) = delete;

private:
    std::wstring earlier_;
};

// A tagged file whose tag holds a title but no picture.
ByteString SongWithoutPicture();

// A position or offset with only bit 32 set, for the 64-bit build.
constexpr std::uint64_t kBit32 = std::uint64_t{1} << 32;

// A host of one song: `song_` holds `picture_` in a version 2.3 tag, `out_`
// is an empty folder beside it, and the calls take the form the test is run
// with. The plug-in loaded is the built file unless PluginFile() names
// another.
class OneSongTest : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin_.Load(PluginFile()));
        ASSERT_TRUE(WriteBytes(song_, SongBytes(picture_)));
        ASSERT_TRUE(MakeDirectory(out_));
    }
    virtual std::wstring PluginFile() { return PluginPath(); }

    ArchiveCalls calls() const { return {plugin_, GetParam()}; }
    const RecordLayout& layout() const { return calls().layout(); }

    Plugin plugin_;
    ScratchFolder dir_;
    ByteString picture_ = PictureBytes(200);
    std::wstring song_ = dir_ / L"Song.mp3";
    std::wstring out_ = dir_ / L"out";
};

// Lists `name` and fetches its entry to memory: the listed size and the
// delivered bytes are `picture`'s.
inline void ExpectListsAndDelivers(const ArchiveCalls& calls, const std::wstring& name,
                                   const ByteString& picture) {
    HLOCAL listing = nullptr;
    ASSERT_EQ(calls.List(name, 0, 0, &listing), kSuccess);
    unique_hlocal ownedListing(listing);
    EXPECT_EQ(calls.Records(listing).at(0).filesize, picture.size());
    HLOCAL block = nullptr;
    ASSERT_EQ(calls.ExtractToMemory(name, 0, &block), kSuccess);
    unique_hlocal ownedBlock(block);
    EXPECT_EQ(BlockBytes(block), picture);
}

} // namespace host
