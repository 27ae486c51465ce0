// Whole files' bytes in and out, and files grown to a size, for the tests,
// the host and the benchmarks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "win32/unique_handle.h"

// Replaces any file of that name.
[[nodiscard]] inline bool WriteBytes(const std::wstring& path,
                                     const std::vector<std::uint8_t>& bytes) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    DWORD written = 0;
    return bytes.empty() || (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                         &written, nullptr) &&
                             written == bytes.size());
}

// Nothing for a file that cannot be opened or read whole, or of 2 GiB or more.
inline std::optional<std::vector<std::uint8_t>> ReadBytes(const std::wstring& path) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x7FFFFFFF)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() &&
        (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
         read != bytes.size()))
        return std::nullopt;
    return bytes;
}

// Grown with a hole, which takes no disk space.
[[nodiscard]] inline bool GrowFile(const std::wstring& path, std::uint64_t size) {
    std::error_code error;
    std::filesystem::resize_file(std::filesystem::path(path), size, error);
    return !error;
}

// `head`, then a hole up to `size` bytes.
[[nodiscard]] inline bool WriteSparse(const std::wstring& path,
                                      const std::vector<std::uint8_t>& head, std::uint64_t size) {
    return WriteBytes(path, head) && GrowFile(path, size);
}

// A FILETIME from 100-ns intervals since 1970, as a record's timestamp counts
// seconds from there.
inline FILETIME FileTimeFromUnix100ns(std::int64_t intervalsSince1970) {
    const auto w = static_cast<std::uint64_t>(intervalsSince1970 + 116444736000000000);
    return FILETIME{static_cast<DWORD>(w), static_cast<DWORD>(w >> 32)};
}

[[nodiscard]] inline bool SetLastWrite(const std::wstring& path, const FILETIME& time) {
    unique_hfile file(::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    return file && ::SetFileTime(file.get(), nullptr, nullptr, &time);
}
