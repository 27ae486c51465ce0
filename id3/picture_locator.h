// Finds the cover picture in the ID3v2 tag at the start of an MP3 file, held
// in memory or read on demand. Portable: no Windows header, no state, no
// exceptions.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "id3/byte_view.h"
#include "id3/tag_source.h"

struct FreeHeapBlock {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};
using PictureBlock = std::unique_ptr<std::uint8_t[], FreeHeapBlock>;

enum class LocateStatus : std::uint8_t {
    NoPicture,   // no frame accepted: length 0, no block
    Found,       // a frame accepted: block holds `length` bytes (possibly 0)
    OutOfMemory, // a frame accepted but its copy could not be allocated: no block
};

struct LocatedPicture {
    LocateStatus status = LocateStatus::NoPicture;
    std::int32_t length = 0;
    PictureBlock block;
};

// True when the first three bytes are "ID3", ignoring the case of the letters.
bool IsTagHeader(Bytes firstBytes);

// The 28-bit value of a syncsafe integer given as its four bytes read big-endian.
std::uint32_t DecodeSyncsafe(std::uint32_t value);

// Where the picture lies, found without copying it.
struct PictureLocation {
    LocateStatus status = LocateStatus::NoPicture; // NoPicture or Found
    std::uint64_t offset = 0;                      // of the picture's first byte in the file
    std::int32_t length = 0;
};

// The picture of the tag at the start of the file. When the source's read
// failed, the answer means nothing: the caller checks `failed`.
PictureLocation FindPicture(TagSource& file);

// The frame walk behind FindPicture; assumes the magic was checked.
PictureLocation ScanPictureFrames(TagSource& file);

// FindPicture over a file held whole in memory, with a copy of the picture.
LocatedPicture LocatePicture(Bytes file);
