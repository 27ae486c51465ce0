// Finds the pictures of any file the plug-in reads, whatever its container,
// in one walk by the container table's row, and copies them. Portable: no
// Windows header, no state, no exceptions.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "bytes/byte_source.h"
#include "formats/container_table.h"
#include "formats/picture_item.h"
#include "id3/picture_locator.h"

// The user's settings, as far as the search goes.
struct CoverOptions {
    WalkOptions walk;
    // The covers of every container on the table. Off: every file is walked
    // as an MP3, exactly as FindPicture does.
    bool allFormats = false;
    // Every picture of the file an entry of its own (FindAllPictures). Off:
    // the one cover.
    bool allPictures = false;
};

// What the search's end means to a caller.
enum class CoverStatus : std::uint8_t {
    Found,         // a picture chosen; it may be empty
    NoPicture,     // none counts: the file lists an entry of size 0
    NotThisFormat, // the structure behind the magic is not the format's at all
    ReadError,     // a read the search needed failed: the file is not as its size said
};

// One picture as found: the item, in the file's offsets, and the stream its
// reader walked (the whole file, or the stream behind an ID3v2 tag).
struct FoundPicture {
    PictureItem item;
    ByteRange stream;
};

struct CoverLocation {
    CoverStatus status = CoverStatus::NoPicture;
    ContainerKind container = ContainerKind::Unknown;
    std::int32_t length = 0; // the picture as delivered; 0 unless Found
    FoundPicture cover;      // when Found
};

// The row named by the bytes at `offset`; none when none is, or a read fails
// (SourceFailed then tells). Read beside the window, which stays where the
// walk goes on from, but at byte 0, where the walk starts.
const ContainerRow* ContainerAt(ByteSource& source, std::uint64_t offset);

// The cover of the file the source holds from its byte 0; nothing is copied.
CoverLocation FindCover(ByteSource& source, const CoverOptions& options);

// The picture's bytes into `into`, which is its length or, for its first
// bytes alone, shorter, decoded where the container stores it encoded. False
// when a read failed, came short, or the bytes no longer say what they said.
bool CopyFoundPicture(ByteSource& source, const FoundPicture& picture,
                      std::span<std::uint8_t> into);

// Where a fetch's copy goes: `into` set to a block of the picture's `length`
// bytes, or false to refuse it (its length is not the listed one, or no
// block can be had).
struct PictureSink {
    bool (*block)(void* user, std::int32_t length, std::span<std::uint8_t>& into) = nullptr;
    void* user = nullptr;
};

enum class FetchEnd : std::uint8_t {
    Copied,    // the picture is in the sink's last block
    NoPicture, // the file has no cover; the sink was not asked
    Refused,   // the sink refused the block
    NotThisFormat,
    ReadError,
};

// FindCover's cover copied whole into the sink's block, read with as few
// passes as the container allows: an Ogg cover's base64 is checked as it is
// decoded, not also before. The sink may be asked twice, the first block then
// left unused.
FetchEnd FetchCover(ByteSource& source, const CoverOptions& options, const PictureSink& sink);

// The most pictures one file lists. A listing's records are the host's
// memory, some 800 bytes each: 99 keep a hostile tag of many tiny pictures to
// a listing of about 80 KB, and every name to two digits, so that ordinal and
// natural order agree. Past it the walk looks on only for the cover.
inline constexpr std::size_t kMaxPictureEntries = 99;

struct AllPictures {
    // The cover search's: ReadError and NotThisFormat list nothing.
    CoverStatus status = CoverStatus::NoPicture;
    ContainerKind container = ContainerKind::Unknown;
    std::size_t count = 0; // none: the file lists as with allPictures off
    std::array<FoundPicture, kMaxPictureEntries> entries{};
};

// Every picture of the file in one walk: first the cover, exactly as
// FindCover finds it, then each other picture in the file's order, up to
// kMaxPictureEntries.
AllPictures FindAllPictures(ByteSource& source, const CoverOptions& options);

// The extension a picture's entry is named with: by its first bytes (JPEG,
// PNG, GIF, BMP, WebP, AVIF, JPEG XL), else a plain `image/` MIME subtype, else "jpg".
void NamePictureExtension(ByteSource& source, const FoundPicture& picture, char (&extension)[8]);
