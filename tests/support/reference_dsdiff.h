// Where the ID3v2 tag of a DSDIFF file lies, by plain index arithmetic over
// the whole file, written apart from formats/dsdiff_reader.cpp for its fuzzer
// to hold it against.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace reference {

// (offset, size): the `ID3 ` chunk's data to the end of the file, where its
// tag is read by its own header. Nothing when the file is no DSDIFF form or
// holds no `ID3 ` chunk among its first 1024.
inline std::optional<std::pair<std::uint64_t, std::uint64_t>>
DsdiffTag(const std::vector<std::uint8_t>& f) {
    const auto be64 = [&](std::uint64_t at) {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | f[at + i];
        return v;
    };
    const auto is = [&](std::uint64_t at, const char* id) {
        for (int i = 0; i < 4; ++i)
            if (f[at + i] != static_cast<std::uint8_t>(id[i]))
                return false;
        return true;
    };
    if (f.size() < 16 || !is(0, "FRM8") || !is(12, "DSD "))
        return std::nullopt;
    const std::uint64_t formSize = be64(4);
    if (formSize < 4)
        return std::nullopt;
    // A form larger than the file ends where the file does.
    const std::uint64_t end = formSize < f.size() - 12 ? formSize + 12 : f.size();
    std::uint64_t at = 16;
    for (int n = 0; n < 1024 && at + 12 <= end; ++n) {
        for (int i = 0; i < 4; ++i)
            if (f[at + i] < 0x20 || f[at + i] > 0x7E)
                return std::nullopt;
        const std::uint64_t size = be64(at + 4);
        if (is(at, "ID3 "))
            return std::make_pair(at + 12, f.size() - at - 12);
        // No chunk can follow one larger than the file.
        if (size > f.size())
            return std::nullopt;
        at += 12 + size + size % 2;
    }
    return std::nullopt;
}

} // namespace reference
