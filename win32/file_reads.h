// Opening an existing file for reading, shared with every other program or
// with all but its writers, and reading it at 64-bit offsets: for the plug-in
// and for the test build's stand-in, which wraps the same calls.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "win32/unique_handle.h"

inline unique_hfile OpenSharedForReading(const wchar_t* name) {
    return unique_hfile(::CreateFileW(name, GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
}

// Refused with ERROR_SHARING_VIOLATION while a writer holds the file, and
// refusing writers while it is open. Renames and deletes stay allowed: they
// leave an open handle's bytes as they were, so a tagger that saves through
// a temporary file and ReplaceFile is not stopped.
inline unique_hfile OpenWithoutWritersForReading(const wchar_t* name) {
    return unique_hfile(::CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
}

// The handle is private to one call, so moving its position is safe; a read
// with an OVERLAPPED offset would do the same but costs many times more under
// Wine.
inline std::optional<std::size_t> ReadFileAt(HANDLE file, std::uint64_t offset,
                                             std::span<std::uint8_t> into) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    const auto count = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
    DWORD read = 0;
    if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
        !::ReadFile(file, into.data(), count, &read, nullptr))
        return std::nullopt;
    return read;
}
