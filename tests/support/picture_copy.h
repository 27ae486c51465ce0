// The locator over a file held whole in memory, delivering a copy of the
// picture on the heap: what the id3 tests and the fuzzers compare against.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "id3/picture_locator.h"

struct FreeHeapBlock {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};
using PictureBlock = std::unique_ptr<std::uint8_t[], FreeHeapBlock>;

enum class CopyStatus : std::uint8_t {
    NoPicture,   // no frame accepted: length 0, no block
    Found,       // a frame accepted: block holds `length` bytes (possibly 0)
    OutOfMemory, // a frame accepted but its copy could not be allocated: no block
};

struct LocatedPicture {
    CopyStatus status = CopyStatus::NoPicture;
    std::int32_t length = 0;
    PictureBlock block;
};

LocatedPicture LocatePicture(Bytes file, const WalkOptions& options = {});
