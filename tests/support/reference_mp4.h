// The pictures an MP4 file holds by plain index arithmetic over the whole
// file, written apart from formats/mp4_reader.cpp for the fuzzer to hold it
// against: moov/udta/meta/ilst/covr/data, the first of each but covr, every
// data atom's bytes from 16 bytes in; the pictures before any size that lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

struct Mp4Picture {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

namespace mp4 {

using File = std::vector<std::uint8_t>;

inline std::uint64_t Be(const File& f, std::uint64_t at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | f[at + i];
    return v;
}

inline bool TypeIs(const File& f, std::uint64_t at, const char* type) {
    return f[at + 4] == type[0] && f[at + 5] == type[1] && f[at + 6] == type[2] &&
           f[at + 7] == type[3];
}

// An atom's end and payload, or false when its size lies (`bad` set).
struct Box {
    std::uint64_t at = 0, end = 0, payload = 0;
};

inline bool Read(const File& f, std::uint64_t at, std::uint64_t parentEnd, Box& box) {
    if (at + 8 > f.size())
        return false;
    std::uint64_t size = Be(f, at, 4);
    box.at = at;
    box.payload = at + 8;
    if (size == 1) {
        if (at + 16 > f.size())
            return false;
        size = Be(f, at + 8, 8);
        box.payload = at + 16;
        if (size < 16)
            return false;
    } else if (size == 0) {
        size = parentEnd - at;
    } else if (size < 8) {
        return false;
    }
    if (size > parentEnd - at)
        return false;
    box.end = at + size;
    return true;
}

// The first child named `type` in [from, end); false when a size lies first.
inline bool First(const File& f, std::uint64_t from, std::uint64_t end, const char* type,
                  Box& found, bool& ok) {
    ok = true;
    for (std::uint64_t at = from; at < end && end - at >= 8;) {
        Box box;
        if (!Read(f, at, end, box)) {
            ok = false;
            return false;
        }
        if (TypeIs(f, at, type)) {
            found = box;
            return true;
        }
        at = box.end;
    }
    return false;
}

} // namespace mp4

inline std::vector<Mp4Picture> Mp4Pictures(const std::vector<std::uint8_t>& f) {
    using namespace mp4;
    std::vector<Mp4Picture> out;
    bool ok = true;
    Box ftyp, moov, udta, meta, ilst;
    // Up to seven free-space atoms may stand before ftyp.
    std::uint64_t start = 0;
    for (int i = 0;
         i < 7 && start + 8 <= f.size() &&
         (TypeIs(f, start, "free") || TypeIs(f, start, "skip") || TypeIs(f, start, "wide"));
         ++i) {
        Box space;
        if (!Read(f, start, f.size(), space))
            return out;
        start = space.end;
    }
    if (start + 8 > f.size() || !TypeIs(f, start, "ftyp") || !Read(f, start, f.size(), ftyp))
        return out;
    if (!First(f, ftyp.end, f.size(), "moov", moov, ok) ||
        !First(f, moov.payload, moov.end, "udta", udta, ok) ||
        !First(f, udta.payload, udta.end, "meta", meta, ok))
        return out;
    // Version and flags first unless the first child's type, hdlr, stands 4 in.
    std::uint64_t children = meta.payload + 4;
    if (meta.end - meta.payload >= 8 && f[meta.payload + 4] == 'h' && f[meta.payload + 5] == 'd' &&
        f[meta.payload + 6] == 'l' && f[meta.payload + 7] == 'r')
        children = meta.payload;
    if (children > meta.end || !First(f, children, meta.end, "ilst", ilst, ok))
        return out;
    std::uint64_t at = ilst.payload;
    Box covr;
    while (First(f, at, ilst.end, "covr", covr, ok)) {
        for (std::uint64_t d = covr.payload; d < covr.end;) {
            Box data;
            if (covr.end - d < 8 || !Read(f, d, covr.end, data))
                return out;
            if (TypeIs(f, d, "data")) {
                // Too short for a picture: passed over.
                const bool holds = data.end - data.payload >= 8;
                if (holds && data.end - data.payload - 8 > 0x7FFFFFFF)
                    return out;
                if (holds)
                    out.push_back({data.payload + 8,
                                   std::vector<std::uint8_t>(
                                       f.begin() + static_cast<std::ptrdiff_t>(data.payload + 8),
                                       f.begin() + static_cast<std::ptrdiff_t>(data.end))});
            }
            d = data.end;
        }
        at = covr.end;
    }
    return out;
}

} // namespace reference
