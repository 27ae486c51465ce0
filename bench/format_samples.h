// Files of the other formats for the benchmarks, laid out as their common
// writers lay them out, each with a front cover: the metadata where the
// format puts it (in front of the audio, or behind it), audio up to the
// wanted size, the byte ranges a reader of the cover needs, which the floor
// reads, and where among them the cover's stored bytes lie.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/sample_files.h"

// Bytes at an offset of the file; what lies between pieces is audio.
struct SamplePiece {
    std::uint64_t offset = 0;
    ByteString bytes;
};

struct SampleRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct FormatSample {
    const char* format = ""; // in the case names
    const wchar_t* extension = L"";
    std::uint64_t size = 0;
    std::vector<SamplePiece> pieces; // by offset
    std::vector<SampleRange> needed; // by offset, apart
    // The cover's stored bytes, the end of the last of `needed`: what a
    // fetch that knows where they lie reads, and a listing need not.
    SampleRange picture;
    std::uint64_t pictureLength = 0; // decoded; less than stored for base64
};

namespace format_samples {

inline void PutText(ByteString& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}
inline void PutBe(ByteString& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void PutLe(ByteString& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void PutUtf16(ByteString& out, const std::string& text) {
    for (const char c : text)
        PutLe(out, static_cast<unsigned char>(c), 2);
    PutLe(out, 0, 2);
}

// A FLAC picture block's body (FLAC format, METADATA_BLOCK_PICTURE), which
// Ogg's METADATA_BLOCK_PICTURE carries in base64 too.
inline ByteString FlacPictureBody(const ByteString& picture) {
    ByteString out;
    PutBe(out, 3, 4); // front cover
    const std::string mime = "image/jpeg";
    PutBe(out, mime.size(), 4);
    PutText(out, mime);
    PutBe(out, 0, 4); // no description
    for (const std::uint32_t field : {600u, 600u, 24u, 0u})
        PutBe(out, field, 4);
    PutBe(out, picture.size(), 4);
    Append(out, picture);
    return out;
}

inline std::string Base64(const ByteString& bytes) {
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

// RFC 3533 section 6: CRC-32, polynomial 0x04C11DB7, not reflected, over the
// page with its CRC field zero.
inline std::uint32_t OggCrc(const ByteString& page) {
    std::uint32_t crc = 0;
    for (const std::uint8_t byte : page) {
        crc ^= std::uint32_t{byte} << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

inline constexpr std::uint32_t kOggSerial = 0x7E11C;

// One page: header type, granule position, sequence, the segment table.
inline ByteString OggPage(std::uint8_t type, std::uint64_t granule, std::uint32_t sequence,
                          const ByteString& lacing, const ByteString& body) {
    ByteString page;
    PutText(page, "OggS");
    page.push_back(0);
    page.push_back(type);
    PutLe(page, granule, 8);
    PutLe(page, kOggSerial, 4);
    PutLe(page, sequence, 4);
    PutLe(page, 0, 4);
    page.push_back(static_cast<std::uint8_t>(lacing.size()));
    Append(page, lacing);
    Append(page, body);
    const std::uint32_t crc = OggCrc(page);
    for (int i = 0; i < 4; ++i)
        page[22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return page;
}

// The packets laid into pages of at most 255 segments, as libogg does;
// `ends` gets where each packet's last byte lies, plus one.
inline ByteString OggPages(const std::vector<ByteString>& packets,
                           std::vector<std::uint64_t>& ends) {
    ByteString out;
    std::uint32_t sequence = 0;
    bool continued = false;
    std::size_t packet = 0, at = 0;
    while (packet < packets.size()) {
        ByteString lacing, body;
        bool bos = sequence == 0;
        std::vector<std::pair<std::size_t, std::size_t>> finished; // packet, end in body
        while (packet < packets.size() && lacing.size() < 255) {
            const ByteString& p = packets[packet];
            const std::size_t take = std::min<std::size_t>(255, p.size() - at);
            lacing.push_back(static_cast<std::uint8_t>(take));
            body.insert(body.end(), p.begin() + static_cast<std::ptrdiff_t>(at),
                        p.begin() + static_cast<std::ptrdiff_t>(at + take));
            at += take;
            if (take < 255) { // a lacing value under 255 ends the packet
                finished.push_back({packet, body.size()});
                ++packet;
                at = 0;
                if (bos)
                    break; // the first page holds the first packet alone
            }
        }
        const ByteString page =
            OggPage(static_cast<std::uint8_t>((continued ? 1 : 0) | (bos ? 2 : 0)),
                    finished.empty() ? ~std::uint64_t{0} : 0, sequence++, lacing, body);
        const std::uint64_t bodyAt = out.size() + page.size() - body.size();
        for (const auto& [index, end] : finished) {
            ends.resize(std::max(ends.size(), index + 1));
            ends[index] = bodyAt + end;
        }
        continued = at != 0;
        Append(out, page);
    }
    return out;
}

// An ID3v2.3 tag as sample_files.h makes it for the MP3 cases.
inline SampleTag UsualTag() {
    return MakeTag(40, 500 * kKiB, 4 * kKiB);
}

} // namespace format_samples

// FLAC: STREAMINFO, a Vorbis comment, the picture, padding; the audio after.
inline FormatSample FlacSample(std::uint64_t size, const ByteString& cover) {
    using namespace format_samples;
    ByteString head;
    PutText(head, "fLaC");
    auto block = [&](std::uint8_t type, const ByteString& body, bool last) {
        head.push_back(static_cast<std::uint8_t>(type | (last ? 0x80 : 0)));
        PutBe(head, body.size(), 3);
        Append(head, body);
    };
    block(0, ByteString(34, 0x11), false);
    ByteString comment;
    PutLe(comment, 9, 4);
    PutText(comment, "reference");
    PutLe(comment, 1, 4);
    PutLe(comment, 11, 4);
    PutText(comment, "TITLE=Song!");
    block(4, comment, false);
    block(6, FlacPictureBody(cover), false);
    const std::uint64_t coverEnd = head.size();
    block(1, ByteString(4 * kKiB, 0), true);
    return {"flac",      L".flac",        size,
            {{0, head}}, {{0, coverEnd}}, {coverEnd - cover.size(), cover.size()},
            cover.size()};
}

// Ogg Vorbis: the identification header alone on the first page, the comment
// packet with the picture in base64 across the pages after it, the setup
// header; then the audio.
inline FormatSample OggSample(std::uint64_t size, const ByteString& cover) {
    using namespace format_samples;
    ByteString id;
    PutText(id, "\x01vorbis");
    PutLe(id, 0, 4);
    id.push_back(2);
    PutLe(id, 44100, 4);
    PutLe(id, 0, 4);
    PutLe(id, 128000, 4);
    PutLe(id, 0, 4);
    id.push_back(0xB8);
    id.push_back(1);
    ByteString comment;
    PutText(comment, "\x03vorbis");
    PutLe(comment, 9, 4);
    PutText(comment, "reference");
    PutLe(comment, 2, 4);
    PutLe(comment, 11, 4);
    PutText(comment, "TITLE=Song!");
    const std::string picture = "METADATA_BLOCK_PICTURE=" + Base64(FlacPictureBody(cover));
    PutLe(comment, picture.size(), 4);
    PutText(comment, picture);
    comment.push_back(1); // framing bit
    ByteString setup;
    PutText(setup, "\x05vorbis");
    setup.resize(3000, 0x42);
    std::vector<std::uint64_t> ends;
    const ByteString pages = OggPages({id, comment, setup}, ends);
    // The last page, flagged as the stream's end, where players read the
    // length from; the reader never goes there.
    const ByteString last = OggPage(4, 44100, 1000, ByteString{100}, ByteString(100, 0x42));
    // The comment packet ends in its framing byte, behind the picture, whose
    // base64 runs across pages of 65,025 bytes of packet behind 282 of
    // header each: about so many bytes stored.
    const std::uint64_t base64 = (cover.size() + 2) / 3 * 4;
    const std::uint64_t stored = base64 + (base64 / 65025 + 1) * 282;
    return {"ogg",
            L".ogg",
            size,
            {{0, pages}, {size - last.size(), last}},
            {{0, ends.at(1)}},
            {ends.at(1) - 1 - stored, stored},
            cover.size()};
}

// M4A as ffmpeg writes it by default: ftyp, the audio in mdat, then moov
// with udta/meta/ilst/covr. mdat takes a 64-bit size where it needs one.
inline FormatSample Mp4Sample(std::uint64_t size, const ByteString& cover) {
    using namespace format_samples;
    auto atom = [](const std::string& type, const ByteString& payload) {
        ByteString out;
        PutBe(out, 8 + payload.size(), 4);
        PutText(out, type);
        Append(out, payload);
        return out;
    };
    ByteString head = atom("ftyp", [] {
        ByteString brands;
        PutText(brands, "M4A ");
        PutBe(brands, 512, 4);
        PutText(brands, "M4A isomiso2");
        return brands;
    }());
    ByteString name;
    PutBe(name, 1, 4); // UTF-8
    PutBe(name, 0, 4);
    PutText(name, "Song");
    ByteString coverData;
    PutBe(coverData, 13, 4); // JPEG
    PutBe(coverData, 0, 4);
    Append(coverData, cover);
    ByteString hdlr(8, 0);
    PutText(hdlr, "mdirappl");
    hdlr.resize(hdlr.size() + 9, 0);
    ByteString meta(4, 0); // a full atom's version and flags
    Append(meta, atom("hdlr", hdlr));
    Append(meta, atom("ilst", [&] {
               ByteString items = atom("\xA9nam", atom("data", name));
               Append(items, atom("covr", atom("data", coverData)));
               return items;
           }()));
    const ByteString moov = atom("moov", [&] {
        ByteString children = atom("mvhd", ByteString(100, 0));
        Append(children, atom("udta", atom("meta", meta)));
        return children;
    }());
    const std::uint64_t mdatAt = head.size();
    const std::uint64_t moovAt = size - moov.size();
    const std::uint64_t mdatSize = moovAt - mdatAt;
    if (mdatSize > 0xFFFFFFFFu) {
        PutBe(head, 1, 4);
        PutText(head, "mdat");
        PutBe(head, mdatSize, 8);
    } else {
        PutBe(head, mdatSize, 4);
        PutText(head, "mdat");
    }
    // covr is ilst's last item, and each atom above it its parent's last
    // child: the cover ends with moov.
    return {"m4a",
            L".m4a",
            size,
            {{0, head}, {moovAt, moov}},
            {{0, head.size()}, {moovAt, moov.size()}},
            {size - cover.size(), cover.size()},
            cover.size()};
}

// WMA as mutagen writes a picture over 64 KB: the header object with the
// file properties, the extended content description and the header
// extension, whose metadata library holds WM/Picture; then the data object.
inline FormatSample AsfSample(std::uint64_t size, const ByteString& cover) {
    using namespace format_samples;
    // GUIDs as stored (ASF 1.20 section 3.1): the first three
    // fields little-endian.
    auto guid = [](std::uint32_t a, std::uint16_t b, std::uint16_t c, std::uint64_t d) {
        ByteString out;
        PutLe(out, a, 4);
        PutLe(out, b, 2);
        PutLe(out, c, 2);
        PutBe(out, d, 8);
        return out;
    };
    auto object = [](const ByteString& id, const ByteString& payload) {
        ByteString out = id;
        PutLe(out, 24 + payload.size(), 8);
        Append(out, payload);
        return out;
    };
    const ByteString header = guid(0x75B22630, 0x668E, 0x11CF, 0xA6D900AA0062CE6Cull);
    const ByteString properties = guid(0x8CABDCA1, 0xA947, 0x11CF, 0x8EE400C00C205365ull);
    const ByteString extended = guid(0xD2D0A440, 0xE307, 0x11D2, 0x97F000A0C95EA850ull);
    const ByteString extension = guid(0x5FBF03B5, 0xA92E, 0x11CF, 0x8EE300C00C205365ull);
    const ByteString reserved1 = guid(0xABD3D211, 0xA9BA, 0x11CF, 0x8EE600C00C205365ull);
    const ByteString library = guid(0x44231C94, 0x9498, 0x49D1, 0xA1411D134E457054ull);
    const ByteString data = guid(0x75B22636, 0x668E, 0x11CF, 0xA6D900AA0062CE6Cull);

    ByteString album;
    PutLe(album, 1, 2);
    ByteString albumName;
    PutUtf16(albumName, "WM/AlbumTitle");
    ByteString albumValue;
    PutUtf16(albumValue, "Album");
    PutLe(album, albumName.size(), 2);
    Append(album, albumName);
    PutLe(album, 0, 2); // a string
    PutLe(album, albumValue.size(), 2);
    Append(album, albumValue);

    ByteString picture{3}; // front cover
    PutLe(picture, cover.size(), 4);
    PutUtf16(picture, "image/jpeg");
    PutUtf16(picture, "");
    Append(picture, cover);
    ByteString records;
    PutLe(records, 1, 2);
    ByteString pictureName;
    PutUtf16(pictureName, "WM/Picture");
    PutLe(records, 0, 2); // language
    PutLe(records, 0, 2); // stream
    PutLe(records, pictureName.size(), 2);
    PutLe(records, 1, 2); // a byte array
    PutLe(records, picture.size(), 4);
    Append(records, pictureName);
    Append(records, picture);
    const ByteString libraryObject = object(library, records);
    ByteString extensionData = reserved1;
    PutLe(extensionData, 6, 2);
    PutLe(extensionData, libraryObject.size(), 4);
    Append(extensionData, libraryObject);

    ByteString children = object(properties, ByteString(80, 0));
    Append(children, object(extended, album));
    Append(children, object(extension, extensionData));
    ByteString head = header;
    PutLe(head, 30 + children.size(), 8);
    PutLe(head, 3, 4);
    head.push_back(1);
    head.push_back(2);
    Append(head, children);
    // The picture is the last record of the library, the last object of the
    // extension, the header's last object: it ends with the header.
    const std::uint64_t coverEnd = head.size();
    // The data object: its header, then the audio packets to the file's end.
    const std::uint64_t dataAt = head.size();
    Append(head, data);
    PutLe(head, size - dataAt, 8);
    head.resize(head.size() + 26, 0);
    return {"wma",       L".wma",         size,
            {{0, head}}, {{0, coverEnd}}, {coverEnd - cover.size(), cover.size()},
            cover.size()};
}

// WAV and AIFF as kid3-cli and ffmpeg write them: the format chunk, the audio
// chunk, then the ID3v2 tag in an "id3 " ("ID3 ") chunk. Their sizes are
// 32 bits wide, so the largest file is just under 4 GiB.
inline FormatSample IffSample(bool aiff, std::uint64_t size) {
    using namespace format_samples;
    auto put = [aiff](ByteString& out, std::uint64_t value) {
        aiff ? PutBe(out, value, 4) : PutLe(out, value, 4);
    };
    const SampleTag tag = UsualTag();
    ByteString tagChunk;
    PutText(tagChunk, aiff ? "ID3 " : "id3 ");
    put(tagChunk, tag.bytes.size());
    Append(tagChunk, tag.bytes);
    if (tag.bytes.size() % 2 != 0)
        tagChunk.push_back(0);
    size = std::min<std::uint64_t>(size, 0xFFFFFFFEu) & ~std::uint64_t{1};
    const std::uint64_t tagAt = size - tagChunk.size();
    ByteString head;
    PutText(head, aiff ? "FORM" : "RIFF");
    put(head, size - 8);
    PutText(head, aiff ? "AIFF" : "WAVE");
    if (aiff) {
        PutText(head, "COMM");
        put(head, 18);
        PutBe(head, 2, 2);
        PutBe(head, (tagAt - 54) / 4, 4);
        PutBe(head, 16, 2);
        const std::uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44}; // 44100 as an 80-bit float
        head.insert(head.end(), rate, rate + 10);
        PutText(head, "SSND");
        put(head, tagAt - 46);
        PutBe(head, 0, 8);
    } else {
        PutText(head, "fmt ");
        put(head, 16);
        PutLe(head, 1, 2);
        PutLe(head, 2, 2);
        PutLe(head, 44100, 4);
        PutLe(head, 44100 * 4, 4);
        PutLe(head, 4, 2);
        PutLe(head, 16, 2);
        PutText(head, "data");
        put(head, tagAt - 44);
    }
    return {aiff ? "aiff" : "wav",
            aiff ? L".aiff" : L".wav",
            size,
            {{0, head}, {tagAt, tagChunk}},
            {{0, head.size()}, {tagAt, 8 + tag.pictureEnd}},
            {tagAt + 8 + tag.pictureOffset, tag.pictureLength},
            tag.pictureLength};
}

// DSF: the DSD chunk, whose metadata pointer names the ID3v2 tag behind the
// audio; the format chunk and the data chunk's header.
inline FormatSample DsfSample(std::uint64_t size) {
    using namespace format_samples;
    const SampleTag tag = UsualTag();
    const std::uint64_t tagAt = size - tag.bytes.size();
    ByteString head;
    PutText(head, "DSD ");
    PutLe(head, 28, 8);
    PutLe(head, size, 8);
    PutLe(head, tagAt, 8);
    PutText(head, "fmt ");
    PutLe(head, 52, 8);
    for (const std::uint32_t field : {1u, 0u, 2u, 2u, 2822400u, 1u})
        PutLe(head, field, 4);
    PutLe(head, (tagAt - 92) * 4, 8);
    PutLe(head, 4096, 4);
    PutLe(head, 0, 4);
    PutText(head, "data");
    PutLe(head, tagAt - 80, 8);
    return {"dsf",
            L".dsf",
            size,
            {{0, head}, {tagAt, tag.bytes}},
            {{0, 28}, {tagAt, tag.pictureEnd}},
            {tagAt + tag.pictureOffset, tag.pictureLength},
            tag.pictureLength};
}

// WavPack: audio blocks, then an APEv2 tag with a header and a footer whose
// last item is Cover Art (Front): a file name, a zero byte, the picture.
inline FormatSample WavPackSample(std::uint64_t size, const ByteString& cover) {
    using namespace format_samples;
    ByteString items;
    auto item = [&](const std::string& key, const ByteString& value, std::uint32_t flags) {
        PutLe(items, value.size(), 4);
        PutLe(items, flags, 4);
        PutText(items, key);
        items.push_back(0);
        Append(items, value);
    };
    item("Title", ByteString{'S', 'o', 'n', 'g'}, 0);
    ByteString value;
    PutText(value, "cover.jpg");
    value.push_back(0);
    Append(value, cover);
    item("Cover Art (Front)", value, 2); // binary
    auto frame = [&](bool header) {
        ByteString out;
        PutText(out, "APETAGEX");
        PutLe(out, 2000, 4);
        PutLe(out, items.size() + 32, 4);
        PutLe(out, 2, 4);
        PutLe(out, 0x80000000u | (header ? 0x20000000u : 0), 4);
        PutLe(out, 0, 8);
        return out;
    };
    ByteString tag = frame(true);
    Append(tag, items);
    Append(tag, frame(false));
    ByteString head;
    PutText(head, "wvpk");
    PutLe(head, 24, 4);
    PutLe(head, 0x410, 2);
    head.resize(32, 0);
    const std::uint64_t tagAt = size - tag.size();
    // The footer follows the cover.
    return {"wv",
            L".wv",
            size,
            {{0, head}, {tagAt, tag}},
            {{0, 32}, {tagAt + 32, tag.size() - 32}},
            {size - 32 - cover.size(), cover.size()},
            cover.size()};
}
