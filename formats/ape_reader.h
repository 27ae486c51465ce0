// The pictures of an APEv2 tag at the end of a file (WavPack, Monkey's Audio,
// Musepack): binary items "Cover Art (...)", each a file name, a zero byte
// and the picture.
#pragma once

#include "formats/picture_item.h"
#include "bytes/byte_source.h"

// Visits every binary "Cover Art (...)" item in the tag's order. The kind in
// the brackets gives the ID3v2 picture type where it names one of the ID3
// list; other kinds come with kNoPictureType. Reads the footer, then the items.
ReaderEnd ReadApePictures(ByteSource& file, const PictureWalk& walk);
