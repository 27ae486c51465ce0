// The MP3 files the benchmarks run over: an ID3v2 tag of text frames and a
// front cover, followed by silent audio up to the wanted file size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/id3_fixture.h"

// Text frames as taggers write them: the common identifiers, short values.
inline ByteString TextFrames(int count, std::uint8_t major = 3) {
    static const char* const kIds[] = {
        "TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "TPE2", "TCOM", "TPOS", "TBPM",
        "TKEY", "TLAN", "TPUB", "TCOP", "TENC", "TSSE", "TOPE", "TOAL", "TOLY", "TEXT",
        "TPE3", "TPE4", "TIT1", "TIT3", "TSRC", "TMED", "TFLT", "TOWN", "TRSN", "TRSO",
        "TDLY", "TLEN", "TOFN", "TORY", "TSIZ", "TDAT", "TIME", "TRDA", "TSOP", "TSOA"};
    constexpr int kIdCount = sizeof kIds / sizeof kIds[0];
    ByteString frames;
    for (int i = 0; i < count; ++i) {
        const std::string text(4 + static_cast<std::size_t>(i * 13 % 40),
                               static_cast<char>('a' + i % 26));
        Append(frames, Frame(major, kIds[i % kIdCount], TextFrameBody(text)));
    }
    return frames;
}

struct SampleTag {
    ByteString bytes;
    std::size_t pictureOffset = 0; // where the cover's bytes start in the file
    std::size_t pictureLength = 0;
    // Where the cover's stored bytes end: a reader of the cover reads at
    // least the file's bytes in front of this.
    std::size_t pictureEnd = 0;
    std::size_t paddingOffset = 0;
    std::size_t paddingLength = 0;
};

// A tag of `textFrames` text frames, then a front cover of `coverBytes`
// bytes unless that is 0, then `padding` zero bytes; version 2.3 unless
// `major` says otherwise.
inline SampleTag MakeTag(int textFrames, std::size_t coverBytes, std::uint32_t padding,
                         std::uint8_t major = 3) {
    ByteString frames = TextFrames(textFrames, major);
    SampleTag tag;
    if (coverBytes != 0) {
        const ByteString body = ApicBody(PictureBytes(coverBytes), 3, "image/jpeg", "Front cover");
        tag.pictureOffset = 10 + frames.size() + 10 + (body.size() - coverBytes);
        tag.pictureLength = coverBytes;
        tag.pictureEnd = tag.pictureOffset + coverBytes;
        Append(frames, Frame(major, "APIC", body));
    }
    tag.paddingOffset = 10 + frames.size();
    tag.paddingLength = padding;
    tag.bytes = Tag(major, frames, padding);
    return tag;
}

// A v2.3 tag with the unsynchronisation flag (0x80) over all that follows its
// header: text frames, then `backCovers` back covers (type 4, skipped) of
// `backCoverBytes` FF bytes each, stored as FF 00 and so taking twice that,
// then a front cover of `coverBytes` bytes, then `padding` zero bytes. Its
// stored offset is not kept; where its stored bytes end is.
inline SampleTag MakeUnsynchronisedTag(int textFrames, int backCovers, std::size_t backCoverBytes,
                                       std::size_t coverBytes, std::uint32_t padding) {
    ByteString plain = TextFrames(textFrames);
    const ByteString backCover =
        Frame(3, "APIC", ApicBody(ByteString(backCoverBytes, 0xFF), 4, "image/jpeg", "Back cover"));
    for (int i = 0; i < backCovers; ++i)
        Append(plain, backCover);
    Append(plain,
           Frame(3, "APIC", ApicBody(PictureBytes(coverBytes), 3, "image/jpeg", "Front cover")));
    // The zero the scheme puts after a final FF also stands before padding,
    // so the bytes up to the cover's end are stored alike either way.
    const std::size_t storedCover = Unsynchronise(plain).size();
    plain.insert(plain.end(), padding, 0);
    const ByteString stored = Unsynchronise(plain);
    SampleTag tag;
    tag.pictureLength = coverBytes;
    tag.pictureEnd = 10 + storedCover;
    tag.bytes = TagHeader(3, static_cast<std::uint32_t>(stored.size()), 0x80);
    Append(tag.bytes, stored);
    return tag;
}

// About 1 MB of silent audio frames, written again and again to fill a file.
inline const ByteString& AudioChunk() {
    static const ByteString chunk = MpegFrames(2515);
    return chunk;
}

// The whole file in memory: the tag, then audio cut off at `fileBytes`.
inline ByteString MakeFile(const SampleTag& tag, std::size_t fileBytes) {
    ByteString file = tag.bytes;
    file.reserve(fileBytes);
    while (file.size() < fileBytes) {
        const std::size_t take = std::min(AudioChunk().size(), fileBytes - file.size());
        file.insert(file.end(), AudioChunk().begin(),
                    AudioChunk().begin() + static_cast<std::ptrdiff_t>(take));
    }
    return file;
}

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * 1024;
