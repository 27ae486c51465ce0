/*
 * Serves byte ranges of a file to a parser, from a buffer held whole in memory or through a read
 * callback, behind one set of functions. Both kinds rest on a window, one contiguous run of file
 * bytes beginning at `windowStart`: a request inside it is answered with a view, and one outside
 * it makes `Fill` load the scratch again. Peeking and copying read past the window and leave it in
 * place. A failed read sets `failed`, after which the callback is not called again. Views into the
 * scratch hold only until the next refill.
 */
#include "id3/tag_source.h"

#include <algorithm>
#include <cstring>

// The start is compared first because the offsets are unsigned: an offset before the window would
// wrap to a huge distance in the subtraction.
bool InWindow(const TagSource& source, std::uint64_t offset, std::uint64_t length) {
    return offset >= source.windowStart &&
           SliceAt(source.window, offset - source.windowStart, length).has_value();
}

namespace {

// A large scratch is taken only when a read wants it: most walks end inside
// the first read, and a small block costs far less to have and to touch.
void Grow(TagSource& source) {
    if (!source.io.grow || source.scratch.size() >= source.scratchLimit)
        return;
    const std::span<std::uint8_t> larger = source.io.grow(source.user, source.scratchLimit);
    source.io.grow = nullptr; // tried once: a failed allocation is not retried at every read
    if (larger.empty())
        return;
    // The window is a view into the scratch, so it moves to the same distance into the new block.
    // This relies on `grow` handing over the old bytes at their old positions.
    if (!source.window.empty())
        source.window = Bytes(larger.data() + (source.window.data() - source.scratch.data()),
                              source.window.size());
    source.scratch = larger;
}

// Reads from `offset` at least `need` bytes, and as much more as the
// read-ahead asks for; a fault in the read-ahead alone does not matter. Bytes
// of the old window from `offset` on are kept, not read again, so the walk
// reads every byte once however its fields straddle the windows.
bool Fill(TagSource& source, std::uint64_t offset, std::size_t need) {
    if (!source.io.read || source.failed)
        return false;
    const std::uint64_t windowEnd = source.windowStart + source.window.size();
    const bool carries =
        !source.window.empty() && offset >= source.windowStart && offset < windowEnd;
    // Reading on from the window doubles the read-ahead, and a jump elsewhere drops it back to the
    // first size. With a first size of 1000 and a scratch of 4096, consecutive fills ask for 1000,
    // 2000, 4000, then 4096 bytes.
    const bool followsOn = carries || (!source.window.empty() && offset == windowEnd);
    const std::size_t wanted = followsOn ? source.readAhead * 2 : source.firstReadAhead;
    const std::uint64_t left = source.size - offset;
    if (std::min<std::uint64_t>(std::max(wanted, need), left) > source.scratch.size())
        Grow(source);
    source.readAhead = std::min(wanted, source.scratch.size());
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>({std::max(need, source.readAhead), left, source.scratch.size()}));

    // Callers come here only when the window lacks part of the request, so `kept` is less than
    // `need` and the read below has at least one byte to fetch. With a window over 0 to 999 and 10
    // bytes wanted at 996, 4 bytes move to the front and reading resumes at 1000.
    const std::size_t kept = carries ? static_cast<std::size_t>(windowEnd - offset) : 0;
    if (kept != 0)
        std::memmove(source.scratch.data(), source.window.data() + (offset - source.windowStart),
                     kept);
    // The scratch is overwritten, so the old window goes whatever happens.
    source.window = {};
    source.windowStart = offset;
    // The callers have checked the range against the file size, so this means the scratch is too
    // small for the request even after `Grow`.
    if (want < need) {
        source.failed = true;
        return false;
    }
    const std::uint64_t readAt = offset + kept;
    auto got = source.io.read(source.user, readAt, source.scratch.subspan(kept, want - kept));
    // The longer read may have failed only in its read-ahead part, so the bytes really needed are
    // tried alone before giving up.
    if (!got && want > need)
        got = source.io.read(source.user, readAt, source.scratch.subspan(kept, need - kept));
    if (!got || kept + *got < need) {
        source.failed = true;
        return false;
    }
    // A short read that still covers `need` is accepted, and the window shrinks to what arrived.
    source.window = Bytes(source.scratch.data(), std::min(kept + *got, want));
    return true;
}

} // namespace

void AllowScratchGrowth(TagSource& source, std::size_t limit) {
    source.scratchLimit = limit;
}

// Gives whatever the window holds from `at`, cut at `end`: at least one byte, often fewer than
// asked, so callers loop. A window over 1000 to 1999 asked for 1990 to 5000 gives 10 bytes.
std::optional<Bytes> WindowFrom(TagSource& source, std::uint64_t at, std::uint64_t end) {
    if (at >= end || at >= source.size)
        return std::nullopt;
    if (!InWindow(source, at, 1) && !Fill(source, at, 1))
        return std::nullopt;
    const std::uint64_t start = at - source.windowStart;
    return SliceAt(source.window, start,
                   std::min<std::uint64_t>(end - at, source.window.size() - start));
}

namespace {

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

// No reader is set: the window already covers the whole file, and the buffer must outlive the
// source.
TagSource BufferSource(Bytes file) {
    TagSource source;
    source.size = file.size();
    source.window = file;
    return source;
}

// Nothing is read yet; the first request fills the scratch, which is borrowed and must outlive the
// source.
TagSource ReaderSource(std::uint64_t size, std::span<std::uint8_t> scratch, const SourceIo& io,
                       void* user, std::size_t firstReadAhead) {
    TagSource source;
    source.size = size;
    source.scratch = scratch;
    source.io = io;
    source.user = user;
    source.firstReadAhead = firstReadAhead;
    return source;
}

bool SourceHolds(const TagSource& source, std::uint64_t offset, std::uint64_t length) {
    // Subtracting avoids a sum that could wrap: 90 plus a length of 2^64 - 1 would come to 89 and
    // seem to fit a 100-byte file.
    return offset <= source.size && length <= source.size - offset;
}

std::optional<Bytes> SourceSlice(TagSource& source, std::uint64_t offset, std::uint64_t length) {
    // A range outside the file leaves `failed` alone, so it can be told from a read fault.
    if (length > kMaxSlice || !SourceHolds(source, offset, length))
        return std::nullopt;
    if (!InWindow(source, offset, length) &&
        !Fill(source, offset, static_cast<std::size_t>(length)))
        return std::nullopt;
    return SliceAt(source.window, offset - source.windowStart, length);
}

// Looks at a field without giving up the current window. The result may point into the window or
// into `into`, so it is valid only as long as both are.
std::optional<Bytes> SourcePeek(TagSource& source, std::uint64_t offset, std::uint64_t length,
                                std::span<std::uint8_t, kMaxSlice> into) {
    if (length > kMaxSlice || !SourceHolds(source, offset, length))
        return std::nullopt;
    if (InWindow(source, offset, length))
        return SourceSlice(source, offset, length);
    if (!source.io.read || source.failed)
        return std::nullopt;
    const auto field = into.first(static_cast<std::size_t>(length));
    const auto got = source.io.read(source.user, offset, field);
    if (!got || *got < field.size()) {
        source.failed = true;
        return std::nullopt;
    }
    return Bytes(field);
}

std::optional<std::uint32_t> SourceBigEndian(TagSource& source, std::uint64_t offset, int width) {
    const auto field = SourceSlice(source, offset, static_cast<std::uint64_t>(width));
    return field ? ReadBigEndian(*field, 0, width) : std::nullopt;
}

// Returns an offset in the file, not in the window. Nothing can also mean a bad range or a failed
// read, and `failed` tells the latter apart.
std::optional<std::uint64_t> SourceFindZero(TagSource& source, std::uint64_t offset,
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

std::uint64_t SourceZeroRun(TagSource& source, std::uint64_t offset, std::uint64_t end) {
    const std::uint64_t last = std::min(end, source.size);
    std::uint64_t at = offset;
    while (at < last) {
        const auto here = WindowFrom(source, at, last);
        if (!here)
            break;
        const std::size_t zeros = LeadingZeros(*here);
        at += zeros;
        // A non-zero byte ended the run; a window of zeros alone sends the loop on to the next. A
        // failed read ends the count early with the zeros seen so far.
        if (zeros < here->size())
            break;
    }
    return at - offset;
}

bool SourceCopy(TagSource& source, std::uint64_t offset, std::span<std::uint8_t> into) {
    if (!SourceHolds(source, offset, into.size()))
        return false;
    if (into.empty())
        return true;
    std::size_t done = 0;
    // The part already held is copied, and the rest is read straight into the caller's memory, not
    // through the scratch. With a window over 200 to 299, copying 500 bytes from 250 takes 50 from
    // it and reads 450 at 300. On failure `into` may be partly written.
    if (InWindow(source, offset, 1)) {
        const Bytes held =
            *SliceAt(source.window, offset - source.windowStart,
                     std::min<std::uint64_t>(into.size(),
                                             source.window.size() - (offset - source.windowStart)));
        std::memcpy(into.data(), held.data(), held.size());
        done = held.size();
    }
    if (done == into.size())
        return true;
    if (!source.io.read || source.failed)
        return false;
    const auto rest = into.subspan(done);
    const auto got = source.io.read(source.user, offset + done, rest);
    if (!got || *got < rest.size()) {
        source.failed = true;
        return false;
    }
    return true;
}
