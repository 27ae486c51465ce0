// What a test host needs to drive the built plug-in file: the plug-in loaded
// with every export found, the records read at the host's byte offsets, and
// scratch files. The plug-in's records and export declarations are not
// included, so a layout slip shows up as a failure instead of agreeing with
// itself.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win32/unique_handle.h"

#include "tests/support/id3_fixture.h"
#include "tests/support/test_host.h"
#include "tools/host/plugin_exports.h"

namespace host {

constexpr bool kIs64 = sizeof(void*) == 8;

// The result codes as the host knows them.
constexpr int kSuccess = 0;
constexpr int kNotImplemented = -1;
constexpr int kUnknownFormat = 2;
constexpr int kOutOfMemory = 4;
constexpr int kReadError = 6;
constexpr int kWriteError = 9;

constexpr unsigned kToMemory = 0x100;

// A value the host keeps in its HLOCAL before a call, to see it left alone.
inline const HLOCAL kHostsOwn = reinterpret_cast<HLOCAL>(static_cast<std::uintptr_t>(0x5A5A50));

// The plug-in loaded with LoadLibraryW and its exports found by name.
class Plugin {
public:
    ::testing::AssertionResult Load();
    void Unload() { loaded_.module.reset(); }
    HMODULE module() const { return loaded_.module.get(); }
    const PluginExports* operator->() const { return &loaded_; }

private:
    LoadedPlugin loaded_;
};

// Where each field of a record lies, in the host's layout for this build.
struct RecordLayout {
    std::size_t position, compsize, filesize, timestamp, path, filename, crc, size;
    std::size_t integerBytes; // position, compsize, filesize, timestamp
    std::size_t unitBytes;    // one character of path and filename
};
constexpr std::size_t kTextUnits = 200;
constexpr RecordLayout kNarrowLayout = kIs64 ? RecordLayout{8, 16, 24, 32, 40, 240, 440, 448, 8, 1}
                                             : RecordLayout{8, 12, 16, 20, 24, 224, 424, 428, 4, 1};
constexpr RecordLayout kWideLayout = kIs64 ? RecordLayout{8, 16, 24, 32, 40, 440, 840, 848, 8, 2}
                                           : RecordLayout{8, 12, 16, 20, 24, 424, 824, 828, 4, 2};

std::uint64_t ReadUnsigned(const std::uint8_t* at, std::size_t width);
std::int64_t ReadSigned(const std::uint8_t* at, std::size_t width);
void WriteUnsigned(std::uint8_t* at, std::uint64_t value, std::size_t width);

// One record as the host reads it.
struct Entry {
    std::array<std::uint8_t, 8> method{};
    std::uint64_t position = 0;
    std::uint64_t compsize = 0;
    std::uint64_t filesize = 0;
    std::int64_t timestamp = 0;
    std::wstring path;                      // narrow records: widened from the ANSI code page
    std::wstring filename;                  // likewise
    std::string narrowPath, narrowFilename; // narrow records only: the stored bytes
    std::uint32_t crc = 0;
    std::uint32_t padding = 0; // the four bytes behind crc, 64-bit build only
    bool terminated = true;    // both texts end inside their fields
    bool zeroBehindTexts = true;

    bool MethodIs(const char* text) const;
};
Entry ReadEntry(const std::uint8_t* record, const RecordLayout& layout);

// The host's own record, sentinel-filled, with guard bytes behind it.
class HostRecord {
public:
    static constexpr std::uint8_t kSentinel = 0xA5;
    static constexpr std::size_t kGuard = 16;

    explicit HostRecord(const RecordLayout& layout)
        : layout_(layout), bytes_(layout.size + kGuard, kSentinel) {}

    void* data() { return bytes_.data(); }
    void SetPosition(std::uint64_t position) {
        WriteUnsigned(bytes_.data() + layout_.position, position, layout_.integerBytes);
    }
    Entry Read() const { return ReadEntry(bytes_.data(), layout_); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    bool GuardIntact() const;

private:
    RecordLayout layout_;
    std::vector<std::uint8_t> bytes_;
};

// A fresh folder under Wine's temporary folder, removed with its contents.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// `head` followed by a hole up to `size` bytes; takes no disk space.
bool WriteSparse(const std::wstring& path, const ByteString& head, std::uint64_t size);
bool MakeDirectory(const std::wstring& path);
bool Exists(const std::wstring& path);
bool Remove(const std::wstring& path);
bool SetLastWrite(const std::wstring& path, std::int64_t unixSeconds);
// The names in a folder, "." and ".." left out, sorted.
std::vector<std::wstring> Contents(const std::wstring& directory);

// What the tests use as an MP3 file: a cover tag and a little audio.
ByteString SongBytes(const ByteString& picture);
// A tagged file whose tag holds a title but no picture.
ByteString SongWithoutPicture();

// A position or offset with only bit 32 set, for the 64-bit build.
constexpr std::uint64_t kBit32 = std::uint64_t{1} << 32;

// The exports of one form fed with wide texts: the narrow form takes them
// through the ANSI code page and reads narrow records.
enum class Form { Wide, Narrow };
const char* FormName(Form form);

class ArchiveCalls {
public:
    ArchiveCalls(const Plugin& plugin, Form form) : plugin_(plugin), form_(form) {}

    const RecordLayout& layout() const { return form_ == Form::Wide ? kWideLayout : kNarrowLayout; }
    Form form() const { return form_; }

    int List(const std::wstring& name, LONG_PTR offset, unsigned flag, HLOCAL* out) const;
    int Info(const std::wstring& name, LONG_PTR offset, const std::wstring& entry, unsigned flag,
             HostRecord& record) const;
    int Extract(const std::wstring& name, LONG_PTR position, const std::wstring& dest,
                unsigned flag = 0) const;
    int ExtractToMemory(const std::wstring& name, LONG_PTR position, HLOCAL* out,
                        unsigned flag = kToMemory) const;

    // The records of a listing block up to its terminator, within the block.
    std::vector<Entry> Records(HLOCAL listing) const;

private:
    const Plugin& plugin_;
    Form form_;
};

} // namespace host
