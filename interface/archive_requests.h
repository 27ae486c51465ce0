// What each archive export asks of the catalogue, in UTF-16 names and wide
// records. The wide exports call these directly; the narrow ones convert
// their texts and records around the same calls.
#pragma once

#include <windows.h>

#include "catalogue/archive_query.h"
#include "catalogue/archive_source.h"
#include "catalogue/records.h"
#include "win32/unique_handle.h"

inline int Result(ResultCode code) {
    return static_cast<int>(code);
}

// What a listing or record export's `buf` and `len` are, by its flag.
enum class ListingInput : unsigned char {
    Refused, // answered -1 with nothing touched
    File,    // a file's name and the offset of its tag
    Memory,  // the file's bytes: their address and count (memoryinput=1)
};
ListingInput ListingInputOf(unsigned int flag);

// The file `name`, probed at the low 32 bits of `offset`.
ArchiveSource FileArchive(const wchar_t* name, LONG_PTR offset);
// The `length` bytes at `first`; none when `first` is null or `length` is
// negative, which the listing then refuses as too short.
ArchiveSource MemoryArchive(const void* first, LONG_PTR length);

// The listing and record requests clear the cache first: the host asks for
// them when it opens an archive, and expects the file read as it is now.
ResultCode RequestListing(const ArchiveSource& source, Listing& listing);
ResultCode RequestEntry(const ArchiveSource& source, const EntryKey& key, fileInfoW& entry);

// The name a form's listing gave an entry, as a file name; false when it has
// none to give.
using ListedName = bool (*)(const fileInfoW& entry, wchar_t (&name)[kRecordTextUnits]);

// How a form of the exports names entries: the names its listings take (as
// ArchiveSource's), and the name its records give, which an extraction to a
// folder writes. Null: every name, as the wide records give it.
struct EntryNaming {
    EntryNameFits fits = nullptr;
    ListedName listed = nullptr;
};

// The extraction: the entry at `position`, found in the cache when a listing
// request just cached it, delivered into `*memoryOut` when that is given and
// otherwise written into `directory` (null: a folder that did not convert)
// under the name the form's listing gave it.
ResultCode RequestFile(const wchar_t* name, LONG_PTR position, HLOCAL* memoryOut,
                       const wchar_t* directory, const EntryNaming& naming = {});
