// The pictures of a FLAC stream: its PICTURE metadata blocks, in order. Also
// the picture block's own layout, which Ogg's METADATA_BLOCK_PICTURE carries
// in base64.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "formats/picture_item.h"
#include "bytes/byte_source.h"

// Visits every PICTURE block (type 6) of the metadata, up to the block marked
// last. Reads block headers and picture fields only, never the audio.
// The stream starts at byte 0 with "fLaC"; a tag in front of it is the table's
// to find. A PICTURE or VORBIS_COMMENT block whose length does not fit its
// content is walked by its content, as mutagen walks it, where a block can
// follow there; a picture whose MIME type is "-->" is a URL, no picture.
ReaderEnd ReadFlacPictures(ByteSource& file, const PictureWalk& walk);

// A forward run over a picture block's bytes: as stored (FLAC) or as decoded
// from base64 (Ogg).
struct BlockRun {
    // The next `into.size()` bytes (at most kMaxSlice), or false when they cannot be had.
    bool (*read)(void* user, std::span<std::uint8_t> into) = nullptr;
    // Passes over the next `count` bytes.
    bool (*skip)(void* user, std::uint64_t count) = nullptr;
    void* user = nullptr;
};

// What a picture block says of its picture; offsets count from the block's start.
struct FlacPictureFields {
    std::uint32_t type = 0;
    std::uint64_t mimeAt = 0;
    std::uint32_t mimeLength = 0;
    std::uint64_t dataAt = 0;
    std::int32_t dataLength = 0;
    // The MIME type "-->": the data is the picture's URL (FLAC format,
    // METADATA_BLOCK_PICTURE), no picture.
    bool link = false;
};

enum class BlockParse : std::uint8_t {
    Parsed,
    RunFailed, // the run could not give the bytes asked for
    Lies,      // a length runs past the block, or the picture is too long to deliver
};

// Reads the fields of a picture block of `blockLength` bytes from the start of
// `run`, leaving the run at the picture's first byte.
BlockParse ParseFlacPictureBlock(BlockRun& run, std::uint64_t blockLength,
                                 FlacPictureFields& fields);
