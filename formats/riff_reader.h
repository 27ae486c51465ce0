// The pictures of a WAV or AIFF file: those of the ID3v2 tag in its `id3 ` or
// `ID3 ` chunk, usually after the audio. The tag itself is id3's to walk.
#pragma once

#include "bytes/byte_source.h"
#include "formats/picture_item.h"

// `RIFF` size `WAVE`, then little-endian chunks.
ReaderEnd ReadWavePictures(ByteSource& file, const PictureWalk& walk);

// `FORM` size `AIFF` or `AIFC`, then big-endian chunks.
ReaderEnd ReadAiffPictures(ByteSource& file, const PictureWalk& walk);
