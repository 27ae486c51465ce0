// What the container readers share on top of bytes/byte_source.h: magic
// comparisons, UTF-16 string ends, sums that cannot wrap, and the guards and
// makers of every reader's items. Like the source's own reads, each yields
// nothing when its bytes do not lie wholly inside the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "bytes/byte_source.h"
#include "bytes/byte_view.h"
#include "formats/picture_item.h"

// True when the bytes at `offset` are `magic`.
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

// `a + b`, or nothing when the sum passes `limit` (or would wrap).
inline std::optional<std::uint64_t> SumWithin(std::uint64_t a, std::uint64_t b,
                                              std::uint64_t limit) {
    if (a > limit || b > limit - a)
        return std::nullopt;
    return a + b;
}

// `end`, unless a read failed: then nothing the reader decided since can be
// trusted, whatever it decided.
inline ReaderEnd EndUnlessFailed(const ByteSource& source, ReaderEnd end) {
    return SourceFailed(source) ? ReaderEnd::ReadFailed : end;
}

// Cut or ReadFailed, whichever a read that yielded nothing means: the source
// says when a read failed rather than ran past the end.
inline ReaderEnd MissingBytes(const ByteSource& source) {
    return EndUnlessFailed(source, ReaderEnd::Cut);
}

// The length a picture of `stored` bytes is delivered with: the host's
// records and blocks say it in a signed 32-bit field, so a longer one is no
// picture.
inline std::optional<std::int32_t> PictureLength(std::uint64_t stored) {
    constexpr std::uint64_t kMost = 0x7FFFFFFF;
    if (stored > kMost)
        return std::nullopt;
    return static_cast<std::int32_t>(stored);
}

inline std::uint16_t CappedMimeLength(std::uint64_t length) {
    return static_cast<std::uint16_t>(length < kMimeLengthCap ? length : kMimeLengthCap);
}

// A picture stored as it stands: `length` bytes from `offset`, behind the
// header that starts at `headerAt`.
inline PictureItem PlainPicture(std::uint64_t headerAt, std::uint64_t offset, std::int32_t length,
                                std::int16_t type) {
    PictureItem item;
    item.offset = offset;
    item.storedLength = static_cast<std::uint64_t>(length);
    item.length = length;
    item.type = type;
    item.header = {headerAt, offset - headerAt};
    return item;
}

// The item's MIME type: `length` stored bytes from `offset`, of which the
// first kMimeLengthCap are kept.
inline void SetMime(PictureItem& item, std::uint64_t offset, std::uint64_t length,
                    MimeCoding coding = MimeCoding::Latin1) {
    item.mimeOffset = offset;
    item.mimeLength = CappedMimeLength(length);
    item.mimeCoding = coding;
}

// A container's 32-bit picture type as the item's: types past the item's
// range stay past every known type rather than wrapping onto one (0x10003
// must not read as a front cover).
inline std::int16_t ItemPictureType(std::uint32_t type) {
    return static_cast<std::int16_t>(type > 0x7FFF ? 0x7FFF : type);
}
