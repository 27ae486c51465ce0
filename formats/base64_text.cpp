#include "formats/base64_text.h"

#include <algorithm>

#include "bytes/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define VELLIC_BASE64_SSSE3 1
#endif

namespace {

// By comparisons alone and without a branch a byte, which the compiler runs
// 16 bytes at a time: a text's check costs about what reading it does.
bool AllAlphabetPlain(Bytes chars) {
    std::uint8_t foreign = 0;
    for (const std::uint8_t c : chars) {
        // Setting bit 5 folds 'A'-'Z' onto 'a'-'z' and no other byte onto them.
        const bool letter = static_cast<std::uint8_t>((c | 0x20) - 'a') < 26;
        const bool digit = static_cast<std::uint8_t>(c - '0') < 10;
        const bool sign = c == '+' || c == '/';
        foreign |= static_cast<std::uint8_t>(!(letter || digit || sign));
    }
    return foreign == 0;
}

#if VELLIC_BASE64_SSSE3
// The nibble lookups of both 32-byte loops (W. Muła, D. Lemire, "Faster
// Base64 Encoding and Decoding Using AVX2 Instructions", 2018), which work
// within each 16-byte half: lanes not zero where a character is not of the
// alphabet. `highNibbles` is the decode's, for the values' offsets.
__attribute__((target("avx2"))) inline __m256i ForeignLanes(__m256i text, __m256i& highNibbles) {
    const __m256i lutLow =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHigh =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    highNibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), mask2F);
    return _mm256_and_si256(_mm256_shuffle_epi8(lutLow, _mm256_and_si256(text, mask2F)),
                            _mm256_shuffle_epi8(lutHigh, highNibbles));
}

// The check 32 bytes at a time where the processor has AVX2: half the cost
// of a listing's check.
__attribute__((target("avx2"))) bool AllAlphabetAvx2(Bytes chars) {
    __m256i foreign = _mm256_setzero_si256();
    std::size_t at = 0;
    for (; at + 32 <= chars.size(); at += 32) {
        __m256i highNibbles;
        foreign = _mm256_or_si256(
            foreign,
            ForeignLanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(chars.data() + at)),
                         highNibbles));
    }
    return _mm256_testz_si256(foreign, foreign) && AllAlphabetPlain(chars.subspan(at));
}
#endif

// Each character's value where it lies in a quad's 24 bits: one table a
// place, a quad four loads and three ORs. A byte outside the alphabet sets
// the top bit.
constexpr std::array<std::array<std::uint32_t, 256>, 4> kShifted = [] {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (std::size_t place = 0; place < 4; ++place)
        for (std::size_t c = 0; c < 256; ++c)
            tables[place][c] = kBase64[c] < 0
                                   ? 0xFFFFFFFFu
                                   : static_cast<std::uint32_t>(kBase64[c]) << (18 - 6 * place);
    return tables;
}();

// The 24 bits of a quad's first `count` characters, each where a whole
// quad puts it; the top bit set when one is not of the alphabet.
std::uint32_t QuadBits(const std::uint8_t* chars, std::size_t count) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < count; ++i)
        bits |= kShifted[i][chars[i]];
    return bits;
}

std::size_t DecodeQuadsScalar(const std::uint8_t* chars, std::uint8_t* into, std::size_t quads) {
    for (std::size_t q = 0; q < quads; ++q) {
        const std::uint32_t bits = QuadBits(chars + 4 * q, 4);
        if ((bits >> 31) != 0)
            return q;
        std::uint8_t* out = into + 3 * q;
        out[0] = static_cast<std::uint8_t>(bits >> 16);
        out[1] = static_cast<std::uint8_t>(bits >> 8);
        out[2] = static_cast<std::uint8_t>(bits);
    }
    return quads;
}

#if VELLIC_BASE64_SSSE3
// Four quads at a time, up to the first group that holds a byte outside the
// alphabet: each character checked and given its value by two lookups of
// its nibbles, the values packed to twelve bytes by two multiply-adds and a
// shuffle (W. Muła, D. Lemire, "Faster Base64 Encoding and Decoding Using
// AVX2 Instructions", 2018, in its 16-byte form). Writes sixteen bytes for
// twelve, never past the characters already read. How many quads.
__attribute__((target("ssse3"))) std::size_t
DecodeQuadsSsse3(const std::uint8_t* chars, std::uint8_t* into, std::size_t quads) {
    const __m128i lutLow = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                         0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i lutHigh = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                          0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i mask2F = _mm_set1_epi8(0x2F);
    const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t q = 0;
    for (; q + 4 <= quads; q += 4) {
        __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + 4 * q));
        const __m128i highNibbles = _mm_and_si128(_mm_srli_epi32(text, 4), mask2F);
        const __m128i lowNibbles = _mm_and_si128(text, mask2F);
        const __m128i high = _mm_shuffle_epi8(lutHigh, highNibbles);
        const __m128i low = _mm_shuffle_epi8(lutLow, lowNibbles);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(low, high), _mm_setzero_si128())) !=
            0xFFFF)
            break;
        const __m128i slash = _mm_cmpeq_epi8(text, mask2F);
        text = _mm_add_epi8(text, _mm_shuffle_epi8(lutRoll, _mm_add_epi8(slash, highNibbles)));
        const __m128i pairs = _mm_maddubs_epi16(text, _mm_set1_epi32(0x01400140));
        const __m128i quadsBits = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(into + 3 * q),
                         _mm_shuffle_epi8(quadsBits, pack));
    }
    return q;
}

// As DecodeQuadsSsse3, eight quads at a time where the processor has AVX2,
// each half's twelve bytes then joined. Writes 32 bytes for 24, never past
// the characters already read.
__attribute__((target("avx2"))) std::size_t DecodeQuadsAvx2(const std::uint8_t* chars,
                                                            std::uint8_t* into, std::size_t quads) {
    const __m256i lutRoll =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                          1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    std::size_t q = 0;
    for (; q + 8 <= quads; q += 8) {
        __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chars + 4 * q));
        __m256i highNibbles;
        const __m256i foreign = ForeignLanes(text, highNibbles);
        if (!_mm256_testz_si256(foreign, foreign))
            break;
        const __m256i slash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8(0x2F));
        text = _mm256_add_epi8(text,
                               _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(slash, highNibbles)));
        const __m256i pairs = _mm256_maddubs_epi16(text, _mm256_set1_epi32(0x01400140));
        const __m256i quadsBits = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(into + 3 * q),
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quadsBits, pack), join));
    }
    return q;
}
#endif

} // namespace

bool AllAlphabet(Bytes chars) {
#if VELLIC_BASE64_SSSE3
    if (CpuHasAvx2())
        return AllAlphabetAvx2(chars);
#endif
    return AllAlphabetPlain(chars);
}

std::size_t DecodeWholeQuads(Bytes chars, std::span<std::uint8_t> into) {
    const std::size_t quads = std::min(chars.size() / 4, into.size() / 3);
    std::size_t done = 0;
#if VELLIC_BASE64_SSSE3
    // The wide paths' stores reach eight bytes past their quads' bytes.
    const std::size_t wide = into.size() >= 8 ? std::min(quads, (into.size() - 8) / 3) : 0;
    if (wide >= 8 && CpuHasAvx2())
        done = DecodeQuadsAvx2(chars.data(), into.data(), wide);
    if (wide - done >= 4 && CpuHasSsse3())
        done += DecodeQuadsSsse3(chars.data() + 4 * done, into.data() + 3 * done, wide - done);
#endif
    return done + DecodeQuadsScalar(chars.data() + 4 * done, into.data() + 3 * done, quads - done);
}

std::optional<std::size_t> DecodeQuad(const std::uint8_t* chars, std::uint8_t* bytes, bool last) {
    // Only the last quad may be padded: two characters and "==", or three and "=".
    const std::size_t kept = !last || chars[3] != '=' ? 4 : chars[2] == '=' ? 2 : 3;
    const std::uint32_t bits = QuadBits(chars, kept);
    if ((bits >> 31) != 0)
        return std::nullopt;
    bytes[0] = static_cast<std::uint8_t>(bits >> 16);
    if (kept > 2)
        bytes[1] = static_cast<std::uint8_t>(bits >> 8);
    if (kept > 3)
        bytes[2] = static_cast<std::uint8_t>(bits);
    return kept - 1;
}

std::optional<std::size_t> DecodeBase64InPlace(std::span<std::uint8_t> text) {
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    const std::size_t quads = text.size() / 4;
    const std::size_t whole = DecodeWholeQuads(text, text);
    if (whole == quads)
        return quads * 3;
    if (whole + 1 != quads)
        return std::nullopt;
    const auto kept = DecodeQuad(text.data() + 4 * whole, text.data() + 3 * whole, true);
    if (!kept)
        return std::nullopt;
    return 3 * whole + *kept;
}
