#include "formats/held_tag.h"

#include "formats/container_reads.h"

namespace {

struct HeldFrames {
    const PictureWalk* walk = nullptr;
    std::uint64_t base = 0; // where the tag's byte 0 lies in the file
};

VisitNext VisitFrame(void* user, const PictureFrameFound& found) {
    const HeldFrames& held = *static_cast<const HeldFrames*>(user);
    const PictureLocation& where = found.where;
    PictureItem item;
    item.offset = held.base + where.offset;
    item.storedLength = found.storedEnd - where.offset;
    item.length = where.length;
    if (where.compressed) {
        item.coding =
            where.unsynchronised ? PictureCoding::DeflatedUnsynchronised : PictureCoding::Deflated;
        item.inflatedSkip = where.inflatedSkip;
    } else {
        item.coding = where.unsynchronised ? PictureCoding::Unsynchronised : PictureCoding::Plain;
    }
    item.afterFF = where.afterFF;
    item.type = found.type;
    item.coverRank = found.cover ? 1 : 0;
    item.listed = found.listed;
    if (found.mimeOffset != 0)
        SetMime(item, held.base + found.mimeOffset, kMimeLengthCap);
    item.header = {held.base + found.headerOffset, where.offset - found.headerOffset};
    return held.walk->visit(held.walk->user, item);
}

ReaderEnd WalkFrames(ByteSource& tag, std::uint64_t base, const WalkOptions& options,
                     const PictureWalk& walk) {
    HeldFrames held{&walk, base};
    const WalkEnd end = VisitPictureFrames(tag, options, &VisitFrame, &held, walk.start);
    return end == WalkEnd::ReadFailed ? ReaderEnd::ReadFailed
                                      : EndUnlessFailed(tag, ReaderEnd::Done);
}

} // namespace

ReaderEnd ReadId3Pictures(ByteSource& file, const PictureWalk& walk) {
    return WalkFrames(file, 0, walk.id3, walk);
}

ReaderEnd VisitHeldTag(ByteSource& file, ByteRange tag, const PictureWalk& walk) {
    WalkOptions held = walk.id3;
    held.id3v24 = true;
    ByteSource part = SubSource(file, tag.offset, tag.size);
    return WalkFrames(part, tag.offset, held, walk);
}
