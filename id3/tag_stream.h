// A forward reader over a run of the tag's stored bytes, undoing
// unsynchronisation where the tag or a frame applied it (ID3v2.3 section 5,
// ID3v2.4 structure section 6.1: the writer put a 00 after every FF that could
// be read as an MPEG sync; the reader drops the 00 of each FF 00 pair). The
// walk reads a tag through one, so its offsets count decoded bytes, and reads
// nothing twice.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "bytes/byte_source.h"

struct TagStream {
    ByteSource* file = nullptr;
    std::uint64_t at = 0;  // the next stored byte
    std::uint64_t end = 0; // no stored byte from here on belongs to the run
    std::uint64_t pos = 0; // where the walk stands, in decoded bytes
    bool unsynchronised = false;
    bool afterFF = false; // the last byte read was an FF, so a 00 at `at` is dropped
    // Among the stored bytes read, a pair that no unsynchronised run holds: an
    // FF before a byte of E0 or more. Its writer set the flag but stored the
    // bytes as they are. An FF last is no sign: the 2.3 standard asks for a
    // 00 behind an FF only before 111xxxxx or 00, and writers that read it so
    // end tags in FF (the reference file v23_unsync_final_ff), though
    // mutagen takes those as stored.
    bool flagBelied = false;
};

// The stored bytes [at, end) of the source, read as they are or decoded; `pos`
// starts at `at`.
TagStream StreamOver(ByteSource& file, std::uint64_t at, std::uint64_t end, bool unsynchronised);

// StreamTake and StreamSkip of an unsynchronised run; the take decodes
// into `into`, or is false.
bool StreamTakeDecoded(TagStream& stream, std::size_t length,
                       std::span<std::uint8_t, kMaxSlice> into);
bool StreamSkipDecoded(TagStream& stream, std::uint64_t length);

// The next `length` bytes (1 to kMaxSlice), valid until the next read of
// the file: decoded into `into`, or where they are stored as they are, the
// file's own; empty when the run ends first. Inline, as StreamSkip, since a
// walk takes a header and skips a body at every frame; a span, not an
// optional one, which GCC copies through memory.
inline Bytes StreamTake(TagStream& stream, std::size_t length,
                        std::span<std::uint8_t, kMaxSlice> into) {
    length = std::min(length, kMaxSlice);
    if (stream.unsynchronised)
        return StreamTakeDecoded(stream, length, into) ? Bytes(into.data(), length) : Bytes();
    if (length > stream.end - stream.at)
        return {};
    // A run lies inside its source.
    const Bytes stored = SourceSliceInside(*stream.file, stream.at, length);
    if (stored.empty())
        return {};
    stream.at += length;
    stream.pos += length;
    return stored;
}

// Passes over `length` bytes. False when the run ends first; the stream then
// stands at its end.
inline bool StreamSkip(TagStream& stream, std::uint64_t length) {
    if (stream.unsynchronised)
        return StreamSkipDecoded(stream, length);
    const std::uint64_t step = std::min(length, stream.end - stream.at);
    stream.at += step;
    stream.pos += step;
    return step == length;
}

// How many bytes lie before the first zero byte within the next `limit`,
// passing over them and the zero; nothing when there is no zero there.
std::optional<std::uint64_t> StreamTextLength(TagStream& stream, std::uint64_t limit);

// As StreamTextLength for UTF-16 text: the bytes before the first 00 00 pair
// that starts an even number of bytes on, passing over them and the pair.
std::optional<std::uint64_t> StreamWideTextLength(TagStream& stream, std::uint64_t limit);

// How many zero bytes follow, looking no further than `limit`; reads ahead
// but passes over nothing. The last byte the stream read must be a zero, so
// that no FF's 00 can stand first.
std::uint64_t StreamZeroRun(TagStream& stream, std::uint64_t limit);

// True when `length` more bytes follow. Reads nothing when the bytes are
// stored as they are; passes over nothing, but notes what the bytes it read
// said of the flag.
bool StreamHolds(TagStream& stream, std::uint64_t length);

// Where the next `length` bytes end in the stored bytes, when they follow:
// StreamHolds, telling how far it read.
std::optional<std::uint64_t> StreamStoredEnd(TagStream& stream, std::uint64_t length);

// How many bytes are left in the run. Reads the rest of a decoded run, noting
// what those said of the flag.
std::uint64_t StreamRemaining(TagStream& stream);

// The next bytes into `into`, as many as it holds or the run has left: the
// count, 0 at the run's end or when a read failed.
std::size_t StreamRead(TagStream& stream, std::span<std::uint8_t> into);

// The next `into.size()` bytes into `into`, whole, or false. What the file's
// window holds is copied; the rest is read straight into `into`.
bool StreamCopy(TagStream& stream, std::span<std::uint8_t> into);
