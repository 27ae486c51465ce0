// Delivers the entry's bytes, read afresh from the file.
#pragma once

#include <windows.h>

#include "catalogue/records.h"

// On Success `blockOut` holds a new fixed local-memory block of exactly the
// picture's length (zero bytes when the tag holds none). It is written only
// once the block is allocated or that allocation fails.
ResultCode FetchPicture(const wchar_t* archiveName, HLOCAL* blockOut);
