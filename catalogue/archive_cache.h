// The process-wide cache of listings, keyed by archive name.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "win32/local_memory.h"
#include "catalogue/records.h"
#include "catalogue/remembered_pictures.h"
#include "win32/unique_handle.h"

constexpr int kCacheSlots = 16;

struct CacheSlot {
    Listing listing;
    RememberedPictures remembered; // of the listing's entries; none when its count is 0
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

// Destroyed only when no other thread can use it any more; the slots then
// free their listings.
class ArchiveCache {
public:
    ArchiveCache() = default;
    ArchiveCache(const ArchiveCache&) = delete;
    ArchiveCache& operator=(const ArchiveCache&) = delete;

    void Clear();

    // Calls `use` with the records of the newest listing cached under the
    // name, and what is remembered of them where `use` takes that too,
    // holding the lock until it returns, so no other thread frees the listing
    // meanwhile. False on a miss, and then `use` is not called.
    template <typename Use> bool Visit(const wchar_t* archiveName, Use&& use) {
        const auto held = AcquireExclusive(lock_);
        const CacheSlot* slot = Find(archiveName);
        if (!slot)
            return false;
        VisitSlot(*slot, std::forward<Use>(use));
        return true;
    }

    // Takes the listing, with what is remembered of it (null: nothing),
    // replacing the oldest once full, and calls `use` as Visit does under the
    // same hold. The caller has checked FitsCacheKey.
    template <typename Use>
    void InsertAndVisit(const wchar_t* archiveName, Listing listing,
                        const RememberedPictures* remembered, Use&& use) {
        const auto held = AcquireExclusive(lock_);
        VisitSlot(InsertHeld(archiveName, std::move(listing), remembered), std::forward<Use>(use));
    }
    template <typename Use>
    void InsertAndVisit(const wchar_t* archiveName, Listing listing, Use&& use) {
        InsertAndVisit(archiveName, std::move(listing), nullptr, std::forward<Use>(use));
    }

private:
    template <typename Use> static void VisitSlot(const CacheSlot& slot, Use&& use) {
        const std::span<const fileInfoW> records(slot.listing.items());
        if constexpr (std::is_invocable_v<Use, std::span<const fileInfoW>,
                                          const RememberedPictures&>)
            std::forward<Use>(use)(records, slot.remembered);
        else
            std::forward<Use>(use)(records);
    }

    const CacheSlot* Find(const wchar_t* archiveName) const;
    const CacheSlot& InsertHeld(const wchar_t* archiveName, Listing listing,
                                const RememberedPictures* remembered);

    SRWLOCK lock_ = SRWLOCK_INIT;
    CacheSlot slots_[kCacheSlots];
    int nextSlot_ = 0;
};
