// Delivers the entry's bytes, read afresh from the file.
#pragma once

#include <windows.h>

#include "catalogue/records.h"
#include "id3/picture_locator.h"

// On Success `blockOut` holds a new fixed local-memory block of exactly the
// picture's length (zero bytes when the tag holds none). Otherwise it is left
// as it was, except that it is emptied when that block cannot be allocated.
ResultCode FetchPicture(const wchar_t* archiveName, const WalkOptions& options, HLOCAL* blockOut);
