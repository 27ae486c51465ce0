/*
 * Loads the plug-in for the tests and wraps the file calls they share, turning each Win32 failure
 * into a test failure or a plain false.
 */
#include "tests/plugin/plugin_host.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace host {

::testing::AssertionResult Plugin::Load(const std::wstring& path) {
    loaded_ = LoadPlugin(path);
    if (!loaded_.module)
        return ::testing::AssertionFailure()
               << "LoadLibraryW failed with " << loaded_.loadError << " for " << ToAnsi(path);
    // Only the first missing name is reported, and the module stays loaded.
    if (!loaded_.missing.empty())
        return ::testing::AssertionFailure() << "no export " << loaded_.missing.front();
    return ::testing::AssertionSuccess();
}

bool MakeDirectory(const std::wstring& path) {
    return ::CreateDirectoryW(path.c_str(), nullptr) != 0;
}

// True for folders too.
bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Files only: a folder gives false.
bool Remove(const std::wstring& path) {
    return ::DeleteFileW(path.c_str()) != 0;
}

std::vector<std::wstring> Contents(const std::wstring& directory) {
    std::vector<std::wstring> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list instead of throwing.
    for (const auto& item : std::filesystem::directory_iterator(directory, error))
        names.push_back(item.path().filename().wstring());
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

ByteString SongWithoutPicture() {
    ByteString song = Tag(3, Frame(3, "TIT2", TextFrameBody("Silence")), 32);
    Append(song, MpegFrames(2));
    return song;
}

} // namespace host
