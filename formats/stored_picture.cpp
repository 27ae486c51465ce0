#include "formats/stored_picture.h"

#include <algorithm>
#include <cstring>

#include "formats/ogg_reader.h"
#include "id3/frame_inflate.h"
#include "id3/tag_stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::optional<std::uint64_t> StoredSpan(const PictureItem& item) {
    if (item.length < 0)
        return std::nullopt;
    switch (item.coding) {
    case PictureCoding::Plain:
        return static_cast<std::uint64_t>(item.length);
    case PictureCoding::Unsynchronised:
        return item.storedLength;
    case PictureCoding::OggBase64:
    case PictureCoding::OggPacket:
        if (item.pages.bytes != 0)
            return item.pages.bytes;
        break;
    case PictureCoding::Deflated:
    case PictureCoding::DeflatedUnsynchronised:
        return item.storedLength;
    }
    return std::nullopt;
}

bool DecodesInPlace(PictureCoding coding) {
    return coding != PictureCoding::Deflated && coding != PictureCoding::DeflatedUnsynchronised;
}

namespace {

// Where the first FF of `count` bytes lies, or `count`: sixteen bytes a
// compare where SSE2 is there (both Windows builds require it), since the
// runtime's memchr cost a 500 KB picture more than its read under Wine.
std::size_t FindFF(const std::uint8_t* bytes, std::size_t count) {
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
    for (; at + 16 <= count; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, ff)) != 0)
            break;
    }
#endif
    while (at < count && bytes[at] != 0xFF)
        ++at;
    return at;
}

} // namespace

std::optional<std::size_t> DecodeInPlace(const PictureItem& item, std::span<std::uint8_t> stored) {
    const auto span = StoredSpan(item);
    if (!span || *span != stored.size() || !DecodesInPlace(item.coding))
        return std::nullopt;
    const auto length = static_cast<std::size_t>(item.length);
    if (item.coding == PictureCoding::Plain)
        return length;
    if (item.coding == PictureCoding::OggBase64 || item.coding == PictureCoding::OggPacket)
        return DecodeOggInPlace(item, stored);
    // ID3v2.3 section 5: the writer put a 00 after every FF; each FF 00 reads
    // as FF. Decoding only ever shortens, so it runs in place, a run up to
    // each FF at a time: a picture is mostly other bytes, and before its first
    // dropped 00 nothing moves at all.
    std::size_t out = 0;
    std::size_t in = 0;
    bool afterFF = item.afterFF;
    while (in < stored.size() && out < length) {
        if (afterFF && stored[in] == 0) {
            afterFF = false;
            ++in;
            continue;
        }
        const std::size_t most = std::min(stored.size() - in, length - out);
        const std::size_t ff = FindFF(stored.data() + in, most);
        afterFF = ff < most;
        const std::size_t run = afterFF ? ff + 1 : most;
        if (out != in)
            std::memmove(stored.data() + out, stored.data() + in, run);
        out += run;
        in += run;
    }
    return out == length ? std::optional(length) : std::nullopt;
}

bool InflateStored(const PictureItem& item, Bytes stored, std::span<std::uint8_t> into) {
    const auto span = StoredSpan(item);
    if (DecodesInPlace(item.coding) || !span || *span != stored.size() || item.length < 0 ||
        into.size() != static_cast<std::size_t>(item.length))
        return false;
    // The zlib stream is the whole of the stored bytes, and the picture the
    // whole of what it inflates to past the frame's fields: a stream that
    // inflates to more was rewritten since.
    ByteSource source = BufferSource(stored);
    TagStream zlib =
        StreamOver(source, 0, stored.size(), item.coding == PictureCoding::DeflatedUnsynchronised);
    zlib.afterFF = item.afterFF;
    InflatedBody body({&zlib, kAllOfRun});
    return body.Pass(item.inflatedSkip) == item.inflatedSkip && body.Inflate(into) == into.size() &&
           body.Finish(item.inflatedSkip + into.size()) == item.inflatedSkip + into.size() &&
           body.Ended();
}
