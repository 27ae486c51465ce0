// The process-wide cache of listings, keyed by archive name.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <utility>

#include "catalogue/records.h"
#include "win32/unique_handle.h"

constexpr int kCacheSlots = 16;

struct CacheSlot {
    unique_hlocal listing;
    wchar_t archiveName[MAX_PATH] = {};
};

// Equal code unit for code unit. In a case-sensitive folder (every folder
// under Wine, and folders with per-folder case sensitivity or on
// case-sensitive shares on Windows) `Song.mp3` and `song.mp3` are two files,
// so a listing never answers for a name in other letter case; on any other
// folder such a name only costs one listing more.
bool SameArchiveName(const wchar_t* a, const wchar_t* b);

// Equal as the file system compares names: letter case folded one code unit
// at a time, and nothing else. How entry names inside a listing match.
bool SameEntryName(const wchar_t* a, const wchar_t* b);

// True when the name fits a slot's key; longer names are never cached, since a
// shortened key could answer for another file.
bool FitsCacheKey(const wchar_t* archiveName);

class ArchiveCache {
public:
    ArchiveCache();
    ~ArchiveCache(); // frees every listing it holds
    ArchiveCache(const ArchiveCache&) = delete;
    ArchiveCache& operator=(const ArchiveCache&) = delete;

    // Takes the listing; replaces the oldest once full. The caller has
    // checked FitsCacheKey.
    void Insert(const wchar_t* archiveName, unique_hlocal listing);
    void Clear();

    // Calls `use` with the newest listing cached under the name, holding the
    // lock until it returns, so no other thread frees the listing meanwhile.
    // False on a miss, and then `use` is not called.
    template <typename Use> bool Visit(const wchar_t* archiveName, Use&& use) {
        const cs_lock_guard held(lock_);
        const HLOCAL listing = Find(archiveName);
        if (!listing)
            return false;
        std::forward<Use>(use)(listing);
        return true;
    }

    // Inserts the listing and calls `use` with it under the same hold.
    template <typename Use>
    void InsertAndVisit(const wchar_t* archiveName, unique_hlocal listing, Use&& use) {
        const cs_lock_guard held(lock_);
        const HLOCAL inserted = listing.get();
        InsertHeld(archiveName, std::move(listing));
        std::forward<Use>(use)(inserted);
    }

    // For inspection once no other thread uses the cache.
    std::span<const CacheSlot, kCacheSlots> slots() const { return slots_; }

private:
    HLOCAL Find(const wchar_t* archiveName) const;
    void InsertHeld(const wchar_t* archiveName, unique_hlocal listing);

    CRITICAL_SECTION lock_;
    CacheSlot slots_[kCacheSlots];
    int nextSlot_ = 0;
};
