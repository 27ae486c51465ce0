#include "id3/tag_stream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t kSyncByte = 0xFF;
// ID3v2.3 section 5: a writer that unsynchronises leaves no FF before a byte
// of 111xxxxx.
constexpr std::uint8_t kFalseSync = 0xE0;

// Decodes stored bytes from the front of `stored` until `wanted` bytes came
// out or `stored` is used up, writing them to `out` unless it is null; `out`
// may be `stored` itself, since decoding only ever shortens. Returns the
// bytes decoded and sets `used` to the stored bytes taken; sets `belied` at
// an FF before E0 or more.
std::uint64_t Decode(Bytes stored, bool& afterFF, bool& belied, std::uint8_t* out,
                     std::uint64_t wanted, std::size_t& used) {
    std::size_t i = 0;
    std::uint64_t decoded = 0;
    while (i < stored.size() && decoded < wanted) {
        if (afterFF) {
            afterFF = false;
            if (stored[i] == 0) {
                ++i;
                continue;
            }
            belied = belied || stored[i] >= kFalseSync;
        }
        // A run up to and with the next FF decodes as it is stored.
        const auto room =
            static_cast<std::size_t>(std::min<std::uint64_t>(stored.size() - i, wanted - decoded));
        const void* sync = std::memchr(stored.data() + i, kSyncByte, room);
        const std::size_t run =
            sync ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(sync) -
                                            (stored.data() + i)) +
                       1
                 : room;
        if (out)
            std::memmove(out + decoded, stored.data() + i, run);
        decoded += run;
        i += run;
        afterFF = sync != nullptr;
    }
    used = i;
    return decoded;
}

// Whole blocks of stored bytes are counted, not decoded, this many at a time.
constexpr std::size_t kCountedBlock = 4096;

// How many bytes a block decodes to. FF is never dropped, so a 00 is
// dropped exactly when the stored byte before it is FF: the count needs no
// decoding byte by byte, and the loop vectorises, the more lanes the
// narrower the count (16 bits hold a block's drops). Whether an FF stands
// before E0 or more is gathered in the same pass.
std::uint64_t DecodedLength(std::span<const std::uint8_t, kCountedBlock> block, bool afterFF,
                            bool& belied) {
    static_assert(kCountedBlock <= 0xFFFF);
    std::uint16_t dropped = (afterFF && block[0] == 0) ? 1 : 0;
    unsigned falseSync = (afterFF && block[0] >= kFalseSync) ? 1 : 0;
    for (std::size_t i = 1; i < block.size(); ++i) {
        const unsigned sync = static_cast<unsigned>(block[i - 1] == kSyncByte);
        dropped =
            static_cast<std::uint16_t>(dropped + (static_cast<unsigned>(block[i] == 0) & sync));
        falseSync |= static_cast<unsigned>(block[i] >= kFalseSync) & sync;
    }
    belied = belied || falseSync != 0;
    return block.size() - dropped;
}

// Passes over up to `wanted` decoded bytes at the front of `stored`, as
// Decode does with no output: whole blocks that end short of `wanted` are
// counted, and the last is decoded, so that the stream stops where Decode
// would have stopped, whatever the windows.
std::uint64_t Skip(Bytes stored, bool& afterFF, bool& belied, std::uint64_t wanted,
                   std::size_t& used) {
    std::size_t i = 0;
    std::uint64_t decoded = 0;
    while (stored.size() - i > kCountedBlock) {
        const auto block = stored.subspan(i).first<kCountedBlock>();
        // Counted ahead: a block the skip stops inside is decoded below, and
        // only the bytes it passes over there say anything of the flag.
        bool blockBelies = false;
        const std::uint64_t length = DecodedLength(block, afterFF, blockBelies);
        if (decoded + length >= wanted)
            break;
        belied = belied || blockBelies;
        decoded += length;
        afterFF = block.back() == kSyncByte;
        i += kCountedBlock;
    }
    std::size_t rest = 0;
    decoded += Decode(stored.subspan(i), afterFF, belied, nullptr, wanted - decoded, rest);
    used = i + rest;
    return decoded;
}

// Decodes up to `wanted` bytes from the stream's position, through the
// file's window; stops early only where the run ends or a read fails.
std::uint64_t DecodeForward(TagStream& stream, std::uint8_t* out, std::uint64_t wanted) {
    std::uint64_t decoded = 0;
    while (decoded < wanted) {
        const auto here = WindowFrom(*stream.file, stream.at, stream.end);
        if (!here)
            break;
        std::size_t used = 0;
        decoded += out ? Decode(*here, stream.afterFF, stream.flagBelied, out + decoded,
                                wanted - decoded, used)
                       : Skip(*here, stream.afterFF, stream.flagBelied, wanted - decoded, used);
        stream.at += used;
    }
    stream.pos += decoded;
    return decoded;
}

enum class Scan : std::uint8_t { More, Found, GiveUp };

// Hands each decoded byte, in order and once, to `look` until it finds its
// end or gives up; false when it gives up or the run ends first. A 00 that
// follows an FF is the writer's, never the text's.
template <typename Look> bool ScanDecoded(TagStream& stream, Look&& look) {
    for (;;) {
        const auto here = WindowFrom(*stream.file, stream.at, stream.end);
        if (!here)
            return false;
        for (const std::uint8_t b : *here) {
            ++stream.at;
            if (stream.unsynchronised) {
                if (stream.afterFF && b == 0) {
                    stream.afterFF = false;
                    continue;
                }
                stream.flagBelied = stream.flagBelied || (stream.afterFF && b >= kFalseSync);
                stream.afterFF = b == kSyncByte;
            }
            ++stream.pos;
            if (const Scan next = look(b); next != Scan::More)
                return next == Scan::Found;
        }
    }
}

} // namespace

TagStream StreamOver(ByteSource& file, std::uint64_t at, std::uint64_t end, bool unsynchronised) {
    TagStream stream;
    stream.file = &file;
    stream.at = at;
    // A run never reaches past the source's end.
    stream.end = std::max(at, std::min(end, file.size));
    stream.pos = at;
    stream.unsynchronised = unsynchronised;
    return stream;
}

std::optional<Bytes> StreamTake(TagStream& stream, std::size_t length,
                                std::span<std::uint8_t, kMaxSlice> into) {
    length = std::min(length, kMaxSlice);
    if (!stream.unsynchronised) {
        if (length > stream.end - stream.at)
            return std::nullopt;
        const auto stored = SourceSlice(*stream.file, stream.at, length);
        if (!stored)
            return std::nullopt;
        std::memcpy(into.data(), stored->data(), length);
        stream.at += length;
        stream.pos += length;
        return Bytes(into.data(), length);
    }
    TagStream ahead = stream;
    if (DecodeForward(ahead, into.data(), length) < length) {
        stream.flagBelied = ahead.flagBelied;
        return std::nullopt;
    }
    stream = ahead;
    return Bytes(into.data(), length);
}

bool StreamSkip(TagStream& stream, std::uint64_t length) {
    if (!stream.unsynchronised) {
        const std::uint64_t left = stream.end - stream.at;
        const std::uint64_t step = std::min(length, left);
        stream.at += step;
        stream.pos += step;
        return step == length;
    }
    return DecodeForward(stream, nullptr, length) == length;
}

std::optional<std::uint64_t> StreamTextLength(TagStream& stream, std::uint64_t limit) {
    if (!stream.unsynchronised) {
        const std::uint64_t end = stream.at + std::min(limit, stream.end - stream.at);
        const auto zero = SourceFindZero(*stream.file, stream.at, end);
        if (!zero)
            return std::nullopt;
        const std::uint64_t length = *zero - stream.at;
        stream.at = *zero + 1;
        stream.pos += length + 1;
        return length;
    }
    std::uint64_t length = 0;
    if (limit == 0 || !ScanDecoded(stream, [&](std::uint8_t b) {
            if (b == 0)
                return Scan::Found;
            return ++length == limit ? Scan::GiveUp : Scan::More;
        }))
        return std::nullopt;
    return length;
}

std::optional<std::uint64_t> StreamWideTextLength(TagStream& stream, std::uint64_t limit) {
    // Taken in two-byte steps from the text's first byte, carried across
    // windows, so a pair that straddles one is seen without stepping back.
    std::uint64_t length = 0;
    bool firstOfPairZero = false;
    if (limit == 0 || !ScanDecoded(stream, [&](std::uint8_t b) {
            ++length;
            if (length % 2 == 1)
                firstOfPairZero = b == 0;
            else if (firstOfPairZero && b == 0)
                return Scan::Found;
            return length == limit ? Scan::GiveUp : Scan::More;
        }))
        return std::nullopt;
    return length - 2;
}

std::uint64_t StreamZeroRun(TagStream& stream, std::uint64_t limit) {
    // Zeros decode as they are stored, since no FF stands before them: the
    // walk measures a run only right after a header of zeros.
    const std::uint64_t end = stream.at + std::min(limit, stream.end - stream.at);
    return SourceZeroRun(*stream.file, stream.at, end);
}

bool StreamHolds(TagStream& stream, std::uint64_t length) {
    return StreamStoredEnd(stream, length).has_value();
}

std::optional<std::uint64_t> StreamStoredEnd(TagStream& stream, std::uint64_t length) {
    if (!stream.unsynchronised) {
        if (length > stream.end - stream.at || !SourceHolds(*stream.file, stream.at, length))
            return std::nullopt;
        return stream.at + length;
    }
    TagStream ahead = stream;
    const bool holds = DecodeForward(ahead, nullptr, length) == length;
    stream.flagBelied = ahead.flagBelied;
    if (!holds)
        return std::nullopt;
    return ahead.at;
}

std::uint64_t StreamRemaining(TagStream& stream) {
    if (!stream.unsynchronised) {
        const std::uint64_t inFile =
            stream.file->size > stream.at ? stream.file->size - stream.at : 0;
        return std::min(stream.end - stream.at, inFile);
    }
    TagStream ahead = stream;
    const std::uint64_t remaining = DecodeForward(ahead, nullptr, ~std::uint64_t{0});
    stream.flagBelied = ahead.flagBelied;
    return remaining;
}

std::size_t StreamRead(TagStream& stream, std::span<std::uint8_t> into) {
    if (stream.unsynchronised)
        return static_cast<std::size_t>(DecodeForward(stream, into.data(), into.size()));
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), stream.end - stream.at));
    if (count == 0 || !SourceCopy(*stream.file, stream.at, into.first(count)))
        return 0;
    stream.at += count;
    stream.pos += count;
    return count;
}

bool StreamCopy(TagStream& stream, std::span<std::uint8_t> into) {
    if (!stream.unsynchronised) {
        if (into.size() > stream.end - stream.at || !SourceCopy(*stream.file, stream.at, into))
            return false;
        stream.at += into.size();
        stream.pos += into.size();
        return true;
    }
    // Bytes the window does not hold are read straight into the caller's
    // and decoded there, since decoding only ever shortens.
    std::uint64_t decoded = 0;
    while (decoded < into.size()) {
        const std::span<std::uint8_t> rest = into.subspan(static_cast<std::size_t>(decoded));
        const auto stored = SourceTake(*stream.file, stream.at, stream.end, rest);
        if (!stored)
            return false;
        std::size_t used = 0;
        decoded +=
            Decode(*stored, stream.afterFF, stream.flagBelied, rest.data(), rest.size(), used);
        stream.at += used;
    }
    stream.pos += decoded;
    return true;
}
