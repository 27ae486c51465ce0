#include "catalogue/listing_builder.h"

#include <shlwapi.h>
#include <strsafe.h>

#include <cstring>
#include <iterator>
#include <cwchar>

#include "win32/local_memory.h"

namespace {

constexpr std::int64_t kIntervalsFrom1601To1970 = 116444736000000000;
constexpr std::int64_t kIntervalsPerSecond = 10000000;
// ".jpg" and the terminator must still fit behind the base name.
constexpr int kMaxBaseUnits = kRecordTextUnits - 5;
// Bytes in memory come without a file name to take the entry's name from.
constexpr wchar_t kMemoryEntryName[] = L"cover.jpg";
constexpr std::uint64_t kProbeBytes = 8;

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

// A viewer calling the narrow exports hands over a file's 8.3 short name when
// its long name does not fit the ANSI code page (NeeView does so). Windows and
// Wine make every short name that differs from its long one with a `~`, so
// a name without one costs no look-up.
bool MayBeShortName(const wchar_t* fileName) {
    return std::wcschr(fileName, L'~') != nullptr;
}

// The final component of the file's long name. False, and the name given
// kept as before, when there is none to be had (a failed allocation too) or
// it is the given one but for letter case: the entry takes the letter case of
// the name given, as for any name.
bool LongFileName(const wchar_t* archiveName, wchar_t (&longName)[MAX_PATH]) {
    const wchar_t* given = ::PathFindFileNameW(archiveName);
    if (!MayBeShortName(given))
        return false;
    wchar_t path[MAX_PATH];
    const wchar_t* full = path;
    LocalArrayBlock<wchar_t> grown;
    const DWORD units = ::GetLongPathNameW(archiveName, path, MAX_PATH);
    if (units == 0)
        return false;
    if (units >= MAX_PATH) {
        // Folders given short may pass MAX_PATH once they are long.
        grown = AllocateLocalArray<wchar_t>(units, LocalFill::Uninitialised);
        if (!grown.block)
            return false;
        const DWORD written = ::GetLongPathNameW(archiveName, grown.items().data(), units);
        if (written == 0 || written >= units)
            return false;
        full = grown.items().data();
    }
    const wchar_t* base = ::PathFindFileNameW(full);
    if (::lstrlenW(base) >= MAX_PATH ||
        ::CompareStringOrdinal(base, -1, given, -1, TRUE) == CSTR_EQUAL)
        return false;
    ::lstrcpynW(longName, base, MAX_PATH);
    return true;
}

// After the long name where `fits` takes it, else after the name given.
void NameEntry(const wchar_t* archiveName, EntryNameFits fits,
               wchar_t (&entryName)[kRecordTextUnits]) {
    wchar_t longName[MAX_PATH];
    if (LongFileName(archiveName, longName)) {
        FormatEntryName(longName, entryName);
        if (!fits || fits(entryName))
            return;
    }
    FormatEntryName(archiveName, entryName);
}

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

// The ID3v2 picture types' names (ID3v2.3 section 4.15), in English.
constexpr const wchar_t* kPictureKinds[] = {
    L"Other",
    L"File icon",
    L"Other file icon",
    L"Front cover",
    L"Back cover",
    L"Leaflet page",
    L"Media",
    L"Lead artist",
    L"Artist",
    L"Conductor",
    L"Band",
    L"Composer",
    L"Lyricist",
    L"Recording location",
    L"During recording",
    L"During performance",
    L"Video capture",
    L"Bright coloured fish",
    L"Illustration",
    L"Band logo",
    L"Publisher logo",
};

// Types past the list, and items that carry none (MP4's covr), are Other.
const wchar_t* PictureKind(std::int16_t type) {
    if (type < 0 || static_cast<std::size_t>(type) >= std::size(kPictureKinds))
        return kPictureKinds[0];
    return kPictureKinds[type];
}

// One entry a picture, named "NN <kind>.<ext>" from 01, so that the cover
// sorts first by name as by position.
ResultCode MakePictureListing(const AllPictures& pictures, std::intptr_t timestamp,
                              Listing& listing) {
    Listing block = AllocateLocalArray<fileInfoW>(pictures.count + 1, LocalFill::Zeroed);
    if (!block.block)
        return ResultCode::OutOfMemory;
    // Two digits while fewer than 100 entries; the cap keeps it so.
    const int digits = pictures.count < 100 ? 2 : 3;
    for (std::size_t i = 0; i < pictures.count; ++i) {
        const PictureEntry& picture = pictures.entries[i];
        fileInfoW& entry = block.items()[i];
        std::memcpy(entry.method, "jpeg", 4);
        entry.position = i;
        entry.compsize = static_cast<std::uintptr_t>(picture.where.length);
        entry.filesize = static_cast<std::uintptr_t>(picture.where.length);
        entry.timestamp = timestamp;
        constexpr std::size_t kExtensionUnits = sizeof(PictureEntry::extension);
        wchar_t extension[kExtensionUnits] = {};
        for (std::size_t c = 0; c < kExtensionUnits; ++c)
            extension[c] = static_cast<unsigned char>(picture.extension[c]);
        extension[kExtensionUnits - 1] = 0;
        (void)::StringCchPrintfW(entry.filename, kRecordTextUnits, L"%0*u %s.%s", digits,
                                 static_cast<unsigned>(i + 1), PictureKind(picture.type),
                                 extension);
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
    const ContainerKind kind = ContainerAt(source, offset);
    if (SourceFailed(source))
        return ResultCode::ReadError;
    return kind == ContainerKind::Unknown ? ResultCode::UnknownFormat : ResultCode::Success;
}

} // namespace

std::intptr_t EntryTimestamp(const FILETIME& lastWrite) {
    const std::int64_t intervals = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(lastWrite.dwHighDateTime) << 32) | lastWrite.dwLowDateTime);
    const std::int64_t seconds = (intervals - kIntervalsFrom1601To1970) / kIntervalsPerSecond;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds));
}

ResultCode ListFile(OpenedArchive& file, const wchar_t* archiveName, const CoverOptions& options,
                    Listing& listing, EntryNameFits fits) {
    listing = {};
    if (options.allPictures) {
        AllPictures pictures;
        if (const ResultCode found = FindArchivePictures(file, options, pictures);
            found != ResultCode::Success)
            return found;
        if (pictures.count > 0) {
            if (const ResultCode unchanged = CheckUnchanged(file); unchanged != ResultCode::Success)
                return unchanged;
            return MakePictureListing(pictures, EntryTimestamp(file.opened.lastWrite), listing);
        }
    }

    // Only the length is needed here: the picture itself is never read.
    CoverLocation picture;
    if (const ResultCode found = FindArchiveCover(file, options, picture);
        found != ResultCode::Success)
        return found;
    if (const ResultCode unchanged = CheckUnchanged(file); unchanged != ResultCode::Success)
        return unchanged;

    return MakeListing(archiveName, fits, picture, EntryTimestamp(file.opened.lastWrite), listing);
}

ResultCode ListMemory(Bytes bytes, const CoverOptions& options, Listing& listing) {
    listing = {};
    ByteSource source = BufferSource(bytes);
    if (options.allPictures) {
        const AllPictures pictures = FindAllPictures(source, options);
        if (pictures.status == CoverStatus::ReadError)
            return ResultCode::ReadError;
        if (pictures.status == CoverStatus::NotThisFormat)
            return ResultCode::UnknownFormat;
        if (pictures.count > 0)
            return MakePictureListing(pictures, 0, listing);
        source = BufferSource(bytes);
    }
    const CoverLocation picture = FindCover(source, options);
    if (picture.status == CoverStatus::ReadError)
        return ResultCode::ReadError;
    if (picture.status == CoverStatus::NotThisFormat)
        return ResultCode::UnknownFormat;
    return MakeListing(nullptr, nullptr, picture, 0, listing);
}

ResultCode ListSource(const ArchiveSource& source, const CoverOptions& options, Listing& listing) {
    listing = {};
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
    return ListFile(file, source.name, options, listing, source.entryNameFits);
}
