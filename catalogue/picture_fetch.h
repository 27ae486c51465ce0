// Delivers the entry's bytes, read afresh from the file.
#pragma once

#include <windows.h>

#include <cstdint>

#include "catalogue/archive_source.h"
#include "catalogue/records.h"
#include "id3/picture_locator.h"

// On Success `blockOut` holds a new fixed local-memory block of exactly the
// picture's length, `listedBytes`, which `length` receives (zero bytes when the tag holds none and
// the entry was listed with none). ReadError when the file changed while it was read, or its
// picture's length now differs from `listedBytes`: the file was rewritten since its listing.
// Otherwise it is left as it was, except that it is emptied when that block cannot be allocated.
ResultCode FetchPicture(const ArchiveSource& source, const WalkOptions& options,
                        std::uintptr_t listedBytes, HLOCAL* blockOut, std::size_t& length);
