// A second reading of the cover rules, written apart from the plug-in's walk
// and the way mutagen reads a tag: the tag is decoded whole first, then its
// frames are cut out of the decoded bytes, each body a copy of its own, and
// a compressed one inflated whole. It shares no code with id3/ but the
// options record, so the fuzzers can hold the stream-based walk against it.
// Slow and simple on purpose.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <zlib.h>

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

// As Resynchronise, with the stored index of each decoded byte.
inline Data Resynchronise(std::span<const std::uint8_t> stored, std::vector<std::size_t>& from) {
    Data out;
    from.clear();
    for (std::size_t i = 0; i < stored.size(); ++i) {
        out.push_back(stored[i]);
        from.push_back(i);
        if (stored[i] == 0xFF && i + 1 < stored.size() && stored[i + 1] == 0)
            ++i;
    }
    return out;
}

// Whether the stored bytes before `reach` (an index into `stored`) show that
// they were never unsynchronised: an FF before E0 or more. A final FF does
// not, though mutagen takes it so.
inline bool Belied(std::span<const std::uint8_t> stored, std::size_t reach) {
    for (std::size_t i = 0; i + 1 < reach; ++i)
        if (stored[i] == 0xFF && stored[i + 1] >= 0xE0)
            return true;
    return false;
}

// The whole zlib stream at the front of `stored`, bytes behind it ignored;
// nothing when it does not end, or inflates past the signed 32-bit limit.
inline std::optional<Data> Inflate(std::span<const std::uint8_t> stored) {
    constexpr std::size_t kCap = std::numeric_limits<std::int32_t>::max();
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    Data out;
    std::uint8_t piece[4096];
    z.next_in = const_cast<Bytef*>(stored.data());
    z.avail_in = static_cast<uInt>(stored.size());
    int result = Z_OK;
    while (result == Z_OK && out.size() <= kCap) {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), piece, piece + (sizeof piece - z.avail_out));
        if (result == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    if (result != Z_STREAM_END || out.size() > kCap)
        return std::nullopt;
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
// hold the other version's body, as a faulty converter left it. `readTo`,
// when given, is set to how far into the body a walk reads: to its end,
// but for a link or a type not taken only its text fields.
inline std::optional<Data> PictureOf(const Data& body, bool apic, std::size_t* readTo = nullptr) {
    std::size_t ignored = 0;
    std::size_t& read = readTo ? *readTo : ignored;
    read = body.size();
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
        if (*mimeEnd == 5 && body[1] == '-' && body[2] == '-' && body[3] == '>') {
            read = 5;
            return std::nullopt;
        }
        typeAt = *mimeEnd;
    }
    if (typeAt >= body.size())
        return std::nullopt;
    const std::uint8_t type = body[typeAt];
    const auto descriptionEnd = TextEnd(body, typeAt + 1, encoding);
    if (!descriptionEnd)
        return std::nullopt;
    if (apic && type != 0 && type != 3) {
        read = *descriptionEnd;
        return std::nullopt;
    }
    return Data(body.begin() + static_cast<std::ptrdiff_t>(*descriptionEnd), body.end());
}

// What a picture frame's body gives, and how far into it the walk read.
struct BodyRead {
    std::optional<Data> picture;
    std::size_t readTo = 0;
};

// A body as stored, inflated when compressed: an APIC body, or a PIC's.
inline BodyRead ReadBody(const Data& stored, bool apic, bool compressed) {
    BodyRead read;
    if (!compressed) {
        read.picture = PictureOf(stored, apic, &read.readTo);
        return read;
    }
    // A compressed body is always read to its end.
    read.readTo = stored.size();
    if (const auto inflated = Inflate(stored))
        read.picture = PictureOf(*inflated, apic);
    return read;
}

// A version 4 body under an unsynchronisation flag, decoded unless the bytes
// the walk reads say they were stored as they are.
inline BodyRead ReadOwnRun(const Data& stored, bool apic, bool compressed) {
    std::vector<std::size_t> from;
    const Data decoded = Resynchronise(stored, from);
    BodyRead read = ReadBody(decoded, apic, compressed);
    const std::size_t reach = read.readTo == 0 ? 0 : from[read.readTo - 1] + 1;
    if (!Belied(stored, read.readTo == decoded.size() ? stored.size() : reach))
        return read;
    return ReadBody(stored, apic, compressed);
}

// The cover, and how far into the frames its walk read: to the picture's
// end, or to the frames' end when there is none.
struct Walked {
    Cover cover;
    std::size_t reach = 0;
};

// The walk over `frames`, the tag's bytes from `start` on as the walk sees
// them, for a tag whose header says the rest.
inline Walked WalkFrames(std::span<const std::uint8_t> file, const WalkOptions& options,
                         const Data& frames, std::uint64_t start) {
    const std::uint8_t major = file[3];
    const std::uint8_t flags = file[5];
    const std::uint64_t tagSize = Syncsafe(file, 6);
    const bool ten = major == 3 || major == 4;
    const bool v4On = major == 4 && options.id3v24;
    const std::uint64_t h = ten ? 10 : 6;
    const Walked none{{}, frames.size()};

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
            return none;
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

        // A version 3 or 4 frame may carry a version 2 name padded with a zero.
        const bool pic = hd[0] == 'P' && hd[1] == 'I' && hd[2] == 'C';
        const bool picture = ten ? (Upper(hd[0]) == 'A' && Upper(hd[1]) == 'P' &&
                                    Upper(hd[2]) == 'I' && Upper(hd[3]) == 'C') ||
                                       (pic && hd[3] == 0)
                                 : pic;
        if (picture) {
            if (major == 4 && !v4On)
                return none;
            const std::uint8_t f = ten ? hd[9] : 0;
            const bool compressed =
                options.compressedFrames && ((major == 3 && (f & 0x80)) || (v4On && (f & 0x08)));
            const bool passOver =
                (major == 3 && (f & 0x40)) || (v4On && (f & 0x04)) ||
                (!options.compressedFrames && ((major == 3 && (f & 0x80)) || (v4On && (f & 0x08))));
            if (!passOver) {
                if (!has(p + h, size))
                    return none;
                Data body(frames.begin() + static_cast<std::ptrdiff_t>(at(p + h)),
                          frames.begin() + static_cast<std::ptrdiff_t>(at(p + h) + size));
                std::size_t extra = 0;
                if (v4On)
                    extra = ((f & 0x40) ? 1 : 0) + ((f & 0x01) ? 4 : 0);
                else if (compressed)
                    extra = 4; // the inflated size
                if (extra <= body.size()) {
                    body.erase(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(extra));
                    const BodyRead read = v4On && ((flags & 0x80) || (f & 0x02))
                                              ? ReadOwnRun(body, ten, compressed)
                                              : ReadBody(body, ten, compressed);
                    if (read.picture) {
                        if (read.picture->size() >
                            std::uint64_t{std::numeric_limits<std::int32_t>::max()})
                            return {};
                        // The picture, or a compressed body, runs to the frame's end.
                        return {{true, *read.picture}, static_cast<std::size_t>(at(next))};
                    }
                }
            }
        }
        p = next;
    }
    return none;
}

inline Cover FindCover(std::span<const std::uint8_t> file, const WalkOptions& options) {
    if (file.size() < 10 || Upper(file[0]) != 'I' || Upper(file[1]) != 'D' || file[2] != '3')
        return {};
    const std::uint8_t major = file[3];
    const std::uint8_t flags = file[5];
    const std::uint64_t tagSize = Syncsafe(file, 6);
    const bool ten = major == 3 || major == 4;

    std::uint64_t start = 10;
    if (ten && (flags & 0x40)) {
        if (file.size() < 14)
            return {};
        // Four letters or digits are the first frame's identifier: the
        // writer left no extended header, though it set the flag.
        const bool frameId = std::all_of(file.begin() + 10, file.begin() + 14, [](std::uint8_t c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
        if (!frameId)
            start = major == 4 ? 10 + Syncsafe(file, 10) : 14 + BigEndian(file, 10, 4);
    }
    if (start > tagSize)
        return {};

    // The frames as the walk sees them: from `start` on, decoded as one when
    // the whole tag is unsynchronised, and then only up to the tag's end.
    const bool wholeTag = (major == 2 || major == 3) && (flags & 0x80);
    auto stored = [&](bool decoded) {
        const std::uint64_t stop =
            decoded ? std::min<std::uint64_t>(file.size(), 10 + tagSize) : file.size();
        if (start >= file.size())
            return file.subspan(0, 0);
        return file.subspan(static_cast<std::size_t>(start),
                            static_cast<std::size_t>(std::max(stop, start) - start));
    };
    if (!wholeTag) {
        const auto run = stored(false);
        return WalkFrames(file, options, Data(run.begin(), run.end()), start).cover;
    }
    const auto run = stored(true);
    std::vector<std::size_t> from;
    const Walked walked = WalkFrames(file, options, Resynchronise(run, from), start);
    // Read so unless the bytes up to the picture's end, or the whole tag
    // when it has none, show that the writer stored the tag as it is.
    const std::size_t reach = !walked.cover.found ? run.size()
                              : walked.reach == 0 ? 0
                                                  : from[walked.reach - 1] + 1;
    if (!Belied(run, reach))
        return walked.cover;
    const auto asStored = stored(false);
    return WalkFrames(file, options, Data(asStored.begin(), asStored.end()), start).cover;
}

} // namespace reference
