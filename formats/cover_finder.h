// Finds the cover of any file the plug-in reads, whatever its container, and
// copies it. Portable: no Windows header, no state, no exceptions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "bytes/byte_source.h"
#include "formats/container_kind.h"
#include "formats/picture_item.h"
#include "id3/picture_locator.h"

struct CoverOptions {
    WalkOptions id3;
    // The covers of FLAC, Ogg, MP4, ASF, WAV, AIFF, DSF and WavPack files.
    // Off: every file is walked as an MP3, exactly as FindPicture does.
    bool allFormats = false;
    // Every picture of the file an entry of its own (FindAllPictures). Off:
    // the one cover.
    bool allPictures = false;
    // For a cover that CopyCover copies at once, as a fetch's is: an Ogg
    // picture's base64 is checked by the copy as it decodes it rather than by
    // FindCover too, so the text is read once. A cover so found is FindCover's
    // own answer when its whole copy succeeds; when that fails, the search
    // with this off gives the answer. FindAllPictures leaves it off.
    bool checkTextsOnCopy = false;
};

// What the search's end means to a caller.
enum class CoverStatus : std::uint8_t {
    Found,         // a picture chosen; it may be empty
    NoPicture,     // none counts: the file lists an entry of size 0
    NotThisFormat, // the structure behind the magic is not the format's at all
    ReadError,     // a read the search needed failed: the file is not as its size said
};

// Where the chosen picture lies in the offsets of the source searched, and how
// it is read.
enum class CoverHolder : std::uint8_t {
    Id3,  // an ID3v2 tag's picture: `id3`, in the offsets of the tag's range
    Item, // a container's own picture: `item`
};

struct CoverLocation {
    CoverStatus status = CoverStatus::NoPicture;
    ContainerKind container = ContainerKind::Unknown;
    std::int32_t length = 0; // the picture as delivered; 0 unless Found
    CoverHolder holder = CoverHolder::Id3;
    // The tag's bytes within the source, for a tag held inside a container;
    // none for the tag at the start of an MP3, walked over the whole source.
    std::optional<ByteRange> tag;
    PictureLocation id3; // for Id3: the walk's answer, its reason whatever the status
    PictureItem item;    // for Item
};

// The bytes at the start of a file that ContainerOf needs to tell an Ogg
// stream's codec.
inline constexpr std::size_t kContainerHeadBytes = 320;

// The container named by the bytes at `offset`; Unknown also when a read
// fails (SourceFailed then tells).
ContainerKind ContainerAt(ByteSource& source, std::uint64_t offset);

// The cover of the file the source holds from its byte 0; nothing is copied.
CoverLocation FindCover(ByteSource& source, const CoverOptions& options);

// The located cover's `where.length` bytes into `into`, which is that long,
// decoded where the container stores it encoded. False when a read failed,
// came short, or the bytes no longer say what they said.
bool CopyCover(ByteSource& source, const CoverLocation& where, std::span<std::uint8_t> into);

// The most pictures one file lists. A listing's records are the host's
// memory, some 800 bytes each: 99 keep a hostile tag of many tiny pictures to
// a listing of about 80 KB, and every name to two digits, so that ordinal and
// natural order agree. Past it the walk stops and the rest are not listed.
inline constexpr std::size_t kMaxPictureEntries = 99;

// One picture as an entry: where it lies (read with CopyCover), its ID3v2
// picture type or kNoPictureType, and the extension its name takes.
struct PictureEntry {
    CoverLocation where;
    std::int16_t type = kNoPictureType;
    char extension[8] = "jpg";
};

struct AllPictures {
    // The cover search's: ReadError and NotThisFormat list nothing.
    CoverStatus status = CoverStatus::NoPicture;
    std::size_t count = 0; // none: the file lists as with allPictures off
    std::array<PictureEntry, kMaxPictureEntries> entries{};
};

// Every picture of the file: first the cover, exactly as FindCover finds it,
// then each other picture in the file's order, up to kMaxPictureEntries.
AllPictures FindAllPictures(ByteSource& source, const CoverOptions& options);
