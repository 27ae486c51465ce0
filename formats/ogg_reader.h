// The pictures of an Ogg Vorbis, Opus or Speex file: METADATA_BLOCK_PICTURE
// comments (a FLAC picture block in base64) and the older COVERART (the
// picture in base64, its type given nowhere) in the comment packet; and of
// Ogg FLAC, the PICTURE blocks of its header packets. The stream read is the
// first of those codecs among the streams the file starts (a video's may
// come first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/picture_item.h"
#include "bytes/byte_source.h"

// Visits every picture comment of the comment packet, in order: items coded
// PictureCoding::OggBase64 whose `offset` and `storedLength` give the base64
// text and whose `length` is the decoded picture's. A METADATA_BLOCK_PICTURE
// item has its block's type; a COVERART item has kNoPictureType and the MIME
// of a COVERARTMIME before it, when that lies on one page. Reads the pages of
// the header packets, never the audio; the text is checked whole as it goes
// by, so an item that is visited decodes. Ogg FLAC's pictures are Plain
// items where they lie whole on one page, and PictureCoding::OggPacket items
// where pages cut them: `offset` the picture's first byte, `storedLength`
// the bytes to its last, page headers counted, `header` from its block's
// header. A picture whose MIME type is "-->" is a URL, no picture.
ReaderEnd ReadOggPictures(ByteSource& file, const PictureWalk& walk);

// As ReadOggPictures, but of a METADATA_BLOCK_PICTURE text only the block's
// fields are decoded and checked, and the rest is left to CopyOggBase64: for
// a cover copied at once, whose text is then read once. An item visited may
// be one ReadOggPictures passes over: its text not base64 past the fields, or
// its block longer than the text decodes to. The whole copy of such an item
// fails.
ReaderEnd ReadOggPicturesCheckedOnCopy(ByteSource& file, const PictureWalk& walk);

// Decodes the picture of an item from either walk straight into `into`,
// which is `item.length` bytes or, for the picture's first bytes alone, fewer,
// walking the pages again from the start of the file. Every character read is
// checked, and a copy of the whole picture checks the rest of the text too:
// it succeeds only for an item that ReadOggPictures visits alike. False when
// a read fails, the text is not base64, or the file no longer says what it
// said.
bool CopyOggBase64(ByteSource& file, const PictureItem& item, std::span<std::uint8_t> into);

// Copies the picture of an OggPacket item into `into`, which is `item.length`
// bytes or, for the picture's first bytes alone, fewer, walking the pages
// again from the start of the file and reading its block's fields again.
// False when a read fails or the file no longer says what it said: the block
// gone from the item's header, another picture length, another start, or
// for the whole picture, another end.
bool CopyOggPacket(ByteSource& file, const PictureItem& item, std::span<std::uint8_t> into);

// Decodes in place `stored`, the `item.pages.bytes` stored bytes from the
// offset of an item the whole-checking walk visited (OggBase64 or
// OggPacket): the picture's length, its bytes then first in `stored`; none
// when the pages, the text or the block's fields are not as the walk found
// them.
std::optional<std::size_t> DecodeOggInPlace(const PictureItem& item,
                                            std::span<std::uint8_t> stored);
