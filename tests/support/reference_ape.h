// The APEv2 reference: the tag's items cut out of the whole file.
#pragma once

#include <cctype>

#include "tests/support/reference_pictures.h"

namespace reference {

inline std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "cover art (front)" and the like: the ID3 type, -1 for another kind, -2 for no cover.
inline int ApeCoverType(const std::string& key) {
    static const char* const kinds[] = {"other",
                                        "icon",
                                        "other icon",
                                        "front",
                                        "back",
                                        "leaflet",
                                        "media",
                                        "lead artist",
                                        "artist",
                                        "conductor",
                                        "band",
                                        "composer",
                                        "lyricist",
                                        "recording location",
                                        "during recording",
                                        "during performance",
                                        "video capture",
                                        "fish",
                                        "illustration",
                                        "band logotype",
                                        "publisher logotype"};
    const std::string lower = Lower(key);
    const std::string prefix = "cover art (";
    if (lower.size() < prefix.size() + 1 || lower.compare(0, prefix.size(), prefix) != 0 ||
        lower.back() != ')')
        return -2;
    const std::string kind = lower.substr(prefix.size(), lower.size() - prefix.size() - 1);
    for (int i = 0; i < 21; ++i)
        if (kind == kinds[i])
            return i;
    return -1;
}

inline ContainerPictures ApePictures(const std::vector<std::uint8_t>& f) {
    ContainerPictures out;
    const std::uint64_t n = f.size();
    std::uint64_t footer = 0;
    if (n >= 32 && HasText(f, n - 32, "APETAGEX"))
        footer = n - 32;
    else if (n >= 160 && HasText(f, n - 128, "TAG") && HasText(f, n - 160, "APETAGEX"))
        footer = n - 160;
    else if (n >= 128 + 15 && HasText(f, n - 128, "TAG") && HasText(f, n - 128 - 9, "LYRICS200")) {
        // Lyrics3v2 between the tag and ID3v1: its size in six digits.
        std::uint64_t lyrics = 0;
        for (std::uint64_t i = n - 128 - 15; i < n - 128 - 9; ++i) {
            if (f[i] < '0' || f[i] > '9')
                return out;
            lyrics = lyrics * 10 + (f[i] - '0');
        }
        if (lyrics + 15 + 32 > n - 128 || !HasText(f, n - 128 - 15 - lyrics - 32, "APETAGEX"))
            return out;
        footer = n - 128 - 15 - lyrics - 32;
    } else
        return out;
    const std::uint64_t version = Le(f, footer + 8, 4);
    const std::uint64_t size = Le(f, footer + 12, 4);
    const std::uint64_t count = Le(f, footer + 16, 4);
    if (version != 2000 || size < 32 || size - 32 > footer)
        return out;
    std::uint64_t at = footer - (size - 32);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (footer - at < 9)
            return out;
        const std::uint64_t valueSize = Le(f, at, 4);
        const std::uint64_t flags = Le(f, at + 4, 4);
        std::uint64_t zero = at + 8;
        const std::uint64_t keyEnd = std::min(footer, at + 8 + 256);
        while (zero < keyEnd && f[zero] != 0)
            ++zero;
        if (zero == keyEnd)
            return out;
        const std::uint64_t valueAt = zero + 1;
        if (valueSize > footer - valueAt)
            return out;
        const std::uint64_t valueEnd = valueAt + valueSize;
        const std::string key(f.begin() + static_cast<std::ptrdiff_t>(at + 8),
                              f.begin() + static_cast<std::ptrdiff_t>(zero));
        const int type = ApeCoverType(key);
        if ((flags & 6) == 2 && type != -2) {
            std::uint64_t name = valueAt;
            // A value that starts as a JPEG or PNG is the picture alone.
            const bool bare = valueSize > 0 && (f[valueAt] == 0xFF || f[valueAt] == 0x89);
            while (!bare && name < valueEnd && f[name] != 0)
                ++name;
            if (bare)
                name = valueAt - 1;
            if (bare || name < valueEnd)
                out.push_back({static_cast<std::int16_t>(type),
                               {f.begin() + static_cast<std::ptrdiff_t>(name + 1),
                                f.begin() + static_cast<std::ptrdiff_t>(valueEnd)}});
        }
        at = valueEnd;
    }
    return out;
}

} // namespace reference
