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
// whole text found them, or none for a coding one read cannot serve (an Ogg
// item whose pages are not known; a compressed frame, which the walk
// inflates).
std::optional<std::uint64_t> StoredSpan(const PictureItem& item);

// Decodes `stored`, the StoredSpan bytes from `item.offset`, in place: the
// picture's length, its bytes then first in `stored`; none when they do not
// decode to `item.length` bytes.
std::optional<std::size_t> DecodeInPlace(const PictureItem& item, std::span<std::uint8_t> stored);
