// The pictures of an ASF/WMA file: its WM/Picture attributes, read from the
// header object alone, never the data object.
#pragma once

#include "formats/picture_item.h"
#include "bytes/byte_source.h"

ReaderEnd ReadAsfPictures(ByteSource& file, const PictureWalk& walk);
