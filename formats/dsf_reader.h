// The pictures of a DSF file: those of the ID3v2 tag at the metadata pointer
// of its `DSD ` chunk, after the audio, to the end of the file.
#pragma once

#include "bytes/byte_source.h"
#include "formats/picture_item.h"

ReaderEnd ReadDsfPictures(ByteSource& file, const PictureWalk& walk);
