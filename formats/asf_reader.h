// The pictures of an ASF/WMA file: its WM/Picture attributes, read from the
// header object alone, never the data object.
#pragma once

#include "formats/picture_item.h"
#include "id3/tag_source.h"

ReaderEnd ReadAsfPictures(TagSource& file, PictureVisit visit, void* user);
