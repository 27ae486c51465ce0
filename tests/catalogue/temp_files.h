// Files on disk for the catalogue tests, written into scratch folders; and a
// count of heap blocks for the leak checks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "win32/unique_handle.h"
#include "tests/support/heap_walk.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tools/host/whole_files.h"

inline void WriteTestFile(const std::wstring& path, const ByteString& bytes) {
    ASSERT_TRUE(WriteBytes(path, bytes)) << "cannot write the file, error " << ::GetLastError();
}

inline bool operator==(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

inline void SetLastWriteTime(const std::wstring& path, const FILETIME& time) {
    ASSERT_TRUE(SetLastWrite(path, time)) << "error " << ::GetLastError();
}

// Dated Unix second 1,000,000,000, so that the record's timestamp is known.
inline std::wstring WriteDatedFile(const ScratchFolder& folder, const std::wstring& name,
                                   const ByteString& bytes) {
    const std::wstring path = folder / name;
    WriteTestFile(path, bytes);
    SetLastWriteTime(path, FileTimeFromUnix100ns(1000000000LL * 10000000));
    return path;
}

// What a fresh open of the file reports, which is what the catalogue sees.
inline FILETIME LastWriteTime(const std::wstring& path) {
    FILETIME time{};
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (file)
        ::GetFileTime(file.get(), nullptr, nullptr, &time);
    return time;
}
