#include "catalogue/listing_builder.h"

#include <shlwapi.h>
#include <strsafe.h>

#include <cstring>

#include "catalogue/local_memory.h"

namespace {

constexpr std::int64_t kIntervalsFrom1601To1970 = 116444736000000000;
constexpr std::int64_t kIntervalsPerSecond = 10000000;
// ".jpg" and the terminator must still fit behind the base name.
constexpr int kMaxBaseUnits = kRecordTextUnits - 5;
// Bytes in memory come without a file name to take the entry's name from.
constexpr wchar_t kMemoryEntryName[] = L"cover.jpg";

// The archive's base name without its extension, followed by ".jpg".
void FormatEntryName(const wchar_t* archiveName, wchar_t (&entryName)[kRecordTextUnits]) {
    // Only the final component is kept, so an archive name of any length fits.
    wchar_t base[MAX_PATH];
    ::lstrcpynW(base, ::PathFindFileNameW(archiveName), MAX_PATH);
    ::PathRenameExtensionW(base, L"");
    if (::lstrlenW(base) > kMaxBaseUnits) {
        int cut = kMaxBaseUnits;
        if (IS_HIGH_SURROGATE(base[cut - 1]))
            --cut;
        base[cut] = 0;
    }
    // The base fits by the cut above, so the name is never truncated.
    (void)::StringCchPrintfW(entryName, kRecordTextUnits, L"%s.jpg", base);
}

// The one entry and its terminator; only the picture's length is listed. A
// null `archiveName` is bytes in memory.
ResultCode MakeListing(const wchar_t* archiveName, const PictureLocation& picture,
                       std::intptr_t timestamp, Listing& listing) {
    Listing block = AllocateLocalArray<fileInfoW>(kListingRecords, LocalFill::Zeroed);
    if (!block.block)
        return ResultCode::OutOfMemory;

    fileInfoW& entry = block.items()[0];
    std::memcpy(entry.method, "jpeg", 4);
    entry.position = 0;
    entry.compsize = static_cast<std::uintptr_t>(picture.length);
    entry.filesize = static_cast<std::uintptr_t>(picture.length);
    entry.timestamp = timestamp;
    if (archiveName)
        FormatEntryName(archiveName, entry.filename);
    else
        (void)::StringCchCopyW(entry.filename, kRecordTextUnits, kMemoryEntryName);

    listing = std::move(block);
    return ResultCode::Success;
}

} // namespace

std::intptr_t EntryTimestamp(const FILETIME& lastWrite) {
    const std::int64_t intervals = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(lastWrite.dwHighDateTime) << 32) | lastWrite.dwLowDateTime);
    const std::int64_t seconds = (intervals - kIntervalsFrom1601To1970) / kIntervalsPerSecond;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds));
}

ResultCode ListTagFile(TagFile& file, const wchar_t* archiveName, const WalkOptions& options,
                       Listing& listing) {
    listing = {};

    // Only the length is needed here: the picture itself is never read.
    PictureLocation picture;
    if (const ResultCode found = FindFilePicture(file, options, picture);
        found != ResultCode::Success)
        return found;
    if (const ResultCode unchanged = CheckUnchanged(file); unchanged != ResultCode::Success)
        return unchanged;

    return MakeListing(archiveName, picture, EntryTimestamp(file.opened.lastWrite), listing);
}

ResultCode ListTagBytes(Bytes bytes, const WalkOptions& options, Listing& listing) {
    listing = {};
    TagSource source = BufferSource(bytes);
    const PictureLocation picture = FindPicture(source, options);
    if (StatusOf(picture) == LocateStatus::ReadError)
        return ResultCode::ReadError;
    return MakeListing(nullptr, picture, 0, listing);
}
