// The byte builders of every container, for the readers' tests, the
// catalogue's and the benchmarks': FLAC metadata blocks and files, Ogg pages
// cut from packets, Vorbis comments, APEv2 items and tags, base64, ID3v2 tags
// of picture frames; and, in `boxes`, MP4 atoms, ASF objects and RIFF/AIFF
// chunks. The pictures are the tag fixture's PictureBytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

#include "tests/support/id3_fixture.h"

using Data = std::vector<std::uint8_t>;

// Element by element, as the tag fixture's Append: GCC 12 at -O3 takes a
// range insert into a small vector for a write out of bounds (its PR 107852).
inline void Put(Data& out, std::string_view text) {
    for (const char c : text)
        out.push_back(static_cast<std::uint8_t>(c));
}
inline void Put(Data& out, const Data& bytes) {
    Append(out, bytes);
}
inline void PutBe(Data& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void PutLe(Data& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A FLAC picture block's body; `dataLength` and `mimeLength` lie when given.
struct FlacPicture {
    std::uint32_t type = 3;
    std::string mime = "image/jpeg";
    std::string description;
    Data data = PictureBytes(40);
    std::int64_t dataLength = -1;
    std::int64_t mimeLength = -1;
    std::uint32_t width = 1, height = 1, depth = 24;
};

inline Data PictureBlockBody(const FlacPicture& p) {
    Data out;
    PutBe(out, p.type, 4);
    PutBe(out, p.mimeLength >= 0 ? std::uint64_t(p.mimeLength) : p.mime.size(), 4);
    Put(out, p.mime);
    PutBe(out, p.description.size(), 4);
    Put(out, p.description);
    PutBe(out, p.width, 4);
    PutBe(out, p.height, 4);
    PutBe(out, p.depth, 4);
    PutBe(out, 0, 4); // colours used: none, for a picture not indexed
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

inline Data Flac(const std::vector<FlacPicture>& pictures, const Data& front = {}) {
    Data out = front;
    Put(out, "fLaC");
    Put(out, StreamInfo(pictures.empty()));
    for (std::size_t i = 0; i < pictures.size(); ++i)
        Put(out, FlacBlock(6, PictureBlockBody(pictures[i]), i + 1 == pictures.size()));
    Put(out, Data(64, 0xFF)); // audio frames
    return out;
}

// RFC 4648 section 4, padded.
inline std::string Base64(const Data& bytes) {
    static const char* const kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (left > 1)
            group |= std::uint32_t{bytes[i + 1]} << 8;
        if (left > 2)
            group |= bytes[i + 2];
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= left ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=');
    }
    return out;
}

// Vorbis comments (Vorbis I section 5.2.1): the vendor, the count and each
// comment, every length 32-bit little-endian; FLAC's VORBIS_COMMENT block
// holds them as they are.
inline Data VorbisComments(const std::vector<std::string>& comments, std::int64_t count = -1) {
    Data out;
    PutLe(out, 6, 4);
    Put(out, "vellic");
    PutLe(out, count >= 0 ? std::uint64_t(count) : comments.size(), 4);
    for (const std::string& c : comments) {
        PutLe(out, c.size(), 4);
        Put(out, c);
    }
    return out;
}

// A Vorbis comment packet (or Opus's OpusTags) with `comments` as given.
inline Data CommentPacket(const std::vector<std::string>& comments, bool opus = false,
                          std::int64_t count = -1) {
    Data out;
    Put(out, opus ? std::string_view("OpusTags") : std::string_view("\x03vorbis", 7));
    Put(out, VorbisComments(comments, count));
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

// RFC 3533 section 6: CRC-32, polynomial 0x04C11DB7, not reflected, over the
// page with its CRC field zero. The reader checks none, but an outside
// reader may.
inline std::uint32_t OggCrc(const Data& page) {
    std::uint32_t crc = 0;
    for (const std::uint8_t byte : page) {
        crc ^= std::uint32_t{byte} << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

inline constexpr std::size_t kOggPageHeader = 27;

inline Data PageBytes(const OggPage& page) {
    Data out;
    Put(out, "OggS");
    out.push_back(0);
    out.push_back(page.flags);
    PutLe(out, 0, 8);
    PutLe(out, page.serial, 4);
    PutLe(out, page.sequence, 4);
    PutLe(out, 0, 4);
    out.push_back(static_cast<std::uint8_t>(page.lacing.size()));
    Put(out, page.lacing);
    Put(out, page.body);
    const std::uint32_t crc = OggCrc(out);
    for (int i = 0; i < 4; ++i)
        out[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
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

// Where in OggFile(pages) each packet's last byte lies, plus one: a lacing
// value under 255 ends a packet.
inline std::vector<std::uint64_t> PacketEnds(const std::vector<OggPage>& pages) {
    std::vector<std::uint64_t> ends;
    std::uint64_t at = 0;
    for (const OggPage& page : pages) {
        std::uint64_t body = at + kOggPageHeader + page.lacing.size();
        for (const std::uint8_t segment : page.lacing) {
            body += segment;
            if (segment < 255)
                ends.push_back(body);
        }
        at += kOggPageHeader + page.lacing.size() + page.body.size();
    }
    return ends;
}

// Ogg FLAC's first packet: the mapping's magic and version, a count of
// header packets, "fLaC" and STREAMINFO; then a packet for each block.
inline std::vector<OggPage> OggFlacPages(const std::vector<Data>& blocks,
                                         std::size_t perPage = 255) {
    Data first;
    Put(first, "\x7F"
               "FLAC");
    Put(first, Data{1, 0, 0, static_cast<std::uint8_t>(blocks.size())});
    Put(first, "fLaC");
    Put(first, StreamInfo());
    std::vector<Data> packets = {first};
    packets.insert(packets.end(), blocks.begin(), blocks.end());
    return Paginate(packets, perPage);
}

inline Data OggFlac(const std::vector<Data>& blocks, std::size_t perPage = 255) {
    return OggFile(OggFlacPages(blocks, perPage));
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

// The items with a footer, and with a header in front when asked, whose
// flags then say so (APEv2: bit 31 a header, bit 29 this is it).
inline Data ApeTag(const std::vector<Data>& items, bool header = false,
                   std::uint32_t version = 2000, std::int64_t count = -1,
                   std::int64_t tagSize = -1) {
    Data body;
    for (const Data& item : items)
        Put(body, item);
    const auto frame = [&](std::uint32_t flags) {
        Data out;
        Put(out, "APETAGEX");
        PutLe(out, version, 4);
        PutLe(out, tagSize >= 0 ? std::uint64_t(tagSize) : body.size() + 32, 4);
        PutLe(out, count >= 0 ? std::uint64_t(count) : items.size(), 4);
        PutLe(out, flags, 4);
        PutLe(out, 0, 8);
        return out;
    };
    Data out = header ? frame(0xA0000000u) : Data{};
    Put(out, body);
    Put(out, frame(header ? 0x80000000u : 0));
    return out;
}

// Audio, then the items with a footer.
inline Data ApeFile(const std::vector<Data>& items, std::uint32_t version = 2000,
                    std::int64_t count = -1, std::int64_t tagSize = -1) {
    Data out(64, 0xFF);
    Put(out, ApeTag(items, false, version, count, tagSize));
    return out;
}

// WavPack files begin with their block magic; the APEv2 builder writes audio
// of 0xFF bytes first.
inline Data AsWavPack(Data file) {
    const char magic[] = "wvpk";
    std::copy_n(magic, 4, file.begin());
    return file;
}

// A 28-bit size as ID3v2's syncsafe integer (section 6.2 of v2.4).
inline void PutSyncsafe(Data& out, std::uint64_t value) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>((value >> (7 * i)) & 0x7F));
}

// An ID3v2 tag of APIC frames (`major` 3 or 4) as (type, picture) pairs.
// A compressed frame's body (ID3v2.3 section 3.3.1): the inflated size,
// then `body` as zlib's compress stores it.
inline Data CompressedFrameBody(const Data& body) {
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    Data packed(size);
    if (compress(packed.data(), &size, body.data(), static_cast<uLong>(body.size())) != Z_OK)
        return {};
    packed.resize(size);
    Data out;
    PutBe(out, body.size(), 4);
    Put(out, packed);
    return out;
}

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

namespace boxes {

inline Data Cat(std::initializer_list<Data> parts) {
    Data out;
    for (const Data& p : parts)
        Put(out, p);
    return out;
}

inline Data Text(const std::string& s) {
    return Data(s.begin(), s.end());
}

inline Data Be(std::uint64_t v, int width) {
    Data out;
    PutBe(out, v, width);
    return out;
}

inline Data Le(std::uint64_t v, int width) {
    Data out;
    PutLe(out, v, width);
    return out;
}

// MP4: an atom with a 32-bit size (or `size` as given), or a 64-bit one.
inline Data Atom(const std::string& type, const Data& payload) {
    return Cat({Be(8 + payload.size(), 4), Text(type), payload});
}
inline Data AtomSized(std::uint32_t size, const std::string& type, const Data& payload) {
    return Cat({Be(size, 4), Text(type), payload});
}
inline Data Atom64(const std::string& type, const Data& payload) {
    return Cat({Be(1, 4), Text(type), Be(16 + payload.size(), 8), payload});
}
inline Data Ftyp() {
    return Atom("ftyp", Cat({Text("M4A "), Be(0, 4), Text("M4A mp42isom")}));
}
inline Data CoverData(const Data& picture, std::uint32_t type = 13) {
    return Atom("data", Cat({Be(type, 4), Be(0, 4), picture}));
}
// ftyp, then moov/udta/meta(full)/hdlr+ilst/covr with `covr`'s children.
inline Data Meta(const Data& ilstChildren, bool fullAtom = true) {
    const Data hdlr = Atom("hdlr", Cat({Be(0, 8), Text("mdirappl"), Data(9, 0)}));
    return Atom("meta", Cat({fullAtom ? Be(0, 4) : Data{}, hdlr, Atom("ilst", ilstChildren)}));
}
inline Data Mp4(const Data& covrChildren, bool fullAtom = true) {
    return Cat({Ftyp(), Atom("moov", Atom("udta", Meta(Atom("covr", covrChildren), fullAtom)))});
}

// ASF: GUIDs as stored (ASF 1.20 section 3.1: the first three fields
// little-endian), objects, attributes, WM/Picture values.
inline Data Guid(const char* text) {
    auto hex = [&](int i) {
        auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
        return static_cast<std::uint8_t>(nibble(text[i]) * 16 + nibble(text[i + 1]));
    };
    static const int order[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    Data out;
    for (int i : order)
        out.push_back(hex(i));
    return out;
}
inline const char* const kHeaderGuid = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
inline const char* const kPropertiesGuid = "8CABDCA1-A947-11CF-8EE4-00C00C205365";
inline const char* const kExtendedGuid = "D2D0A440-E307-11D2-97F0-00A0C95EA850";
inline const char* const kExtensionGuid = "5FBF03B5-A92E-11CF-8EE3-00C00C205365";
inline const char* const kMetadataGuid = "C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA";
inline const char* const kLibraryGuid = "44231C94-9498-49D1-A141-1D134E457054";
inline const char* const kDataGuid = "75B22636-668E-11CF-A6D9-00AA0062CE6C";

inline Data Utf16(const std::string& s, bool terminated = true) {
    Data out;
    for (char c : s) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    if (terminated)
        out.insert(out.end(), {0, 0});
    return out;
}
inline Data Object(const char* guid, const Data& payload) {
    return Cat({Guid(guid), Le(24 + payload.size(), 8), payload});
}
inline Data WmPicture(std::uint8_t type, const Data& picture,
                      const std::string& mime = "image/jpeg", const std::string& description = "") {
    return Cat({Data{type}, Le(picture.size(), 4), Utf16(mime), Utf16(description), picture});
}
// One extended content description attribute.
inline Data Attribute(const std::string& name, std::uint16_t type, const Data& value) {
    const Data n = Utf16(name);
    return Cat({Le(n.size(), 2), n, Le(type, 2), Le(value.size(), 2), value});
}
inline Data Extended(std::initializer_list<Data> attributes) {
    Data out = Le(attributes.size(), 2);
    for (const Data& a : attributes)
        Put(out, a);
    return Object(kExtendedGuid, out);
}
// One metadata library record.
inline Data Record(const std::string& name, std::uint16_t type, const Data& value) {
    const Data n = Utf16(name);
    return Cat({Le(0, 2), Le(0, 2), Le(n.size(), 2), Le(type, 2), Le(value.size(), 4), n, value});
}
inline Data Records(const char* guid, std::initializer_list<Data> records) {
    Data out = Le(records.size(), 2);
    for (const Data& r : records)
        Put(out, r);
    return Object(guid, out);
}
inline Data Extension(std::initializer_list<Data> objects) {
    const Data inner = Cat(objects);
    return Object(kExtensionGuid, Cat({Guid("ABD3D211-A9BA-11CF-8EE6-00C00C205365"), Le(6, 2),
                                       Le(inner.size(), 4), inner}));
}
// The header object with its objects (`count` as given, else theirs).
inline Data AsfHeader(std::initializer_list<Data> objects, std::int64_t count = -1) {
    const Data inner = Cat(objects);
    return Cat({Guid(kHeaderGuid), Le(30 + inner.size(), 8),
                Le(count >= 0 ? static_cast<std::uint64_t>(count) : objects.size(), 4), Data{1, 2},
                inner});
}
// The header object, then a data object.
inline Data Asf(std::initializer_list<Data> objects, std::int64_t count = -1) {
    return Cat({AsfHeader(objects, count), Object(kDataGuid, Data(26, 0))});
}

// RIFF/AIFF chunks, padded to an even size.
inline Data Chunk(const std::string& id, const Data& data, bool big) {
    Data out = Cat({Text(id), big ? Be(data.size(), 4) : Le(data.size(), 4), data});
    if (data.size() % 2)
        out.push_back(0);
    return out;
}
inline Data Form(const std::string& id, const std::string& type, const Data& chunks, bool big) {
    return Cat(
        {Text(id), big ? Be(4 + chunks.size(), 4) : Le(4 + chunks.size(), 4), Text(type), chunks});
}

} // namespace boxes

// The files whose ID3v2 tag a chunk holds, after the audio: WAV (`id3 `),
// AIFF (`ID3 `) and DSF (at the DSD chunk's metadata pointer). An empty tag
// leaves the chunk out.
inline Data WavFile(const Data& tag) {
    Data chunks = boxes::Cat(
        {boxes::Chunk("fmt ", Data(16, 1), false), boxes::Chunk("data", Data(65, 0xFF), false)});
    if (!tag.empty())
        Put(chunks, boxes::Chunk("id3 ", tag, false));
    return boxes::Form("RIFF", "WAVE", chunks, false);
}

inline Data AiffFile(const Data& tag) {
    Data chunks = boxes::Cat(
        {boxes::Chunk("COMM", Data(18, 2), true), boxes::Chunk("SSND", Data(65, 0xFF), true)});
    if (!tag.empty())
        Put(chunks, boxes::Chunk("ID3 ", tag, true));
    return boxes::Form("FORM", "AIFF", chunks, true);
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

// A stream of the APEv2 builder's file under another magic: its 0xFF audio
// bytes, then the tag, or with no items no tag at all.
inline Data ApeStream(std::string_view magic, const std::vector<Data>& items) {
    Data file = items.empty() ? Data(64, 0xFF) : ApeFile(items);
    std::copy(magic.begin(), magic.end(), file.begin());
    return file;
}

// ADTS frames (ISO/IEC 13818-7 section 6.2): sync, MPEG-4, layer 00, no CRC.
inline Data Adts() {
    constexpr std::uint8_t kHeader[] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC};
    Data out(64, 0);
    std::copy(std::begin(kHeader), std::end(kHeader), out.begin());
    return out;
}
