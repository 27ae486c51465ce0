// The locator over a file held whole in memory, delivering a copy of the
// picture: the reference the reading of files on demand is measured against.
#include <algorithm>
#include <cstring>

#include "id3/alloc_fault.h"
#include "id3/picture_locator.h"

namespace {

LocatedPicture Deliver(Bytes picture) {
    LocatedPicture result;
    if (AllocationShouldFail()) {
        result.status = LocateStatus::OutOfMemory;
        return result;
    }
    // An empty picture still needs a block the caller can tell from "none".
    PictureBlock block(
        static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(picture.size(), 1))));
    if (!block) {
        result.status = LocateStatus::OutOfMemory;
        return result;
    }
    if (!picture.empty())
        std::memcpy(block.get(), picture.data(), picture.size());
    result.status = LocateStatus::Found;
    result.length = static_cast<std::int32_t>(picture.size());
    result.block = std::move(block);
    return result;
}

} // namespace

LocatedPicture LocatePicture(Bytes file) {
    TagSource source = BufferSource(file);
    const PictureLocation where = FindPicture(source);
    if (where.status != LocateStatus::Found)
        return {};
    return Deliver(*SliceAt(file, where.offset, static_cast<std::uint64_t>(where.length)));
}
