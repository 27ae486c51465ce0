// Scratch folders under the temporary folder, removed with all they hold.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

// Folders nested in `root` until the deepest one's path holds at least
// `units` UTF-16 units, each named with 60 letters and its depth, made
// through verbatim names since the plain calls stop at 260 units. The
// scratch folder they stand in removes them in any case; Remove() also says
// whether they were left empty.
class DeepFolder {
public:
    DeepFolder(const std::wstring& root, std::size_t units) : deepest_(root) {
        while (deepest_.size() < units) {
            deepest_ += L"\\" + std::wstring(60, L'f') + std::to_wstring(folders_.size());
            if (!::CreateDirectoryW((kVerbatim + deepest_).c_str(), nullptr))
                return;
            folders_.push_back(deepest_);
        }
        made_ = true;
    }

    bool made() const { return made_; }
    // The deepest folder's path, without the verbatim prefix.
    const std::wstring& path() const { return deepest_; }
    // A name in the deepest folder, as a verbatim path.
    std::wstring operator/(const std::wstring& name) const {
        return kVerbatim + deepest_ + L"\\" + name;
    }

    // Deepest first; false when one could not go, as one that still holds a
    // file cannot.
    bool Remove() {
        bool removed = true;
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
            removed = ::RemoveDirectoryW((kVerbatim + *it).c_str()) && removed;
        folders_.clear();
        return removed;
    }

    static inline const std::wstring kVerbatim = L"\\\\?\\";

private:
    std::wstring deepest_;
    std::vector<std::wstring> folders_;
    bool made_ = false;
};
