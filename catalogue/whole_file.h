// Reads a file whole into one private local-memory buffer.
#pragma once

#include <windows.h>

#include <cstdint>

#include "catalogue/unique_handle.h"
#include "id3/byte_view.h"
#include "id3/picture_locator.h"
#include "catalogue/records.h"

struct WholeFile {
    unique_hlocal buffer;
    std::uint32_t size = 0;
    FILETIME lastWrite{};

    Bytes bytes() const { return {static_cast<const std::uint8_t*>(buffer.get()), size}; }
};

// ReadError when the file cannot be opened or read whole; OutOfMemory when
// the buffer cannot be had, which includes every file of 2 GiB or more.
ResultCode ReadWholeFile(const wchar_t* name, WholeFile& file);

// Opens an existing file for reading, sharing read access only.
unique_hfile OpenForReading(const wchar_t* name);

// Reads the file whole and locates its picture; the buffer is released on
// return. `lastWrite`, when given, receives the file's last-write time.
ResultCode LocateFilePicture(const wchar_t* name, LocatedPicture& picture,
                             FILETIME* lastWrite = nullptr);
