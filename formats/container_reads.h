// Reads the container readers share on top of bytes/byte_source.h: little-endian
// integers, magic and GUID comparisons, UTF-16 string ends and sums that
// cannot wrap. Like the source's own reads, each yields nothing when its bytes
// do not lie wholly inside the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "formats/picture_item.h"
#include "bytes/byte_source.h"

// Little-endian unsigned integer of `width` bytes (1 to 8).
inline std::optional<std::uint64_t> SourceLittleEndian(ByteSource& source, std::uint64_t offset,
                                                       int width) {
    const auto field = SourceSlice(source, offset, static_cast<std::uint64_t>(width));
    if (!field)
        return std::nullopt;
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | (*field)[static_cast<std::size_t>(i)];
    return value;
}

inline std::optional<std::uint32_t> SourceLittleEndian32(ByteSource& source, std::uint64_t offset) {
    const auto value = SourceLittleEndian(source, offset, 4);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Whether the bytes at `offset` are `expected` (at most kMaxSlice bytes): a
// magic, a GUID. Nothing when they do not lie wholly inside the file, for a
// reader that tells a cut file from another kind.
inline std::optional<bool> SourceEquals(ByteSource& source, std::uint64_t offset, Bytes expected) {
    const auto field = SourceSlice(source, offset, expected.size());
    if (!field)
        return std::nullopt;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if ((*field)[i] != expected[i])
            return false;
    return true;
}

// True when the bytes at `offset` are `magic` (at most kMaxSlice bytes).
inline bool SourceMatches(ByteSource& source, std::uint64_t offset, std::string_view magic) {
    const Bytes expected(reinterpret_cast<const std::uint8_t*>(magic.data()), magic.size());
    return SourceEquals(source, offset, expected).value_or(false);
}

// The offset of the UTF-16 zero that ends a string from `at`: a zero pair at
// an even distance from `at`, before `end`. Nothing when there is none, or
// when a read failed (SourceFailed tells which).
inline std::optional<std::uint64_t> SourceUtf16End(ByteSource& source, std::uint64_t at,
                                                   std::uint64_t end) {
    for (std::uint64_t from = at; from < end;) {
        const auto zero = SourceFindZero(source, from, end);
        if (!zero)
            return std::nullopt;
        if ((*zero - at) % 2 == 0 && *zero + 1 < end) {
            const auto next = SourceSlice(source, *zero + 1, 1);
            if (!next)
                return std::nullopt;
            if ((*next)[0] == 0)
                return *zero;
        }
        from = *zero + 1;
    }
    return std::nullopt;
}

// ASCII letters folded to upper case; other bytes stand.
inline constexpr std::uint8_t AsciiUpper(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

// `a + b`, or nothing when the sum passes `limit` (or would wrap).
inline std::optional<std::uint64_t> SumWithin(std::uint64_t a, std::uint64_t b,
                                              std::uint64_t limit) {
    if (a > limit || b > limit - a)
        return std::nullopt;
    return a + b;
}

// Cut or ReadFailed, whichever a read that yielded nothing means: the source
// says when a read failed rather than ran past the end.
inline ReaderEnd MissingBytes(const ByteSource& source) {
    return SourceFailed(source) ? ReaderEnd::ReadFailed : ReaderEnd::Cut;
}

// A picture's MIME type is kept to its first bytes: enough to tell JPEG from
// PNG, and a length that fits the item's field whatever the container claims.
inline constexpr std::uint16_t kMimeLengthCap = 64;

inline std::uint16_t CappedMimeLength(std::uint64_t length) {
    return static_cast<std::uint16_t>(length < kMimeLengthCap ? length : kMimeLengthCap);
}

// A container's 32-bit picture type as the item's: types past the item's
// range stay past every known type rather than wrapping onto one (0x10003
// must not read as a front cover).
inline std::int16_t ItemPictureType(std::uint32_t type) {
    return static_cast<std::int16_t>(type > 0x7FFF ? 0x7FFF : type);
}
