// Where the ID3v2 tag of a WAV or AIFF file lies: the data of its `id3 ` or
// `ID3 ` chunk, usually after the audio. The tag itself is id3's to walk.
#pragma once

#include <optional>

#include "formats/picture_item.h"
#include "bytes/byte_source.h"

// `RIFF` size `WAVE`, then little-endian chunks.
std::optional<ByteRange> FindRiffId3Tag(ByteSource& file);

// `FORM` size `AIFF` or `AIFC`, then big-endian chunks.
std::optional<ByteRange> FindAiffId3Tag(ByteSource& file);
