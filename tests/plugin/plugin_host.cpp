#include "tests/plugin/plugin_host.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace host {

::testing::AssertionResult Plugin::Load(const std::wstring& path) {
    loaded_ = LoadPlugin(path);
    if (!loaded_.module)
        return ::testing::AssertionFailure()
               << "LoadLibraryW failed with " << loaded_.loadError << " for " << ToAnsi(path);
    if (!loaded_.missing.empty())
        return ::testing::AssertionFailure() << "no export " << loaded_.missing.front();
    return ::testing::AssertionSuccess();
}

std::uint64_t ReadUnsigned(const std::uint8_t* at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | at[i];
    return value;
}

std::int64_t ReadSigned(const std::uint8_t* at, std::size_t width) {
    const std::uint64_t value = ReadUnsigned(at, width);
    if (width == 8)
        return static_cast<std::int64_t>(value);
    const std::uint64_t sign = std::uint64_t{1} << (8 * width - 1);
    return static_cast<std::int64_t>((value ^ sign) - sign);
}

void WriteUnsigned(std::uint8_t* at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i, value >>= 8)
        at[i] = static_cast<std::uint8_t>(value);
}

namespace {

// Reads a zero-terminated text of up to 200 units; notes whether the
// terminator was found and whether only zeros follow it.
std::basic_string<std::uint16_t> ReadUnits(const std::uint8_t* at, std::size_t unitBytes,
                                           bool& terminated, bool& zeroBehind) {
    std::basic_string<std::uint16_t> units;
    std::size_t i = 0;
    for (; i < kTextUnits; ++i) {
        const auto unit = static_cast<std::uint16_t>(ReadUnsigned(at + i * unitBytes, unitBytes));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    if (i == kTextUnits)
        terminated = false;
    for (std::size_t b = (i + 1) * unitBytes; b < kTextUnits * unitBytes; ++b) {
        if (at[b] != 0)
            zeroBehind = false;
    }
    return units;
}

} // namespace

bool Entry::MethodIs(const char* text) const {
    std::array<std::uint8_t, 8> expected{};
    std::memcpy(expected.data(), text, std::strlen(text));
    return method == expected;
}

Entry ReadEntry(const std::uint8_t* record, const RecordLayout& layout) {
    Entry entry;
    std::memcpy(entry.method.data(), record, entry.method.size());
    entry.position = ReadUnsigned(record + layout.position, layout.integerBytes);
    entry.compsize = ReadUnsigned(record + layout.compsize, layout.integerBytes);
    entry.filesize = ReadUnsigned(record + layout.filesize, layout.integerBytes);
    entry.timestamp = ReadSigned(record + layout.timestamp, layout.integerBytes);
    entry.crc = static_cast<std::uint32_t>(ReadUnsigned(record + layout.crc, 4));
    if (layout.size > layout.crc + 4)
        entry.padding = static_cast<std::uint32_t>(ReadUnsigned(record + layout.crc + 4, 4));

    const auto path =
        ReadUnits(record + layout.path, layout.unitBytes, entry.terminated, entry.zeroBehindTexts);
    const auto filename = ReadUnits(record + layout.filename, layout.unitBytes, entry.terminated,
                                    entry.zeroBehindTexts);
    if (layout.unitBytes == 2) {
        entry.path.assign(path.begin(), path.end());
        entry.filename.assign(filename.begin(), filename.end());
    } else {
        entry.narrowPath.assign(path.begin(), path.end());
        entry.narrowFilename.assign(filename.begin(), filename.end());
        entry.path = FromAnsi(entry.narrowPath);
        entry.filename = FromAnsi(entry.narrowFilename);
    }
    return entry;
}

bool HostRecord::GuardIntact() const {
    return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(layout_.size), bytes_.end(),
                       [](std::uint8_t b) { return b == kSentinel; });
}

ScratchDir::ScratchDir() {
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // Both builds and several test runs share one Wine prefix.
    path_ = std::wstring(temp) + L"vellic-plugin-" + (kIs64 ? L"64-" : L"32-") +
            std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    ::CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path_), ignored);
}

bool WriteSparse(const std::wstring& path, const ByteString& head, std::uint64_t size) {
    if (!WriteBytes(path, head))
        return false;
    unique_hfile file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    return file && ::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) &&
           ::SetEndOfFile(file.get());
}

bool MakeDirectory(const std::wstring& path) {
    return ::CreateDirectoryW(path.c_str(), nullptr) != 0;
}

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Remove(const std::wstring& path) {
    return ::DeleteFileW(path.c_str()) != 0;
}

bool SetLastWrite(const std::wstring& path, std::int64_t unixSeconds) {
    unique_hfile file(::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!file)
        return false;
    const auto intervals = static_cast<std::uint64_t>(unixSeconds * 10000000 + 116444736000000000);
    FILETIME time{static_cast<DWORD>(intervals), static_cast<DWORD>(intervals >> 32)};
    return ::SetFileTime(file.get(), nullptr, nullptr, &time) != 0;
}

std::vector<std::wstring> Contents(const std::wstring& directory) {
    std::vector<std::wstring> names;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(directory, error))
        names.push_back(item.path().filename().wstring());
    std::sort(names.begin(), names.end());
    return names;
}

ByteString SongBytes(const ByteString& picture) {
    ByteString song = CoverTag(picture);
    Append(song, MpegFrames(2));
    return song;
}

ByteString SongWithoutPicture() {
    ByteString song = Tag(3, Frame(3, "TIT2", TextFrameBody("Silence")), 32);
    Append(song, MpegFrames(2));
    return song;
}

const char* FormName(Form form) {
    return form == Form::Wide ? "Wide" : "Narrow";
}

int ArchiveCalls::List(const std::wstring& name, LONG_PTR offset, unsigned flag,
                       HLOCAL* out) const {
    if (form_ == Form::Wide)
        return plugin_->GetArchiveInfoW(name.c_str(), offset, flag, out);
    return plugin_->GetArchiveInfo(ToAnsi(name).c_str(), offset, flag, out);
}

int ArchiveCalls::Info(const std::wstring& name, LONG_PTR offset, const std::wstring& entry,
                       unsigned flag, HostRecord& record) const {
    if (form_ == Form::Wide)
        return plugin_->GetFileInfoW(name.c_str(), offset, entry.c_str(), flag, record.data());
    return plugin_->GetFileInfo(ToAnsi(name).c_str(), offset, ToAnsi(entry).c_str(), flag,
                                record.data());
}

int ArchiveCalls::Extract(const std::wstring& name, LONG_PTR position, const std::wstring& dest,
                          unsigned flag) const {
    if (form_ == Form::Wide)
        return plugin_->GetFileW(name.c_str(), position, dest.c_str(), flag, nullptr, 0);
    std::string narrowDest = ToAnsi(dest);
    return plugin_->GetFile(ToAnsi(name).c_str(), position, narrowDest.data(), flag, nullptr, 0);
}

int ArchiveCalls::ExtractToMemory(const std::wstring& name, LONG_PTR position, HLOCAL* out,
                                  unsigned flag) const {
    if (form_ == Form::Wide)
        return plugin_->GetFileW(name.c_str(), position, reinterpret_cast<LPCWSTR>(out), flag,
                                 nullptr, 0);
    return plugin_->GetFile(ToAnsi(name).c_str(), position, reinterpret_cast<LPSTR>(out), flag,
                            nullptr, 0);
}

std::vector<Entry> ArchiveCalls::Records(HLOCAL listing) const {
    std::vector<Entry> entries;
    const auto* block = static_cast<const std::uint8_t*>(listing);
    const std::size_t size = ::LocalSize(listing);
    for (std::size_t at = 0; at + layout().size <= size && block[at] != 0; at += layout().size)
        entries.push_back(ReadEntry(block + at, layout()));
    return entries;
}

} // namespace host
