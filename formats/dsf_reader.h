// Where the ID3v2 tag of a DSF file lies: at the metadata pointer of its
// `DSD ` chunk, after the audio, to the end of the file.
#pragma once

#include <optional>

#include "formats/picture_item.h"
#include "bytes/byte_source.h"

std::optional<ByteRange> FindDsfId3Tag(ByteSource& file);
