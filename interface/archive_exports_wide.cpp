/*
 * Answers the UTF-16 archive exports by turning the host's flag and arguments into a single
 * catalogue request and returning its result code as an int. The flag is checked before the other
 * arguments are touched, so a refused call leaves the host's memory unchanged.
 */
#include "interface/archive_flags.h"
#include "interface/archive_requests.h"
#include "interface/exports.h"

namespace {

// For memory input, `buf` is only typed as text: it goes on as a plain address, with `len` as a
// byte count.
ArchiveSource WideArchive(ListingInput input, LPCWSTR buf, LONG_PTR len) {
    return input == ListingInput::Memory ? MemoryArchive(buf, len) : FileArchive(buf, len);
}

} // namespace

extern "C" int WINAPI GetArchiveInfoW(LPCWSTR buf, LONG_PTR len, unsigned int flag,
                                      HLOCAL* lphInf) {
    const ListingInput input = ListingInputOf(flag);
    if (input == ListingInput::Refused)
        return Result(ResultCode::NotImplemented);
    *lphInf = nullptr;
    Listing listing;
    const ResultCode listed = RequestListing(WideArchive(input, buf, len), listing);
    *lphInf = listing.release();
    return Result(listed);
}

extern "C" int WINAPI GetFileInfoW(LPCWSTR buf, LONG_PTR len, LPCWSTR filename, unsigned int flag,
                                   fileInfoW* lpInfo) {
    const ListingInput input = ListingInputOf(flag);
    if (input == ListingInput::Refused)
        return Result(ResultCode::NotImplemented);
    // Too long to be any entry's name; cutting it could select another entry.
    if (::lstrlenW(filename) >= kRecordTextUnits)
        return Result(ResultCode::NoSuchEntry);
    // The host's record keeps the asked name whatever the answer.
    ::lstrcpynW(lpInfo->filename, filename, kRecordTextUnits);
    // The key borrows its name from `*lpInfo`, the same record the request receives for its
    // answer.
    EntryKey key;
    key.name = lpInfo->filename;
    key.position = lpInfo->position;
    return Result(RequestEntry(WideArchive(input, buf, len), key, *lpInfo));
}

extern "C" int WINAPI GetFileW(LPCWSTR src, LONG_PTR len, LPCWSTR dest, unsigned int flag, FARPROC,
                               LONG_PTR) {
    // Extraction takes files only: 0x100 passes, while 0x101 has input kind 1 and is refused
    // whatever the memory input setting.
    if (RefusesInput(flag))
        return Result(ResultCode::NotImplemented);
    HLOCAL* memoryOut =
        WantsMemory(flag) ? reinterpret_cast<HLOCAL*>(const_cast<LPWSTR>(dest)) : nullptr;
    // At most one destination is non-null.
    return Result(RequestFile(src, len, memoryOut, memoryOut ? nullptr : dest));
}
