// Extraction of an entry to a file in a folder the host names.
#pragma once

#include <windows.h>

#include "catalogue/archive_source.h"
#include "formats/cover_finder.h"
#include "catalogue/records.h"
#include "catalogue/remembered_pictures.h"

// Writes the picture of `source` as the file `entry.filename` in `directory`,
// never onto an existing file and never leaving a partial one behind.
// WriteError before anything is read when the name cannot be joined or
// refers to a device, or when the file exists already; a null `directory`
// is a folder that did not convert. `remembered` is FetchPicture's.
ResultCode ExtractToDirectory(const ArchiveSource& source, const CoverOptions& options,
                              const fileInfoW& entry, const wchar_t* directory,
                              const RememberedPicture* remembered = nullptr);
