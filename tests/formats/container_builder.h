// Small byte builders for the container tests: FLAC metadata blocks and
// files, Ogg pages cut from packets, Vorbis comments, APEv2 items, base64,
// and ID3v2 tags of picture frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using Data = std::vector<std::uint8_t>;

inline void Put(Data& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}
inline void Put(Data& out, const Data& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void PutBe(Data& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void PutLe(Data& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Bytes that differ from any header, seeded so that two pictures differ.
inline Data PictureBytes(std::size_t length, std::uint8_t seed = 1) {
    Data out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(0x80 + (i * 7 + seed) % 97);
    return out;
}

// A FLAC picture block's body; `dataLength` lies when given.
struct FlacPicture {
    std::uint32_t type = 3;
    std::string mime = "image/jpeg";
    std::string description;
    Data data = PictureBytes(40);
    std::int64_t dataLength = -1;
    std::int64_t mimeLength = -1;
};

inline Data PictureBlockBody(const FlacPicture& p) {
    Data out;
    PutBe(out, p.type, 4);
    PutBe(out, p.mimeLength >= 0 ? std::uint64_t(p.mimeLength) : p.mime.size(), 4);
    Put(out, p.mime);
    PutBe(out, p.description.size(), 4);
    Put(out, p.description);
    PutBe(out, 1, 4);
    PutBe(out, 1, 4);
    PutBe(out, 24, 4);
    PutBe(out, 0, 4);
    PutBe(out, p.dataLength >= 0 ? std::uint64_t(p.dataLength) : p.data.size(), 4);
    Put(out, p.data);
    return out;
}

// A metadata block: header (last flag, type, 24-bit length) and body.
inline Data FlacBlock(std::uint8_t type, const Data& body, bool last = false,
                      std::int64_t length = -1) {
    Data out;
    out.push_back(static_cast<std::uint8_t>(type | (last ? 0x80 : 0)));
    PutBe(out, length >= 0 ? std::uint64_t(length) : body.size(), 3);
    Put(out, body);
    return out;
}

inline Data StreamInfo(bool last = false) {
    return FlacBlock(0, Data(34, 0), last);
}

inline std::string Base64(const Data& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int k = 3; k >= 0; --k)
            out += alphabet[(v >> (6 * k)) & 63];
    }
    if (bytes.size() - i == 1) {
        const std::uint32_t v = bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (bytes.size() - i == 2) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// A Vorbis comment packet (or Opus's OpusTags) with `comments` as given.
inline Data CommentPacket(const std::vector<std::string>& comments, bool opus = false,
                          std::int64_t count = -1) {
    Data out;
    Put(out, opus ? std::string_view("OpusTags") : std::string_view("\x03vorbis", 7));
    PutLe(out, 6, 4);
    Put(out, "vellic");
    PutLe(out, count >= 0 ? std::uint64_t(count) : comments.size(), 4);
    for (const std::string& c : comments) {
        PutLe(out, c.size(), 4);
        Put(out, c);
    }
    return out;
}

inline Data IdPacket(bool opus = false) {
    Data out;
    Put(out, opus ? std::string_view("OpusHead") : std::string_view("\x01vorbis", 7));
    Put(out, Data(opus ? 11 : 23, 1));
    return out;
}

struct OggPage {
    std::uint8_t flags = 0;
    std::uint32_t serial = 0x5E1;
    std::uint32_t sequence = 0;
    Data lacing;
    Data body;
};

inline Data PageBytes(const OggPage& page) {
    Data out;
    Put(out, "OggS");
    out.push_back(0);
    out.push_back(page.flags);
    PutLe(out, 0, 8);
    PutLe(out, page.serial, 4);
    PutLe(out, page.sequence, 4);
    PutLe(out, 0, 4); // the CRC, which nothing checks
    out.push_back(static_cast<std::uint8_t>(page.lacing.size()));
    Put(out, page.lacing);
    Put(out, page.body);
    return out;
}

// Packets laid into pages of at most `segmentsPerPage` segments, the first
// packet alone on the first page, as the encoders write them.
inline std::vector<OggPage> Paginate(const std::vector<Data>& packets,
                                     std::size_t segmentsPerPage = 255,
                                     std::uint32_t serial = 0x5E1) {
    std::vector<OggPage> pages;
    bool continued = false;
    for (std::size_t p = 0; p < packets.size(); ++p) {
        const Data& packet = packets[p];
        std::size_t at = 0;
        bool ended = false, started = false;
        if (pages.empty() || p == 1)
            pages.push_back({});
        while (!ended) {
            OggPage& page = pages.back();
            if (page.lacing.size() == segmentsPerPage) {
                continued = started;
                pages.push_back({});
                continue;
            }
            if (page.lacing.empty() && page.body.empty())
                page.flags = continued ? 1 : 0;
            continued = false;
            const std::size_t take = std::min<std::size_t>(255, packet.size() - at);
            page.lacing.push_back(static_cast<std::uint8_t>(take));
            page.body.insert(page.body.end(), packet.begin() + static_cast<std::ptrdiff_t>(at),
                             packet.begin() + static_cast<std::ptrdiff_t>(at + take));
            at += take;
            ended = take < 255;
            started = true;
        }
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i].serial = serial;
        pages[i].sequence = static_cast<std::uint32_t>(i);
    }
    if (!pages.empty())
        pages[0].flags |= 2;
    return pages;
}

inline Data OggFile(const std::vector<OggPage>& pages) {
    Data out;
    for (const OggPage& page : pages)
        Put(out, PageBytes(page));
    return out;
}

inline std::string BlockPictureComment(const FlacPicture& p,
                                       std::string_view key = "METADATA_BLOCK_PICTURE=") {
    return std::string(key) + Base64(PictureBlockBody(p));
}

// An APEv2 item: value size, flags, key, zero, value.
inline Data ApeItem(std::string_view key, const Data& value, std::uint32_t flags = 2,
                    std::int64_t size = -1) {
    Data out;
    PutLe(out, size >= 0 ? std::uint64_t(size) : value.size(), 4);
    PutLe(out, flags, 4);
    Put(out, key);
    out.push_back(0);
    Put(out, value);
    return out;
}

inline Data ApeCover(std::string_view kind, const Data& picture) {
    Data value;
    Put(value, "cover.jpg");
    value.push_back(0);
    Put(value, picture);
    return ApeItem(std::string("Cover Art (") + std::string(kind) + ")", value);
}

// Audio, then the items with a footer (and a header when asked).
inline Data ApeFile(const std::vector<Data>& items, std::uint32_t version = 2000,
                    std::int64_t count = -1, std::int64_t tagSize = -1) {
    Data out(64, 0xFF);
    Data body;
    for (const Data& item : items)
        Put(body, item);
    Put(out, body);
    Put(out, "APETAGEX");
    PutLe(out, version, 4);
    PutLe(out, tagSize >= 0 ? std::uint64_t(tagSize) : body.size() + 32, 4);
    PutLe(out, count >= 0 ? std::uint64_t(count) : items.size(), 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 8);
    return out;
}

// A 28-bit size as ID3v2's syncsafe integer (section 6.2 of v2.4).
inline void PutSyncsafe(Data& out, std::uint64_t value) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>((value >> (7 * i)) & 0x7F));
}

// An ID3v2 tag of APIC frames (`major` 3 or 4) as (type, picture) pairs.
inline Data Id3Tag(std::uint8_t major, const std::vector<std::pair<std::uint8_t, Data>>& pictures) {
    Data frames;
    for (const auto& [type, picture] : pictures) {
        Data body;
        body.push_back(0);
        Put(body, "image/jpeg");
        body.push_back(0);
        body.push_back(type);
        body.push_back(0);
        Put(body, picture);
        Put(frames, "APIC");
        // v2.4 frame sizes are syncsafe, v2.3's plain.
        if (major == 4)
            PutSyncsafe(frames, body.size());
        else
            PutBe(frames, body.size(), 4);
        PutBe(frames, 0, 2);
        Put(frames, body);
    }
    Data tag;
    Put(tag, "ID3");
    tag.push_back(major);
    tag.push_back(0);
    tag.push_back(0);
    PutSyncsafe(tag, frames.size());
    Put(tag, frames);
    return tag;
}

inline Data Flac(const std::vector<FlacPicture>& pictures, const Data& front = {}) {
    Data out = front;
    Put(out, "fLaC");
    Put(out, StreamInfo(pictures.empty()));
    for (std::size_t i = 0; i < pictures.size(); ++i)
        Put(out, FlacBlock(6, PictureBlockBody(pictures[i]), i + 1 == pictures.size()));
    Put(out, Data(64, 0xFF)); // audio frames
    return out;
}

// WavPack files begin with their block magic; the APEv2 builder writes audio
// of 0xFF bytes first.
inline Data AsWavPack(Data file) {
    const char magic[] = "wvpk";
    std::copy_n(magic, 4, file.begin());
    return file;
}

// The files whose ID3v2 tag a chunk holds, after the audio: WAV (`id3 `),
// AIFF (`ID3 `) and DSF (at the DSD chunk's metadata pointer). An empty tag
// leaves the chunk out.
inline Data IffChunk(std::string_view id, const Data& data, bool big) {
    Data out;
    Put(out, id);
    if (big)
        PutBe(out, data.size(), 4);
    else
        PutLe(out, data.size(), 4);
    Put(out, data);
    if (data.size() % 2 != 0)
        out.push_back(0);
    return out;
}

inline Data WavFile(const Data& tag) {
    Data chunks;
    Put(chunks, IffChunk("fmt ", Data(16, 1), false));
    Put(chunks, IffChunk("data", Data(65, 0xFF), false));
    if (!tag.empty())
        Put(chunks, IffChunk("id3 ", tag, false));
    Data out;
    Put(out, "RIFF");
    PutLe(out, 4 + chunks.size(), 4);
    Put(out, "WAVE");
    Put(out, chunks);
    return out;
}

inline Data AiffFile(const Data& tag) {
    Data chunks;
    Put(chunks, IffChunk("COMM", Data(18, 2), true));
    Put(chunks, IffChunk("SSND", Data(65, 0xFF), true));
    if (!tag.empty())
        Put(chunks, IffChunk("ID3 ", tag, true));
    Data out;
    Put(out, "FORM");
    PutBe(out, 4 + chunks.size(), 4);
    Put(out, "AIFF");
    Put(out, chunks);
    return out;
}

inline Data DsfFile(const Data& tag) {
    constexpr std::uint64_t kAudio = 64;
    Data out;
    Put(out, "DSD ");
    PutLe(out, 28, 8);
    PutLe(out, 28 + kAudio + tag.size(), 8);
    PutLe(out, tag.empty() ? 0 : 28 + kAudio, 8);
    Put(out, Data(kAudio, 0xFF));
    Put(out, tag);
    return out;
}
