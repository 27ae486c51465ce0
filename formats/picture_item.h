// One picture a container holds, as every reader hands it on: where its stored bytes lie, how
// they become the picture, and what the container says of it. Portable: no Windows header, no
// state, no exceptions.
#pragma once

#include <cstdint>

#include "id3/picture_locator.h"

// A run of the source's bytes: an ID3v2 tag held inside a container, the header in front of a
// picture.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// How the stored bytes become the picture.
enum class PictureCoding : std::uint8_t {
    Plain,          // the picture's bytes stand as they are from `offset`
    Unsynchronised, // ID3v2 unsynchronisation: each stored FF 00 reads as FF
    OggBase64, // base64 text in an Ogg packet from `offset`, across pages (formats/ogg_reader.h)
    // A compressed ID3v2 frame: the `storedLength` bytes from `offset` (each
    // FF 00 read as FF first, for the second) are a zlib stream, whose first
    // `inflatedSkip` inflated bytes are the frame's text fields.
    Deflated,
    DeflatedUnsynchronised,
    // A picture's bytes as they stand in an Ogg packet from `offset`, across
    // pages whose headers lie in between, to `offset + storedLength`
    // (formats/ogg_reader.h).
    OggPacket,
};

// How the MIME type's stored bytes are written.
enum class MimeCoding : std::uint8_t {
    Latin1,  // one byte a character, ended by a zero or by `length`
    Utf16Le, // WM/Picture's: two bytes a character
};

// The longest MIME type anything looks at: enough to tell JPEG from PNG and to name an
// extension, and a length that fits the item's field whatever the container claims.
inline constexpr std::uint16_t kMimeLengthCap = 64;

// Where the stored bytes of an Ogg item run across pages (RFC 3533 section 6), for a read of
// them all in one piece: `bytes` from the item's offset, the headers of the pages in between
// counted, of which the first `firstBody` end the body of page `sequence` of stream `serial`.
// Offsets from the item's, so that moving the item moves them too.
struct OggSpan {
    std::uint64_t bytes = 0; // 0: not known, the walk copies the item
    std::uint64_t firstBody = 0;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
};

struct PictureItem {
    std::uint64_t offset = 0;       // the first stored byte, in the offsets of the file
    std::uint64_t storedLength = 0; // stored bytes (base64: characters; OggPacket: pages too)
    std::int32_t length = 0;        // the picture's length as delivered
    PictureCoding coding = PictureCoding::Plain;
    // Unsynchronised: the stored byte before `offset` read as an FF, so a 00 there is dropped.
    bool afterFF = false;
    std::uint64_t inflatedSkip = 0; // Deflated: the inflated bytes in front of the picture
    // The ID3v2 picture type (0 other, 3 front cover, ...); kNoPictureType where the container
    // gives none (MP4 covr).
    std::int16_t type = -1;
    // For a row whose cover rule leaves the choice to its walk: how well the walk's own rule
    // takes this picture for the cover, 0 not at all (an ID3v2 tag's: 1 for the frame its
    // version accepts).
    std::uint8_t coverRank = 0;
    std::uint64_t mimeOffset = 0; // the MIME type's stored bytes, when the container has one
    std::uint16_t mimeLength = 0; //   (at most kMimeLengthCap: only its first bytes matter)
    MimeCoding mimeCoding = MimeCoding::Latin1;
    // The stored bytes from the header of the frame, block or item that holds the picture up to
    // `offset`: what a later read compares to tell that the picture still lies there.
    ByteRange header;
    OggSpan pages; // OggBase64 and OggPacket, as the walk that checks the whole text found them
    // False for a picture offered as the cover alone: the walk lists no more pictures from here
    // on (an ID3v2 frame of another type could not be read whole).
    bool listed = true;
};
inline constexpr std::int16_t kNoPictureType = -1;

// Why a reader stopped. Found-nothing is not an error: a file with no picture lists an empty entry.
enum class ReaderEnd : std::uint8_t {
    Done,          // every item was visited, or the visitor stopped the walk
    NotThisFormat, // the magic or the first structure is not the format's
    Cut,           // a structure runs past the end of the source
    Malformed,  // sizes that lie, loops, a depth past the bound: the walk stops, items so far stand
    ReadFailed, // a read failed (the source's `failed` is set)
};

// Called for each picture in the file's order; what it wants next is VisitNext
// (id3/picture_locator.h): with CoverOnly a walk may read no more than its
// cover search would.
using PictureVisit = VisitNext (*)(void* user, const PictureItem& item);

// What every reader is given: where its pictures go, and how an ID3v2 tag it holds is read.
struct PictureWalk {
    PictureVisit visit = nullptr;
    void* user = nullptr;
    WalkOptions id3;
    // The walk's first wish, before any item was visited.
    VisitNext start = VisitNext::Every;
};

// Every reader has this form: each picture, in the file's order, to `walk.visit`.
using ReadPictures = ReaderEnd (*)(ByteSource& file, const PictureWalk& walk);

// Hands the item on: false when the visitor stopped the walk.
inline bool VisitItem(const PictureWalk& walk, const PictureItem& item) {
    return walk.visit(walk.user, item) != VisitNext::Stop;
}
