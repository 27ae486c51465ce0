// Writes ID3v2 tags byte by byte for tests and samples. Portable, header-only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

using ByteString = std::vector<std::uint8_t>;

// Element by element: GCC 12 at -O3 takes range inserts into small vectors
// for writes out of bounds.
inline void Append(ByteString& out, const ByteString& more) {
    out.reserve(out.size() + more.size());
    for (std::uint8_t b : more)
        out.push_back(b);
}
inline void AppendText(ByteString& out, std::string_view text) {
    for (char c : text)
        out.push_back(static_cast<std::uint8_t>(c));
}
inline void AppendBigEndian(ByteString& out, std::uint32_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}
// A 28-bit value as the four bytes of a syncsafe integer (ID3v2.4 section
// 6.2): seven bits a byte, the top bit of each left clear.
constexpr std::uint32_t EncodeSyncsafe(std::uint32_t value) {
    return ((value & 0x0FE00000u) << 3) | ((value & 0x001FC000u) << 2) |
           ((value & 0x00003F80u) << 1) | (value & 0x7Fu);
}
inline void AppendSyncsafe(ByteString& out, std::uint32_t value) {
    AppendBigEndian(out, EncodeSyncsafe(value), 4);
}
// Overwrites `width` bytes at `at`; false when they do not all lie in `bytes`.
inline bool PutBigEndian(ByteString& bytes, std::size_t at, std::uint32_t value, int width) {
    const auto count = static_cast<std::size_t>(width);
    if (at > bytes.size() || bytes.size() - at < count)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
    return true;
}

// ID3v2.3 section 5: a 00 after each FF followed by 111xxxxx or 00, or that
// ends the data.
inline ByteString Unsynchronise(const ByteString& bytes) {
    ByteString out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == 0xFF &&
            (i + 1 == bytes.size() || bytes[i + 1] >= 0xE0 || bytes[i + 1] == 0))
            out.push_back(0);
    }
    return out;
}

// A 10-byte tag header: "ID3", major version, revision, flags, syncsafe size.
inline ByteString TagHeader(std::uint8_t major, std::uint32_t tagSize, std::uint8_t flags = 0,
                            std::string_view magic = "ID3", std::uint8_t revision = 0) {
    ByteString out;
    AppendText(out, magic);
    out.push_back(major);
    out.push_back(revision);
    out.push_back(flags);
    AppendSyncsafe(out, tagSize);
    return out;
}

// 10 bytes for versions 3 (plain size) and 4 (syncsafe size), the 6-byte
// header of version 2.2 for any other.
inline ByteString FrameHeader(std::uint8_t major, std::string_view id, std::uint32_t frameSize) {
    ByteString out;
    AppendText(out, id);
    if (major == 3)
        AppendBigEndian(out, frameSize, 4);
    else if (major == 4)
        AppendSyncsafe(out, frameSize);
    else
        AppendBigEndian(out, frameSize, 3);
    if (major == 3 || major == 4) {
        out.push_back(0); // flags
        out.push_back(0);
    }
    return out;
}

inline ByteString Frame(std::uint8_t major, std::string_view id, const ByteString& body) {
    ByteString out = FrameHeader(major, id, static_cast<std::uint32_t>(body.size()));
    Append(out, body);
    return out;
}

inline ByteString Frame22(std::string_view id, const ByteString& body) {
    return Frame(2, id, body);
}

inline ByteString ApicBody(const ByteString& picture, std::uint8_t pictureType = 3,
                           std::string_view mime = "image/jpeg",
                           std::string_view description = "") {
    ByteString out{0};
    AppendText(out, mime);
    out.push_back(0);
    out.push_back(pictureType);
    AppendText(out, description);
    out.push_back(0);
    Append(out, picture);
    return out;
}

inline ByteString PicBody(const ByteString& picture, std::uint8_t pictureType = 3,
                          std::string_view format = "JPG", std::string_view description = "") {
    ByteString out{0};
    AppendText(out, format);
    out.push_back(pictureType);
    AppendText(out, description);
    out.push_back(0);
    Append(out, picture);
    return out;
}

inline ByteString TextFrameBody(const std::string& text) {
    ByteString out{0};
    AppendText(out, text);
    return out;
}

// A whole tag around `frames`, with `padding` zero bytes behind them.
inline ByteString Tag(std::uint8_t major, const ByteString& frames, std::uint32_t padding = 0) {
    ByteString out = TagHeader(major, static_cast<std::uint32_t>(frames.size()) + padding);
    Append(out, frames);
    out.insert(out.end(), padding, 0);
    return out;
}

// A version-3 tag with a title and a front cover: the usual MP3 file's start.
inline ByteString CoverTag(const ByteString& picture, const std::string& title = "Title") {
    ByteString frames = Frame(3, "TIT2", TextFrameBody(title));
    Append(frames, Frame(3, "APIC", ApicBody(picture)));
    return Tag(3, frames, 64);
}

// Distinct, recognisable picture bytes of any length.
inline ByteString PictureBytes(std::size_t length, std::uint8_t seed = 1) {
    ByteString out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(seed + i * 7);
    return out;
}

// Never zero and never repeating soon, so that a copy shifted by a byte
// differs and no run of them reads as padding or a text's end.
inline ByteString NonZeroPictureBytes(std::size_t length, std::uint8_t seed = 1) {
    ByteString out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(1 + (seed + i * 31) % 251);
    return out;
}

// A few frames of silent MPEG-1 Layer III audio (128 kbit/s, 44.1 kHz).
inline ByteString MpegFrames(int count = 4) {
    ByteString out;
    for (int i = 0; i < count; ++i) {
        ByteString frame(417, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0x64;
        Append(out, frame);
    }
    return out;
}

// A version-3 tag with a front cover of `picture`, then a little audio: what
// the tests use as an MP3 file.
inline ByteString SongBytes(const ByteString& picture) {
    ByteString song = CoverTag(picture);
    Append(song, MpegFrames(2));
    return song;
}

// What a file listed as SongBytes(PictureBytes(5000, 3)) may have become by
// the time its picture is fetched, none of it holding that picture.
struct LostPicture {
    const char* label;
    ByteString now;
};
inline std::vector<LostPicture> LostPictureFiles() {
    const ByteString song = SongBytes(PictureBytes(5000, 3));
    ByteString v24 = Tag(4, Frame(4, "APIC", ApicBody(PictureBytes(5000, 3))));
    Append(v24, MpegFrames(2));
    ByteString type4 = Tag(3, Frame(3, "APIC", ApicBody(PictureBytes(5000, 3), 4)));
    Append(type4, MpegFrames(2));
    return {
        {"cut inside the picture frame", ByteString(song.begin(), song.begin() + 100)},
        {"emptied", {}},
        {"not a tag any more", MpegFrames(3)},
        {"re-tagged as v2.4", v24},
        {"re-tagged with a back cover only", type4},
    };
}
