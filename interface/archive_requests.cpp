#include "interface/archive_requests.h"

#include <cstdint>

#include "catalogue/picture_fetch.h"
#include "interface/extraction.h"
#include "interface/module.h"
#include "interface/plugin_settings.h"

namespace {

// The offset was a 32-bit long in the original interface; the 64-bit form
// widened the parameter to LONG_PTR but kept its meaning, so only the low 32
// bits count, in both builds alike.
std::int32_t LowOffset(LONG_PTR offset) {
    return static_cast<std::int32_t>(offset);
}

} // namespace

ResultCode RequestListing(const wchar_t* name, LONG_PTR offset, unique_hlocal& listing) {
    g_archiveCache.Clear();
    return ListArchive(g_archiveCache, FileSource(name, LowOffset(offset)),
                       CurrentPluginSettings().walk, listing);
}

ResultCode RequestEntry(const wchar_t* name, LONG_PTR offset, const EntryKey& key,
                        fileInfoW& entry) {
    g_archiveCache.Clear();
    return FindEntry(g_archiveCache, FileSource(name, LowOffset(offset)),
                     CurrentPluginSettings().walk, key, entry);
}

ResultCode RequestFile(const wchar_t* name, LONG_PTR position, HLOCAL* memoryOut,
                       const wchar_t* directory) {
    // The extraction's `len` is the entry's position, not an offset, and the
    // file is probed from its start. The position is compared at full width.
    const ArchiveSource source = FileSource(name);
    const WalkOptions options = CurrentPluginSettings().walk;
    EntryKey key;
    key.position = static_cast<std::uintptr_t>(position);
    fileInfoW entry{};
    if (const ResultCode found = FindEntry(g_archiveCache, source, options, key, entry);
        found != ResultCode::Success)
        return found;
    if (memoryOut)
        return FetchPicture(source, options, entry.filesize, memoryOut);
    return ExtractToDirectory(source, options, entry, directory);
}
