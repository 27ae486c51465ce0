#include "formats/dsf_reader.h"

#include <cstdint>
#include <optional>

#include "formats/container_reads.h"
#include "formats/held_tag.h"

namespace {

constexpr std::uint64_t kDsdChunkSize = 28;

// The DSD chunk (Sony's DSF file format document, version 1.01): `DSD `, its
// size (28), the file's total size, the pointer to the metadata chunk, 0
// when there is none. mutagen (dsf.py) refuses any other chunk size, and
// reads the tag at the pointer whatever the total size says: so does this.
// The range runs to the end of the file, where the tag stands.
std::optional<ByteRange> FindTag(ByteSource& file) {
    if (!SourceMatches(file, 0, "DSD "))
        return std::nullopt;
    const auto size = SourceLittleEndian(file, 4, 8);
    const auto pointer = SourceLittleEndian(file, 20, 8);
    if (!size || *size != kDsdChunkSize || !pointer)
        return std::nullopt;
    // A pointer into the DSD chunk itself or past the end points at no tag.
    if (*pointer < kDsdChunkSize || *pointer >= file.size)
        return std::nullopt;
    return ByteRange{*pointer, file.size - *pointer};
}

} // namespace

ReaderEnd ReadDsfPictures(ByteSource& file, const PictureWalk& walk) {
    const auto tag = FindTag(file);
    if (SourceFailed(file))
        return ReaderEnd::ReadFailed;
    // A DSF file with no tag has no picture: its magic was its own.
    return tag ? VisitHeldTag(file, *tag, walk) : ReaderEnd::Done;
}
