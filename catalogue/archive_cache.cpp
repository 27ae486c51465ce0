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

void ArchiveCache::Clear() {
    const auto held = AcquireExclusive(lock_);
    for (CacheSlot& slot : slots_)
        slot.listing = {};
    nextSlot_ = 0;
}

const CacheSlot* ArchiveCache::Find(const wchar_t* archiveName) const {
    int i = nextSlot_;
    for (int visited = 0; visited < kCacheSlots; ++visited) {
        i = (i + kCacheSlots - 1) % kCacheSlots;
        const CacheSlot& slot = slots_[i];
        if (!slot.listing.block)
            break;
        if (SameArchiveName(slot.archiveName, archiveName))
            return &slot;
    }
    return nullptr;
}

const CacheSlot& ArchiveCache::InsertHeld(const wchar_t* archiveName, Listing listing,
                                          const RememberedPictures* remembered) {
    CacheSlot& slot = slots_[nextSlot_];
    slot.listing = std::move(listing);
    if (remembered)
        CopyRemembered(*remembered, slot.remembered);
    else
        slot.remembered.count = 0;
    ::lstrcpynW(slot.archiveName, archiveName, MAX_PATH);
    nextSlot_ = (nextSlot_ + 1) % kCacheSlots;
    return slot;
}
