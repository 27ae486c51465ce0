#include "tests/support/picture_copy.h"

#include <algorithm>

#include "tests/support/alloc_fault.h"

LocatedPicture LocatePicture(Bytes file, const WalkOptions& options) {
    ByteSource source = BufferSource(file);
    const PictureLocation where = FindPicture(source, options);
    LocatedPicture result;
    if (StatusOf(where) != LocateStatus::Found)
        return result;
    if (AllocationShouldFail()) {
        result.status = CopyStatus::OutOfMemory;
        return result;
    }
    // An empty picture still needs a block the caller can tell from "none".
    const auto length = static_cast<std::size_t>(where.length);
    PictureBlock block(static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(length, 1))));
    if (!block || !CopyPicture(source, where, {block.get(), length})) {
        result.status = CopyStatus::OutOfMemory;
        return result;
    }
    result.status = CopyStatus::Found;
    result.length = where.length;
    result.block = std::move(block);
    return result;
}
