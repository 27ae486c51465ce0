// Files on disk for the catalogue tests, in one folder per test process under
// the temp path that is removed when the process ends; and a count of heap
// blocks for the leak checks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "win32/unique_handle.h"

using unique_hfind = unique_any<HANDLE, &::FindClose, -1>;
using unique_heap_lock = unique_any<HANDLE, &::HeapUnlock>;

namespace temp_files {

// Given a \\?\ name, so that the long names some tests make go as well.
inline void RemoveTree(const std::wstring& dir) {
    WIN32_FIND_DATAW found{};
    {
        unique_hfind find(::FindFirstFileW((dir + L"\\*").c_str(), &found));
        if (find) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring path = dir + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(path);
                else
                    ::DeleteFileW(path.c_str());
            } while (::FindNextFileW(find.get(), &found));
        }
    }
    ::RemoveDirectoryW(dir.c_str());
}

class ProcessFolder {
public:
    ProcessFolder() {
        wchar_t temp[MAX_PATH];
        const DWORD length = ::GetTempPathW(MAX_PATH, temp);
        std::wstring base(temp, length);
        if (!base.empty() && base.back() == L'\\')
            base.pop_back();
        path_ = base + L"\\vellic-catalogue-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(::GetTickCount64());
        ::CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~ProcessFolder() { RemoveTree(L"\\\\?\\" + path_); }
    ProcessFolder(const ProcessFolder&) = delete;
    ProcessFolder& operator=(const ProcessFolder&) = delete;

    const std::wstring& path() const { return path_; }
    int NextNumber() { return ++made_; }

private:
    std::wstring path_;
    int made_ = 0;
};

inline ProcessFolder& Folder() {
    static ProcessFolder folder;
    return folder;
}

} // namespace temp_files

// A new, empty folder inside the process's temp folder; no trailing separator.
inline std::wstring MakeTempDir() {
    auto& folder = temp_files::Folder();
    std::wstring dir = folder.path() + L"\\" + std::to_wstring(folder.NextNumber());
    EXPECT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr)) << "error " << ::GetLastError();
    return dir;
}

inline void WriteBytes(const std::wstring& path, std::span<const std::uint8_t> bytes) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << "cannot create the file, error " << ::GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

inline FILETIME FileTimeFromUnix100ns(std::int64_t intervalsSince1970) {
    const auto w = static_cast<std::uint64_t>(intervalsSince1970 + 116444736000000000);
    return FILETIME{static_cast<DWORD>(w), static_cast<DWORD>(w >> 32)};
}

inline bool operator==(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

inline void SetLastWriteTime(const std::wstring& path, const FILETIME& time) {
    unique_hfile file(::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file) << "error " << ::GetLastError();
    ASSERT_TRUE(::SetFileTime(file.get(), nullptr, nullptr, &time));
}

// Dated Unix second 1,000,000,000, so that the record's timestamp is known.
inline std::wstring WriteDatedFile(const std::wstring& dir, const std::wstring& name,
                                   std::span<const std::uint8_t> bytes) {
    const std::wstring path = dir + L"\\" + name;
    WriteBytes(path, bytes);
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

// Counts the busy blocks of every heap of the process, the local-memory and
// the C runtime's alike. Read it only around code that itself allocates
// nothing that outlives it, and not under WINEDEBUG=warn+heap, which keeps
// freed blocks back for a while.
inline int CountBusyHeapBlocks() {
    HANDLE heaps[64];
    const DWORD count = ::GetProcessHeaps(64, heaps);
    int busy = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!::HeapLock(heaps[i]))
            continue;
        const unique_heap_lock locked(heaps[i]);
        PROCESS_HEAP_ENTRY entry{};
        while (::HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                ++busy;
        }
    }
    return busy;
}
