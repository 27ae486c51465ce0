#include "interface/archive_requests.h"

#include <cstdint>

#include "catalogue/picture_fetch.h"
#include "interface/archive_flags.h"
#include "interface/extraction.h"
#include "interface/module.h"
#include "settings/plugin_settings.h"

namespace {

// The offset was a 32-bit long in the original interface; the 64-bit form
// widened the parameter to LONG_PTR but kept its meaning, so only the low 32
// bits count, in both builds alike.
std::int32_t LowOffset(LONG_PTR offset) {
    return static_cast<std::int32_t>(offset);
}

// The host's slot receives the picture on Success and an empty handle when
// the picture's own block cannot be allocated; every other failure leaves it
// as the host set it.
ResultCode DeliverPicture(ResultCode fetchedResult, FetchedPicture& fetched, HLOCAL* slot) {
    if (fetchedResult == ResultCode::Success)
        *slot = fetched.bytes.release();
    else if (fetched.blockFailed)
        *slot = nullptr;
    return fetchedResult;
}

// What the settings ask of the cover's search.
CoverOptions CurrentCoverOptions() {
    const PluginSettings settings = CurrentPluginSettings();
    return {settings.walk, settings.allFormats, settings.allPictures};
}

} // namespace

ListingInput ListingInputOf(unsigned int flag) {
    if (!RefusesInput(flag))
        return ListingInput::File;
    // Off by default: -1, as for every other input kind.
    if (IsMemoryInput(flag) && CurrentPluginSettings().memoryInput)
        return ListingInput::Memory;
    return ListingInput::Refused;
}

ArchiveSource FileArchive(const wchar_t* name, LONG_PTR offset) {
    return FileSource(name, LowOffset(offset));
}

ArchiveSource MemoryArchive(const void* first, LONG_PTR length) {
    if (first == nullptr || length <= 0)
        return MemorySource({});
    return MemorySource(
        {static_cast<const std::uint8_t*>(first), static_cast<std::size_t>(length)});
}

ResultCode RequestListing(const ArchiveSource& source, Listing& listing) {
    g_archiveCache.Clear();
    return ListArchive(g_archiveCache, source, CurrentCoverOptions(), listing);
}

ResultCode RequestEntry(const ArchiveSource& source, const EntryKey& key, fileInfoW& entry) {
    g_archiveCache.Clear();
    return FindEntry(g_archiveCache, source, CurrentCoverOptions(), key, entry);
}

ResultCode RequestFile(const wchar_t* name, LONG_PTR position, HLOCAL* memoryOut,
                       const wchar_t* directory, const EntryNaming& naming) {
    // The extraction's `len` is the entry's position, not an offset, and the
    // file is probed from its start. The position is compared at full width.
    ArchiveSource source = FileSource(name);
    // A listing made here, on a miss, names the entry as the form's own would.
    source.entryNameFits = naming.fits;
    const CoverOptions options = CurrentCoverOptions();
    EntryKey key;
    key.position = static_cast<std::uintptr_t>(position);
    fileInfoW entry{};
    // Where the listing found the picture, about 4 KB on the stack.
    RememberedPicture remembered;
    if (const ResultCode found =
            FindEntry(g_archiveCache, source, options, key, entry, &remembered);
        found != ResultCode::Success)
        return found;
    if (memoryOut) {
        FetchedPicture fetched;
        const ResultCode result =
            FetchPicture(source, options, entry.filesize, fetched, entry.position, &remembered);
        return DeliverPicture(result, fetched, memoryOut);
    }
    // A host opens the file by the name its listing showed, which may be a
    // shortened one: the file takes that name.
    if (naming.listed) {
        wchar_t listed[kRecordTextUnits];
        if (!naming.listed(entry, listed))
            return ResultCode::WriteError;
        ::lstrcpynW(entry.filename, listed, kRecordTextUnits);
    }
    return ExtractToDirectory(source, options, entry, directory, &remembered);
}
