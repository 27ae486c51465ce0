// The WM/Picture attributes of an ASF file by plain index arithmetic over the
// whole header, written apart from formats/asf_reader.cpp for the fuzzer to
// hold it against: those of the extended content description first, then
// those of the header extension's metadata and metadata library objects, as
// mutagen lists them; the pictures before any size that lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace reference {

struct AsfPicture {
    std::int16_t type = 0;
    std::vector<std::uint8_t> mime; // UTF-16LE, without its terminator
    std::vector<std::uint8_t> bytes;
};

namespace asf {

using File = std::vector<std::uint8_t>;

inline std::uint64_t Le(const File& f, std::uint64_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | f[at + i];
    return v;
}

inline bool GuidIs(const File& f, std::uint64_t at, const char* text) {
    // text as "D2D0A440-E307-11D2-97F0-00A0C95EA850": the first three fields
    // stored little-endian, the last two as written.
    auto hex = [&](int i) {
        auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
        return static_cast<std::uint8_t>(nibble(text[i]) * 16 + nibble(text[i + 1]));
    };
    const int order[16][1] = {{6},  {4},  {2},  {0},  {11}, {9},  {16}, {14},
                              {19}, {21}, {24}, {26}, {28}, {30}, {32}, {34}};
    for (int i = 0; i < 16; ++i)
        if (f[at + i] != hex(order[i][0]))
            return false;
    return true;
}

struct Walk {
    const File& f;
    std::vector<AsfPicture> out;
    bool bad = false;
};

// Finds a UTF-16 zero pair at an even distance from `at`, before `end`.
inline bool Utf16End(const File& f, std::uint64_t at, std::uint64_t end, std::uint64_t& zero) {
    for (std::uint64_t i = at; i + 1 < end; i += 2)
        if (f[i] == 0 && f[i + 1] == 0) {
            zero = i;
            return true;
        }
    return false;
}

inline void Attribute(Walk& w, std::uint64_t name, std::uint64_t nameLength, std::uint64_t type,
                      std::uint64_t value, std::uint64_t valueEnd) {
    static const char kName[] = "WM/Picture";
    if (nameLength < 20 || nameLength % 2 != 0 || type != 1)
        return;
    for (std::uint64_t i = 0; i < nameLength; ++i) {
        const std::uint8_t want =
            i < 20 && i % 2 == 0 ? static_cast<std::uint8_t>(kName[i / 2]) : 0;
        if (w.f[name + i] != want)
            return;
    }
    // A value that lies is no picture; the records around it stand.
    std::uint64_t mimeEnd = 0, descriptionEnd = 0;
    if (valueEnd - value < 5 || !Utf16End(w.f, value + 5, valueEnd, mimeEnd) ||
        !Utf16End(w.f, mimeEnd + 2, valueEnd, descriptionEnd))
        return;
    const std::uint64_t length = Le(w.f, value + 1, 4);
    const std::uint64_t picture = descriptionEnd + 2;
    if (length > valueEnd - picture || length > 0x7FFFFFFF)
        return;
    AsfPicture p;
    p.type = static_cast<std::int16_t>(w.f[value]);
    p.mime.assign(w.f.begin() + static_cast<std::ptrdiff_t>(value + 5),
                  w.f.begin() + static_cast<std::ptrdiff_t>(mimeEnd));
    p.bytes.assign(w.f.begin() + static_cast<std::ptrdiff_t>(picture),
                   w.f.begin() + static_cast<std::ptrdiff_t>(picture + length));
    w.out.push_back(std::move(p));
}

// Records of an extended content description (`library` false) or of a
// metadata or metadata library object, in [at, end).
inline void Records(Walk& w, std::uint64_t at, std::uint64_t end, bool library) {
    if (end - at < 2) {
        w.bad = true;
        return;
    }
    const std::uint64_t count = Le(w.f, at, 2);
    std::uint64_t pos = at + 2;
    for (std::uint64_t i = 0; i < count && !w.bad; ++i) {
        std::uint64_t name, nameLength, type, value, valueLength;
        if (library) {
            if (end - pos < 12) {
                w.bad = true;
                return;
            }
            nameLength = Le(w.f, pos + 4, 2);
            type = Le(w.f, pos + 6, 2);
            valueLength = Le(w.f, pos + 8, 4);
            name = pos + 12;
            value = name + nameLength;
        } else {
            if (end - pos < 2) {
                w.bad = true;
                return;
            }
            nameLength = Le(w.f, pos, 2);
            name = pos + 2;
            if (end - name < nameLength + 4) {
                w.bad = true;
                return;
            }
            type = Le(w.f, name + nameLength, 2);
            valueLength = Le(w.f, name + nameLength + 2, 2);
            value = name + nameLength + 4;
        }
        if (value > end || end - value < valueLength) {
            w.bad = true;
            return;
        }
        Attribute(w, name, nameLength, type, value, value + valueLength);
        pos = value + valueLength;
    }
}

// The objects in [at, end), `count` of them or, when `counted` is false, as
// many as fill the run; `visit` is called with each object's GUID offset,
// payload and end.
template <typename Visit>
inline void Objects(Walk& w, std::uint64_t at, std::uint64_t end, std::uint64_t count, bool counted,
                    Visit visit) {
    std::uint64_t pos = at;
    for (std::uint64_t i = 0; (!counted || i < count) && !w.bad; ++i) {
        if (!counted && pos == end)
            return;
        if (end - pos < 24) {
            w.bad = true;
            return;
        }
        const std::uint64_t size = Le(w.f, pos + 16, 8);
        if (size < 24 || size > end - pos) {
            w.bad = true;
            return;
        }
        visit(pos, pos + 24, pos + size);
        pos += size;
    }
}

} // namespace asf

inline std::vector<AsfPicture> AsfPictures(const std::vector<std::uint8_t>& f) {
    using namespace asf;
    Walk w{f, {}, false};
    if (f.size() < 30 || !GuidIs(f, 0, "75B22630-668E-11CF-A6D9-00AA0062CE6C"))
        return {};
    const std::uint64_t size = asf::Le(f, 16, 8), count = asf::Le(f, 24, 4);
    if (size < 30 || size > f.size())
        return {};
    Objects(w, 30, size, count, true,
            [&](std::uint64_t guid, std::uint64_t payload, std::uint64_t end) {
                if (GuidIs(f, guid, "D2D0A440-E307-11D2-97F0-00A0C95EA850"))
                    Records(w, payload, end, false);
            });
    for (const char* inner :
         {"C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA", "44231C94-9498-49D1-A141-1D134E457054"}) {
        Objects(w, 30, size, count, true,
                [&](std::uint64_t guid, std::uint64_t payload, std::uint64_t end) {
                    if (!GuidIs(f, guid, "5FBF03B5-A92E-11CF-8EE3-00C00C205365"))
                        return;
                    if (end - payload < 22 || asf::Le(f, payload + 18, 4) > end - payload - 22) {
                        w.bad = true;
                        return;
                    }
                    const std::uint64_t objects = payload + 22;
                    Objects(w, objects, objects + asf::Le(f, payload + 18, 4), 0, false,
                            [&](std::uint64_t g, std::uint64_t p, std::uint64_t e) {
                                if (GuidIs(f, g, inner))
                                    Records(w, p, e, true);
                            });
                });
    }
    return w.out;
}

} // namespace reference
