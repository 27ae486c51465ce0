// One picture a container holds: where its stored bytes lie, how they become the picture, and
// what the container says of it. Portable: no Windows header, no state, no exceptions.
#pragma once

#include <cstdint>

// How the stored bytes become the picture.
enum class PictureCoding : std::uint8_t {
    Plain,     // the picture's bytes stand as they are from `offset`
    OggBase64, // base64 text in an Ogg packet from `offset`, across pages (formats/ogg_reader.h)
};

struct PictureItem {
    std::uint64_t offset = 0;       // the first stored byte, in the source
    std::uint64_t storedLength = 0; // stored bytes (for base64: the text's characters)
    std::int32_t length = 0;        // the picture's length as delivered
    PictureCoding coding = PictureCoding::Plain;
    // The ID3v2 picture type (0 other, 3 front cover, ...); kNoPictureType where the container
    // gives none (MP4 covr).
    std::int16_t type = -1;
    std::uint64_t mimeOffset = 0;   // the MIME type's stored bytes, when the container has one
    std::uint16_t mimeLength = 0;   //   (capped: only its first bytes matter)
};
inline constexpr std::int16_t kNoPictureType = -1;

// Why a reader stopped. Found-nothing is not an error: a file with no picture lists an empty entry.
enum class ReaderEnd : std::uint8_t {
    Done,          // every item was visited (or the visitor stopped)
    NotThisFormat, // the magic or the first structure is not the format's
    Cut,           // a structure runs past the end of the source
    Malformed,     // sizes that lie, loops, a depth past the bound: the walk stops, items so far stand
    ReadFailed,    // a read failed (the source's `failed` is set)
};

// Called for each picture in the file's order; false stops the walk.
using PictureVisit = bool (*)(void* user, const PictureItem& item);

// A run of the source's bytes: an ID3v2 tag held inside a container.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
