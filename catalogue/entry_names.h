// How a listing's entries are named: the one cover after the archive's long
// name, and every picture after its place, its kind and its format.
#pragma once

#include <windows.h>

#include <cstddef>

#include "catalogue/archive_source.h"
#include "catalogue/records.h"
#include "formats/cover_finder.h"

// The cover's entry: the archive's base name with ".jpg", after its long name
// where the name given is a short one and `fits` (null: always) takes the
// name so made; otherwise after the name given.
void NameEntry(const wchar_t* archiveName, EntryNameFits fits,
               wchar_t (&entryName)[kRecordTextUnits]);

// Picture `index` (from 0) of every picture: "NN <kind>.<ext>" from 01, so
// that the cover sorts first by name as by position; the kind is the ID3v2
// picture type's English name, Other for types past the list and for items
// that carry none.
void NamePictureEntry(ByteSource& source, const FoundPicture& picture, std::size_t index,
                      wchar_t (&entryName)[kRecordTextUnits]);
