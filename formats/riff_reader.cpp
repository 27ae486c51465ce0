#include "formats/riff_reader.h"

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

// The chunks of a RIFF or FORM container whose 12-byte header (ID, size,
// form type) the caller checked; the first `id3 ` or `ID3 ` chunk's data.
// TagLib writes `ID3 ` into AIFF and `id3 ` into WAV, ffmpeg likewise; TagLib
// reads either in both, and so does this (mutagen's AIFF reader only `ID3 `,
// _iff.py). Chunks are padded to an even size (RIFF, "Chunks"; AIFF 1.3,
// 'Chunk'), and each step moves on by at least the 8-byte header.
std::optional<ByteRange> FindTagChunk(ByteSource& file, Order order) {
    const auto formSize = Size32(file, 4, order);
    if (!formSize || *formSize < 4)
        return std::nullopt;
    // Chunks past the form's own size are not its own (mutagen, _iff.py,
    // subchunks); nor, of course, past the file's end.
    std::uint64_t end = 8 + std::uint64_t{*formSize} + (*formSize & 1);
    if (end > file.size)
        end = file.size;
    for (std::uint64_t at = 12; at < end && end - at >= 8;) {
        const auto id = SourceSlice(file, at, 4);
        if (!id || !IsChunkId(*id))
            return std::nullopt;
        const bool isTag = Is(*id, "id3 ") || Is(*id, "ID3 ");
        const auto size = Size32(file, at + 4, order);
        if (!size)
            return std::nullopt;
        const std::uint64_t data = at + 8;
        if (isTag) {
            // A tag chunk cut short or claiming past the file is no tag.
            if (!SourceHolds(file, data, *size))
                return std::nullopt;
            return ByteRange{data, *size};
        }
        at = data + *size + (*size & 1);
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
