#include "formats/riff_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "formats/container_reads.h"
#include "formats/held_tag.h"

namespace {

enum class Order : std::uint8_t { Little, Big };

std::optional<std::uint32_t> Size32(ByteSource& file, std::uint64_t at, Order order) {
    return order == Order::Big ? SourceBigEndian(file, at, 4) : SourceLittleEndian32(file, at);
}

bool Is(Bytes field, const char (&name)[5]) {
    for (std::size_t i = 0; i < 4; ++i)
        if (field[i] != static_cast<std::uint8_t>(name[i]))
            return false;
    return true;
}

// mutagen stops the walk at a chunk ID that is not printable ASCII
// (_iff.py, is_valid_chunk_id): what follows is not chunks.
bool IsChunkId(Bytes id) {
    for (std::size_t i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E)
            return false;
    return true;
}

// A real file holds a few dozen chunks at most (fmt, fact, data, LIST, bext,
// iXML, cue, id3); a bound far past that keeps a run of empty chunks, 8
// bytes each, from costing a read every 8 bytes of a huge file.
constexpr int kMostChunks = 1024;

// The chunks of a RIFF or FORM container whose 12-byte header (ID, size,
// form type) the caller checked; the first `id3 ` or `ID3 ` chunk's data.
// TagLib writes `ID3 ` into AIFF and `id3 ` into WAV, ffmpeg likewise; TagLib
// reads either in both, and so does this (mutagen's AIFF reader only `ID3 `,
// _iff.py). Each step moves on by at least the 8-byte header.
std::optional<ByteRange> FindTagChunk(ByteSource& file, Order order) {
    const auto formSize = Size32(file, 4, order);
    if (!formSize || *formSize < 4)
        return std::nullopt;
    // Chunks past the form's own size are read too, to the file's end, as
    // TagLib reads them (riff/rifffile.cpp, read): writers that append a tag
    // chunk without growing the form's size leave it there.
    for (std::uint64_t at = 12, count = 0; count < kMostChunks && file.size - at >= 8; ++count) {
        const auto id = SourceSlice(file, at, 4);
        if (!id || !IsChunkId(*id))
            return std::nullopt;
        const bool isTag = Is(*id, "id3 ") || Is(*id, "ID3 ");
        const auto size = Size32(file, at + 4, order);
        if (!size)
            return std::nullopt;
        const std::uint64_t data = at + 8;
        // The tag is read by its own header, whatever the chunk's size says,
        // as mutagen reads it (_iff.py, IffID3): to the end of the file.
        if (isTag)
            return ByteRange{data, file.size - data};
        if (*size > file.size - data)
            return std::nullopt;
        at = data + *size;
        // Chunks are padded to an even size (RIFF, "Chunks"; AIFF 1.3,
        // 'Chunk'), the pad byte a zero. Some writers leave it out after an
        // odd LIST chunk: a byte that is no zero, where a chunk's ID starts,
        // is that chunk's (TagLib reads it so).
        if ((*size & 1) != 0 && at < file.size) {
            std::array<std::uint8_t, kMaxSlice> peek;
            const auto next =
                SourcePeek(file, at, std::min<std::uint64_t>(4, file.size - at), peek);
            if (!next)
                return std::nullopt;
            if ((*next)[0] == 0 || next->size() < 4 || !IsChunkId(*next))
                ++at;
        }
    }
    return std::nullopt;
}

bool HasForm(ByteSource& file, const char (&id)[5], const char (&type)[5], const char (&alt)[5]) {
    const auto head = SourceSlice(file, 0, 12);
    if (!head)
        return false;
    return Is(*head, id) && (Is(head->subspan(8), type) || Is(head->subspan(8), alt));
}

// A file of the form's magic with no tag has no picture.
ReaderEnd TagPictures(ByteSource& file, std::optional<ByteRange> tag, const PictureWalk& walk) {
    if (SourceFailed(file))
        return ReaderEnd::ReadFailed;
    return tag ? VisitHeldTag(file, *tag, walk) : ReaderEnd::Done;
}

} // namespace

ReaderEnd ReadWavePictures(ByteSource& file, const PictureWalk& walk) {
    // RF64 is not read: mutagen's WAVE reader does not (wave.py) and no
    // writer we tried tags it.
    const bool wave = HasForm(file, "RIFF", "WAVE", "WAVE");
    return TagPictures(file, wave ? FindTagChunk(file, Order::Little) : std::nullopt, walk);
}

ReaderEnd ReadAiffPictures(ByteSource& file, const PictureWalk& walk) {
    const bool aiff = HasForm(file, "FORM", "AIFF", "AIFC");
    return TagPictures(file, aiff ? FindTagChunk(file, Order::Big) : std::nullopt, walk);
}
