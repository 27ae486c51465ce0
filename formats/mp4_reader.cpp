#include "formats/mp4_reader.h"

#include <cstdint>
#include <optional>

#include "formats/container_reads.h"

namespace {

// An atom's type as its four bytes, big-endian, for plain comparisons.
constexpr std::uint32_t Fourcc(const char (&name)[5]) {
    return (std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8) |
           std::uint32_t{static_cast<std::uint8_t>(name[3])};
}

// How a step of the walk ended: none when it went well and the walk goes on,
// else the reader's end.
using StepEnd = std::optional<ReaderEnd>;
constexpr StepEnd kStepDone = std::nullopt;

struct Atom {
    std::uint64_t start = 0;
    std::uint64_t end = 0;     // past its last byte
    std::uint64_t payload = 0; // past its header
    std::uint32_t type = 0;
};

// The atom at `at` inside a parent ending at `parentEnd` (ISO 14496-12 4.2: a
// 32-bit size, the type; size 1: a 64-bit size follows; size 0: the atom runs
// to the end of its parent, which mutagen allows only at the top level and
// ISO only there too; a child running to its parent's end is read the same).
// A top-level atom past the file's end is Cut; a child past its parent's end
// is Malformed (the parent itself lies inside the file).
StepEnd ReadAtom(ByteSource& file, std::uint64_t at, std::uint64_t parentEnd, bool topLevel,
                 Atom& atom) {
    const auto size32 = SourceBigEndian(file, at, 4);
    const auto type = SourceBigEndian(file, at + 4, 4);
    if (!size32 || !type)
        return MissingBytes(file);
    atom.start = at;
    atom.type = *type;
    std::uint64_t size = *size32;
    atom.payload = at + 8;
    if (size == 1) {
        const auto large = SourceUnsigned(file, at + 8, 8, Endian::Big);
        if (!large)
            return MissingBytes(file);
        size = *large;
        atom.payload = at + 16;
        if (size < 16)
            return ReaderEnd::Malformed;
    } else if (size == 0) {
        size = parentEnd - at;
    } else if (size < 8) {
        // Sizes 2 to 7 cannot hold the header: the walk would not move on.
        return ReaderEnd::Malformed;
    }
    if (size > parentEnd - at)
        return topLevel ? ReaderEnd::Cut : ReaderEnd::Malformed;
    atom.end = at + size;
    return kStepDone;
}

// The first child of type `type` in [from, parent.end), or none. Every step
// moves on by a whole atom, at least 8 bytes.
StepEnd FindChild(ByteSource& file, std::uint64_t from, std::uint64_t end, bool topLevel,
                  std::uint32_t type, std::optional<Atom>& found) {
    found.reset();
    for (std::uint64_t at = from; at < end;) {
        // Fewer than 8 bytes left: trailing bytes no atom can use, as
        // mutagen's top level stops there (mp4/_atom.py, Atoms).
        if (end - at < 8)
            return kStepDone;
        Atom atom;
        if (const StepEnd stopped = ReadAtom(file, at, end, topLevel, atom))
            return stopped;
        if (atom.type == type) {
            found = atom;
            return kStepDone;
        }
        at = atom.end;
    }
    return kStepDone;
}

// Where meta's children begin. iTunes writes meta as a full atom, with 4
// bytes of version and flags first (ISO 14496-12 8.11.1); QuickTime's own
// meta has none (QuickTime File Format, "Metadata Atoms"), and its first
// child, the hdlr, then stands where the full atom's child size would.
// mutagen (mp4/_atom.py, _SKIP_SIZE) always skips the 4 bytes.
std::optional<std::uint64_t> MetaChildren(ByteSource& file, const Atom& meta) {
    if (meta.end - meta.payload < 8)
        return meta.payload + 4 <= meta.end ? std::optional<std::uint64_t>(meta.payload + 4)
                                            : std::nullopt;
    const auto childType = SourceBigEndian(file, meta.payload + 4, 4);
    if (!childType)
        return std::nullopt;
    return *childType == Fourcc("hdlr") ? meta.payload : meta.payload + 4;
}

// Visits each data atom of one covr: payload 16 bytes into the atom, past its
// header and the 4-byte type and 4-byte locale (iTunes' data atom). The type
// (13 JPEG, 14 PNG, 27 BMP) is often wrong (mutagen, mp4/__init__.py, reads
// any as JPEG): it is not read. Other children (`name`, as mutagen skips)
// are passed over.
StepEnd VisitCovr(ByteSource& file, const Atom& covr, const PictureWalk& walk) {
    for (std::uint64_t at = covr.payload; at < covr.end;) {
        if (covr.end - at < 8)
            return ReaderEnd::Malformed;
        Atom atom;
        if (const StepEnd stopped = ReadAtom(file, at, covr.end, false, atom))
            return stopped;
        // A data atom too short to hold a picture is passed over: mutagen
        // reads it as an empty cover and the items after it still.
        if (atom.type == Fourcc("data") && atom.end - atom.payload >= 8) {
            const std::uint64_t pictureAt = atom.payload + 8;
            const auto length = PictureLength(atom.end - pictureAt);
            if (!length)
                return ReaderEnd::Malformed;
            if (!VisitItem(walk, PlainPicture(atom.start, pictureAt, *length, kNoPictureType)))
                return ReaderEnd::Done;
        }
        at = atom.end;
    }
    return kStepDone;
}

// The atoms looked at for ftyp: free space in front of it is one atom a
// writer leaves to grow into, rarely more, so seven leave room.
constexpr int kMostLeadingFreeSpace = 8;

} // namespace

// The walk descends only along moov/udta/meta/ilst/covr/data, taking the
// first of each as mutagen does (mp4/_atom.py, Atoms.path), so its depth is
// that path's: an atom nested in itself is passed over as any other child.
// Top-level atoms before moov, mdat however large, are skipped by their
// sizes, never read.
ReaderEnd ReadMp4Pictures(ByteSource& file, const PictureWalk& walk) {
    // ISO 14496-12 4.3: ftyp comes first; but free space may stand in front
    // of it (a `free` or `skip` box, 8.1.2, QuickTime's `wide`), which
    // mutagen reads past as it reads every top-level atom.
    std::uint64_t at = 0;
    Atom first;
    for (int i = 0;; ++i) {
        const auto type = SourceBigEndian(file, at + 4, 4);
        if (!type)
            return EndUnlessFailed(file, ReaderEnd::NotThisFormat);
        const bool freeSpace =
            *type == Fourcc("free") || *type == Fourcc("skip") || *type == Fourcc("wide");
        if ((*type != Fourcc("ftyp") && !freeSpace) || i == kMostLeadingFreeSpace)
            return ReaderEnd::NotThisFormat;
        if (const StepEnd stopped = ReadAtom(file, at, file.size, true, first))
            return freeSpace ? EndUnlessFailed(file, ReaderEnd::NotThisFormat) : *stopped;
        if (!freeSpace)
            break;
        at = first.end;
    }

    std::optional<Atom> moov;
    if (const StepEnd stopped = FindChild(file, first.end, file.size, true, Fourcc("moov"), moov))
        return *stopped;
    std::optional<Atom> udta;
    if (const StepEnd stopped =
            moov ? FindChild(file, moov->payload, moov->end, false, Fourcc("udta"), udta)
                 : kStepDone)
        return *stopped;
    std::optional<Atom> meta;
    if (const StepEnd stopped =
            udta ? FindChild(file, udta->payload, udta->end, false, Fourcc("meta"), meta)
                 : kStepDone)
        return *stopped;
    if (!meta)
        return ReaderEnd::Done;
    const auto children = MetaChildren(file, *meta);
    if (!children)
        return EndUnlessFailed(file, ReaderEnd::Malformed);
    std::optional<Atom> ilst;
    if (const StepEnd stopped = FindChild(file, *children, meta->end, false, Fourcc("ilst"), ilst))
        return *stopped;
    if (!ilst)
        return ReaderEnd::Done;

    // Every covr of the ilst, in order (one in every writer's files).
    for (std::uint64_t at = ilst->payload; at < ilst->end;) {
        std::optional<Atom> covr;
        if (const StepEnd stopped = FindChild(file, at, ilst->end, false, Fourcc("covr"), covr))
            return *stopped;
        if (!covr)
            return ReaderEnd::Done;
        if (const StepEnd stopped = VisitCovr(file, *covr, walk))
            return *stopped;
        at = covr->end;
    }
    return ReaderEnd::Done;
}
