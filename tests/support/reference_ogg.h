// The Ogg reference: the packets of the first stream of a codec that holds
// pictures put together from whole pages, as far as the pages stand; then
// the comment packet cut into comments and each picture's base64 decoded
// whole, or Ogg FLAC's header packets read as metadata blocks.
#pragma once

#include "tests/support/reference_pictures.h"

namespace reference {

// The packets of the chosen stream, the last one as much as the pages give
// before they stop.
struct OggPackets {
    int codec = -1; // 0 Vorbis, 1 Opus, 2 Speex, 3 FLAC; -1 none
    std::vector<std::vector<std::uint8_t>> packets;
    bool lastWhole = false; // the last packet ended
};

struct OggPage {
    std::uint8_t flags = 0;
    std::uint64_t serial = 0, sequence = 0, segments = 0, lacing = 0, body = 0, end = 0;
};

inline bool PageAt(const std::vector<std::uint8_t>& f, std::uint64_t at, OggPage& page) {
    if (at + 27 > f.size() || !HasText(f, at, "OggS") || f[at + 4] != 0)
        return false;
    page.flags = f[at + 5];
    page.serial = Le(f, at + 14, 4);
    page.sequence = Le(f, at + 18, 4);
    page.segments = f[at + 26];
    page.lacing = at + 27;
    page.body = at + 27 + page.segments;
    if (page.body > f.size())
        return false;
    std::uint64_t length = 0;
    for (std::uint64_t s = 0; s < page.segments; ++s)
        length += f[page.lacing + s];
    page.end = page.body + length;
    return page.end <= f.size();
}

// The stream: among the pages that start streams at the file's front, the
// first whose first packet, on that page, begins with a codec's magic; then
// up to `want` of its packets.
inline OggPackets OggStreamPackets(const std::vector<std::uint8_t>& f, std::size_t want) {
    OggPackets out;
    std::uint64_t at = 0;
    OggPage page;
    for (int i = 0; i < 16 && out.codec < 0; ++i) {
        if (!PageAt(f, at, page) || (page.flags & 1) || page.segments == 0)
            return out;
        if (i != 0 && !(page.flags & 2))
            return out;
        std::uint64_t run = 0;
        for (std::uint64_t s = 0; s < page.segments; ++s) {
            run += f[page.lacing + s];
            if (f[page.lacing + s] < 255)
                break;
        }
        const std::vector<std::uint8_t> head(
            f.begin() + static_cast<std::ptrdiff_t>(page.body),
            f.begin() + static_cast<std::ptrdiff_t>(page.body + std::min<std::uint64_t>(run, 8)));
        if (HasText(head, 0, std::string("\x01vorbis", 7)))
            out.codec = 0;
        else if (HasText(head, 0, "OpusHead"))
            out.codec = 1;
        else if (HasText(head, 0, "Speex   "))
            out.codec = 2;
        else if (HasText(head, 0,
                         "\x7F"
                         "FLAC"))
            out.codec = 3;
        else
            at = page.end;
    }
    if (out.codec < 0)
        return out;
    const std::uint64_t serial = page.serial;
    std::uint64_t sequence = page.sequence;
    bool continues = false;
    out.packets.emplace_back();
    for (bool first = true;; first = false) {
        if (!first) {
            if (!PageAt(f, at, page))
                return out;
            at = page.end;
            if (page.serial != serial)
                continue;
            if (page.sequence != sequence + 1 || bool(page.flags & 1) != continues)
                return out;
            sequence = page.sequence;
        } else {
            at = page.end;
        }
        // A page of no segments ends nothing.
        if (page.segments != 0)
            continues = f[page.lacing + page.segments - 1] == 255;
        std::uint64_t body = page.body;
        for (std::uint64_t s = 0; s < page.segments; ++s) {
            const std::uint8_t size = f[page.lacing + s];
            for (std::uint64_t b = body; b < body + size; ++b)
                out.packets.back().push_back(f[b]);
            body += size;
            out.lastWhole = size < 255;
            if (size < 255) {
                if (out.packets.size() == want)
                    return out;
                out.packets.emplace_back();
            }
        }
    }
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

// Ogg FLAC: each header packet after the first one metadata block; its
// picture, across as many pages as it runs over, read as the FLAC reference
// reads a block, but where the block's fields lie within the packet.
inline ContainerPictures OggFlacPictures(const std::vector<std::uint8_t>& f) {
    ContainerPictures out;
    const OggPackets stream = OggStreamPackets(f, 1025);
    for (std::size_t i = 1; i < stream.packets.size() && i <= 1024; ++i) {
        const auto& p = stream.packets[i];
        const bool whole = i + 1 < stream.packets.size() || stream.lastWhole;
        if (p.size() < 4)
            return out;
        const int kind = p[0] & 0x7F;
        if (kind == 0 || kind == 127)
            return out;
        if (kind == 6) {
            const std::uint64_t length = Be(p, 1, 3);
            // The fields as the block's length bounds them, each read from
            // the packet, which must hold it.
            const auto holds = [&](std::uint64_t n) { return 4 + n <= p.size(); };
            bool lies = length < 8;
            std::uint64_t at = 8, data = 0, dataLength = 0;
            if (!lies) {
                if (!holds(8))
                    return out;
                at += Be(p, 8, 4);
                lies = at + 4 > length;
            }
            if (!lies) {
                if (!holds(at + 4))
                    return out;
                at += 4 + Be(p, 4 + at, 4);
                lies = at + 20 > length;
            }
            if (!lies) {
                if (!holds(at + 20))
                    return out;
                dataLength = Be(p, 4 + at + 16, 4);
                at += 20;
                lies = dataLength > length - at || dataLength > 0x7FFFFFFF;
                data = 4 + at;
            }
            if (!lies) {
                if (!holds(at + dataLength))
                    return out;
                ContainerPicture picture;
                const std::vector<std::uint8_t> block(
                    p.begin() + 4, p.begin() + static_cast<std::ptrdiff_t>(data + dataLength));
                if (FlacBlockPicture(block, picture))
                    out.push_back(picture);
            }
        }
        if (p[0] & 0x80)
            return out;
        if (!whole)
            return out;
    }
    return out;
}

inline ContainerPictures OggPictures(const std::vector<std::uint8_t>& f) {
    ContainerPictures out;
    const OggPackets packets = OggStreamPackets(f, 2);
    if (packets.codec == 3)
        return OggFlacPictures(f);
    if (packets.codec < 0 || packets.packets.size() < 2)
        return out;
    const auto& p = packets.packets[1];
    const std::string magic = packets.codec == 0   ? std::string("\x03vorbis", 7)
                              : packets.codec == 1 ? "OpusTags"
                                                   : "";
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
