#include <cstring>

#include "catalogue/archive_query.h"
#include "catalogue/local_memory.h"
#include "catalogue/picture_fetch.h"
#include "interface/archive_flags.h"
#include "interface/exports.h"
#include "interface/plugin_settings.h"
#include "interface/text_convert.h"

namespace {

int Result(ResultCode code) {
    return static_cast<int>(code);
}

// A narrow host may have an entry's whole name, or only the shortened one its
// listing gave; either selects the entry, and nothing else does.
bool NarrowHostNames(const fileInfoW& wide, const fileInfo& narrow, const wchar_t* asked) {
    if (SameName(wide.filename, asked))
        return true;
    wchar_t listed[kRecordTextUnits];
    return WidenName(narrow.filename, listed) && SameName(listed, asked);
}

} // namespace

extern "C" int WINAPI GetArchiveInfo(LPCSTR buf, LONG_PTR len, unsigned int flag, HLOCAL* lphInf) {
    if (RefusesInput(flag))
        return Result(ResultCode::NotImplemented);
    *lphInf = nullptr;
    // A name cut to fit could open another file.
    wchar_t name[MAX_PATH];
    if (!WidenName(buf, name))
        return Result(ResultCode::ReadError);

    g_archiveCache.Clear();
    unique_hlocal wide;
    if (const ResultCode listed = QueryArchive(g_archiveCache, name, static_cast<std::int32_t>(len),
                                               PluginWalkOptions(), wide.put(), nullptr);
        listed != ResultCode::Success)
        return Result(listed);

    const auto entries = ListingEntries(wide.get());
    unique_hlocal narrow =
        AllocateLocal((entries.size() + 1) * sizeof(fileInfo), LocalFill::Zeroed);
    if (!narrow)
        return Result(ResultCode::OutOfMemory);
    auto* out = static_cast<fileInfo*>(narrow.get());
    for (std::size_t i = 0; i < entries.size(); ++i)
        NarrowFileInfo(entries[i], out[i]);
    *lphInf = narrow.release();
    return Result(ResultCode::Success);
}

extern "C" int WINAPI GetFileInfo(LPCSTR buf, LONG_PTR len, LPCSTR filename, unsigned int flag,
                                  fileInfo* lpInfo) {
    if (RefusesInput(flag))
        return Result(ResultCode::NotImplemented);
    wchar_t name[MAX_PATH];
    if (!WidenName(buf, name))
        return Result(ResultCode::ReadError);
    wchar_t asked[kRecordTextUnits];
    // Too long to be any entry's name; cutting it could select another entry.
    if (!WidenName(filename, asked))
        return Result(ResultCode::NotImplemented);
    const std::uintptr_t position = lpInfo->position;

    // The whole listing, since an entry may be asked for by its narrow name,
    // which only this side knows.
    g_archiveCache.Clear();
    unique_hlocal listing;
    if (const ResultCode listed = QueryArchive(g_archiveCache, name, static_cast<std::int32_t>(len),
                                               PluginWalkOptions(), listing.put(), nullptr);
        listed != ResultCode::Success)
        return Result(listed);

    for (const fileInfoW& entry : ListingEntries(listing.get())) {
        fileInfo narrow;
        std::memset(&narrow, 0, sizeof narrow);
        NarrowFileInfo(entry, narrow);
        if (asked[0] != 0 ? NarrowHostNames(entry, narrow, asked) : entry.position == position) {
            std::memcpy(lpInfo, &narrow, sizeof narrow);
            return Result(ResultCode::Success);
        }
    }
    // The listing was built by this call, so a missing entry is not "unknown format".
    return Result(ResultCode::NotImplemented);
}

extern "C" int WINAPI GetFile(LPCSTR src, LONG_PTR len, LPSTR dest, unsigned int flag, FARPROC,
                              LONG_PTR) {
    if (RefusesInput(flag))
        return Result(ResultCode::NotImplemented);
    wchar_t name[MAX_PATH];
    if (!WidenName(src, name))
        return Result(ResultCode::ReadError);
    fileInfoW entry = PositionQuery(len);
    if (const ResultCode found =
            QueryArchive(g_archiveCache, name, 0, PluginWalkOptions(), nullptr, &entry);
        found != ResultCode::Success)
        return Result(found);
    if (WantsMemory(flag))
        return Result(FetchPicture(name, PluginWalkOptions(), reinterpret_cast<HLOCAL*>(dest)));

    wchar_t directory[MAX_PATH];
    if (!WidenName(dest, directory))
        return Result(ResultCode::WriteError);
    return Result(ExtractToDirectory(name, entry, directory));
}
