// Delivers the entry's bytes, read afresh from the file.
#pragma once

#include <cstdint>

#include "catalogue/archive_source.h"
#include "win32/local_memory.h"
#include "catalogue/records.h"
#include "catalogue/remembered_pictures.h"
#include "formats/cover_finder.h"

// What a fetch hands back: on Success the picture in a new fixed block of
// exactly its length; on any failure no block.
struct FetchedPicture {
    LocalArrayBlock<std::uint8_t> bytes;
    // The failure was OutOfMemory from the picture's own block. The host's
    // slot is emptied then, and left as it was on every other failure.
    bool blockFailed = false;
};

// Success with `listedBytes` bytes (zero when the tag holds none and the entry
// was listed with none). ReadError when the file changed while it was read,
// or its picture's length now differs from `listedBytes`: the file was
// rewritten since its listing. With allPictures, the entry at `position`
// (as listed), which must still be there. With `remembered` (of that entry,
// from the same listing), the picture is read from where the listing found
// it, without a walk, while the file's stamp and the bytes in front of the
// picture are as the listing saw them; otherwise the file is walked.
ResultCode FetchPicture(const ArchiveSource& source, const CoverOptions& options,
                        std::uintptr_t listedBytes, FetchedPicture& fetched,
                        std::uintptr_t position = 0, const RememberedPicture* remembered = nullptr);
