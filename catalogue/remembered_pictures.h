// Where a listing found each entry's bytes, kept beside it in the cache, so
// that a fetch reads them without walking the file again. Private to the
// plug-in: the host's records never carry any of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bytes/byte_source.h"
#include "catalogue/opened_archive.h"
#include "formats/cover_finder.h"

// The header bytes one slot keeps for all its entries; an entry whose header
// no longer fits gets no remembered fetch.
constexpr std::size_t kRememberedHeaderBytes = 4096;

// The item's fields that a fetch from memory reads by. No member has an
// initialiser, so that the cache's slots cost no writes until they are used.
struct RememberedEntry {
    std::uint64_t offset;
    std::uint64_t storedLength;
    std::uint64_t headerOffset;
    std::uint64_t inflatedSkip;
    std::uint64_t pagedBytes; // an Ogg item's OggSpan
    std::uint64_t firstBody;
    std::uint32_t serial;
    std::uint32_t sequence;
    std::int32_t length;
    std::int16_t type;
    std::uint16_t headerAt; // where its header bytes start in the slot's
    std::uint16_t headerSize;
    PictureCoding coding;
    bool afterFF;
    bool served; // false: the fetch walks the file
};

// A listing's: the every-picture listing's cap bounds the entries.
struct RememberedPictures {
    FileStamp stamp; // as the listing saw the file
    std::size_t count = 0;
    std::array<RememberedEntry, kMaxPictureEntries> entries;
    std::size_t headerBytes = 0;
    std::array<std::uint8_t, kRememberedHeaderBytes> headers;
};

// One entry's, copied out of the cache for its fetch: the item as far as
// the listing's walk gave the fields a fetch reads by.
struct RememberedPicture {
    bool known = false; // false: nothing is remembered, and the rest is not set
    FileStamp stamp;
    PictureItem item;
    std::array<std::uint8_t, kRememberedHeaderBytes> header; // item.header.size of them
};

// Starts what a listing of the file so opened remembers.
void StartRemembering(const OpenedArchive& file, RememberedPictures& into);

// The next entry: `found` with the header bytes in front of it, copied from
// the source (from its window when it holds them). Served only where one read
// of the header and one of the stored bytes give the picture: a coding that
// StoredSpan takes, a header that ends where the picture starts, a file
// system that keeps a change time, and room for the header.
void RememberPicture(ByteSource& source, const FoundPicture& found, RememberedPictures& into);

// Entry `index`'s, when served.
bool RecallPicture(const RememberedPictures& from, std::size_t index, RememberedPicture& into);

// What `to` holds afterwards is what `from` held; only the parts in use are
// copied.
void CopyRemembered(const RememberedPictures& from, RememberedPictures& to);
