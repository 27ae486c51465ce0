// The one query behind every archive export.
#pragma once

#include <windows.h>

#include <cstdint>

#include "catalogue/archive_cache.h"
#include "catalogue/records.h"
#include "id3/picture_locator.h"

// Gives exactly one of `listingOut` (a copy of the listing) and `query` (the
// selected entry's record). The offset only places the probe; listings are
// built from the whole file and cached under the name alone.
ResultCode QueryArchive(ArchiveCache& cache, const wchar_t* archiveName, std::int32_t offset,
                        const WalkOptions& options, HLOCAL* listingOut, fileInfoW* query);
