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

// A RIFF or FORM file: the first id3/ID3 chunk inside the form's size.
inline TagRange Chunks(const std::vector<std::uint8_t>& f, bool big) {
    const std::uint64_t formSize = Int(f, 4, 4, big);
    if (formSize < 4)
        return std::nullopt;
    std::uint64_t end = 8 + formSize + formSize % 2;
    if (end > f.size())
        end = f.size();
    std::uint64_t at = 12;
    while (at + 8 <= end) {
        for (int i = 0; i < 4; ++i)
            if (f[at + i] < 0x20 || f[at + i] > 0x7E)
                return std::nullopt;
        const std::uint64_t size = Int(f, at + 4, 4, big);
        if (At(f, at, "id3 ") || At(f, at, "ID3 ")) {
            if (at + 8 + size > f.size())
                return std::nullopt;
            return std::make_pair(at + 8, size);
        }
        at += 8 + size + size % 2;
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
