// Scratch folders under the temporary folder, removed with all they hold.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "win32/unique_handle.h"

using unique_hfind = unique_any<HANDLE, &::FindClose, -1>;

// Deepest first, through verbatim names: std::filesystem::remove_all gives up
// on names of 260 units or more and on a file named like a device ("NUL.mp3"),
// both of which the tests make (seen with libstdc++ 12 under Wine).
inline void RemoveTree(const std::wstring& root) {
    const std::wstring dir = root.starts_with(L"\\\\?\\") ? root : L"\\\\?\\" + root;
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

// A fresh folder, named by the bitness, the process and a count: both builds
// and several test runs share one Wine prefix, and a folder left by an
// earlier process of the same id is cleared first.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::wstring& stem = L"vellic-test") {
        static std::atomic<unsigned> made{0};
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            (stem + (sizeof(void*) == 8 ? L"-64-" : L"-32-") +
             std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(made++));
        path_ = path.wstring();
        RemoveTree(path_);
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
    }
    ~ScratchFolder() { RemoveTree(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

    std::wstring MakeSubfolder(const std::wstring& name) const {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(*this / name), ignored);
        return *this / name;
    }

private:
    std::wstring path_;
};
