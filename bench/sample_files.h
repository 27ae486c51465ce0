// The MP3 files the benchmarks run over: an ID3v2.3 tag of text frames and a
// front cover, followed by silent audio up to the wanted file size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/id3_fixture.h"

// Text frames as taggers write them: the common identifiers, short values.
inline ByteString TextFrames(int count) {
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
        Append(frames, Frame(3, kIds[i % kIdCount], TextFrameBody(text)));
    }
    return frames;
}

struct SampleTag {
    ByteString bytes;
    std::size_t pictureOffset = 0; // where the cover's bytes start in the file
    std::size_t pictureLength = 0;
    std::size_t paddingOffset = 0;
    std::size_t paddingLength = 0;
};

// A tag of `textFrames` text frames, then a front cover of `coverBytes`
// bytes unless that is 0, then `padding` zero bytes.
inline SampleTag MakeTag(int textFrames, std::size_t coverBytes, std::uint32_t padding) {
    ByteString frames = TextFrames(textFrames);
    SampleTag tag;
    if (coverBytes != 0) {
        const ByteString body = ApicBody(PictureBytes(coverBytes), 3, "image/jpeg", "Front cover");
        tag.pictureOffset = 10 + frames.size() + 10 + (body.size() - coverBytes);
        tag.pictureLength = coverBytes;
        Append(frames, Frame(3, "APIC", body));
    }
    tag.paddingOffset = 10 + frames.size();
    tag.paddingLength = padding;
    tag.bytes = Tag(3, frames, padding);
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
