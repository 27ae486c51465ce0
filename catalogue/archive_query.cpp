#include "catalogue/archive_query.h"

#include <cstring>

#include "catalogue/listing_builder.h"
#include "win32/local_memory.h"

namespace {

// Bytes in memory have no name to find their listing by later.
bool Cacheable(const ArchiveSource& source) {
    return source.kind == SourceKind::File && FitsCacheKey(source.name);
}

// Runs `answer(records, fresh, remembered)` on the archive's listing: the
// cached one under the cache's lock, or one listed now (and cached, when its
// name fits a key) with `fresh` set; `remembered` is what is remembered of
// where its entries' bytes lie.
template <typename Answer>
ResultCode WithListing(ArchiveCache& cache, const ArchiveSource& source,
                       const CoverOptions& options, Answer&& answer) {
    ResultCode result = ResultCode::Success;
    if (source.kind == SourceKind::File &&
        cache.Visit(source.name,
                    [&](std::span<const fileInfoW> records, const RememberedPictures& remembered) {
                        result = answer(records, false, remembered);
                    }))
        return result;

    Listing listing;
    // On the stack for the listing's while, about 12 KB; the slot keeps a copy.
    RememberedPictures remembered;
    if (const ResultCode listed = ListSource(source, options, listing, &remembered);
        listed != ResultCode::Success)
        return listed;
    if (!Cacheable(source))
        return answer(std::span<const fileInfoW>(listing.items()), true, remembered);
    cache.InsertAndVisit(source.name, std::move(listing), &remembered,
                         [&](std::span<const fileInfoW> records, const RememberedPictures& kept) {
                             result = answer(records, true, kept);
                         });
    return result;
}

bool SameEntryFileName(const fileInfoW& entry, const wchar_t* asked) {
    return SameEntryName(entry.filename, asked);
}

} // namespace

std::span<const fileInfoW> ListingEntries(std::span<const fileInfoW> records) {
    std::size_t count = 0;
    while (count < records.size() && !IsTerminator(records[count]))
        ++count;
    return records.first(count);
}

const fileInfoW* SelectEntry(std::span<const fileInfoW> records, const EntryKey& key) {
    const bool byName = key.name && key.name[0] != 0;
    const EntryNameMatch matches = key.matches ? key.matches : SameEntryFileName;
    for (const fileInfoW& record : ListingEntries(records)) {
        if (byName ? matches(record, key.name) : record.position == key.position)
            return &record;
    }
    return nullptr;
}

ResultCode ListArchive(ArchiveCache& cache, const ArchiveSource& source,
                       const CoverOptions& options, Listing& copy) {
    copy = {};
    return WithListing(cache, source, options,
                       [&](std::span<const fileInfoW> records, bool, const RememberedPictures&) {
                           Listing made = AllocateLocalArray<fileInfoW>(records.size(),
                                                                        LocalFill::Uninitialised);
                           if (!made.block)
                               return ResultCode::OutOfMemory;
                           std::memcpy(made.block.get(), records.data(), records.size_bytes());
                           copy = std::move(made);
                           return ResultCode::Success;
                       });
}

ResultCode FindEntry(ArchiveCache& cache, const ArchiveSource& source, const CoverOptions& options,
                     const EntryKey& key, fileInfoW& entry, RememberedPicture* picture) {
    if (picture)
        picture->known = false;
    return WithListing(
        cache, source, options,
        [&](std::span<const fileInfoW> records, bool fresh, const RememberedPictures& remembered) {
            const fileInfoW* found = SelectEntry(records, key);
            if (!found) {
                // The host's two answers for a missing entry, decided here alone:
                // -1 when this call read the file, 2 when the cache answered.
                return fresh ? ResultCode::NoSuchEntry : ResultCode::UnknownFormat;
            }
            entry = *found;
            if (picture)
                picture->known = RecallPicture(
                    remembered, static_cast<std::size_t>(found - records.data()), *picture);
            return ResultCode::Success;
        });
}
