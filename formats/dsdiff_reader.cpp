#include "formats/dsdiff_reader.h"

#include <cstdint>

#include "formats/container_reads.h"
#include "formats/held_tag.h"

namespace {

// A chunk's header (DSDIFF 1.5, section 2.3): a four-character ID, then the data's
// size as a 64-bit big-endian count; data of odd size is followed by a pad
// byte that the size does not count.
constexpr std::uint64_t kChunkHeader = 12;

// A real file's form holds a handful of chunks (FVER, PROP, DSD or DST,
// DSTI, COMT, DIIN, MANF, ID3): a bound far past that keeps a form of empty
// chunks, 12 bytes each, from costing a read every 12 bytes of a huge file.
constexpr int kMostChunks = 1024;

// DSDIFF 1.5, section 2.2: an ID is four printable ASCII characters. mutagen ends
// its walk at one that is not (_iff.py, is_valid_chunk_id): what follows is
// no chunk.
bool IsChunkId(Bytes id) {
    for (std::size_t i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E)
            return false;
    return true;
}

} // namespace

ReaderEnd ReadDsdiffPictures(ByteSource& file, const PictureWalk& walk) {
    // DSDIFF 1.5, section 3: the form chunk, `FRM8`, whose data starts with the
    // form type `DSD `.
    if (!SourceMatches(file, 0, "FRM8") || !SourceMatches(file, 12, "DSD "))
        return EndUnlessFailed(file, ReaderEnd::NotThisFormat);
    const auto formSize = SourceUnsigned(file, 4, 8, Endian::Big);
    if (!formSize)
        return EndUnlessFailed(file, ReaderEnd::NotThisFormat);
    if (*formSize < 4)
        return ReaderEnd::Malformed;
    // Chunks past the form's own size are not its own (mutagen, _iff.py,
    // subchunks); the form may claim past the file's end, as a cut file does.
    const auto formEnd = SumWithin(kChunkHeader, *formSize, file.size);
    const std::uint64_t end = formEnd ? *formEnd : file.size;
    std::uint64_t at = kChunkHeader + 4;
    for (int count = 0; count < kMostChunks; ++count) {
        // Fewer bytes than a header left in the form: trailing bytes no
        // chunk can use, as mutagen's walk stops there (_iff.py, EmptyChunk).
        if (at >= end || end - at < kChunkHeader)
            return formEnd ? ReaderEnd::Done : ReaderEnd::Cut;
        const auto id = SourceSlice(file, at, 4);
        if (!id)
            return MissingBytes(file);
        if (!IsChunkId(*id))
            return ReaderEnd::Malformed;
        const bool isTag = SourceMatches(file, at, "ID3 ");
        const auto size = SourceUnsigned(file, at + 4, 8, Endian::Big);
        if (!size)
            return MissingBytes(file);
        const std::uint64_t data = at + kChunkHeader;
        // The tag is read by its own header, whatever the chunk's size says,
        // as mutagen reads it (_iff.py, IffID3): to the end of the file.
        // A form larger than the file is cut, though what the tag holds
        // still stands.
        if (isTag) {
            const ReaderEnd tagEnd = VisitHeldTag(file, ByteRange{data, file.size - data}, walk);
            return tagEnd == ReaderEnd::Done && !formEnd ? ReaderEnd::Cut : tagEnd;
        }
        // No chunk can follow one that passes the file's end.
        if (*size > file.size - data)
            return ReaderEnd::Cut;
        at = data + *size + (*size & 1);
    }
    return ReaderEnd::Malformed;
}
