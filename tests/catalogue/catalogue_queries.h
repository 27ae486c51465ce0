// The catalogue's two questions as the tests ask them: a listing into the
// test's own HLOCAL, and a record selected by the query record's own filename
// (else its position), as GetFileInfoW asks for it; and a file's listing
// built on its own, past the cache and the probe.
#pragma once

#include <windows.h>

#include <cstdint>

#include "catalogue/archive_cache.h"
#include "catalogue/archive_query.h"
#include "catalogue/listing_builder.h"
#include "catalogue/tag_file.h"

// `*out` receives the copy on Success and is left alone otherwise.
inline ResultCode ListingOf(ArchiveCache& cache, const wchar_t* name, std::int32_t offset,
                            HLOCAL* out) {
    unique_hlocal copy;
    const ResultCode result = ListArchive(cache, FileSource(name, offset), {}, copy);
    if (result == ResultCode::Success)
        *out = copy.release();
    return result;
}

inline ResultCode RecordOf(ArchiveCache& cache, const wchar_t* name, std::int32_t offset,
                           fileInfoW& query) {
    EntryKey key;
    key.name = query.filename;
    key.position = query.position;
    return FindEntry(cache, FileSource(name, offset), {}, key, query);
}

inline ResultCode BuildListing(const wchar_t* archiveName, const WalkOptions& options,
                               unique_hlocal& listing) {
    listing.reset();
    TagFile file;
    if (const ResultCode opened = OpenTagFile(archiveName, file); opened != ResultCode::Success)
        return opened;
    return ListTagFile(file, archiveName, options, listing);
}
