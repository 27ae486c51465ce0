// Where the ID3v2 tag of a WAV, AIFF or DSF file lies, by plain index
// arithmetic over the whole file, written apart from formats/riff_reader.cpp
// and formats/dsf_reader.cpp for the fuzzers to hold them against.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace reference {

// (offset, size) of the tag's bytes.
using TagRange = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

namespace iff {

inline bool At(const std::vector<std::uint8_t>& f, std::uint64_t at, const char* text) {
    for (int i = 0; i < 4; ++i)
        if (f[at + i] != static_cast<std::uint8_t>(text[i]))
            return false;
    return true;
}

inline std::uint64_t Int(const std::vector<std::uint8_t>& f, std::uint64_t at, int width,
                         bool big) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | f[at + (big ? i : width - 1 - i)];
    return v;
}

inline bool IsId(const std::vector<std::uint8_t>& f, std::uint64_t at) {
    if (at + 4 > f.size())
        return false;
    for (int i = 0; i < 4; ++i)
        if (f[at + i] < 0x20 || f[at + i] > 0x7E)
            return false;
    return true;
}

// A RIFF or FORM file: the first id3/ID3 chunk among the first 1024, to the
// file's end whatever the form's size; its tag to the end of the file. An odd
// chunk's pad byte is passed over unless it is no zero and a chunk ID starts
// at it.
inline TagRange Chunks(const std::vector<std::uint8_t>& f, bool big) {
    if (Int(f, 4, 4, big) < 4)
        return std::nullopt;
    std::uint64_t at = 12;
    for (int n = 0; n < 1024 && at + 8 <= f.size(); ++n) {
        if (!IsId(f, at))
            return std::nullopt;
        const std::uint64_t size = Int(f, at + 4, 4, big);
        if (At(f, at, "id3 ") || At(f, at, "ID3 "))
            return std::make_pair(at + 8, f.size() - at - 8);
        if (at + 8 + size > f.size())
            return std::nullopt;
        at += 8 + size;
        if (size % 2 == 1 && at < f.size() && (f[at] == 0 || !IsId(f, at)))
            ++at;
    }
    return std::nullopt;
}

} // namespace iff

inline TagRange RiffTag(const std::vector<std::uint8_t>& f) {
    if (f.size() < 12 || !iff::At(f, 0, "RIFF") || !iff::At(f, 8, "WAVE"))
        return std::nullopt;
    return iff::Chunks(f, false);
}

inline TagRange AiffTag(const std::vector<std::uint8_t>& f) {
    if (f.size() < 12 || !iff::At(f, 0, "FORM") ||
        !(iff::At(f, 8, "AIFF") || iff::At(f, 8, "AIFC")))
        return std::nullopt;
    return iff::Chunks(f, true);
}

inline TagRange DsfTag(const std::vector<std::uint8_t>& f) {
    if (f.size() < 28 || !iff::At(f, 0, "DSD ") || iff::Int(f, 4, 8, false) != 28)
        return std::nullopt;
    const std::uint64_t pointer = iff::Int(f, 20, 8, false);
    if (pointer < 28 || pointer >= f.size())
        return std::nullopt;
    return std::make_pair(pointer, f.size() - pointer);
}

} // namespace reference
