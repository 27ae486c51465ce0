// The walk over a file read on demand, through windows of any size and with
// reads that fail or come short at any point, must find the cover that a
// reading of the whole tag, decoded first, finds (tests/support/
// reference_walk.h, an algorithm of its own): either the same picture, byte
// for byte, or a failure reported, and that only when the fault lies in
// bytes the walk over the file held in memory needed. Out-of-bounds reads
// are the sanitizers' part.
//
// Input: two bytes of window size (bit 4 of the second: version 4 covers on;
// bit 5: the window starts at the smallest size and may grow to that size;
// bit 6: that growth fails), four of fault offset, one of fault kind (bit 0)
// and first read-ahead (bits 1 to 7), then the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "id3/picture_locator.h"
#include "tests/support/growing_scratch.h"
#include "tests/support/reference_walk.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

struct SimulatedFile {
    Bytes bytes;
    std::uint64_t faultAt = 0; // no byte from here on can be read
    bool readFails = false;    // a read reaching the fault fails outright, else it comes short
};

std::optional<std::size_t> ReadSimulated(void* context, std::uint64_t offset,
                                         std::span<std::uint8_t> into) {
    const auto& file = *static_cast<const SimulatedFile*>(context);
    // The source never asks for bytes past the size it was told.
    Require(offset <= file.bytes.size() && into.size() <= file.bytes.size() - offset);
    std::uint64_t count = into.size();
    if (offset + count > file.faultAt) {
        if (file.readFails)
            return std::nullopt;
        count = file.faultAt > offset ? file.faultAt - offset : 0;
    }
    if (count != 0)
        std::memcpy(into.data(), file.bytes.data() + offset, static_cast<std::size_t>(count));
    return static_cast<std::size_t>(count);
}

constexpr SourceIo kSimulatedIo = {ReadSimulated};

// True when the walk, and the copy when `copy` is set, needs a byte at or past
// `faultAt`: through one window that holds every byte before it, over a file
// that yields no more, the walk fails exactly then.
bool NeedsBytesFrom(Bytes bytes, std::uint64_t faultAt, const WalkOptions& options, bool copy) {
    SimulatedFile prefix{bytes, faultAt, false};
    std::vector<std::uint8_t> scratch(std::max(bytes.size(), kMaxSlice));
    TagSource source = ReaderSource(bytes.size(), scratch, kSimulatedIo, &prefix, scratch.size());
    const PictureLocation where = FindPicture(source, options);
    if (copy && StatusOf(where) == LocateStatus::Found) {
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(where.length));
        CopyPicture(source, where, picture);
    }
    return SourceFailed(source);
}

void RequireCover(TagSource& source, const PictureLocation& got, const reference::Cover& expected) {
    Require((got.reason == WalkEnd::Found) == expected.found);
    if (!expected.found) {
        Require(got.length == 0);
        return;
    }
    Require(static_cast<std::size_t>(got.length) == expected.bytes.size());
    std::vector<std::uint8_t> picture(expected.bytes.size());
    Require(CopyPicture(source, got, picture));
    Require(picture == expected.bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kParameters = 7;
    if (size < kParameters)
        return 0;
    const std::size_t windowBytes = kMaxSlice + (data[0] | ((data[1] & 0x0F) << 8));
    WalkOptions options;
    options.id3v24 = (data[1] & 0x10) != 0;
    std::uint32_t faultAt = 0;
    for (int i = 0; i < 4; ++i)
        faultAt = (faultAt << 8) | data[2 + i];
    SimulatedFile file{Bytes(data + kParameters, size - kParameters), faultAt, (data[6] & 1) != 0};
    const reference::Cover expected = reference::FindCover(file.bytes, options);

    TagSource memory = BufferSource(file.bytes);
    const PictureLocation inMemory = FindPicture(memory, options);
    Require(StatusOf(inMemory) != LocateStatus::ReadError);
    RequireCover(memory, inMemory, expected);

    const std::size_t firstReadAhead = 1 + (data[6] >> 1);
    const bool grows = (data[1] & 0x20) != 0;
    GrowingScratch window;
    window.refuse = (data[1] & 0x40) != 0;
    TagSource reader = window.Source(file.bytes.size(), grows ? kMaxSlice : windowBytes,
                                     windowBytes, kSimulatedIo, &file, firstReadAhead);
    const PictureLocation got = FindPicture(reader, options);
    if (StatusOf(got) == LocateStatus::ReadError) {
        Require(SourceFailed(reader) && NeedsBytesFrom(file.bytes, file.faultAt, options, false));
        return 0;
    }
    Require(got.reason == inMemory.reason && got.offset == inMemory.offset &&
            got.length == inMemory.length);
    if (got.reason != WalkEnd::Found)
        return 0;

    // The picture's bytes, part from the window and part read straight in.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(got.length));
    if (!CopyPicture(reader, got, picture)) {
        Require(SourceFailed(reader) && NeedsBytesFrom(file.bytes, file.faultAt, options, true));
        return 0;
    }
    Require(picture == expected.bytes);
    return 0;
}
