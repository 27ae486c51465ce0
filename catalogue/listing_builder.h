// Turns an archive, a file on disk or one in the host's memory, into its
// listing: one entry for the cover, or with allPictures one a picture. The
// probe, the open and the records, in one place; the names are
// catalogue/entry_names'.
#pragma once

#include <windows.h>

#include <cstdint>

#include "catalogue/archive_source.h"
#include "catalogue/records.h"
#include "catalogue/opened_archive.h"
#include "catalogue/remembered_pictures.h"
#include "formats/cover_finder.h"
#include "win32/unique_handle.h"

// The listing of a file already opened, from byte 0, whatever was read of it
// before. Success, OutOfMemory, ReadError, or UnknownFormat where the
// structure behind a container's magic is not its format; `listing` holds a
// block only on Success. The cover's entry is named by NameEntry. With
// `remembered`, where each entry's bytes lie goes there too, as the file
// stood when it was opened.
ResultCode ListFile(OpenedArchive& file, const wchar_t* archiveName, const CoverOptions& options,
                    Listing& listing, EntryNameFits fits = nullptr,
                    RememberedPictures* remembered = nullptr);

// The listing of a file's bytes held in memory, from byte 0. No name and no
// time come with them: the cover's entry is "cover.jpg", with timestamp 0. Reads
// only the bytes the walk needs, and none past the span.
ResultCode ListMemory(Bytes bytes, const CoverOptions& options, Listing& listing);

// The archive's listing, whole: the magic probed at the host's offset ("ID3",
// and with allFormats each container's own), the file opened once, and the
// listing made from byte 0. UnknownFormat when the probe refuses it. With
// `remembered`, a file's listing remembers where its entries' bytes lie
// (ListFile); bytes in memory leave it empty.
ResultCode ListSource(const ArchiveSource& source, const CoverOptions& options, Listing& listing,
                      RememberedPictures* remembered = nullptr);

// Seconds since 1970 UTC, reduced to 32 bits as the host's records expect.
std::intptr_t EntryTimestamp(const FILETIME& lastWrite);
