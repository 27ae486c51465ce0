#include <cstring>

#include "win32/local_memory.h"
#include "interface/archive_flags.h"
#include "interface/archive_requests.h"
#include "interface/exports.h"
#include "interface/text_convert.h"

namespace {

// The entry's name as the narrow record gives it: shortened in front of its
// extension when its ANSI form does not fit the field.
bool NarrowListedName(const fileInfoW& entry, wchar_t (&name)[kRecordTextUnits]) {
    fileInfo narrow;
    std::memset(&narrow, 0, sizeof narrow);
    NarrowFileInfo(entry, narrow);
    return WidenName(narrow.filename, name);
}

// A narrow host may have an entry's whole name, or only the shortened one its
// listing gave; either selects the entry, and nothing else does.
bool NarrowHostNames(const fileInfoW& entry, const wchar_t* asked) {
    if (SameEntryName(entry.filename, asked))
        return true;
    wchar_t listed[kRecordTextUnits];
    return NarrowListedName(entry, listed) && SameEntryName(listed, asked);
}

constexpr EntryNaming kNarrowNaming = {SpellsInAnsi, NarrowListedName};

// The archive as the narrow records can name its entry: after the file's
// long name only when the code page spells it.
ArchiveSource NarrowArchive(ListingInput input, LPCSTR buf, LONG_PTR len, const wchar_t* name) {
    ArchiveSource source =
        input == ListingInput::Memory ? MemoryArchive(buf, len) : FileArchive(name, len);
    source.entryNameFits = SpellsInAnsi;
    return source;
}

} // namespace

extern "C" int WINAPI GetArchiveInfo(LPCSTR buf, LONG_PTR len, unsigned int flag, HLOCAL* lphInf) {
    const ListingInput input = ListingInputOf(flag);
    if (input == ListingInput::Refused)
        return Result(ResultCode::NotImplemented);
    *lphInf = nullptr;
    // A name cut to fit could open another file.
    wchar_t name[MAX_PATH];
    if (input == ListingInput::File && !WidenName(buf, name))
        return Result(ResultCode::ReadError);
    Listing wide;
    if (const ResultCode listed = RequestListing(NarrowArchive(input, buf, len, name), wide);
        listed != ResultCode::Success)
        return Result(listed);

    const auto entries = ListingEntries(wide.items());
    LocalArrayBlock<fileInfo> narrow =
        AllocateLocalArray<fileInfo>(entries.size() + 1, LocalFill::Zeroed);
    if (!narrow.block)
        return Result(ResultCode::OutOfMemory);
    const std::span<fileInfo> out = narrow.items();
    for (std::size_t i = 0; i < entries.size(); ++i)
        NarrowFileInfo(entries[i], out[i]);
    *lphInf = narrow.release();
    return Result(ResultCode::Success);
}

extern "C" int WINAPI GetFileInfo(LPCSTR buf, LONG_PTR len, LPCSTR filename, unsigned int flag,
                                  fileInfo* lpInfo) {
    const ListingInput input = ListingInputOf(flag);
    if (input == ListingInput::Refused)
        return Result(ResultCode::NotImplemented);
    wchar_t name[MAX_PATH];
    if (input == ListingInput::File && !WidenName(buf, name))
        return Result(ResultCode::ReadError);
    wchar_t asked[kRecordTextUnits];
    // Too long to be any entry's name; cutting it could select another entry.
    if (!WidenName(filename, asked))
        return Result(ResultCode::NoSuchEntry);

    EntryKey key;
    key.name = asked;
    key.position = lpInfo->position;
    key.matches = NarrowHostNames;
    fileInfoW entry{};
    if (const ResultCode found = RequestEntry(NarrowArchive(input, buf, len, name), key, entry);
        found != ResultCode::Success)
        return Result(found);
    fileInfo narrow;
    std::memset(&narrow, 0, sizeof narrow);
    NarrowFileInfo(entry, narrow);
    std::memcpy(lpInfo, &narrow, sizeof narrow);
    return Result(ResultCode::Success);
}

extern "C" int WINAPI GetFile(LPCSTR src, LONG_PTR len, LPSTR dest, unsigned int flag, FARPROC,
                              LONG_PTR) {
    if (RefusesInput(flag))
        return Result(ResultCode::NotImplemented);
    wchar_t name[MAX_PATH];
    if (!WidenName(src, name))
        return Result(ResultCode::ReadError);
    if (WantsMemory(flag))
        return Result(
            RequestFile(name, len, reinterpret_cast<HLOCAL*>(dest), nullptr, kNarrowNaming));
    // A folder that does not convert whole is refused as the write begins, as
    // any other folder that cannot be written.
    wchar_t directory[MAX_PATH];
    const bool converted = WidenName(dest, directory);
    return Result(RequestFile(name, len, nullptr, converted ? directory : nullptr, kNarrowNaming));
}
