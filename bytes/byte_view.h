// Bounds-checked reads over a byte buffer. Offsets are 64-bit so that no sum
// of an offset and a 32-bit size can wrap, in either build; a read that does
// not lie wholly inside the buffer yields nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

using Bytes = std::span<const std::uint8_t>;

inline std::optional<std::uint8_t> ByteAt(Bytes bytes, std::uint64_t offset) {
    if (offset >= bytes.size())
        return std::nullopt;
    return bytes[static_cast<std::size_t>(offset)];
}

// The `length` bytes from `offset`, or nothing when they run past the end.
inline std::optional<Bytes> SliceAt(Bytes bytes, std::uint64_t offset, std::uint64_t length) {
    if (offset > bytes.size() || length > bytes.size() - offset)
        return std::nullopt;
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

// Big-endian unsigned integer of `width` bytes (1 to 4).
inline std::optional<std::uint32_t> ReadBigEndian(Bytes bytes, std::uint64_t offset, int width) {
    const auto field = SliceAt(bytes, offset, static_cast<std::uint64_t>(width));
    if (!field)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::uint8_t b : *field)
        value = (value << 8) | b;
    return value;
}
