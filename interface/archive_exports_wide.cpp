#include <shlwapi.h>

#include "catalogue/archive_query.h"
#include "catalogue/picture_fetch.h"
#include "catalogue/unique_handle.h"
#include "interface/archive_flags.h"
#include "interface/exports.h"

namespace {

int Result(ResultCode code) {
    return static_cast<int>(code);
}

// The name is ours, made from the archive's base name, but a cached or
// damaged record must still never steer the file out of the directory.
bool IsPlainFileName(const wchar_t* name) {
    if (name[0] == 0 || ::lstrcmpW(name, L".") == 0 || ::lstrcmpW(name, L"..") == 0)
        return false;
    for (const wchar_t* c = name; *c; ++c) {
        if (*c == L'\\' || *c == L'/' || *c == L':')
            return false;
    }
    return true;
}

} // namespace

fileInfoW PositionQuery(LONG_PTR position) {
    fileInfoW query{};
    query.position = static_cast<std::uintptr_t>(position);
    return query;
}

ResultCode ExtractToDirectory(const wchar_t* archiveName, const fileInfoW& entry,
                              const wchar_t* directory) {
    unique_hlocal picture;
    if (const ResultCode fetched = FetchPicture(archiveName, picture.put());
        fetched != ResultCode::Success)
        return fetched;

    wchar_t path[MAX_PATH];
    if (!IsPlainFileName(entry.filename) || !::PathCombineW(path, directory, entry.filename))
        return ResultCode::WriteError;

    unique_hfile file(
        ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return ResultCode::WriteError;

    // The picture as fetched now, whole: the cached size may be stale.
    const DWORD size = static_cast<DWORD>(::LocalSize(picture.get()));
    DWORD written = 0;
    const bool complete =
        ::WriteFile(file.get(), picture.get(), size, &written, nullptr) && written == size;
    file.reset();
    if (!complete) {
        ::DeleteFileW(path);
        return ResultCode::WriteError;
    }
    return ResultCode::Success;
}

extern "C" int WINAPI GetArchiveInfoW(LPCWSTR buf, LONG_PTR len, unsigned int flag,
                                      HLOCAL* lphInf) {
    if (RefusesInput(flag))
        return Result(ResultCode::NotImplemented);
    g_archiveCache.Clear();
    *lphInf = nullptr;
    return Result(
        QueryArchive(g_archiveCache, buf, static_cast<std::int32_t>(len), lphInf, nullptr));
}

extern "C" int WINAPI GetFileInfoW(LPCWSTR buf, LONG_PTR len, LPCWSTR filename, unsigned int flag,
                                   fileInfoW* lpInfo) {
    if (RefusesInput(flag))
        return Result(ResultCode::NotImplemented);
    // Too long to be any entry's name; cutting it could select another entry.
    if (::lstrlenW(filename) >= kRecordTextUnits)
        return Result(ResultCode::NotImplemented);
    g_archiveCache.Clear();
    ::lstrcpynW(lpInfo->filename, filename, kRecordTextUnits);
    return Result(
        QueryArchive(g_archiveCache, buf, static_cast<std::int32_t>(len), nullptr, lpInfo));
}

extern "C" int WINAPI GetFileW(LPCWSTR src, LONG_PTR len, LPCWSTR dest, unsigned int flag, FARPROC,
                               LONG_PTR) {
    if (RefusesInput(flag))
        return Result(ResultCode::NotImplemented);
    fileInfoW entry = PositionQuery(len);
    if (const ResultCode found = QueryArchive(g_archiveCache, src, 0, nullptr, &entry);
        found != ResultCode::Success)
        return Result(found);
    if (WantsMemory(flag))
        return Result(FetchPicture(src, reinterpret_cast<HLOCAL*>(const_cast<LPWSTR>(dest))));
    return Result(ExtractToDirectory(src, entry, dest));
}
