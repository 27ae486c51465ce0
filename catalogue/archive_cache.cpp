#include "catalogue/archive_cache.h"

#include <cstring>
#include <utility>

#include "catalogue/local_memory.h"

namespace {

// Empties every slot, freeing what it held; the names stay.
void ReleaseListings(CacheSlot (&slots)[kCacheSlots]) {
    for (CacheSlot& slot : slots)
        unique_hlocal released(std::exchange(slot.listing, nullptr));
}

} // namespace

bool SameName(const wchar_t* a, const wchar_t* b) {
    // A linguistic comparison would make ß equal ss, or a composed letter equal
    // its decomposed form, and answer for another file.
    return ::CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

bool FitsCacheKey(const wchar_t* archiveName) {
    return ::lstrlenW(archiveName) < MAX_PATH;
}

ArchiveCache::ArchiveCache() : slots{}, nextSlot(0) {
    ::InitializeCriticalSection(&lock);
}

// Runs when no export can run any more, so it takes no lock.
ArchiveCache::~ArchiveCache() {
    ReleaseListings(slots);
    ::DeleteCriticalSection(&lock);
}

void ArchiveCache::Insert(const wchar_t* archiveName, unique_hlocal listing) {
    auto held = Hold();
    CacheSlot& slot = slots[nextSlot];
    unique_hlocal replaced(std::exchange(slot.listing, listing.release()));
    ::lstrcpynW(slot.archiveName, archiveName, MAX_PATH);
    nextSlot = (nextSlot + 1) % kCacheSlots;
}

void ArchiveCache::Clear() {
    auto held = Hold();
    ReleaseListings(slots);
    nextSlot = 0;
}

ResultCode ArchiveCache::Lookup(const wchar_t* archiveName, HLOCAL* listingOut, fileInfoW* query) {
    auto held = Hold();
    int i = nextSlot;
    for (int visited = 0; visited < kCacheSlots; ++visited) {
        i = (i + kCacheSlots - 1) % kCacheSlots;
        const CacheSlot& slot = slots[i];
        if (!slot.listing)
            break;
        if (SameName(slot.archiveName, archiveName))
            return AnswerFromListing(slot.listing, listingOut, query, ResultCode::UnknownFormat);
    }
    return ResultCode::NotImplemented;
}

namespace {

bool Selects(const fileInfoW& query, const fileInfoW& record) {
    if (query.filename[0] != 0)
        return SameName(record.filename, query.filename);
    return record.position == query.position;
}

} // namespace

std::span<const fileInfoW> ListingEntries(HLOCAL listing) {
    const auto block = LocalBytes(listing);
    const auto* records = reinterpret_cast<const fileInfoW*>(block.data());
    const std::size_t capacity = block.size() / sizeof(fileInfoW);
    std::size_t count = 0;
    while (count < capacity && !IsTerminator(records[count]))
        ++count;
    return {records, count};
}

ResultCode AnswerFromListing(HLOCAL listing, HLOCAL* listingOut, fileInfoW* query,
                             ResultCode whenMissing) {
    const auto block = LocalBytes(listing);
    if (listingOut) {
        unique_hlocal copy = AllocateLocal(block.size(), LocalFill::Uninitialised);
        if (!copy) {
            *listingOut = nullptr;
            return ResultCode::OutOfMemory;
        }
        std::memcpy(copy.get(), block.data(), block.size());
        *listingOut = copy.release();
        return ResultCode::Success;
    }

    for (const fileInfoW& record : ListingEntries(listing)) {
        if (Selects(*query, record)) {
            *query = record;
            return ResultCode::Success;
        }
    }
    return whenMissing;
}
