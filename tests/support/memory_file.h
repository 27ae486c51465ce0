// A file's bytes held in memory, read on demand as a reader reads its file:
// a read past the end gives the bytes up to it, and none fails.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "bytes/byte_source.h"

// `context` is the file, a std::vector<std::uint8_t>.
inline std::optional<std::size_t> ReadFromBytes(void* context, std::uint64_t offset,
                                                std::span<std::uint8_t> into) {
    const auto& file = *static_cast<const std::vector<std::uint8_t>*>(context);
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(into.size(), offset < file.size() ? file.size() - offset : 0));
    if (count != 0)
        std::memcpy(into.data(), file.data() + offset, count);
    return count;
}

inline constexpr SourceIo kReadFromBytes = {ReadFromBytes};
