// A second reading of the cover rules, written apart from the plug-in's walk
// and the way mutagen reads a tag: the tag is decoded whole first, then its
// frames are cut out of the decoded bytes, each body a copy of its own. It
// shares no code with id3/ but the options record, so the fuzzers can hold
// the stream-based walk against it. Slow and simple on purpose.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "id3/picture_locator.h"

namespace reference {

using Data = std::vector<std::uint8_t>;

struct Cover {
    bool found = false;
    Data bytes;
};

// Every FF 00 as FF, left to right, as a replace would do it.
inline Data Resynchronise(std::span<const std::uint8_t> stored) {
    Data out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        out.push_back(stored[i]);
        if (stored[i] == 0xFF && i + 1 < stored.size() && stored[i + 1] == 0)
            ++i;
    }
    return out;
}

inline std::uint64_t BigEndian(std::span<const std::uint8_t> b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

inline std::uint64_t Syncsafe(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 7) | (b[at + static_cast<std::size_t>(i)] & 0x7F);
    return v;
}

inline std::uint8_t Upper(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c;
}

// Where a text that starts at `from` ends, terminator included: one zero
// byte, or for UTF-16 (encodings 1 and 2) two at an even distance from
// `from`. Nothing when the body holds no terminator.
inline std::optional<std::size_t> TextEnd(const Data& body, std::size_t from,
                                          std::uint8_t encoding) {
    if (encoding == 1 || encoding == 2) {
        for (std::size_t i = from; i + 1 < body.size(); i += 2)
            if (body[i] == 0 && body[i + 1] == 0)
                return i + 2;
        return std::nullopt;
    }
    for (std::size_t i = from; i < body.size(); ++i)
        if (body[i] == 0)
            return i + 1;
    return std::nullopt;
}

inline bool LettersAt(const Data& body, std::size_t at, const char* letters) {
    for (std::size_t i = 0; letters[i] != 0; ++i)
        if (at + i >= body.size() || Upper(body[at + i]) != static_cast<std::uint8_t>(letters[i]))
            return false;
    return true;
}

// The picture of an APIC (types 0 and 3 only) or PIC body; nothing when the
// body's text fields leave no room or the type is another. Either frame may
// hold the other version's body, as a faulty converter left it.
inline std::optional<Data> PictureOf(const Data& body, bool apic) {
    if (body.empty())
        return std::nullopt;
    const std::uint8_t encoding = body[0];
    bool apicBody = apic;
    if (apic && body.size() >= 5 && body[4] != 0 &&
        (LettersAt(body, 1, "JPG") || LettersAt(body, 1, "PNG")))
        apicBody = false;
    if (!apic && LettersAt(body, 1, "IMAGE/"))
        apicBody = true;

    std::size_t typeAt = 4;
    if (apicBody) {
        const auto mimeEnd = TextEnd(body, 1, 0);
        if (!mimeEnd)
            return std::nullopt;
        if (*mimeEnd == 5 && body[1] == '-' && body[2] == '-' && body[3] == '>')
            return std::nullopt;
        typeAt = *mimeEnd;
    }
    if (typeAt >= body.size())
        return std::nullopt;
    const std::uint8_t type = body[typeAt];
    const auto descriptionEnd = TextEnd(body, typeAt + 1, encoding);
    if (!descriptionEnd)
        return std::nullopt;
    if (apic && type != 0 && type != 3)
        return std::nullopt;
    return Data(body.begin() + static_cast<std::ptrdiff_t>(*descriptionEnd), body.end());
}

inline Cover FindCover(std::span<const std::uint8_t> file, const WalkOptions& options) {
    if (file.size() < 10 || Upper(file[0]) != 'I' || Upper(file[1]) != 'D' || file[2] != '3')
        return {};
    const std::uint8_t major = file[3];
    const std::uint8_t flags = file[5];
    const std::uint64_t tagSize = Syncsafe(file, 6);
    const bool ten = major == 3 || major == 4;
    const bool v4On = major == 4 && options.id3v24;
    const std::uint64_t h = ten ? 10 : 6;

    std::uint64_t start = 10;
    if (ten && (flags & 0x40)) {
        if (file.size() < 14)
            return {};
        start = major == 4 ? 10 + Syncsafe(file, 10) : 14 + BigEndian(file, 10, 4);
    }
    if (start > tagSize)
        return {};

    // The frames as the walk sees them: from `start` on, decoded as one when
    // the whole tag is unsynchronised, and then only up to the tag's end.
    const bool wholeTag = (major == 2 || major == 3) && (flags & 0x80);
    Data frames;
    if (start < file.size()) {
        const std::uint64_t stop =
            wholeTag ? std::min<std::uint64_t>(file.size(), 10 + tagSize) : file.size();
        const auto stored = file.subspan(static_cast<std::size_t>(start),
                                         static_cast<std::size_t>(std::max(stop, start) - start));
        frames = wholeTag ? Resynchronise(stored) : Data(stored.begin(), stored.end());
    }
    auto at = [&](std::uint64_t p) { return p - start; }; // walk offset to index in `frames`
    auto has = [&](std::uint64_t p, std::uint64_t n) {
        return p >= start && at(p) <= frames.size() && n <= frames.size() - at(p);
    };

    bool plain = false;
    // A reading of the size leads on when it reaches the tag's very end, or
    // a frame identifier or zeros there.
    auto leadsOn = [&](std::uint64_t next) {
        if (next == 10 + tagSize)
            return true;
        if (next > tagSize || next + 4 > file.size())
            return false;
        bool zeros = true, id = true;
        for (std::uint64_t i = 0; i < 4; ++i) {
            const std::uint8_t c = file[static_cast<std::size_t>(next + i)];
            zeros = zeros && c == 0;
            id = id && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        }
        return zeros || id;
    };

    std::uint64_t p = start;
    while (p <= tagSize) {
        if (!has(p, h))
            return {};
        const std::uint8_t* hd = frames.data() + at(p);
        if (std::all_of(hd, hd + h, [](std::uint8_t c) { return c == 0; })) {
            std::uint64_t zeros = 0;
            const std::uint64_t limit = tagSize + h - p;
            while (zeros < limit && at(p) + zeros < frames.size() && frames[at(p) + zeros] == 0)
                ++zeros;
            p += zeros / h * h;
            continue;
        }
        const std::span<const std::uint8_t> header(hd, h);
        std::uint64_t size = 0;
        if (major == 3)
            size = BigEndian(header, 4, 4);
        else if (major == 4) {
            size = plain ? BigEndian(header, 4, 4) : Syncsafe(header, 4);
            if (v4On && !plain) {
                const std::uint64_t asPlain = BigEndian(header, 4, 4);
                if (asPlain != size && !leadsOn(p + h + size) && leadsOn(p + h + asPlain)) {
                    plain = true;
                    size = asPlain;
                }
            }
        } else
            size = BigEndian(header, 3, 3);
        const std::uint64_t next = p + h + size;

        const bool picture = ten ? (Upper(hd[0]) == 'A' && Upper(hd[1]) == 'P' &&
                                    Upper(hd[2]) == 'I' && Upper(hd[3]) == 'C')
                                 : (hd[0] == 'P' && hd[1] == 'I' && hd[2] == 'C');
        if (picture) {
            if (major == 4 && !v4On)
                return {};
            const std::uint8_t f = ten ? hd[9] : 0;
            const bool passOver = (major == 3 && (f & 0xC0)) || (v4On && (f & 0x0C));
            if (!passOver) {
                if (!has(p + h, size))
                    return {};
                Data body(frames.begin() + static_cast<std::ptrdiff_t>(at(p + h)),
                          frames.begin() + static_cast<std::ptrdiff_t>(at(p + h) + size));
                bool fits = true;
                if (v4On) {
                    const std::size_t extra = ((f & 0x40) ? 1 : 0) + ((f & 0x01) ? 4 : 0);
                    fits = extra <= body.size();
                    if (fits) {
                        body.erase(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(extra));
                        if ((flags & 0x80) || (f & 0x02))
                            body = Resynchronise(body);
                    }
                }
                if (fits) {
                    if (auto bytes = PictureOf(body, ten)) {
                        if (bytes->size() > std::uint64_t{std::numeric_limits<std::int32_t>::max()})
                            return {};
                        return {true, std::move(*bytes)};
                    }
                }
            }
        }
        p = next;
    }
    return {};
}

} // namespace reference
