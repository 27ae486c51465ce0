// A picture's stored bytes read in one piece and decoded where they lie, for
// a fetch that remembers where the listing found them. Portable: no Windows
// header, no state, no exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/picture_item.h"

// How many stored bytes from `item.offset` hold the picture: its length as it
// stands, its unsynchronised run, its Ogg pages as the walk that checks the
// whole text found them, a compressed frame's zlib stream; or none for an Ogg
// item whose pages are not known.
std::optional<std::uint64_t> StoredSpan(const PictureItem& item);

// Whether the picture comes out of its stored bytes where they lie, decoding
// only ever shortening them; a compressed frame's is inflated elsewhere.
bool DecodesInPlace(PictureCoding coding);

// Decodes `stored`, the StoredSpan bytes from `item.offset`, in place: the
// picture's length, its bytes then first in `stored`; none when they do not
// decode to `item.length` bytes or do not decode in place.
std::optional<std::size_t> DecodeInPlace(const PictureItem& item, std::span<std::uint8_t> stored);

// Inflates a compressed frame's picture from `stored`, its StoredSpan bytes
// (read with each FF 00 as FF, for the coding that has it), into `into`, of
// `item.length` bytes: false when they do not inflate to exactly the frame's
// fields and that picture.
bool InflateStored(const PictureItem& item, Bytes stored, std::span<std::uint8_t> into);
