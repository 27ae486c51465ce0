// The pictures of an ID3v2 tag as items of the one reader form: the tag at
// the start of an MP3, or one a container holds. The tag itself is id3's to
// walk.
#pragma once

#include "bytes/byte_source.h"
#include "formats/picture_item.h"

// The tag at the start of the file, read as `walk.id3` says: an MP3's.
ReaderEnd ReadId3Pictures(ByteSource& file, const PictureWalk& walk);

// The tag a container holds in `tag`, its items in the file's offsets. It is
// read as v2.2 to v2.4 whatever `walk.id3` says: the v2.4 setting keeps the
// answers hosts know for MP3s, and TagLib writes v2.4 into these files by
// default.
ReaderEnd VisitHeldTag(ByteSource& file, ByteRange tag, const PictureWalk& walk);
