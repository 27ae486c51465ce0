// Where an archive's bytes come from: a file on disk, or the bytes of a file
// that the host has in memory and hands over for the one call.
#pragma once

#include <cstdint>

#include "bytes/byte_view.h"

enum class SourceKind : std::uint8_t { File, Memory };

// Whether the host's records carry an entry name without loss.
using EntryNameFits = bool (*)(const wchar_t* entryName);

struct ArchiveSource {
    SourceKind kind = SourceKind::File;
    const wchar_t* name = nullptr; // a file's name, and the cache's key
    // Where the probe looks for the tag's magic; listings are built from the
    // whole file and cached under the name alone.
    std::int32_t offset = 0;
    // The host's memory, for this call only: read, never written, never kept.
    Bytes bytes;
    // Null: every name (the wide records). A file given by its short name has
    // its entry named after the long one only when this holds for that name.
    EntryNameFits entryNameFits = nullptr;
};

inline ArchiveSource FileSource(const wchar_t* name, std::int32_t offset = 0) {
    return {SourceKind::File, name, offset, {}, nullptr};
}

// A memory archive has no name, so nothing is cached for it.
inline ArchiveSource MemorySource(Bytes bytes) {
    return {SourceKind::Memory, nullptr, 0, bytes, nullptr};
}
