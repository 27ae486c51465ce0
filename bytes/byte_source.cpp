#include "bytes/byte_source.h"

#include <algorithm>
#include <cstring>

// A source cut out of another translates its offsets and bounds once, at its
// entry points here, to those of the source it was cut from; below them all
// offsets are the whole source's.
namespace {

ByteSource& Whole(ByteSource& source) {
    return source.whole ? *source.whole : source;
}

const ByteSource& Whole(const ByteSource& source) {
    return source.whole ? *source.whole : source;
}

// One past the source's last byte, in its whole source's offsets.
std::uint64_t EndInWhole(const ByteSource& source) {
    return source.base + source.size;
}

// A large scratch is taken only when a read wants it, and a run of reads has
// gone as far as its owner said (AllowScratchGrowth): most walks end inside
// the first read, and a small block costs far less to have and to touch.
void Grow(ByteSource& whole) {
    if (!whole.io.grow || whole.scratch.size() >= whole.scratchLimit)
        return;
    const std::span<std::uint8_t> larger = whole.io.grow(whole.user, whole.scratchLimit);
    whole.io.grow = nullptr; // tried once: a failed allocation is not retried at every read
    if (larger.empty())
        return;
    if (!whole.window.empty())
        whole.window = Bytes(larger.data() + (whole.window.data() - whole.scratch.data()),
                             whole.window.size());
    whole.scratch = larger;
}

// The one read of the file, which alone decides that the file is not as its
// size said: `into` from `offset`, of which the first `need` bytes must come.
// A read asked for more than it needs that fails is asked again for just
// those, so a fault in the read-ahead alone does not matter. When fewer come
// (or `into` cannot even hold them) the source has failed, for good. The
// count read; nothing for a buffer, which has no file to read.
std::optional<std::size_t> ReadThroughIo(ByteSource& whole, std::uint64_t offset,
                                         std::span<std::uint8_t> into, std::size_t need) {
    if (!whole.io.read || whole.failed)
        return std::nullopt;
    std::optional<std::size_t> got;
    if (into.size() >= need) {
        got = whole.io.read(whole.user, offset, into);
        if (!got && into.size() > need)
            got = whole.io.read(whole.user, offset, into.first(need));
    }
    if (!got || *got < need) {
        whole.failed = true;
        return std::nullopt;
    }
    return std::min(*got, into.size());
}

// Reads from `offset` at least `need` bytes, and as much more as the
// read-ahead asks for, short of `limit`. Bytes of the old window from
// `offset` on are kept, not read again, so the walk reads every byte once
// however its fields straddle the windows.
bool Fill(ByteSource& whole, std::uint64_t offset, std::size_t need, std::uint64_t limit) {
    if (!whole.io.read || whole.failed)
        return false;
    const std::uint64_t windowEnd = whole.windowStart + whole.window.size();
    const bool carries = !whole.window.empty() && offset >= whole.windowStart && offset < windowEnd;
    const bool followsOn = carries || (!whole.window.empty() && offset == windowEnd);
    const std::size_t wanted = followsOn ? whole.readAhead * 2 : whole.firstReadAhead;
    const std::uint64_t left = limit - offset;
    if (!followsOn)
        whole.runBytes = 0;
    if (std::min<std::uint64_t>(std::max(wanted, need), left) > whole.scratch.size() &&
        whole.runBytes >= whole.growAfter)
        Grow(whole);
    whole.readAhead = std::min(wanted, whole.scratch.size());
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>({std::max(need, whole.readAhead), left, whole.scratch.size()}));

    const std::size_t kept = carries ? static_cast<std::size_t>(windowEnd - offset) : 0;
    if (kept != 0)
        std::memmove(whole.scratch.data(), whole.window.data() + (offset - whole.windowStart),
                     kept);
    // The scratch is overwritten, so the old window goes whatever happens.
    whole.window = {};
    whole.windowStart = offset;
    // The window did not hold the `need` bytes, so fewer than those were kept.
    const auto got =
        ReadThroughIo(whole, offset + kept, whole.scratch.subspan(kept, want - kept), need - kept);
    if (!got)
        return false;
    whole.window = Bytes(whole.scratch.data(), kept + *got);
    whole.runBytes += *got;
    return true;
}

std::size_t LeadingZeros(Bytes bytes) {
    // memcmp against zeros is the C library's fastest pass over a run.
    static constexpr std::uint8_t kZeros[4096] = {};
    std::size_t zeros = 0;
    while (zeros + sizeof kZeros <= bytes.size() &&
           std::memcmp(bytes.data() + zeros, kZeros, sizeof kZeros) == 0)
        zeros += sizeof kZeros;
    while (zeros < bytes.size() && bytes[zeros] == 0)
        ++zeros;
    return zeros;
}

} // namespace

ByteSource BufferSource(Bytes file) {
    ByteSource source;
    source.size = file.size();
    source.window = file;
    return source;
}

ByteSource ReaderSource(std::uint64_t size, std::span<std::uint8_t> scratch, const SourceIo& io,
                        void* user, std::size_t firstReadAhead) {
    ByteSource source;
    source.size = size;
    source.scratch = scratch;
    source.io = io;
    source.user = user;
    source.firstReadAhead = firstReadAhead;
    return source;
}

ByteSource SubSource(ByteSource& source, std::uint64_t from, std::uint64_t size) {
    ByteSource part;
    part.whole = &Whole(source);
    const std::uint64_t start = std::min(from, source.size);
    part.base = source.base + start;
    part.size = std::min(size, source.size - start);
    return part;
}

void AllowScratchGrowth(ByteSource& source, std::size_t limit, std::uint64_t afterRun) {
    Whole(source).scratchLimit = limit;
    Whole(source).growAfter = afterRun;
}

bool SourceFailed(const ByteSource& source) {
    return Whole(source).failed;
}

std::optional<Bytes> WindowFrom(ByteSource& source, std::uint64_t at, std::uint64_t end) {
    if (at >= end || at >= source.size)
        return std::nullopt;
    ByteSource& whole = Whole(source);
    const std::uint64_t from = source.base + at;
    const std::uint64_t to = source.base + std::min(end, source.size);
    if (!WindowHolds(whole, from, 1) && !Fill(whole, from, 1, EndInWhole(source)))
        return std::nullopt;
    const std::uint64_t start = from - whole.windowStart;
    return SliceAt(whole.window, start,
                   std::min<std::uint64_t>(to - from, whole.window.size() - start));
}

std::optional<Bytes> SourceTake(ByteSource& source, std::uint64_t at, std::uint64_t end,
                                std::span<std::uint8_t> into) {
    if (into.empty() || at >= end || at >= source.size)
        return std::nullopt;
    ByteSource& whole = Whole(source);
    const std::uint64_t from = source.base + at;
    if (WindowHolds(whole, from, 1) || !whole.io.read) {
        const auto here = WindowFrom(source, at, end);
        if (!here)
            return std::nullopt;
        return here->first(std::min(here->size(), into.size()));
    }
    const auto ask = static_cast<std::size_t>(
        std::min<std::uint64_t>(into.size(), std::min(end, source.size) - at));
    const auto got = ReadThroughIo(whole, from, into.first(ask), ask);
    if (!got)
        return std::nullopt;
    return Bytes(into.data(), *got);
}

bool SourceLoad(ByteSource& source, std::uint64_t offset, std::uint64_t length) {
    if (length > kMaxSlice || !SourceHolds(source, offset, length))
        return false;
    ByteSource& whole = Whole(source);
    const std::uint64_t from = source.base + offset;
    return WindowHolds(whole, from, length) ||
           Fill(whole, from, static_cast<std::size_t>(length), EndInWhole(source));
}

std::optional<Bytes> SourcePeek(ByteSource& source, std::uint64_t offset, std::uint64_t length,
                                std::span<std::uint8_t, kMaxSlice> into) {
    if (length > kMaxSlice || !SourceHolds(source, offset, length))
        return std::nullopt;
    ByteSource& whole = Whole(source);
    const std::uint64_t from = source.base + offset;
    if (WindowHolds(whole, from, length))
        return SliceAt(whole.window, from - whole.windowStart, length);
    const auto field = into.first(static_cast<std::size_t>(length));
    if (!ReadThroughIo(whole, from, field, field.size()))
        return std::nullopt;
    return Bytes(field);
}

std::optional<std::uint64_t> SourceUnsigned(ByteSource& source, std::uint64_t offset, int width,
                                            Endian order) {
    if (width < 1 || width > 8)
        return std::nullopt;
    const auto field = SourceSlice(source, offset, static_cast<std::uint64_t>(width));
    return field ? ReadUnsigned(*field, 0, width, order) : std::nullopt;
}

std::optional<std::uint32_t> SourceBigEndian(ByteSource& source, std::uint64_t offset, int width) {
    const auto field = SourceSlice(source, offset, static_cast<std::uint64_t>(width));
    return field ? ReadBigEndian(*field, 0, width) : std::nullopt;
}

std::optional<bool> SourceEquals(ByteSource& source, std::uint64_t offset, Bytes expected) {
    if (!SourceHolds(source, offset, expected.size()))
        return std::nullopt;
    for (std::size_t done = 0; done < expected.size(); done += kMaxSlice) {
        const std::size_t piece = std::min(kMaxSlice, expected.size() - done);
        const auto field = SourceSlice(source, offset + done, piece);
        if (!field)
            return std::nullopt;
        if (!std::equal(field->begin(), field->end(), expected.begin() + done))
            return false;
    }
    return true;
}

std::optional<std::uint64_t> SourceFindZero(ByteSource& source, std::uint64_t offset,
                                            std::uint64_t end) {
    if (end < offset || !SourceHolds(source, offset, end - offset))
        return std::nullopt;
    for (std::uint64_t at = offset; at < end;) {
        const auto here = WindowFrom(source, at, end);
        if (!here)
            return std::nullopt;
        const auto* zero =
            static_cast<const std::uint8_t*>(std::memchr(here->data(), 0, here->size()));
        if (zero)
            return at + static_cast<std::uint64_t>(zero - here->data());
        at += here->size();
    }
    return std::nullopt;
}

std::uint64_t SourceZeroRun(ByteSource& source, std::uint64_t offset, std::uint64_t end) {
    const std::uint64_t last = std::min(end, source.size);
    std::uint64_t at = offset;
    while (at < last) {
        const auto here = WindowFrom(source, at, last);
        if (!here)
            break;
        const std::size_t zeros = LeadingZeros(*here);
        at += zeros;
        if (zeros < here->size())
            break;
    }
    return at - offset;
}

bool SourceCopy(ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> into) {
    if (!SourceHolds(source, offset, into.size()))
        return false;
    const std::uint64_t end = offset + into.size();
    for (std::size_t done = 0; done < into.size();) {
        const std::span<std::uint8_t> rest = into.subspan(done);
        const auto here = SourceTake(source, offset + done, end, rest);
        if (!here)
            return false;
        if (here->data() != rest.data())
            std::memcpy(rest.data(), here->data(), here->size());
        done += here->size();
    }
    return true;
}
