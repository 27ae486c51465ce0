// The mode bits of the archive exports, and what the wide and narrow forms
// share beyond them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "catalogue/archive_cache.h"
#include "catalogue/records.h"

enum class ArchiveFlag : unsigned int {
    InputKindMask = 0x7, // 0: a file on disk; nothing else is read
    MemoryOutput = 0x100,
};

inline bool RefusesInput(unsigned int flag) {
    return (flag & static_cast<unsigned int>(ArchiveFlag::InputKindMask)) != 0;
}
inline bool WantsMemory(unsigned int flag) {
    return (flag & static_cast<unsigned int>(ArchiveFlag::MemoryOutput)) != 0;
}

// Defined with the module entry; lives from load to unload.
extern ArchiveCache g_archiveCache;

// The record that selects entry `position` for an extraction.
fileInfoW PositionQuery(LONG_PTR position);

// Extracts the picture of `archiveName` as the file `entry.filename` in
// `directory`, never overwriting one and never leaving a partial one behind.
ResultCode ExtractToDirectory(const wchar_t* archiveName, const fileInfoW& entry,
                              const wchar_t* directory);
