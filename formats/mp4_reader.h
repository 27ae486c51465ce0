// The pictures of an MP4/M4A file: each `data` atom of moov/udta/meta/ilst/covr,
// in the file's order. MP4 gives no picture type: items carry kNoPictureType.
#pragma once

#include "formats/picture_item.h"
#include "bytes/byte_source.h"

ReaderEnd ReadMp4Pictures(ByteSource& file, const PictureWalk& walk);
