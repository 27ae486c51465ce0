#include "formats/flac_reader.h"

#include <cstdint>

#include "formats/container_reads.h"

namespace {

bool RunBigEndian32(BlockRun& run, std::uint32_t& value) {
    std::uint8_t bytes[4];
    if (!run.read(run.user, std::span<std::uint8_t>(bytes)))
        return false;
    value = *ReadBigEndian(bytes, 0, 4);
    return true;
}

// The stored block as a run: the block lies wholly inside the file, checked
// before, so a read that fails here is the source's failure.
struct StoredRun {
    ByteSource* file;
    std::uint64_t at;
};

bool ReadStored(void* user, std::span<std::uint8_t> into) {
    auto& run = *static_cast<StoredRun*>(user);
    const auto field = SourceSlice(*run.file, run.at, into.size());
    if (!field)
        return false;
    for (std::size_t i = 0; i < into.size(); ++i)
        into[i] = (*field)[i];
    run.at += into.size();
    return true;
}

bool SkipStored(void* user, std::uint64_t count) {
    static_cast<StoredRun*>(user)->at += count;
    return true;
}

} // namespace

BlockParse ParseFlacPictureBlock(BlockRun& run, std::uint64_t blockLength,
                                 FlacPictureFields& fields) {
    // FLAC format, METADATA_BLOCK_PICTURE: type, MIME length and MIME,
    // description length and description, width, height, depth, colours,
    // data length, data; every length big-endian 32-bit.
    std::uint32_t mimeLength = 0;
    if (blockLength < 8 || !RunBigEndian32(run, fields.type) || !RunBigEndian32(run, mimeLength))
        return blockLength < 8 ? BlockParse::Lies : BlockParse::RunFailed;
    fields.mimeAt = 8;
    fields.mimeLength = mimeLength;
    // 64-bit sums: no 32-bit length can wrap them.
    std::uint64_t at = 8 + std::uint64_t{mimeLength};
    if (at + 4 > blockLength)
        return BlockParse::Lies;
    std::uint32_t descriptionLength = 0;
    if (!run.skip(run.user, mimeLength) || !RunBigEndian32(run, descriptionLength))
        return BlockParse::RunFailed;
    at += 4 + std::uint64_t{descriptionLength};
    // Width, height, depth and colours, then the data length.
    if (at + 20 > blockLength)
        return BlockParse::Lies;
    std::uint32_t dataLength = 0;
    if (!run.skip(run.user, std::uint64_t{descriptionLength} + 16) ||
        !RunBigEndian32(run, dataLength))
        return BlockParse::RunFailed;
    at += 20;
    // A picture longer than its block would take the bytes that follow it.
    const auto length = PictureLength(dataLength);
    if (dataLength > blockLength - at || !length)
        return BlockParse::Lies;
    fields.dataAt = at;
    fields.dataLength = *length;
    return BlockParse::Parsed;
}

ReaderEnd ReadFlacPictures(ByteSource& file, const PictureWalk& walk) {
    if (!SourceMatches(file, 0, "fLaC"))
        return EndUnlessFailed(file, ReaderEnd::NotThisFormat);
    constexpr std::uint8_t kLastBlock = 0x80;
    constexpr std::uint8_t kPicture = 6;
    // FLAC format: block type 127 is invalid, so that no block header reads
    // as a frame's sync code; a walk that meets it has run into the audio.
    constexpr std::uint8_t kInvalid = 127;
    std::uint64_t at = 4;
    for (;;) {
        const auto header = SourceBigEndian(file, at, 4);
        if (!header)
            return MissingBytes(file);
        const auto kind = static_cast<std::uint8_t>(*header >> 24);
        const std::uint64_t length = *header & 0xFFFFFF;
        const std::uint64_t body = at + 4;
        if ((kind & 0x7F) == kInvalid)
            return ReaderEnd::Malformed;
        if (!SourceHolds(file, body, length))
            return ReaderEnd::Cut;
        if ((kind & 0x7F) == kPicture) {
            StoredRun stored{&file, body};
            BlockRun run{&ReadStored, &SkipStored, &stored};
            FlacPictureFields fields;
            const BlockParse parsed = ParseFlacPictureBlock(run, length, fields);
            if (parsed == BlockParse::RunFailed)
                return ReaderEnd::ReadFailed;
            // A block whose fields lie gives no picture; the blocks around it
            // are framed by their own headers and still stand.
            if (parsed == BlockParse::Parsed) {
                PictureItem item = PlainPicture(at, body + fields.dataAt, fields.dataLength,
                                                ItemPictureType(fields.type));
                SetMime(item, body + fields.mimeAt, fields.mimeLength);
                if (!VisitItem(walk, item))
                    return ReaderEnd::Done;
            }
        }
        if ((kind & kLastBlock) != 0)
            return ReaderEnd::Done;
        at = body + length;
    }
}
