// The pictures of a Matroska or WebM file (.mka, .mkv, .mk3d, .webm): its image attachments,
// Segment/Attachments/AttachedFile, in the file's order. Read are the EBML head, the SeekHeads,
// the Attachments and the headers of the elements between them; never a Cluster's frames.
#pragma once

#include "bytes/byte_source.h"
#include "formats/picture_item.h"

// Each image attachment as an item. The four cover art names (the FileName without its
// extension, in any letter case) are type 3 with coverRank 5 for `cover`, 4 `cover_land`,
// 3 `small_cover` and 2 `small_cover_land`; any other image is type 0 with coverRank 1.
ReaderEnd ReadMatroskaPictures(ByteSource& file, const PictureWalk& walk);
