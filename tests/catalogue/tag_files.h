// The shared ID3 tag writer, plus the MP3 files the catalogue tests put on disk.
#pragma once

#include "tests/support/id3_fixture.h"

// A version-3 tag with a front cover of `picture`, then a little audio.
inline ByteString Song(const ByteString& picture) {
    ByteString file = CoverTag(picture);
    Append(file, MpegFrames(2));
    return file;
}
