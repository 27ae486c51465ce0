// What each archive export asks of the catalogue, in UTF-16 names and wide
// records. The wide exports call these directly; the narrow ones convert
// their texts and records around the same calls.
#pragma once

#include <windows.h>

#include "catalogue/archive_query.h"
#include "catalogue/records.h"
#include "win32/unique_handle.h"

inline int Result(ResultCode code) {
    return static_cast<int>(code);
}

// The listing and record requests clear the cache first: the host asks for
// them when it opens an archive, and expects the file read as it is now.
ResultCode RequestListing(const wchar_t* name, LONG_PTR offset, unique_hlocal& listing);
ResultCode RequestEntry(const wchar_t* name, LONG_PTR offset, const EntryKey& key,
                        fileInfoW& entry);

// The extraction: the entry at `position`, found in the cache when a listing
// request just cached it, delivered into `*memoryOut` when that is given and
// otherwise written into `directory` (null: a folder that did not convert).
ResultCode RequestFile(const wchar_t* name, LONG_PTR position, HLOCAL* memoryOut,
                       const wchar_t* directory);
