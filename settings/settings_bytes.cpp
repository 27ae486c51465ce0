#include "settings/settings_bytes.h"

#include <windows.h>

#include <utility>

#include "win32/file_reads.h"
#include "win32/unique_handle.h"

namespace {

constexpr LONGLONG kMaxSettingsBytes = 64 * 1024;

} // namespace

bool ReadSettingsBytes(const wchar_t* path, LocalArrayBlock<std::uint8_t>& bytes) {
    bytes = {};
    // Full sharing, so that an editor holding the file open never stops the
    // plug-in; a folder opens only with backup semantics, so it fails here.
    const unique_hfile file = OpenSharedForReading(path);
    LARGE_INTEGER size{};
    if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK ||
        !::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        size.QuadPart > kMaxSettingsBytes)
        return false;
    LocalArrayBlock<std::uint8_t> read = AllocateLocalArray<std::uint8_t>(
        static_cast<std::size_t>(size.QuadPart), LocalFill::Uninitialised);
    if (!read.block)
        return false;
    const std::span<std::uint8_t> into = read.items();
    DWORD got = 0;
    if (!::ReadFile(file.get(), into.data(), static_cast<DWORD>(into.size()), &got, nullptr) ||
        got != into.size())
        return false;
    bytes = std::move(read);
    return true;
}

bool WriteSettingsBytes(const wchar_t* path, std::span<const std::uint8_t> bytes) {
    const unique_hfile file(::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file &&
           (bytes.empty() || (::WriteFile(file.get(), bytes.data(),
                                          static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                              written == bytes.size()));
}
