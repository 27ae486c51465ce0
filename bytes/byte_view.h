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

enum class Endian : std::uint8_t { Big, Little };

// Unsigned integer of `width` bytes (1 to 8) in either order, as TagLib's
// ByteVector::toUInt(offset, msbFirst) reads every width.
inline std::optional<std::uint64_t> ReadUnsigned(Bytes bytes, std::uint64_t offset, int width,
                                                 Endian order) {
    if (width < 1 || width > 8)
        return std::nullopt;
    const auto field = SliceAt(bytes, offset, static_cast<std::uint64_t>(width));
    if (!field)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < field->size(); ++i) {
        const std::size_t at = order == Endian::Big ? i : field->size() - 1 - i;
        value = (value << 8) | (*field)[at];
    }
    return value;
}

// Big-endian unsigned integer of `width` bytes (1 to 4), summed in 32 bits:
// a 64-bit sum costs the 32-bit build a shift pair a byte, at every frame.
inline std::optional<std::uint32_t> ReadBigEndian(Bytes bytes, std::uint64_t offset, int width) {
    if (width < 1 || width > 4)
        return std::nullopt;
    const auto field = SliceAt(bytes, offset, static_cast<std::uint64_t>(width));
    if (!field)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const std::uint8_t b : *field)
        value = (value << 8) | b;
    return value;
}

// ASCII letters folded to upper case; every other byte stands, so 0xC9 never
// matches 'I'.
inline constexpr std::uint8_t AsciiUpper(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

inline constexpr std::uint8_t AsciiLower(std::uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
}
