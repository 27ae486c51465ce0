// The pictures of an Ogg Vorbis or Opus file: METADATA_BLOCK_PICTURE comments
// (a FLAC picture block in base64) and the older COVERART (the picture in
// base64, its type given nowhere) in the comment packet of the first stream.
#pragma once

#include <cstdint>
#include <span>

#include "formats/picture_item.h"
#include "bytes/byte_source.h"

// Visits every picture comment of the second packet, in order: items coded
// PictureCoding::OggBase64 whose `offset` and `storedLength` give the base64
// text and whose `length` is the decoded picture's. A METADATA_BLOCK_PICTURE
// item has its block's type; a COVERART item has kNoPictureType and the MIME
// of a COVERARTMIME before it, when that lies on one page. Reads the pages of
// the first two packets, never the audio; the text is checked whole as it
// goes by, so an item that is visited decodes.
ReaderEnd ReadOggPictures(ByteSource& file, PictureVisit visit, void* user);

// Decodes the picture of an item from ReadOggPictures straight into `into`,
// which is `item.length` bytes or, for the picture's first bytes alone, fewer,
// walking the pages again from the start of the file. False when a read
// fails or the file no longer says what it said.
bool CopyOggBase64(ByteSource& file, const PictureItem& item, std::span<std::uint8_t> into);
