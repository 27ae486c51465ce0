// The catalogue's only calls that open and read an archive file. They sit
// alone in archive_file.cpp so that the test build can link a stand-in that
// counts, fails or interleaves them; the plug-in links the plain ones.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>

#include "win32/unique_handle.h"

enum class FileSharing : std::uint8_t {
    // Other programs keep every access: a tagger may write, rename or delete
    // the file while it is read, which the catalogue catches by the file's
    // stamp instead.
    WithWriters,
    // Writers are refused while it is open, renames and deletes are not; the
    // open itself is refused while a writer holds the file.
    WithoutWriters,
};

// An existing file opened for reading.
unique_hfile OpenArchiveFile(const wchar_t* name, FileSharing sharing = FileSharing::WithWriters);

// Up to `into.size()` bytes at `offset` into `into`: the count read (fewer at
// the end of the file), or nothing when the read failed.
std::optional<std::size_t> ReadArchiveAt(HANDLE file, std::uint64_t offset,
                                         std::span<std::uint8_t> into);
