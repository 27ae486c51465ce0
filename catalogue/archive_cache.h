// The process-wide cache of listings, keyed by archive name.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

#include "catalogue/unique_handle.h"
#include "catalogue/records.h"

constexpr int kCacheSlots = 16;

struct CacheSlot {
    HLOCAL listing;
    wchar_t archiveName[MAX_PATH];
};

// Equal as the file system compares names: letter case folded one code unit
// at a time, and nothing else, so names of two different files never match.
bool SameName(const wchar_t* a, const wchar_t* b);

// True when the name fits a slot's key; longer names are never cached, since a
// shortened key could answer for another file.
bool FitsCacheKey(const wchar_t* archiveName);

class ArchiveCache {
public:
    ArchiveCache();
    ~ArchiveCache();
    ArchiveCache(const ArchiveCache&) = delete;
    ArchiveCache& operator=(const ArchiveCache&) = delete;

    // Takes ownership of `listing`; replaces the oldest listing once full.
    // The caller has checked FitsCacheKey.
    void Insert(const wchar_t* archiveName, unique_hlocal listing);
    void Clear();
    // Answers from the newest listing cached under the name. NotImplemented
    // means only "not cached", and then nothing is written.
    ResultCode Lookup(const wchar_t* archiveName, HLOCAL* listingOut, fileInfoW* query);

    // Re-entrant: a caller may hold it across Insert and its answer.
    [[nodiscard]] unique_cs_lock Hold() { return EnterLock(lock); }

    CRITICAL_SECTION lock;
    CacheSlot slots[kCacheSlots];
    std::int32_t nextSlot;
};

// The entries of a listing block: the records before its terminator, and
// never more than the block holds.
std::span<const fileInfoW> ListingEntries(HLOCAL listing);

// Listing mode (listingOut given): a copy of the whole block. Record mode
// (query given): the entry selected by the query's filename, or when that is
// empty by its position, copied over the query; `whenMissing` otherwise.
ResultCode AnswerFromListing(HLOCAL listing, HLOCAL* listingOut, fileInfoW* query,
                             ResultCode whenMissing);
