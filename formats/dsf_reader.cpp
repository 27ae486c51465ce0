#include "formats/dsf_reader.h"

#include <cstdint>
#include <optional>

namespace {

std::optional<std::uint64_t> LittleEndian64(ByteSource& file, std::uint64_t at) {
    const auto field = SourceSlice(file, at, 8);
    if (!field)
        return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | (*field)[static_cast<std::size_t>(i)];
    return value;
}

constexpr std::uint64_t kDsdChunkSize = 28;

} // namespace

// The DSD chunk (Sony's DSF File Format Specification 1.01): `DSD `, its
// size (28), the file's total size, the pointer to the metadata chunk, 0
// when there is none. mutagen (dsf.py) refuses any other chunk size, and
// reads the tag at the pointer whatever the total size says: so does this.
// The range runs to the end of the file, where the tag stands.
std::optional<ByteRange> FindDsfId3Tag(ByteSource& file) {
    const auto magic = SourceSlice(file, 0, 4);
    if (!magic || (*magic)[0] != 'D' || (*magic)[1] != 'S' || (*magic)[2] != 'D' ||
        (*magic)[3] != ' ')
        return std::nullopt;
    const auto size = LittleEndian64(file, 4);
    const auto pointer = LittleEndian64(file, 20);
    if (!size || *size != kDsdChunkSize || !pointer)
        return std::nullopt;
    // A pointer into the DSD chunk itself or past the end points at no tag.
    if (*pointer < kDsdChunkSize || *pointer >= file.size)
        return std::nullopt;
    return ByteRange{*pointer, file.size - *pointer};
}
