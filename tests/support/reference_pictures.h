// What the container references give: each picture of a file in order, with
// its type and its bytes, cut out of a whole buffer by plain index arithmetic.
// Written apart from formats/: no ByteSource, no shared helper, so the fuzzers
// can hold the readers against them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace reference {

struct ContainerPicture {
    std::int16_t type = -1;
    std::vector<std::uint8_t> bytes;
    bool operator==(const ContainerPicture&) const = default;
};

using ContainerPictures = std::vector<ContainerPicture>;

inline std::uint64_t Be(const std::vector<std::uint8_t>& f, std::uint64_t at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | f[at + i];
    return v;
}

inline std::uint64_t Le(const std::vector<std::uint8_t>& f, std::uint64_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | f[at + i];
    return v;
}

inline bool HasText(const std::vector<std::uint8_t>& f, std::uint64_t at, const std::string& s) {
    if (at > f.size() || f.size() - at < s.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (f[at + i] != static_cast<std::uint8_t>(s[i]))
            return false;
    return true;
}

inline std::int16_t ClampType(std::uint64_t type) {
    return static_cast<std::int16_t>(type > 0x7FFF ? 0x7FFF : type);
}

// A FLAC picture block's picture: nothing when its lengths pass the block,
// or when it is a URL.
inline bool FlacBlockPicture(const std::vector<std::uint8_t>& block, ContainerPicture& out) {
    const std::uint64_t n = block.size();
    if (n < 8)
        return false;
    const std::uint64_t type = Be(block, 0, 4);
    const std::uint64_t mimeLength = Be(block, 4, 4);
    std::uint64_t at = 8 + mimeLength;
    if (at + 4 > n)
        return false;
    // "-->": the data is a URL, no picture.
    if (mimeLength == 3 && block[8] == '-' && block[9] == '-' && block[10] == '>')
        return false;
    at += 4 + Be(block, at, 4);
    if (at + 20 > n)
        return false;
    const std::uint64_t length = Be(block, at + 16, 4);
    at += 20;
    if (length > n - at || length > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return false;
    out.type = ClampType(type);
    out.bytes.assign(block.begin() + static_cast<std::ptrdiff_t>(at),
                     block.begin() + static_cast<std::ptrdiff_t>(at + length));
    return true;
}

} // namespace reference
