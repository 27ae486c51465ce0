// Runs the locator over arbitrary bytes and aborts when its result breaks the
// contract the callers rely on, or differs from the tag read whole and decoded
// first. Out-of-bounds reads are the sanitizers' part.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "tests/support/alloc_fault.h"
#include "id3/picture_locator.h"
#include "tests/support/picture_copy.h"
#include "tests/support/reference_walk.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

void CheckContract(Bytes file, const LocatedPicture& got, const WalkOptions& options) {
    Require(got.length >= 0);
    Require((got.block != nullptr) == (got.status == CopyStatus::Found));
    // The same cover as the tag read whole and decoded first, byte for byte.
    const reference::Cover expected = reference::FindCover(file, options);
    Require(expected.found == (got.status == CopyStatus::Found));
    if (got.status != CopyStatus::Found) {
        Require(got.length == 0);
        return;
    }
    Require(static_cast<std::size_t>(got.length) == expected.bytes.size());
    Require(std::equal(expected.bytes.begin(), expected.bytes.end(), got.block.get()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes file(data, size);
    const LocatedPicture got = LocatePicture(file);
    CheckContract(file, got, {});
    if (!IsTagHeader(file))
        Require(got.status == CopyStatus::NoPicture);
    // Compressed frames inflated, as the other formats' setting has them.
    CheckContract(file, LocatePicture(file, {.compressedFrames = true}),
                  {.compressedFrames = true});

    // A failed copy must look like "no block" to the caller, never a partial one.
    FailAllocationAfter(0);
    const LocatedPicture starved = LocatePicture(file);
    FailAllocationAfter(-1);
    Require(starved.block == nullptr && starved.length == 0);
    Require(starved.status ==
            (got.status == CopyStatus::Found ? CopyStatus::OutOfMemory : got.status));
    return 0;
}
