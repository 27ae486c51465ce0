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
    constexpr std::uint32_t kLinkLength = 3;
    std::uint8_t mime[kLinkLength] = {};
    const bool mimeRead = mimeLength == kLinkLength ? run.read(run.user, std::span(mime))
                                                    : run.skip(run.user, mimeLength);
    fields.link = mimeLength == kLinkLength && mime[0] == '-' && mime[1] == '-' && mime[2] == '>';
    std::uint32_t descriptionLength = 0;
    if (!mimeRead || !RunBigEndian32(run, descriptionLength))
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

namespace {

constexpr std::uint8_t kLastBlock = 0x80;
constexpr std::uint8_t kStreamInfo = 0;
constexpr std::uint8_t kVorbisComment = 4;
constexpr std::uint8_t kPicture = 6;
// FLAC format: block type 127 is invalid, so that no block header reads as a
// frame's sync code; a walk that meets it has run into the audio.
constexpr std::uint8_t kInvalid = 127;
constexpr std::uint64_t kBlockHeader = 4;

// Real files hold a few dozen blocks: STREAMINFO, SEEKTABLE, VORBIS_COMMENT,
// CUESHEET, PADDING and a picture for each page of a scanned booklet. A
// bound far past that keeps a run of empty PADDING headers, 4 bytes each,
// from costing a read every 4 bytes of a huge file; a picture over 16 MiB is
// one block all the same.
constexpr int kMostBlocks = 1024;

// A Vorbis comment of more comments than any tagger writes is not walked by
// its content: its block's length stands.
constexpr std::uint32_t kMostComments = 65536;

// Where a block can follow `at`: the end of the file, or a header of a type
// that can stand after the first block, whose body the file holds.
bool BlockCanFollow(ByteSource& file, std::uint64_t at) {
    if (at == file.size)
        return true;
    const auto header = SourceBigEndian(file, at, 4);
    if (!header)
        return false;
    const auto kind = static_cast<std::uint8_t>((*header >> 24) & 0x7F);
    return kind != kStreamInfo && kind != kInvalid &&
           SourceHolds(file, at + kBlockHeader, *header & 0xFFFFFF);
}

// Where the audio can start at `at`, after the last block: the end of the
// file, or a frame's 14-bit sync code and its reserved zero bit (FLAC
// format, FRAME_HEADER).
bool AudioCanFollow(ByteSource& file, std::uint64_t at) {
    if (at == file.size)
        return true;
    const auto sync = SourceBigEndian(file, at, 2);
    return sync && (*sync & 0xFFFE) == 0xFFF8;
}

// Where a Vorbis comment from `at` ends by its own lengths (Vorbis I 5.2.1,
// without the framing bit, as FLAC stores it): vendor length and vendor,
// comment count, each comment's length and text; nothing when it passes
// the file's end.
std::optional<std::uint64_t> VorbisCommentEnd(ByteSource& file, std::uint64_t at) {
    const auto vendor = SourceLittleEndian32(file, at);
    if (!vendor)
        return std::nullopt;
    const auto countAt = SumWithin(at + 4, *vendor, file.size);
    const auto count = countAt ? SourceLittleEndian32(file, *countAt) : std::nullopt;
    if (!count || *count > kMostComments)
        return std::nullopt;
    std::uint64_t end = *countAt + 4;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto length = SourceLittleEndian32(file, end);
        const auto next = length ? SumWithin(end + 4, *length, file.size) : std::nullopt;
        if (!next)
            return std::nullopt;
        end = *next;
    }
    return end;
}

} // namespace

ReaderEnd ReadFlacPictures(ByteSource& file, const PictureWalk& walk) {
    if (!SourceMatches(file, 0, "fLaC"))
        return EndUnlessFailed(file, ReaderEnd::NotThisFormat);
    std::uint64_t at = 4;
    for (int count = 0; count < kMostBlocks; ++count) {
        const auto header = SourceBigEndian(file, at, 4);
        if (!header)
            return MissingBytes(file);
        const auto kind = static_cast<std::uint8_t>((*header >> 24) & 0x7F);
        const bool last = (*header & (std::uint32_t{kLastBlock} << 24)) != 0;
        const std::uint64_t length = *header & 0xFFFFFF;
        const std::uint64_t body = at + kBlockHeader;
        // FLAC format: STREAMINFO is the first block and only the first. A
        // walk that meets another has run into something else, as mutagen's
        // does at a second STREAMINFO.
        if (kind == kInvalid || (kind == kStreamInfo && count != 0))
            return EndUnlessFailed(file, ReaderEnd::Malformed);
        // A PICTURE or VORBIS_COMMENT block's length may not fit its
        // content: a 24-bit length wrapped by a picture over 16 MiB, or one
        // that taggers wrote a few bytes off (mutagen issues #52 and #106:
        // the reference decoder reads such files). Its content is read by
        // its own lengths, as mutagen's is (flac.py, _distrust_size), and
        // where a block or the audio can follow that, the walk goes on
        // there. The length is trusted as before where nothing can.
        FlacPictureFields fields;
        BlockParse parsed = BlockParse::Lies;
        std::optional<std::uint64_t> contentEnd;
        if (kind == kPicture) {
            StoredRun stored{&file, body};
            BlockRun run{&ReadStored, &SkipStored, &stored};
            parsed = body <= file.size ? ParseFlacPictureBlock(run, file.size - body, fields)
                                       : BlockParse::Lies;
            if (parsed == BlockParse::Parsed)
                contentEnd = body + fields.dataAt + std::uint64_t(fields.dataLength);
        } else if (kind == kVorbisComment) {
            contentEnd = VorbisCommentEnd(file, body);
        }
        if (SourceFailed(file))
            return ReaderEnd::ReadFailed;
        const bool byContent =
            contentEnd && *contentEnd != body + length &&
            (last ? AudioCanFollow(file, *contentEnd) : BlockCanFollow(file, *contentEnd));
        if (SourceFailed(file))
            return ReaderEnd::ReadFailed;
        if (!byContent && !SourceHolds(file, body, length))
            return ReaderEnd::Cut;
        const std::uint64_t end = byContent ? *contentEnd : body + length;
        // A picture longer than the block it is walked by would take the
        // bytes that follow it: no picture, and the blocks around it still
        // stand. A URL is no picture either.
        if (parsed == BlockParse::Parsed && contentEnd && *contentEnd <= end && !fields.link) {
            PictureItem item = PlainPicture(at, body + fields.dataAt, fields.dataLength,
                                            ItemPictureType(fields.type));
            SetMime(item, body + fields.mimeAt, fields.mimeLength);
            if (!VisitItem(walk, item))
                return ReaderEnd::Done;
        }
        if (last)
            return ReaderEnd::Done;
        at = end;
    }
    return ReaderEnd::Malformed;
}
