// The catalogue's questions as the tests ask them: a listing into the test's
// own HLOCAL, a record selected by the query record's own filename (else its
// position), as GetFileInfoW asks for it, and a fetch; a file's listing built
// on its own, past the cache and the probe; and the cache filled and read
// through its own public calls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

#include <gtest/gtest.h>

#include "catalogue/archive_cache.h"
#include "catalogue/archive_query.h"
#include "catalogue/listing_builder.h"
#include "catalogue/picture_fetch.h"
#include "catalogue/opened_archive.h"

// `*out` receives the copy on Success and is left alone otherwise.
inline ResultCode ListingOf(ArchiveCache& cache, const wchar_t* name, std::int32_t offset,
                            HLOCAL* out) {
    Listing copy;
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

inline ResultCode BuildListing(const wchar_t* archiveName, const CoverOptions& options,
                               unique_hlocal& listing) {
    listing.reset();
    OpenedArchive file;
    if (const ResultCode opened = OpenArchive(archiveName, file); opened != ResultCode::Success)
        return opened;
    Listing built;
    const ResultCode result = ListFile(file, archiveName, options, built);
    listing.reset(built.release());
    return result;
}

// The picture of `name`, listed with `listed` bytes: `*out` receives its
// block on Success, of the listed count, and is left alone otherwise.
inline ResultCode FetchOf(const wchar_t* name, std::uintptr_t listed, HLOCAL* out) {
    FetchedPicture fetched;
    const ResultCode result = FetchPicture(FileSource(name), {}, listed, fetched);
    if (result == ResultCode::Success) {
        EXPECT_EQ(fetched.bytes.count, listed) << "the count handed back";
        *out = fetched.bytes.release();
    }
    return result;
}

// `listing`, of `count` records, cached under the name as a listing request
// caches it.
inline void CacheListing(ArchiveCache& cache, const wchar_t* name, unique_hlocal listing,
                         std::size_t count) {
    cache.InsertAndVisit(name, Listing{std::move(listing), count},
                         [](std::span<const fileInfoW>) {});
}

// Where the records cached under the name lie, or null on a miss.
inline const fileInfoW* CachedRecords(ArchiveCache& cache, const wchar_t* name) {
    const fileInfoW* first = nullptr;
    cache.Visit(name, [&](std::span<const fileInfoW> records) { first = records.data(); });
    return first;
}
