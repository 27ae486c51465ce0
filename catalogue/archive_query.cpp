#include "catalogue/archive_query.h"

#include "catalogue/listing_builder.h"
#include "catalogue/tag_file.h"
#include "id3/picture_locator.h"

namespace {

constexpr DWORD kProbeBytes = 8;

ResultCode ProbeTag(const wchar_t* archiveName, std::int32_t offset) {
    std::uint8_t probe[kProbeBytes];
    DWORD read = 0;
    {
        unique_hfile file = OpenForReading(archiveName);
        if (!file)
            return ResultCode::ReadError;
        // Refused before the move: -1 would read as the move's own failure value.
        if (offset < 0 ||
            ::SetFilePointer(file.get(), offset, nullptr, FILE_BEGIN) != static_cast<DWORD>(offset))
            return ResultCode::ReadError;
        if (!::ReadFile(file.get(), probe, kProbeBytes, &read, nullptr))
            return ResultCode::ReadError;
    }
    if (read < kProbeBytes || !IsTagHeader(Bytes(probe, read)))
        return ResultCode::UnknownFormat;
    return ResultCode::Success;
}

} // namespace

ResultCode QueryArchive(ArchiveCache& cache, const wchar_t* archiveName, std::int32_t offset,
                        const WalkOptions& options, HLOCAL* listingOut, fileInfoW* query) {
    if (const ResultCode cached = cache.Lookup(archiveName, listingOut, query);
        cached != ResultCode::NotImplemented)
        return cached;

    if (const ResultCode probed = ProbeTag(archiveName, offset); probed != ResultCode::Success)
        return probed;

    unique_hlocal listing;
    if (const ResultCode built = BuildListing(archiveName, options, listing);
        built != ResultCode::Success)
        return built;

    // A fresh listing without the entry is not "unknown format": it was just read.
    if (!FitsCacheKey(archiveName))
        return AnswerFromListing(listing.get(), listingOut, query, ResultCode::NotImplemented);

    // Held from the insertion to the end of the answer, so no other thread can
    // free the listing while it is copied.
    auto held = cache.Hold();
    const HLOCAL cachedListing = listing.get();
    cache.Insert(archiveName, std::move(listing));
    return AnswerFromListing(cachedListing, listingOut, query, ResultCode::NotImplemented);
}
