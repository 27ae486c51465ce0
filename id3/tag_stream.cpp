#include "id3/tag_stream.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

#include "bytes/cpu_features.h"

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

// Stored bytes are counted, not decoded, in pieces of whole groups, at most
// a block at a time: the skip of a long frame costs a block's count, and
// where it stops, a group's.
constexpr std::size_t kCountedGroup = 64;
constexpr std::size_t kCountedBlock = 4096;

// How many bytes a piece decodes to. FF is never dropped, so a 00 is dropped
// exactly when the stored byte before it is FF: the count needs no decoding
// byte by byte. Whether an FF stands before E0 or more is gathered in the
// same pass.
#if defined(__SSE2__)
// Sixteen pairs a step where SSE2 is there (both Windows builds require it):
// GCC's vectorising of the plain loop cost a 100 MB tag three times this.
struct PairCounts {
    __m128i drops = _mm_setzero_si128();    // per lane, in a byte
    __m128i behindFF = _mm_setzero_si128(); // the largest byte behind an FF
};

__m128i Load16(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

__m128i SyncBytes() {
    return _mm_set1_epi8(static_cast<char>(kSyncByte));
}

void CountPairs(__m128i before, __m128i stored, PairCounts& counts) {
    const __m128i sync = _mm_cmpeq_epi8(before, SyncBytes());
    // A lane of all ones subtracted counts one.
    counts.drops = _mm_sub_epi8(counts.drops,
                                _mm_and_si128(sync, _mm_cmpeq_epi8(stored, _mm_setzero_si128())));
    counts.behindFF = _mm_max_epu8(counts.behindFF, _mm_and_si128(sync, stored));
}

// The 64 pairs whose second bytes start at `at`; `first` holds the bytes
// before the first sixteen. With `kLook`, a group with no FF before any of
// its bytes, as most of a picture, is passed at a glance. Bytes are loaded
// again rather than held, since the 32-bit build has eight vector registers.
template <bool kLook> void CountGroup(const std::uint8_t* at, __m128i first, PairCounts& counts) {
    if constexpr (kLook) {
        const __m128i most = _mm_max_epu8(_mm_max_epu8(first, Load16(at + 15)),
                                          _mm_max_epu8(Load16(at + 31), Load16(at + 47)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(most, SyncBytes())) == 0)
            return;
    }
    CountPairs(first, Load16(at), counts);
    CountPairs(Load16(at + 15), Load16(at + 16), counts);
    CountPairs(Load16(at + 31), Load16(at + 32), counts);
    CountPairs(Load16(at + 47), Load16(at + 48), counts);
}

// The 00s a piece drops; notes the largest byte behind an FF in `counts`.
template <bool kLook> std::uint64_t CountDrops(Bytes piece, bool afterFF, PairCounts& counts) {
    // Each lane counts up to four drops a group, so half a block of groups
    // fits a byte.
    constexpr std::size_t kFolded = kCountedBlock / 2;
    static_assert(kFolded / kCountedGroup * 4 <= 0xFF);
    const std::uint8_t* const bytes = piece.data();
    std::uint64_t dropped = 0;
    for (std::size_t done = 0; done < piece.size();) {
        const std::size_t stop = std::min(piece.size(), done + kFolded);
        counts.drops = _mm_setzero_si128();
        if (done == 0) {
            // Before the piece's first byte stands the FF carried in, or none.
            const __m128i first = _mm_or_si128(_mm_slli_si128(Load16(bytes), 1),
                                               _mm_cvtsi32_si128(afterFF ? kSyncByte : 0));
            CountGroup<kLook>(bytes, first, counts);
            done += kCountedGroup;
        }
        for (; done < stop; done += kCountedGroup)
            CountGroup<kLook>(bytes + done, Load16(bytes + done - 1), counts);
        const __m128i sums = _mm_sad_epu8(counts.drops, _mm_setzero_si128());
        dropped += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                   static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    return dropped;
}

#if defined(__i386__) || defined(__x86_64__)
// As CountDrops, 32 pairs a step where the processor has AVX2: the count of
// a long unsynchronised frame is then half of SSE2's, and about what reading
// the frame costs.
__attribute__((target("avx2"))) inline __m256i Load32(const std::uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) inline void CountPairs32(__m256i before, __m256i stored,
                                                         __m256i& drops, __m256i& behind) {
    const __m256i sync = _mm256_cmpeq_epi8(before, _mm256_set1_epi8(static_cast<char>(kSyncByte)));
    drops = _mm256_sub_epi8(
        drops, _mm256_and_si256(sync, _mm256_cmpeq_epi8(stored, _mm256_setzero_si256())));
    behind = _mm256_max_epu8(behind, _mm256_and_si256(sync, stored));
}

template <bool kLook>
__attribute__((target("avx2"))) std::uint64_t CountDropsAvx2(Bytes piece, bool afterFF,
                                                             std::uint8_t& behindFF) {
    const std::uint8_t* const bytes = piece.data();
    // The bytes before the piece's first 32: the FF carried in, or none.
    std::uint8_t front[32];
    front[0] = afterFF ? kSyncByte : 0;
    std::memcpy(front + 1, bytes, 31);
    __m256i behind = _mm256_setzero_si256();
    std::uint64_t dropped = 0;
    // A lane counts at most one drop a step: a block's 128 steps fit a byte.
    for (std::size_t done = 0; done < piece.size();) {
        const std::size_t stop = std::min(piece.size(), done + kCountedBlock);
        __m256i drops = _mm256_setzero_si256();
        for (; done < stop; done += kCountedGroup) {
            const __m256i before0 = done == 0 ? Load32(front) : Load32(bytes + done - 1);
            const __m256i before1 = Load32(bytes + done + 31);
            if constexpr (kLook) {
                const __m256i most = _mm256_max_epu8(before0, before1);
                if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(
                        most, _mm256_set1_epi8(static_cast<char>(kSyncByte)))) == 0)
                    continue;
            }
            CountPairs32(before0, Load32(bytes + done), drops, behind);
            CountPairs32(before1, Load32(bytes + done + 32), drops, behind);
        }
        std::uint64_t sums[4];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums),
                            _mm256_sad_epu8(drops, _mm256_setzero_si256()));
        dropped += sums[0] + sums[1] + sums[2] + sums[3];
    }
    std::uint8_t lanes[32];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), behind);
    behindFF = *std::max_element(lanes, lanes + 32);
    return dropped;
}
#endif

// `dense` tells that the piece before dropped a 00 a group or more, as a
// skipped run of FF bytes does: an FF then stands in nearly every group, and
// looking for one first costs more than it saves. It is set from this one.
std::uint64_t DecodedLength(Bytes piece, bool afterFF, bool& belied, bool& dense) {
#if defined(__i386__) || defined(__x86_64__)
    if (CpuHasAvx2()) {
        std::uint8_t behindFF = 0;
        const std::uint64_t dropped = dense ? CountDropsAvx2<false>(piece, afterFF, behindFF)
                                            : CountDropsAvx2<true>(piece, afterFF, behindFF);
        dense = dropped >= piece.size() / kCountedGroup;
        belied = belied || behindFF >= kFalseSync;
        return piece.size() - dropped;
    }
#endif
    PairCounts counts;
    const std::uint64_t dropped = dense ? CountDrops<false>(piece, afterFF, counts)
                                        : CountDrops<true>(piece, afterFF, counts);
    dense = dropped >= piece.size() / kCountedGroup;
    const __m128i falseSync =
        _mm_cmpeq_epi8(_mm_subs_epu8(_mm_set1_epi8(static_cast<char>(kFalseSync)), counts.behindFF),
                       _mm_setzero_si128());
    belied = belied || _mm_movemask_epi8(falseSync) != 0;
    return piece.size() - dropped;
}
#else
std::uint64_t DecodedLength(Bytes piece, bool afterFF, bool& belied, bool& /*dense*/) {
    static_assert(kCountedBlock <= 0xFFFF);
    std::uint16_t dropped = (afterFF && piece[0] == 0) ? 1 : 0;
    unsigned falseSync = (afterFF && piece[0] >= kFalseSync) ? 1 : 0;
    for (std::size_t i = 1; i < piece.size(); ++i) {
        const unsigned sync = static_cast<unsigned>(piece[i - 1] == kSyncByte);
        dropped =
            static_cast<std::uint16_t>(dropped + (static_cast<unsigned>(piece[i] == 0) & sync));
        falseSync |= static_cast<unsigned>(piece[i] >= kFalseSync) & sync;
    }
    belied = belied || falseSync != 0;
    return piece.size() - dropped;
}
#endif

// Passes over up to `wanted` decoded bytes at the front of `stored`, as
// Decode does with no output: pieces that end short of `wanted` are counted,
// and the rest decoded, so that the stream stops where Decode would have
// stopped, whatever the windows.
std::uint64_t Skip(Bytes stored, bool& afterFF, bool& belied, std::uint64_t wanted,
                   std::size_t& used) {
    std::size_t i = 0;
    std::uint64_t decoded = 0;
    std::size_t most = kCountedBlock;
    bool dense = false;
    while (stored.size() - i >= kCountedGroup) {
        const std::size_t size =
            std::min(most, (stored.size() - i) / kCountedGroup * kCountedGroup);
        const Bytes piece = stored.subspan(i, size);
        // Counted ahead: a piece the skip stops inside is counted again a
        // group at a time, and only the bytes it passes over say anything of
        // the flag.
        bool pieceBelies = false;
        const std::uint64_t length = DecodedLength(piece, afterFF, pieceBelies, dense);
        if (decoded + length >= wanted) {
            if (size == kCountedGroup)
                break;
            most = kCountedGroup;
            continue;
        }
        belied = belied || pieceBelies;
        decoded += length;
        afterFF = piece.back() == kSyncByte;
        i += size;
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

bool StreamTakeDecoded(TagStream& stream, std::size_t length,
                       std::span<std::uint8_t, kMaxSlice> into) {
    TagStream ahead = stream;
    if (DecodeForward(ahead, into.data(), std::min(length, kMaxSlice)) < length) {
        stream.flagBelied = ahead.flagBelied;
        return false;
    }
    stream = ahead;
    return true;
}

bool StreamSkipDecoded(TagStream& stream, std::uint64_t length) {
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
