// The questions a host asks about an archive: its listing, and one entry's
// record by name or by position. Each answers from the cache when it holds
// the archive's listing, and otherwise lists the archive and caches that.
#pragma once

#include <windows.h>

#include <cstdint>

#include "catalogue/archive_cache.h"
#include "catalogue/archive_source.h"
#include "catalogue/records.h"
#include "catalogue/remembered_pictures.h"
#include "formats/cover_finder.h"
#include "win32/unique_handle.h"

// Decides whether an asked name selects an entry.
using EntryNameMatch = bool (*)(const fileInfoW& entry, const wchar_t* asked);

// Selects an entry by its name when one is given, otherwise by its position.
struct EntryKey {
    const wchar_t* name = nullptr; // null or empty: by position
    std::uintptr_t position = 0;
    EntryNameMatch matches = nullptr; // null: SameEntryName on the entry's filename
};

// The entry of a listing's records that `key` selects, or null.
const fileInfoW* SelectEntry(std::span<const fileInfoW> records, const EntryKey& key);

// The entries of a listing's records: those before its terminator.
std::span<const fileInfoW> ListingEntries(std::span<const fileInfoW> records);

// A copy of the archive's whole listing block, the caller's alone. On
// failure `copy` holds nothing.
ResultCode ListArchive(ArchiveCache& cache, const ArchiveSource& source,
                       const CoverOptions& options, Listing& copy);

// The selected entry's record into `entry`, which is written only on
// Success. No such entry is NoSuchEntry when this call listed the archive
// and UnknownFormat when the cache answered. With `picture`, where the
// listing found the entry's bytes goes there, from the same listing; its
// `known` is false when nothing was remembered.
ResultCode FindEntry(ArchiveCache& cache, const ArchiveSource& source, const CoverOptions& options,
                     const EntryKey& key, fileInfoW& entry, RememberedPicture* picture = nullptr);
