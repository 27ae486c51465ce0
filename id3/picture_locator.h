// Finds the cover picture in the ID3v2 tag at the start of an MP3 file, read
// through a ByteSource. Portable: no Windows header, no state, no exceptions.
#pragma once

#include <cstdint>
#include <span>

#include "bytes/byte_view.h"
#include "bytes/byte_source.h"

// What the plug-in's settings may switch on; the defaults are the plug-in's
// described behaviour.
struct WalkOptions {
    // ID3v2.4 covers. Off: a v2.4 tag gives no picture.
    bool id3v24 = false;
    // Picture frames stored zlib-compressed, inflated. Off: passed over.
    bool compressedFrames = false;
};

// Why the walk ended where it did. The last four name the last picture
// frame passed over, when the frames then ran out.
enum class WalkEnd : std::uint8_t {
    Found,
    NotATag,         // the first bytes are not "ID3"
    HeaderCut,       // the source ends inside the tag header or the extended header's size
    Version4Off,     // a version 2.4 tag, with its covers off: not walked
    FrameCut,        // a frame header, or a picture frame's body, runs past the source
    PictureCut,      // an unsynchronised picture runs past the tag
    PictureTooLarge, // longer than the signed 32-bit length can say
    ReadFailed,      // a read the walk needed failed
    NoPictureFrame,  // the frames ran out, and none was a picture frame
    NotStored,       // encrypted, or compressed and not inflated
    NoRoom,          // the text fields (or group byte and data length) leave no room
    TypeNotAccepted, // an APIC picture type other than 0 and 3
    Link,            // an APIC whose MIME type is "-->": the data is a URL
};

// What the walk's end means to a caller.
enum class LocateStatus : std::uint8_t {
    NoPicture, // no frame accepted
    Found,     // a frame accepted; its picture may be empty
    ReadError, // a read the walk needed failed: the file is not as its size said
};

constexpr LocateStatus StatusOf(WalkEnd end) {
    switch (end) {
    case WalkEnd::Found:
        return LocateStatus::Found;
    case WalkEnd::ReadFailed:
        return LocateStatus::ReadError;
    default:
        return LocateStatus::NoPicture;
    }
}

// Where the picture's bytes lie, in the offsets of the source walked. They
// are read with CopyPicture, which undoes unsynchronisation where the tag or
// the frame applied it, and inflates a compressed frame. All but `reason`
// are 0 when it is not Found.
struct PictureLocation {
    WalkEnd reason = WalkEnd::NoPictureFrame;
    std::uint64_t offset = 0; // of the picture's first stored byte
    std::int32_t length = 0;  // of the picture as delivered
    // The stored bytes from `offset` are unsynchronised: each FF 00 reads as FF.
    bool unsynchronised = false;
    // The stored byte before `offset` read as an FF, so a 00 at `offset` is dropped.
    bool afterFF = false;
    // The `storedLength` stored bytes from `offset` are a zlib stream, once
    // unsynchronisation is undone; the picture is its inflated bytes from
    // `inflatedSkip` on, the frame's text fields lying in front.
    bool compressed = false;
    std::uint64_t storedLength = 0;
    std::uint64_t inflatedSkip = 0;
};

inline LocateStatus StatusOf(const PictureLocation& where) {
    return StatusOf(where.reason);
}

// True when the first three bytes are "ID3", ignoring the case of the letters.
bool IsTagHeader(Bytes firstBytes);

// The 28-bit value of a syncsafe integer given as its four bytes read big-endian.
std::uint32_t DecodeSyncsafe(std::uint32_t value);

// The picture of the tag at the start of the source; nothing is copied.
PictureLocation FindPicture(ByteSource& file, const WalkOptions& options = {});

// A picture frame read whole, as VisitPictureFrames hands it on.
struct PictureFrameFound {
    PictureLocation where;
    std::uint8_t type = 0; // the picture type byte
    // FindPicture would take it: an APIC of type 0 or 3, or any PIC.
    bool cover = false;
    // False once a frame of another type could not be read whole: the walk
    // then looks on only for the cover, as FindPicture would, and this frame
    // is offered as that alone.
    bool listed = true;
    // The APIC's MIME type's first stored byte, terminated by a zero; 0 for
    // a PIC, or where the body is unsynchronised or compressed.
    std::uint64_t mimeOffset = 0;
    std::uint64_t headerOffset = 0; // the frame header's first stored byte
    std::uint64_t storedEnd = 0;    // past the picture's last stored byte
};

// What a visitor wants next.
enum class VisitNext : std::uint8_t {
    Every,     // every picture
    CoverOnly, // only what may still be the cover: frames of other types are passed over unread,
               // as FindPicture passes them, so the walk reads no more than its cover search
    Stop,
};

// Called for each picture frame in the tag's order.
using PictureFrameVisit = VisitNext (*)(void* user, const PictureFrameFound& picture);

// The picture frames of the tag at the start of the source, by FindPicture's
// rules otherwise: encrypted and linked frames, and compressed ones unless the
// options inflate them, are passed over,
// and a frame or picture cut short ends the walk. From `start` on, and then
// as the visitor wishes: with Every, frames of any type; with CoverOnly, those
// FindPicture would take. Found when the visitor stopped it; ReadFailed when a
// read failed.
WalkEnd VisitPictureFrames(ByteSource& file, const WalkOptions& options, PictureFrameVisit visit,
                           void* user, VisitNext start = VisitNext::Every);

// The located picture's `where.length` bytes into `into`, which is that long.
// False when a read failed or came short.
bool CopyPicture(ByteSource& file, const PictureLocation& where, std::span<std::uint8_t> into);
