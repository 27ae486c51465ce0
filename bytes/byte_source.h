// Where the frame walk reads a file's bytes: a buffer holding the whole file,
// or a file read on demand through a window with read-ahead, or a range of
// either. Whatever the kind, a read that does not lie wholly inside the
// source yields nothing, so the walk decides the same over all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bytes/byte_view.h"

// How a source reads its file and grows its scratch: both through one user
// pointer, as stb's stbi_io_callbacks do.
struct SourceIo {
    // Reads up to `into.size()` bytes of the file at `offset` into `into`: the
    // count read (fewer at the end of what the file holds), or nothing on
    // failure.
    std::optional<std::size_t> (*read)(void* user, std::uint64_t offset,
                                       std::span<std::uint8_t> into) = nullptr;
    // Replaces the scratch with one of `bytes`, holding the old one's bytes at
    // the same offsets: the new scratch, or empty to go on with the old one.
    // Null: the scratch never grows.
    std::span<std::uint8_t> (*grow)(void* user, std::size_t bytes) = nullptr;
};

// The longest run a single slice may ask for: a tag or frame header.
inline constexpr std::size_t kMaxSlice = 16;

struct ByteSource {
    std::uint64_t size = 0; // the bytes the source stands for, as its owner was told
    // A source cut out of another (SubSource) reads through that one's
    // window and reads: its offset 0 is the other's `base`. Null for a
    // source over a whole buffer or file, which the rest of the fields serve.
    ByteSource* whole = nullptr;
    std::uint64_t base = 0;
    // The bytes at hand, starting at `windowStart`: the whole buffer, or the
    // last read into `scratch`.
    Bytes window;
    std::uint64_t windowStart = 0;
    std::span<std::uint8_t> scratch;
    SourceIo io; // none for a buffer
    void* user = nullptr;
    // A scratch that starts small may grow once, to `scratchLimit`, when the
    // read-ahead outgrows it in a run that has read `growAfter` bytes.
    std::size_t scratchLimit = 0;
    std::uint64_t growAfter = 0;
    std::size_t firstReadAhead = 0; // what a read asks for after a jump
    std::size_t readAhead = 0;      // how much the next read asks for
    std::uint64_t runBytes = 0;     // read in a run since the last jump
    // A read the walk needed failed or came short: the file is not as its
    // size said, and nothing the walk decided since can be trusted. Set on
    // the whole source only; SourceFailed asks it for a part too.
    bool failed = false;
};

inline constexpr std::size_t kFirstReadAhead = 64 * 1024;

// The whole file, held in memory.
ByteSource BufferSource(Bytes file);

// A file of `size` bytes read through `scratch`, which is at least kMaxSlice
// bytes; reads start at `firstReadAhead` and double, up to the scratch's
// size (or the limit it may grow to), while each follows on from the one
// before.
ByteSource ReaderSource(std::uint64_t size, std::span<std::uint8_t> scratch, const SourceIo& io,
                        void* user, std::size_t firstReadAhead = kFirstReadAhead);

// The `size` bytes of `source` from `from` (cut at its end) as a source of
// their own, whose offset 0 is `from`: a tag inside a container's chunk.
// Nothing outside them is read through it, and it shares the window and the
// reads of `source`, which must stay where it is while the part is in use;
// either may be read in any order.
ByteSource SubSource(ByteSource& source, std::uint64_t from, std::uint64_t size);

// Lets the scratch grow through the source's `grow` to `limit` bytes, which a
// read-ahead doubling over a long run would use, once a run of reads, each
// following on from the one before, has read `afterRun` bytes; until then it
// stays small.
void AllowScratchGrowth(ByteSource& source, std::size_t limit, std::uint64_t afterRun);

// True when a read the walk needed failed or came short, through this source
// or any that shares its reads.
bool SourceFailed(const ByteSource& source);

// The bytes at hand from `at`, at least one and up to `end` at most, read
// when the window does not hold `at`; nothing when they cannot be read.
std::optional<Bytes> WindowFrom(ByteSource& source, std::uint64_t at, std::uint64_t end);

// The bytes from `at`, at least one and at most `into.size()`, up to `end`:
// those the window holds there, or else as many as `into` takes read straight
// into it, the window left as it was; nothing when they cannot be read. For
// a copy that would only pass through the window.
std::optional<Bytes> SourceTake(ByteSource& source, std::uint64_t at, std::uint64_t end,
                                std::span<std::uint8_t> into);

// True when the `length` bytes from `offset` lie inside the source. Reads nothing.
inline bool SourceHolds(const ByteSource& source, std::uint64_t offset, std::uint64_t length) {
    return offset <= source.size && length <= source.size - offset;
}

// True when the window holds the `length` bytes from `from`, an offset in the
// whole source.
inline bool WindowHolds(const ByteSource& whole, std::uint64_t from, std::uint64_t length) {
    return from >= whole.windowStart && from - whole.windowStart <= whole.window.size() &&
           length <= whole.window.size() - (from - whole.windowStart);
}

// Reads the `length` bytes (at most kMaxSlice) from `offset` into the window,
// unless it holds them: false when they cannot be read.
bool SourceLoad(ByteSource& source, std::uint64_t offset, std::uint64_t length);

// The `length` bytes (at most kMaxSlice) from `offset`, valid until the next read.
// Inline, since a walk reads a field or two of every frame, nearly all from
// the window it holds. The read says only whether it worked: GCC returns an
// optional through memory, and the caller's loads of it then wait.
inline std::optional<Bytes> SourceSlice(ByteSource& source, std::uint64_t offset,
                                        std::uint64_t length) {
    if (length > kMaxSlice || !SourceHolds(source, offset, length))
        return std::nullopt;
    const ByteSource& whole = source.whole ? *source.whole : source;
    const std::uint64_t from = source.base + offset;
    if (!WindowHolds(whole, from, length) && !SourceLoad(source, offset, length))
        return std::nullopt;
    return whole.window.subspan(static_cast<std::size_t>(from - whole.windowStart),
                                static_cast<std::size_t>(length));
}

// As SourceSlice, for `length` bytes (1 to kMaxSlice) that the caller knows
// lie inside the source; empty when they cannot be read. A plain span, for
// the walk's frame headers.
inline Bytes SourceSliceInside(ByteSource& source, std::uint64_t offset, std::size_t length) {
    const ByteSource& whole = source.whole ? *source.whole : source;
    const std::uint64_t from = source.base + offset;
    if (!WindowHolds(whole, from, length) && !SourceLoad(source, offset, length))
        return {};
    return whole.window.subspan(static_cast<std::size_t>(from - whole.windowStart), length);
}

// As SourceSlice, for a look ahead that the walk does not go on from: bytes
// the window does not hold are read alone into `into`, and the window stays.
std::optional<Bytes> SourcePeek(ByteSource& source, std::uint64_t offset, std::uint64_t length,
                                std::span<std::uint8_t, kMaxSlice> into);

// Unsigned integer of `width` bytes (1 to 8) in either order.
std::optional<std::uint64_t> SourceUnsigned(ByteSource& source, std::uint64_t offset, int width,
                                            Endian order);

// Big-endian unsigned integer of `width` bytes (1 to 4).
std::optional<std::uint32_t> SourceBigEndian(ByteSource& source, std::uint64_t offset, int width);

// Little-endian unsigned integer of `width` bytes (1 to 8).
inline std::optional<std::uint64_t> SourceLittleEndian(ByteSource& source, std::uint64_t offset,
                                                       int width) {
    return SourceUnsigned(source, offset, width, Endian::Little);
}

inline std::optional<std::uint32_t> SourceLittleEndian32(ByteSource& source, std::uint64_t offset) {
    const auto value = SourceLittleEndian(source, offset, 4);
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

// Whether the bytes at `offset` are `expected`, of any length: a magic, a
// GUID, a key. Nothing when they do not lie wholly inside the source, for a
// reader that tells a cut file from another kind.
std::optional<bool> SourceEquals(ByteSource& source, std::uint64_t offset, Bytes expected);

// Offset of the first zero byte in [offset, end), or nothing when there is
// none or the range is not inside the source.
std::optional<std::uint64_t> SourceFindZero(ByteSource& source, std::uint64_t offset,
                                            std::uint64_t end);

// How many zero bytes follow from `offset`, looking no further than `end` or
// the end of the source.
std::uint64_t SourceZeroRun(ByteSource& source, std::uint64_t offset, std::uint64_t end);

// Copies the bytes from `offset` into `into`, whole, or fails. What the
// window holds is copied; the rest is read straight into `into`.
bool SourceCopy(ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> into);
