#include "catalogue/listing_builder.h"

#include <shlwapi.h>
#include <strsafe.h>

#include <cstring>
#include <iterator>
#include <cwchar>

#include "catalogue/entry_names.h"
#include "win32/local_memory.h"

namespace {

// Bytes in memory come without a file name to take the entry's name from.
constexpr wchar_t kMemoryEntryName[] = L"cover.jpg";
constexpr std::uint64_t kProbeBytes = 8;
constexpr std::int64_t kIntervalsFrom1601To1970 = 116444736000000000;
constexpr std::int64_t kIntervalsPerSecond = 10000000;
// The one entry and its terminator; only the picture's length is listed. A
// null `archiveName` is bytes in memory.
ResultCode MakeListing(const wchar_t* archiveName, EntryNameFits fits, const CoverLocation& picture,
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
        NameEntry(archiveName, fits, entry.filename);
    else
        (void)::StringCchCopyW(entry.filename, kRecordTextUnits, kMemoryEntryName);

    listing = std::move(block);
    return ResultCode::Success;
}

// One entry a picture, in the file's order from the cover on.
ResultCode MakePictureListing(ByteSource& source, const AllPictures& pictures,
                              std::intptr_t timestamp, Listing& listing) {
    Listing block = AllocateLocalArray<fileInfoW>(pictures.count + 1, LocalFill::Zeroed);
    if (!block.block)
        return ResultCode::OutOfMemory;
    for (std::size_t i = 0; i < pictures.count; ++i) {
        const PictureItem& picture = pictures.entries[i].item;
        fileInfoW& entry = block.items()[i];
        std::memcpy(entry.method, "jpeg", 4);
        entry.position = i;
        entry.compsize = static_cast<std::uintptr_t>(picture.length);
        entry.filesize = static_cast<std::uintptr_t>(picture.length);
        entry.timestamp = timestamp;
        NamePictureEntry(source, pictures.entries[i], i, entry.filename);
    }
    listing = std::move(block);
    return ResultCode::Success;
}

// The magic at the host's offset, read through the walk's own source: at
// offset 0 (nearly every call) the walk then starts on the bytes the probe
// read, so a listing costs one open and one first read. A source too short
// for the probe, like a null address from the host, is no archive.
ResultCode Probe(ByteSource& source, std::uint64_t offset, const CoverOptions& options) {
    const auto magic = SourceSlice(source, offset, kProbeBytes);
    if (SourceFailed(source))
        return ResultCode::ReadError;
    if (!magic)
        return ResultCode::UnknownFormat;
    if (!options.allFormats)
        return IsTagHeader(*magic) ? ResultCode::Success : ResultCode::UnknownFormat;
    const bool known = ContainerAt(source, offset) != nullptr;
    if (SourceFailed(source))
        return ResultCode::ReadError;
    return known ? ResultCode::Success : ResultCode::UnknownFormat;
}

} // namespace

std::intptr_t EntryTimestamp(const FILETIME& lastWrite) {
    const std::int64_t intervals = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(lastWrite.dwHighDateTime) << 32) | lastWrite.dwLowDateTime);
    const std::int64_t seconds = (intervals - kIntervalsFrom1601To1970) / kIntervalsPerSecond;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds));
}

ResultCode ListFile(OpenedArchive& file, const wchar_t* archiveName, const CoverOptions& options,
                    Listing& listing, EntryNameFits fits, RememberedPictures* remembered) {
    listing = {};
    if (remembered)
        StartRemembering(file, *remembered);
    if (options.allPictures) {
        AllPictures pictures;
        if (const ResultCode found = FindArchivePictures(file, options, pictures);
            found != ResultCode::Success)
            return found;
        if (pictures.count > 0) {
            for (std::size_t i = 0; remembered && i < pictures.count; ++i)
                RememberPicture(file.source, pictures.entries[i], *remembered);
            // The stamp covers the header bytes remembered, too.
            if (const ResultCode unchanged = CheckUnchanged(file); unchanged != ResultCode::Success)
                return unchanged;
            return MakePictureListing(file.source, pictures, EntryTimestamp(file.opened.lastWrite),
                                      listing);
        }
    }

    // Only the length is needed here: the picture itself is never read. A
    // file every picture's walk found none in lists its one entry of size 0,
    // which a cover search would only find again.
    CoverLocation picture;
    if (!options.allPictures) {
        if (const ResultCode found = FindArchiveCover(file, options, picture);
            found != ResultCode::Success)
            return found;
    }
    if (remembered && picture.status == CoverStatus::Found)
        RememberPicture(file.source, picture.cover, *remembered);
    if (const ResultCode unchanged = CheckUnchanged(file); unchanged != ResultCode::Success)
        return unchanged;

    return MakeListing(archiveName, fits, picture, EntryTimestamp(file.opened.lastWrite), listing);
}

ResultCode ListMemory(Bytes bytes, const CoverOptions& options, Listing& listing) {
    listing = {};
    ByteSource source = BufferSource(bytes);
    if (options.allPictures) {
        const AllPictures pictures = FindAllPictures(source, options);
        if (const ResultCode found = ResultOf(pictures.status); found != ResultCode::Success)
            return found;
        if (pictures.count > 0)
            return MakePictureListing(source, pictures, 0, listing);
        return MakeListing(nullptr, nullptr, {}, 0, listing);
    }
    const CoverLocation picture = FindCover(source, options);
    if (const ResultCode found = ResultOf(picture.status); found != ResultCode::Success)
        return found;
    return MakeListing(nullptr, nullptr, picture, 0, listing);
}

ResultCode ListSource(const ArchiveSource& source, const CoverOptions& options, Listing& listing,
                      RememberedPictures* remembered) {
    listing = {};
    if (remembered)
        remembered->count = 0;
    if (source.kind == SourceKind::Memory) {
        ByteSource bytes = BufferSource(source.bytes);
        if (const ResultCode probed = Probe(bytes, 0, options); probed != ResultCode::Success)
            return probed;
        return ListMemory(source.bytes, options, listing);
    }
    OpenedArchive file;
    if (const ResultCode opened = OpenArchive(source.name, file); opened != ResultCode::Success)
        return opened;
    // Refused before anything is read: the host's offset is signed.
    if (source.offset < 0)
        return ResultCode::ReadError;
    if (const ResultCode probed =
            Probe(file.source, static_cast<std::uint64_t>(source.offset), options);
        probed != ResultCode::Success)
        return probed;
    return ListFile(file, source.name, options, listing, source.entryNameFits, remembered);
}
