// The Ogg reference: the first stream's first two packets put together from
// whole pages, as far as the pages stand, then the comment packet cut into
// comments and each picture's base64 decoded whole.
#pragma once

#include "tests/support/reference_pictures.h"

namespace reference {

// The bytes of the first two packets of the first stream; `second` holds as
// much of the second as the pages give before they stop.
struct OggPackets {
    bool opened = false;
    std::vector<std::uint8_t> first, second;
};

inline OggPackets OggFirstPackets(const std::vector<std::uint8_t>& f) {
    OggPackets out;
    const std::uint64_t n = f.size();
    std::uint64_t at = 0;
    bool haveSerial = false, continues = false;
    std::uint64_t serial = 0, sequence = 0;
    int packet = 0; // 0: the first packet, 1: the second
    while (packet < 2) {
        if (at + 27 > n || !HasText(f, at, "OggS") || f[at + 4] != 0)
            return out;
        const std::uint8_t flags = f[at + 5];
        const std::uint64_t pageSerial = Le(f, at + 14, 4);
        const std::uint64_t pageSequence = Le(f, at + 18, 4);
        const std::uint64_t segments = f[at + 26];
        if (at + 27 + segments > n)
            return out;
        std::uint64_t body = at + 27 + segments, length = 0;
        for (std::uint64_t s = 0; s < segments; ++s)
            length += f[at + 27 + s];
        if (body + length > n)
            return out;
        const std::uint64_t lacing = at + 27;
        at = body + length;
        if (!haveSerial) {
            if ((flags & 1) || segments == 0)
                return out;
            haveSerial = true;
            serial = pageSerial;
            sequence = pageSequence;
        } else {
            if (pageSerial != serial)
                continue;
            if (pageSequence != sequence + 1 || bool(flags & 1) != continues)
                return out;
            sequence = pageSequence;
        }
        if (segments != 0)
            continues = f[lacing + segments - 1] == 255;
        for (std::uint64_t s = 0; s < segments && packet < 2; ++s) {
            const std::uint8_t size = f[lacing + s];
            auto& into = packet == 0 ? out.first : out.second;
            into.insert(into.end(), f.begin() + static_cast<std::ptrdiff_t>(body),
                        f.begin() + static_cast<std::ptrdiff_t>(body + size));
            body += size;
            if (size < 255) {
                ++packet;
                if (packet == 1) {
                    // The identification packet tells the codec; nothing else is needed of it.
                    const auto& id = out.first;
                    const bool vorbis =
                        id.size() >= 7 && HasText(id, 0, std::string("\x01vorbis", 7));
                    const bool opus = id.size() >= 8 && HasText(id, 0, "OpusHead");
                    if (!vorbis && !opus)
                        return out;
                    out.opened = true;
                }
            }
        }
    }
    return out;
}

// Strict base64 (whole quads, one or two '=' only at the end): nothing otherwise.
inline std::optional<std::vector<std::uint8_t>> Base64(const std::vector<std::uint8_t>& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t pads = 0;
    while (pads < text.size() && text[text.size() - 1 - pads] == '=')
        ++pads;
    if (pads > 2)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size() - pads; ++i) {
        const auto where = alphabet.find(static_cast<char>(text[i]));
        if (where == std::string::npos)
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(where);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 2)
        out.push_back(static_cast<std::uint8_t>(bits >> 4));
    if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    }
    return out;
}

inline bool KeyIs(const std::vector<std::uint8_t>& c, const std::string& key) {
    if (c.size() < key.size())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        std::uint8_t b = c[i];
        if (b >= 'a' && b <= 'z')
            b = static_cast<std::uint8_t>(b - 32);
        if (b != static_cast<std::uint8_t>(key[i]))
            return false;
    }
    return true;
}

inline ContainerPictures OggPictures(const std::vector<std::uint8_t>& f) {
    ContainerPictures out;
    const OggPackets packets = OggFirstPackets(f);
    if (!packets.opened)
        return out;
    const auto& p = packets.second;
    const bool vorbis = packets.first[0] == 1;
    const std::string magic = vorbis ? std::string("\x03vorbis", 7) : "OpusTags";
    if (!HasText(p, 0, magic))
        return out;
    std::uint64_t at = magic.size();
    if (at + 4 > p.size())
        return out;
    at += 4 + Le(p, at, 4);
    if (at + 4 > p.size())
        return out;
    const std::uint64_t count = Le(p, at, 4);
    at += 4;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at + 4 > p.size())
            return out;
        const std::uint64_t length = Le(p, at, 4);
        at += 4;
        if (length > p.size() - at)
            return out;
        const std::vector<std::uint8_t> comment(p.begin() + static_cast<std::ptrdiff_t>(at),
                                                p.begin() +
                                                    static_cast<std::ptrdiff_t>(at + length));
        at += length;
        const bool block = KeyIs(comment, "METADATA_BLOCK_PICTURE=");
        const bool legacy = KeyIs(comment, "COVERART=");
        if (!block && !legacy)
            continue;
        const std::size_t keyLength = block ? 23 : 9;
        const std::vector<std::uint8_t> text(
            comment.begin() + static_cast<std::ptrdiff_t>(keyLength), comment.end());
        if (text.empty())
            continue;
        const auto decoded = Base64(text);
        if (!decoded)
            continue;
        ContainerPicture picture;
        if (block) {
            if (!FlacBlockPicture(*decoded, picture))
                continue;
        } else {
            picture.type = -1;
            picture.bytes = *decoded;
        }
        out.push_back(picture);
    }
    return out;
}

} // namespace reference
