// The pictures of a DSDIFF file (.dff): the ID3v2 tag of its `ID3 ` chunk,
// which taggers write after the sound data. The tag itself is id3's to walk.
#pragma once

#include "bytes/byte_source.h"
#include "formats/picture_item.h"

// `FRM8`, a 64-bit big-endian size, `DSD `, then chunks of the same kind of
// header. Steps over every chunk by its size, the sound data unread, to the
// first `ID3 ` chunk, whose tag goes to the held-tag walk.
ReaderEnd ReadDsdiffPictures(ByteSource& file, const PictureWalk& walk);
