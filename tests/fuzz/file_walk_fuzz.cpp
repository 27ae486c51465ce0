// The walk over a file read on demand, through windows of any size and with
// reads that fail or come short at any point, must find the cover that a
// reading of the whole tag, decoded first, finds (tests/support/
// reference_walk.h, an algorithm of its own): either the same picture, byte
// for byte, or a failure reported, and that only when the fault lies in
// bytes the walk over the file held in memory needed. The same bytes inside
// a larger file, read through a part of it, give the same outcome, read for
// read, and nothing outside the part is read. Out-of-bounds reads are the
// sanitizers' part.
//
// Input: two bytes of window size (bit 4 of the second: version 4 covers on;
// bit 5: the window starts at the smallest size and may grow to that size;
// bit 6: that growth fails; bit 7: compressed frames inflated), four of fault
// offset, one of fault kind (bit 0) and first read-ahead (bits 1 to 7), then
// the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <iterator>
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
    ByteSource source = ReaderSource(bytes.size(), scratch, kSimulatedIo, &prefix, scratch.size());
    const PictureLocation where = FindPicture(source, options);
    if (copy && StatusOf(where) == LocateStatus::Found) {
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(where.length));
        CopyPicture(source, where, picture);
    }
    return SourceFailed(source);
}

// What a walk through a source, and a copy of what it found, gave.
struct Outcome {
    PictureLocation where;
    bool copied = false;
    std::vector<std::uint8_t> picture;
};

Outcome WalkAndCopy(ByteSource& source, const WalkOptions& options) {
    Outcome outcome;
    outcome.where = FindPicture(source, options);
    if (outcome.where.reason == WalkEnd::Found) {
        outcome.picture.resize(static_cast<std::size_t>(outcome.where.length));
        outcome.copied = CopyPicture(source, outcome.where, outcome.picture);
    }
    return outcome;
}

// A tag with a cover of its own, in front of the bytes a part stands for: a
// part read from the wrong place would find it.
constexpr std::uint8_t kTagBefore[] = {'I', 'D', '3', 3, 0, 0, 0,  0, 0, 23, 'A',
                                       'P', 'I', 'C', 0, 0, 0, 13, 0, 0, 0,  'i',
                                       0,   3,   0,   9, 9, 9, 9,  9, 9, 9,  9};

// The larger file's reads, which a part must keep inside [from, to).
struct RangedFile {
    SimulatedFile file;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

std::optional<std::size_t> ReadRanged(void* context, std::uint64_t offset,
                                      std::span<std::uint8_t> into) {
    auto& ranged = *static_cast<RangedFile*>(context);
    Require(offset >= ranged.from && offset <= ranged.to && into.size() <= ranged.to - offset);
    return ReadSimulated(&ranged.file, offset, into);
}

void RequireCover(ByteSource& source, const PictureLocation& got,
                  const reference::Cover& expected) {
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
    options.compressedFrames = (data[1] & 0x80) != 0;
    std::uint32_t faultAt = 0;
    for (int i = 0; i < 4; ++i)
        faultAt = (faultAt << 8) | data[2 + i];
    SimulatedFile file{Bytes(data + kParameters, size - kParameters), faultAt, (data[6] & 1) != 0};
    const reference::Cover expected = reference::FindCover(file.bytes, options);

    ByteSource memory = BufferSource(file.bytes);
    const PictureLocation inMemory = FindPicture(memory, options);
    Require(StatusOf(inMemory) != LocateStatus::ReadError);
    RequireCover(memory, inMemory, expected);

    const std::size_t firstReadAhead = 1 + (data[6] >> 1);
    const bool grows = (data[1] & 0x20) != 0;
    const auto walkThrough = [&](std::uint64_t fileSize, SourceIo io, void* user,
                                 std::uint64_t from, bool& failed) {
        GrowingScratch window;
        window.refuse = (data[1] & 0x40) != 0;
        ByteSource whole = window.Source(fileSize, grows ? kMaxSlice : windowBytes, windowBytes, io,
                                         user, firstReadAhead);
        ByteSource part = SubSource(whole, from, file.bytes.size());
        const Outcome outcome = WalkAndCopy(part, options);
        failed = SourceFailed(part);
        return outcome;
    };
    bool failed = false;
    const Outcome got = walkThrough(file.bytes.size(), kSimulatedIo, &file, 0, failed);
    if (StatusOf(got.where) == LocateStatus::ReadError) {
        Require(failed && NeedsBytesFrom(file.bytes, file.faultAt, options, false));
    } else {
        Require(got.where.reason == inMemory.reason && got.where.offset == inMemory.offset &&
                got.where.length == inMemory.length);
        // The picture's bytes, part from the window and part read straight in.
        if (got.where.reason == WalkEnd::Found && !got.copied)
            Require(failed && NeedsBytesFrom(file.bytes, file.faultAt, options, true));
        else if (got.where.reason == WalkEnd::Found)
            Require(got.picture == expected.bytes);
    }

    // The same bytes behind a tag of their own and ahead of a copy of
    // themselves, with the fault at the same place among them, read through
    // a part of that larger file: every read is the same, moved, so the
    // outcome is too, and no read leaves the part.
    std::vector<std::uint8_t> larger(std::begin(kTagBefore), std::end(kTagBefore));
    larger.insert(larger.end(), file.bytes.begin(), file.bytes.end());
    larger.insert(larger.end(), file.bytes.begin(), file.bytes.end());
    RangedFile ranged{{Bytes(larger), sizeof kTagBefore + std::uint64_t{faultAt}, file.readFails},
                      sizeof kTagBefore,
                      sizeof kTagBefore + file.bytes.size()};
    bool partFailed = false;
    const Outcome inPart =
        walkThrough(larger.size(), {ReadRanged}, &ranged, ranged.from, partFailed);
    Require(inPart.where.reason == got.where.reason && inPart.where.offset == got.where.offset &&
            inPart.where.length == got.where.length &&
            inPart.where.unsynchronised == got.where.unsynchronised &&
            inPart.where.afterFF == got.where.afterFF &&
            inPart.where.compressed == got.where.compressed &&
            inPart.where.storedLength == got.where.storedLength &&
            inPart.where.inflatedSkip == got.where.inflatedSkip && inPart.copied == got.copied &&
            inPart.picture == got.picture && partFailed == failed);
    return 0;
}
