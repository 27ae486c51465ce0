#include "catalogue/archive_cache.h"

#include <cstring>

#include "catalogue/local_memory.h"

bool FitsCacheKey(const wchar_t* archiveName) {
    return ::lstrlenW(archiveName) < MAX_PATH;
}

ArchiveCache::ArchiveCache() : slots{}, nextSlot(0) {
    ::InitializeCriticalSection(&lock);
}

ArchiveCache::~ArchiveCache() {
    for (CacheSlot& slot : slots) {
        if (slot.listing)
            ::LocalFree(slot.listing);
    }
    ::DeleteCriticalSection(&lock);
}

void ArchiveCache::Insert(const wchar_t* archiveName, unique_hlocal listing) {
    auto held = Hold();
    CacheSlot& slot = slots[nextSlot];
    unique_hlocal replaced(slot.listing);
    slot.listing = listing.release();
    ::lstrcpynW(slot.archiveName, archiveName, MAX_PATH);
    nextSlot = (nextSlot + 1) % kCacheSlots;
}

void ArchiveCache::Clear() {
    auto held = Hold();
    for (CacheSlot& slot : slots) {
        unique_hlocal released(slot.listing);
        slot.listing = nullptr;
    }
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
        if (::lstrcmpiW(slot.archiveName, archiveName) == 0)
            return AnswerFromListing(slot.listing, listingOut, query, ResultCode::UnknownFormat);
    }
    return ResultCode::NotImplemented;
}

namespace {

bool Selects(const fileInfoW& query, const fileInfoW& record) {
    if (query.filename[0] != 0)
        return ::lstrcmpiW(record.filename, query.filename) == 0;
    return record.position == query.position;
}

} // namespace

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

    // Bounded by the block as well as by the terminator.
    const auto* records = reinterpret_cast<const fileInfoW*>(block.data());
    const std::size_t count = block.size() / sizeof(fileInfoW);
    for (std::size_t i = 0; i < count && !IsTerminator(records[i]); ++i) {
        if (Selects(*query, records[i])) {
            *query = records[i];
            return ResultCode::Success;
        }
    }
    return whenMissing;
}
