#include <algorithm>
#include <limits>

#include "id3/frame_inflate.h"
#include "id3/picture_locator.h"
#include "id3/tag_layout.h"
#include "id3/tag_stream.h"

namespace {

// The length travels as a signed 32-bit value.
constexpr std::uint64_t kMaxPictureLength = std::numeric_limits<std::int32_t>::max();

// Identifiers are upper case (ID3v2.3 section 3.3), but the plug-in's design
// compares "APIC" with the ASCII letters folded, as it does "ID3"; only the
// letters fold (Accept/WalkTest v3_lower_apic, v3_mixed_apic).
bool IsApicId(Bytes header) {
    constexpr std::uint8_t kId[] = {'A', 'P', 'I', 'C'};
    for (std::uint64_t i = 0; i < 4; ++i) {
        const auto b = ByteAt(header, i);
        if (!b || AsciiUpper(*b) != kId[i])
            return false;
    }
    return true;
}

// Byte-exact: version 2 ids are upper case, so "pic" is some other frame.
bool IsPicId(Bytes header) {
    return header.size() >= 3 && header[0] == 'P' && header[1] == 'I' && header[2] == 'C';
}

// Converters that write version 2 names into a version 3 or 4 tag pad them
// with a zero; mutagen reads such a "PIC" as the APIC it stands for
// (read_frames), and so its body and its rule of types are APIC's.
bool IsPictureFrameId(const VersionFacts& version, Bytes header) {
    if (version.picture == PictureFrame::Pic)
        return IsPicId(header);
    return IsApicId(header) ||
           (IsPicId(header) && ByteAt(header, 3) == std::optional<std::uint8_t>(0));
}

// A plain loop, which GCC inlines: the walk asks at every frame.
bool IsAllZero(Bytes bytes) {
    for (const std::uint8_t b : bytes)
        if (b != 0)
            return false;
    return true;
}

std::uint64_t FrameSize(Bytes header, SizeCoding sizes) {
    switch (sizes) {
    case SizeCoding::Syncsafe:
        return DecodeSyncsafe(*ReadBigEndian(header, 4, 4));
    case SizeCoding::Plain32:
        return *ReadBigEndian(header, 4, 4);
    case SizeCoding::Plain24:
        break;
    }
    return *ReadBigEndian(header, 3, 3);
}

// True when a frame that ends at `next` is followed by another frame, by
// padding, or by nothing since it fills the tag: the test of whether a
// reading of the sizes leads from frame to frame. No frame starts in the
// tag's last 10 bytes, so a reading that ends there leads nowhere
// (Version4/ShapeTest plain_size_ends_on_tag_padding,
// plain_size_ends_in_tag_last_10_bytes). A peek, since behind a large frame
// the walk would otherwise read a window it never goes on with.
bool LeadsOn(ByteSource& file, const TagLayout& layout, std::uint64_t next) {
    if (next == kTagHeaderSize + layout.tagSize)
        return true;
    if (next > layout.tagSize)
        return false;
    std::uint8_t peeked[kMaxSlice];
    const auto id = SourcePeek(file, next, 4, peeked);
    return id && (IsAllZero(*id) || IsFrameId(*id));
}

// iTunes and other early version 4 writers put plain integers where the
// standard asks for syncsafe ones. The test is TagLib's, made at each frame
// (its frame header's): a size whose two readings differ is read plain when
// the syncsafe reading does not lead on and the plain one does. Leading on
// is reaching a frame identifier, as for TagLib, or also padding or the
// tag's very end. Once taken, plain sizes hold for the rest of the tag, as
// mutagen's one switch per tag does (determine_bpi). Version4/ShapeTest
// plain_sizes, plain_size_256, syncsafe_kept and plain_sizes_kept_for_the_tag
// pin it.
std::uint64_t ReadFrameSize(ByteSource& file, const TagLayout& layout, std::uint64_t frameStart,
                            Bytes header, SizeCoding& sizes) {
    const std::uint64_t size = FrameSize(header, sizes);
    if (!layout.version.plainSizesMayOccur || sizes != SizeCoding::Syncsafe)
        return size;
    const std::uint64_t plain = FrameSize(header, SizeCoding::Plain32);
    const std::uint64_t bodyStart = frameStart + layout.version.frameHeaderSize;
    if (plain == size || LeadsOn(file, layout, bodyStart + size) ||
        !LeadsOn(file, layout, bodyStart + plain))
        return size;
    sizes = SizeCoding::Plain32;
    return plain;
}

// A frame body read from the stream's position: `length` bytes, or when it
// is not known (a body unsynchronised on its own), the rest of the run.
struct Body {
    TagStream* stream = nullptr;
    std::optional<std::uint64_t> length;
};

// How many bytes are left of the body once `used` are read, exactly; a body
// of unknown length must be read to its end to know.
std::optional<std::uint64_t> LeftExactly(const Body& body, std::uint64_t used) {
    if (!body.length)
        return StreamRemaining(*body.stream);
    if (used > *body.length)
        return std::nullopt;
    return *body.length - used;
}

constexpr std::uint64_t kUnbounded = ~std::uint64_t{0};

// A bound on the same, which reads nothing: the exact count, or none for a
// body of unknown length, whose run bounds it instead.
std::uint64_t LeftAtMost(const Body& body, std::uint64_t used) {
    return body.length ? *body.length - std::min(used, *body.length) : kUnbounded;
}

// One byte of the body; nothing when the body or its run ends first.
std::optional<std::uint8_t> BodyByte(const Body& body, std::uint64_t& used) {
    std::uint8_t one[kMaxSlice];
    const Bytes b = LeftAtMost(body, used) >= 1 ? StreamTake(*body.stream, 1, one) : Bytes();
    if (b.empty())
        return std::nullopt;
    ++used;
    return b[0];
}

// ID3v2.3 section 3.3 and ID3v2.2 section 3.2: encodings 1 (UTF-16 with a
// byte-order mark) and 2 (UTF-16BE, which v2.4 added but v2.3 files also
// carry) end a text with 00 00; 0, 3 and any other value with one 00. UTF-8
// (3) is not valid before v2.4, yet seen in v2.3 files from writers that
// apply v2.4 rules to v2.3 (Description/WalkTest apic_utf8).
bool IsWide(std::uint8_t encoding) {
    return encoding == 1 || encoding == 2;
}

// Passes over the rest of a text field and its terminator. `taken` are the
// field's first bytes, already read while telling body shapes apart; a zero
// among them can only be the last.
bool PassText(const Body& body, std::uint64_t& used, bool wide, Bytes taken) {
    if (!wide) {
        if (!taken.empty() && taken.back() == 0)
            return true;
        const auto length = StreamTextLength(*body.stream, LeftAtMost(body, used));
        if (!length)
            return false;
        used += *length + 1;
        return true;
    }
    std::uint8_t pair[2] = {1, 1};
    std::copy(taken.begin(), taken.end(), pair);
    if (taken.size() == 1) {
        const auto second = BodyByte(body, used);
        if (!second)
            return false;
        pair[1] = *second;
    }
    if (!taken.empty() && pair[0] == 0 && pair[1] == 0)
        return true;
    const auto length = StreamWideTextLength(*body.stream, LeftAtMost(body, used));
    if (!length)
        return false;
    used += *length + 2;
    return true;
}

bool FoldedEquals(Bytes bytes, const char* letters) {
    for (std::uint64_t i = 0; i < bytes.size(); ++i)
        if (AsciiUpper(bytes[i]) != static_cast<std::uint8_t>(letters[i]))
            return false;
    return true;
}

// What a picture body's text fields hold; the stream then stands at the
// picture's first byte.
struct PictureFields {
    WalkEnd reason = WalkEnd::NoRoom; // Found when the text fields are whole
    std::uint8_t type = 0;
    std::uint64_t used = 0; // body bytes read, the picture's first excluded
};

// The picture type, then the description: what follows the MIME type or
// the image format.
PictureFields TypeAndDescription(const Body& body, std::uint64_t used, bool wide) {
    const auto type = BodyByte(body, used);
    if (!type || !PassText(body, used, wide, {}))
        return {};
    return {WalkEnd::Found, *type, used};
}

// The rest of a MIME type whose first bytes were read, the picture type, the
// description.
PictureFields ApicFieldsFrom(const Body& body, std::uint64_t used, bool wide) {
    const auto mimeRest = StreamTextLength(*body.stream, LeftAtMost(body, used));
    if (!mimeRest)
        return {};
    return TypeAndDescription(body, used + *mimeRest + 1, wide);
}

// ID3v2.3 section 4.15: encoding, MIME type and its zero, picture type,
// description, then the picture. The MIME type's first bytes are read one
// at a time, so that a v2.2 body or a link is told apart without reading
// anything twice.
PictureFields ReadApicFields(const Body& body) {
    std::uint64_t used = 0;
    const auto encoding = BodyByte(body, used);
    if (!encoding)
        return {};
    const bool wide = IsWide(*encoding);
    std::uint8_t mime[3];
    for (std::uint8_t& b : mime) {
        const auto next = BodyByte(body, used);
        if (!next)
            return {};
        b = *next;
        if (b == 0)
            return TypeAndDescription(body, used, wide);
    }
    // mp3infp and STEP_M before mp3infp 2.55 (2018), converting a v2.2 tag,
    // renamed PIC to APIC but kept the v2.2 body: a 3-letter image format
    // where the MIME type stands, its type byte right behind. A "JPG" with
    // its zero is a MIME type, if a poor one (BodyShape/WalkTest
    // apic_v22_body, apic_jpg_with_zero_is_mime; the reference files
    // v23_apic_with_pic_body and v24_apic_with_pic_body).
    const bool format = FoldedEquals(mime, "JPG") || FoldedEquals(mime, "PNG");
    // ID3v2.3 section 4.15: a MIME type of "-->" means the data is a URL.
    const bool arrow = mime[0] == '-' && mime[1] == '-' && mime[2] == '>';
    if (!format && !arrow)
        return ApicFieldsFrom(body, used, wide);
    const auto fourth = BodyByte(body, used);
    if (!fourth)
        return {};
    if (*fourth != 0) {
        if (arrow)
            return ApicFieldsFrom(body, used, wide);
        if (!PassText(body, used, wide, {}))
            return {};
        return {WalkEnd::Found, *fourth, used};
    }
    if (arrow)
        return {WalkEnd::Link};
    return TypeAndDescription(body, used, wide);
}

// ID3v2.2 section 4.15: encoding, a 3-letter image format, the picture type,
// description, then the picture.
PictureFields ReadPicFields(const Body& body) {
    std::uint64_t used = 0;
    const auto encoding = BodyByte(body, used);
    if (!encoding)
        return {};
    const bool wide = IsWide(*encoding);
    std::uint8_t format[3];
    for (std::uint8_t& b : format) {
        const auto next = BodyByte(body, used);
        if (!next)
            return {};
        b = *next;
    }
    const auto type = BodyByte(body, used);
    if (!type)
        return {};
    // mp3infp and STEP_M before mp3infp 2.55 (2018), converting a v2.3 or
    // v2.4 tag to v2.2, renamed APIC to PIC but kept the v2.3 body: "image/"
    // and the rest of a MIME type where the format stands (BodyShape/WalkTest
    // pic_v23_body, pic_ima_format; the reference file
    // v22_pic_with_apic_body). The bytes are read one at a time, and each
    // that does not match is already the type or the description's first,
    // so nothing is read twice.
    std::uint8_t taken[2];
    std::size_t count = 0;
    if (FoldedEquals(format, "IMA") && AsciiUpper(*type) == 'G') {
        for (const char letter : {'E', '/'}) {
            const auto next = BodyByte(body, used);
            if (!next)
                return {};
            taken[count++] = *next;
            if (AsciiUpper(*next) != static_cast<std::uint8_t>(letter))
                break;
        }
        if (count == 2 && taken[1] == '/')
            return ApicFieldsFrom(body, used, wide);
    }
    if (!PassText(body, used, wide, Bytes(taken, count)))
        return {};
    return {WalkEnd::Found, *type, used};
}

bool TypeAccepted(PictureFrame frame, std::uint8_t type) {
    // Other (0) and front cover (3), whichever body the frame holds; version
    // 2's picture type is not looked at.
    return frame == PictureFrame::Pic || type == 0 || type == 3;
}

// Past these the walk cannot go on; at the others it goes on to the next frame.
// A picture cut by the tag's end leaves the decoded run short of the tag's
// size whenever FF 00 pairs came before it, where the next header would be
// looked for (EarlyEnd/WalkTest unsync_picture_past_tag_end_behind_ff00).
bool EndsWalk(WalkEnd end) {
    return end == WalkEnd::Found || end == WalkEnd::FrameCut || end == WalkEnd::PictureCut ||
           end == WalkEnd::PictureTooLarge;
}

// A picture body read from `stream`'s position: `length` bytes, or when it is
// not known, the rest of the run. Found fills `where`, and `found` when
// given; `everyType` takes frames of any type. Once the text fields are read,
// `found->cover` tells whether FindPicture takes the frame, whatever the
// reason.
WalkEnd ReadPlainBody(TagStream& stream, std::optional<std::uint64_t> length, PictureFrame frame,
                      PictureLocation& where, PictureFrameFound* found, bool everyType) {
    const Body body{&stream, length};
    // The MIME type follows the encoding byte; it is read back only where it
    // stands as stored.
    const std::uint64_t bodyAt = stream.at;
    const bool bodyPlain = !stream.unsynchronised;
    const PictureFields fields =
        frame == PictureFrame::Apic ? ReadApicFields(body) : ReadPicFields(body);
    if (fields.reason != WalkEnd::Found)
        return fields.reason;
    const bool cover = TypeAccepted(frame, fields.type);
    if (found)
        found->cover = cover;
    if (!everyType && !cover)
        return WalkEnd::TypeNotAccepted;
    const auto pictureLength = LeftExactly(body, fields.used);
    if (!pictureLength)
        return WalkEnd::NoRoom;
    // A plain picture may run on past a tag that says it is shorter; an
    // unsynchronised one ends with its run.
    const auto storedEnd = stream.unsynchronised ? StreamStoredEnd(stream, *pictureLength)
                                                 : std::optional(stream.at + *pictureLength);
    if (!storedEnd)
        return WalkEnd::PictureCut;
    if (*pictureLength > kMaxPictureLength)
        return WalkEnd::PictureTooLarge;
    where = {WalkEnd::Found, stream.at, static_cast<std::int32_t>(*pictureLength),
             stream.unsynchronised, stream.afterFF};
    if (found) {
        found->where = where;
        found->type = fields.type;
        found->mimeOffset = frame == PictureFrame::Apic && bodyPlain ? bodyAt + 1 : 0;
        found->storedEnd = *storedEnd;
    }
    return WalkEnd::Found;
}

// A compressed body (ID3v2.3 section 3.3.1, ID3v2.4 structure section
// 4.1.2), read as ReadPlainBody reads a plain one. It is inflated to its end,
// in pieces, since only that tells the picture's length: the inflated size
// stored in front may be wrong, and mutagen and TagLib ignore it. A body that
// does not inflate, or inflates past what a length can say, is passed over.
// Every stored byte is passed in the end, so that the flag's reading covers
// them all and the stored range is known.
WalkEnd ReadCompressedBody(TagStream& stored, std::optional<std::uint64_t> length,
                           PictureFrame frame, PictureLocation& where, PictureFrameFound* found,
                           bool everyType) {
    const std::uint64_t storedAt = stored.at;
    const std::uint64_t storedEnd = stored.pos + length.value_or(0);
    const bool afterFF = stored.afterFF;
    WalkEnd end = WalkEnd::NotStored;
    PictureFields fields;
    std::uint64_t inflated = 0;
    {
        InflatedBody body({&stored, length.value_or(kAllOfRun)});
        TagStream text = StreamOver(body.Source(), 0, body.Source().size, false);
        fields = frame == PictureFrame::Apic ? ReadApicFields({&text, std::nullopt})
                                             : ReadPicFields({&text, std::nullopt});
        const bool cover = fields.reason == WalkEnd::Found && TypeAccepted(frame, fields.type);
        if (found)
            found->cover = cover;
        if (body.Broken())
            end = WalkEnd::NotStored;
        else if (fields.reason != WalkEnd::Found)
            end = fields.reason;
        else if (!everyType && !cover)
            end = WalkEnd::TypeNotAccepted;
        else if (inflated = body.Finish(kMaxPictureLength);
                 body.Ended() && inflated <= kMaxPictureLength)
            end = WalkEnd::Found;
    }
    // A run of its own ends with the body, and any skip to its end is whole.
    const bool whole =
        StreamSkip(stored, length ? storedEnd - std::min(stored.pos, storedEnd) : kAllOfRun) ||
        !length;
    if (end != WalkEnd::Found)
        return end;
    if (!whole)
        return WalkEnd::PictureCut;
    where = {WalkEnd::Found, storedAt, static_cast<std::int32_t>(inflated - fields.used),
             stored.unsynchronised, afterFF};
    where.compressed = true;
    where.storedLength = stored.at - storedAt;
    where.inflatedSkip = fields.used;
    if (found) {
        found->where = where;
        found->type = fields.type;
        found->storedEnd = stored.at;
    }
    return WalkEnd::Found;
}

// A picture frame whose header was just read from `frames`. Found fills
// `where`, and `found` when given; `everyType` takes frames of any type. A
// reason that does not end the walk leaves `frames` inside the body.
WalkEnd ReadPictureFrame(TagStream& frames, const TagLayout& layout, Bytes header,
                         std::uint64_t frameSize, PictureLocation& where, PictureFrameFound* found,
                         bool everyType) {
    const VersionFacts& version = layout.version;
    const std::uint8_t flags = version.frameFlags ? header[9] : 0;
    if (flags & version.passOver)
        return WalkEnd::NotStored;
    // A body cut off by the end of the source means nothing further can be
    // read either. Frames of an unsynchronised tag are measured in decoded
    // bytes, known only once read, so only their picture is measured, below,
    // and only once (EarlyEnd/WalkTest unsync_picture_past_tag_end,
    // ByteSource.ListingAndFetchReadEachByteOnce).
    if (!frames.unsynchronised && !StreamHolds(frames, frameSize))
        return WalkEnd::FrameCut;

    // ID3v2.4 section 4.1.2: a group byte, then the data length, stand in
    // front of the body; in version 3 a compressed body's inflated size.
    // None is part of the picture.
    const std::uint64_t extra = ((flags & version.grouping) ? 1 : 0) +
                                ((flags & version.lengthField) ? 4 : 0) +
                                ((flags & version.inflatedSize) ? 4 : 0);
    if (extra > frameSize)
        return WalkEnd::NoRoom;
    const auto readBody = (flags & version.compressed) ? &ReadCompressedBody : &ReadPlainBody;
    if (layout.framesUnsynchronised || (flags & version.unsynchronised)) {
        // The frame's size counts its stored bytes, so its decoded length is
        // known only at its end. The tag's flag says each frame is
        // unsynchronised, not the tag once more: it is decoded once.
        TagStream ownBody =
            StreamOver(*frames.file, frames.at + extra, frames.at + frameSize, true);
        const WalkEnd end =
            readBody(ownBody, std::nullopt, version.picture, where, found, everyType);
        // Writers that set the flag over a body stored as it is (mutagen
        // issues #210, #223): where the bytes read say so, the body is read
        // as stored, as mutagen's Frame._fromData does.
        if (!ownBody.flagBelied)
            return end;
        where = {};
    }
    if (!StreamSkip(frames, extra))
        return WalkEnd::FrameCut;
    return readBody(frames, frameSize - extra, version.picture, where, found, everyType);
}

PictureLocation NoPicture(WalkEnd reason) {
    PictureLocation where;
    where.reason = reason;
    return where;
}

// Where the walk hands each picture frame it reads whole: none while it looks
// for the cover alone.
struct FrameVisitor {
    PictureFrameVisit visit = nullptr;
    void* user = nullptr;
    VisitNext start = VisitNext::Every;
};

// How a walk over the frames ended: its answer, and whether the stored bytes
// it read belied the tag's unsynchronisation flag; then, for a walk that
// handed pictures on, where the last frame it handed on ended.
struct FramesWalked {
    PictureLocation where;
    bool flagBelied = false;
    std::uint64_t handedEnd = 0;
};

// The frames from the walk's start on, as `layout` reads them. With a
// visitor, every picture frame read whole goes to it and the walk goes on
// past it, but those starting before `handedBefore` were handed on already.
FramesWalked WalkFrames(ByteSource& file, const TagLayout& layout, const FrameVisitor& visitor,
                        std::uint64_t handedBefore) {
    const VersionFacts& version = layout.version;
    const std::uint64_t headerSize = version.frameHeaderSize;
    // An unsynchronised tag is one run that ends with the tag (ID3v2.3
    // section 5). Otherwise frames are read where they lie, and a picture
    // may run on past a tag that says it is shorter.
    TagStream frames =
        layout.tagUnsynchronised
            ? StreamOver(file, layout.walkStart, kTagHeaderSize + layout.tagSize, true)
            : StreamOver(file, layout.walkStart, file.size, false);
    SizeCoding sizes = version.sizes;

    FramesWalked walked;
    WalkEnd passedOver = WalkEnd::NoPictureFrame;
    // FindPicture's own search takes the cover's frames only.
    VisitNext wish = visitor.visit ? visitor.start : VisitNext::CoverOnly;
    bool listed = true;
    std::uint8_t headerBytes[kMaxSlice];
    while (frames.pos <= layout.tagSize) {
        const std::uint64_t frameStart = frames.pos;
        const std::uint64_t headerAt = frames.at;
        const Bytes header = StreamTake(frames, headerSize, headerBytes);
        if (header.empty()) {
            walked.flagBelied = frames.flagBelied;
            walked.where = NoPicture(WalkEnd::FrameCut);
            return walked;
        }
        // Padding (ID3v2.3 section 3.0) reads as frames whose header is all
        // zeros, of size 0. The plug-in's design knows frames only, so each
        // is stepped over by its header size, and a frame behind padding off
        // that stride is not found, where mutagen and TagLib stop at padding
        // (Accept/WalkTest padding_then_cover, padding_off_stride). A run of
        // them is measured in one pass.
        if (IsAllZero(header)) {
            const std::uint64_t run =
                headerSize + StreamZeroRun(frames, layout.tagSize - frameStart);
            StreamSkip(frames, run / headerSize * headerSize - headerSize);
            continue;
        }
        const std::uint64_t frameSize = ReadFrameSize(file, layout, frameStart, header, sizes);
        const std::uint64_t bodyEnd = frames.pos + frameSize;
        if (IsPictureFrameId(version, header)) {
            PictureLocation where;
            PictureFrameFound found;
            found.headerOffset = headerAt;
            found.listed = listed;
            const WalkEnd end =
                ReadPictureFrame(frames, layout, header, frameSize, where,
                                 visitor.visit ? &found : nullptr, wish == VisitNext::Every);
            // What the walk read up to the picture's end decides how the tag
            // is read: a picture is handed on only while the flag stands.
            walked.flagBelied = frames.flagBelied;
            if (end == WalkEnd::Found && (frames.flagBelied || !visitor.visit)) {
                walked.where = where;
                return walked;
            }
            if (end == WalkEnd::Found) {
                const bool handed = where.offset >= handedBefore;
                if (handed) {
                    wish = visitor.visit(visitor.user, found);
                    if (wish == VisitNext::Stop) {
                        walked.where = where;
                        return walked;
                    }
                }
                StreamSkip(frames, bodyEnd - std::min(frames.pos, bodyEnd));
                if (handed)
                    walked.handedEnd = frames.at;
                continue;
            } else if ((end == WalkEnd::PictureCut || end == WalkEnd::PictureTooLarge) &&
                       wish == VisitNext::Every && !found.cover) {
                // A frame FindPicture passes over by its type ends the
                // listing of every picture here, but not the search for the
                // cover, which goes on as FindPicture's would.
                wish = VisitNext::CoverOnly;
                listed = false;
                passedOver = WalkEnd::TypeNotAccepted;
            } else if (EndsWalk(end)) {
                walked.where = NoPicture(end);
                return walked;
            } else {
                passedOver = end;
            }
        }
        // A step that the run cannot take leaves it at its end, where the
        // next header is not found.
        StreamSkip(frames, bodyEnd - std::min(frames.pos, bodyEnd));
    }
    // With no picture, the whole tag says how it is stored: the few bytes
    // behind the last header the walk could take are read too.
    StreamSkip(frames, kAllOfRun);
    walked.flagBelied = frames.flagBelied;
    walked.where = NoPicture(passedOver);
    return walked;
}

// The walk from the tag's header on; the magic was checked. With a visitor,
// every picture frame read whole goes to it and the walk goes on past it.
PictureLocation ScanPictureFrames(ByteSource& file, const WalkOptions& options,
                                  const FrameVisitor& visitor = {}) {
    auto layout = DecodeTagHeader(file, options);
    if (!layout)
        return NoPicture(WalkEnd::HeaderCut);
    if (layout->coversOff)
        return NoPicture(WalkEnd::Version4Off);
    const FramesWalked walked = WalkFrames(file, *layout, visitor, 0);
    if (!walked.flagBelied || SourceFailed(file))
        return walked.where;
    // A version 2 or 3 tag flagged unsynchronised that holds bytes no
    // unsynchronised tag can (its writer set the flag and stored the tag as
    // it is) is read as stored, as mutagen's read_frames does. mutagen looks
    // at the whole tag; here only the bytes up to the picture's end are
    // looked at, so a tag that shows it only behind the picture is decoded.
    layout->tagUnsynchronised = false;
    return WalkFrames(file, *layout, visitor, walked.handedEnd).where;
}

} // namespace

PictureLocation FindPicture(ByteSource& file, const WalkOptions& options) {
    const auto magic = SourceSlice(file, 0, 3);
    const PictureLocation where = magic && IsTagHeader(*magic) ? ScanPictureFrames(file, options)
                                                               : NoPicture(WalkEnd::NotATag);
    // Whatever the walk decided after a failed read rests on bytes it never saw.
    return SourceFailed(file) ? NoPicture(WalkEnd::ReadFailed) : where;
}

WalkEnd VisitPictureFrames(ByteSource& file, const WalkOptions& options, PictureFrameVisit visit,
                           void* user, VisitNext start) {
    const auto magic = SourceSlice(file, 0, 3);
    const PictureLocation end = magic && IsTagHeader(*magic)
                                    ? ScanPictureFrames(file, options, {visit, user, start})
                                    : NoPicture(WalkEnd::NotATag);
    return SourceFailed(file) ? WalkEnd::ReadFailed : end.reason;
}

bool CopyPicture(ByteSource& file, const PictureLocation& where, std::span<std::uint8_t> into) {
    const std::uint64_t end = where.compressed ? where.offset + where.storedLength : file.size;
    TagStream picture = StreamOver(file, where.offset, end, where.unsynchronised);
    picture.afterFF = where.afterFF;
    if (where.compressed)
        return CopyInflated({&picture, kAllOfRun}, where.inflatedSkip, into);
    return StreamCopy(picture, into);
}
