#include "catalogue/archive_cache.h"

bool SameArchiveName(const wchar_t* a, const wchar_t* b) {
    return ::CompareStringOrdinal(a, -1, b, -1, FALSE) == CSTR_EQUAL;
}

bool SameEntryName(const wchar_t* a, const wchar_t* b) {
    // A linguistic comparison would make ß equal ss, or a composed letter equal
    // its decomposed form, and answer for another entry.
    return ::CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

bool FitsCacheKey(const wchar_t* archiveName) {
    return ::lstrlenW(archiveName) < MAX_PATH;
}

ArchiveCache::ArchiveCache() {
    ::InitializeCriticalSection(&lock_);
}

// Runs when no other thread can use the cache any more, so it takes no lock;
// the slots free their listings.
ArchiveCache::~ArchiveCache() {
    ::DeleteCriticalSection(&lock_);
}

void ArchiveCache::Insert(const wchar_t* archiveName, unique_hlocal listing) {
    const cs_lock_guard held(lock_);
    InsertHeld(archiveName, std::move(listing));
}

void ArchiveCache::Clear() {
    const cs_lock_guard held(lock_);
    for (CacheSlot& slot : slots_)
        slot.listing.reset();
    nextSlot_ = 0;
}

HLOCAL ArchiveCache::Find(const wchar_t* archiveName) const {
    int i = nextSlot_;
    for (int visited = 0; visited < kCacheSlots; ++visited) {
        i = (i + kCacheSlots - 1) % kCacheSlots;
        const CacheSlot& slot = slots_[i];
        if (!slot.listing)
            break;
        if (SameArchiveName(slot.archiveName, archiveName))
            return slot.listing.get();
    }
    return nullptr;
}

void ArchiveCache::InsertHeld(const wchar_t* archiveName, unique_hlocal listing) {
    CacheSlot& slot = slots_[nextSlot_];
    slot.listing = std::move(listing);
    ::lstrcpynW(slot.archiveName, archiveName, MAX_PATH);
    nextSlot_ = (nextSlot_ + 1) % kCacheSlots;
}
