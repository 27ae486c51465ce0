// The cover search over any file against the whole-buffer references: the
// container's pictures as tests/support cuts them out, the cover chosen by
// the format's rule, and an ID3v2 tag (at the start, or in front of a FLAC
// stream) walked by the whole-buffer locator; in memory and read on demand
// through a small scratch alike.
//
// Input: one byte of options (bit 0 allformats, bit 1 id3v24, bit 2 texts
// checked on copy), one of scratch size past kMaxSlice, one of first
// read-ahead, then the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "formats/container_kind.h"
#include "formats/cover_choice.h"
#include "formats/cover_finder.h"
#include "tests/support/picture_copy.h"
#include "tests/support/reference_ape.h"
#include "tests/support/reference_asf.h"
#include "tests/support/reference_flac.h"
#include "tests/support/reference_iff.h"
#include "tests/support/reference_mp4.h"
#include "tests/support/reference_ogg.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

struct Expected {
    bool found = false;
    std::vector<std::uint8_t> bytes;
};

std::optional<std::size_t> ReadBuffer(void* user, std::uint64_t offset,
                                      std::span<std::uint8_t> into) {
    const Bytes file = *static_cast<const Bytes*>(user);
    Require(offset <= file.size() && into.size() <= file.size() - offset);
    std::memcpy(into.data(), file.data() + offset, into.size());
    return into.size();
}

Expected Walked(Bytes file, const WalkOptions& options) {
    const LocatedPicture located = LocatePicture(file, options);
    Expected out;
    out.found = located.status == CopyStatus::Found;
    if (out.found)
        out.bytes.assign(located.block.get(), located.block.get() + located.length);
    return out;
}

Expected Chosen(CoverRule rule, const reference::ContainerPictures& pictures) {
    std::vector<PictureItem> items(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i)
        items[i].type = pictures[i].type;
    const auto chosen = ChooseCover(rule, items);
    if (!chosen)
        return {};
    return {true, pictures[*chosen].bytes};
}

template <typename Pictures> reference::ContainerPictures Typed(const Pictures& pictures) {
    reference::ContainerPictures out;
    for (const auto& p : pictures) {
        reference::ContainerPicture picture;
        if constexpr (requires { p.type; })
            picture.type = p.type;
        picture.bytes = p.bytes;
        out.push_back(picture);
    }
    return out;
}

// The tag a chunk holds, cut at the file's end, walked in any version.
Expected HeldTag(Bytes file, const reference::TagRange& range, const WalkOptions& held) {
    if (!range)
        return {};
    const std::uint64_t from = std::min<std::uint64_t>(range->first, file.size());
    const std::uint64_t size = std::min<std::uint64_t>(range->second, file.size() - from);
    return Walked(file.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(size)),
                  held);
}

// A FLAC stream behind an ID3v2 tag: the tag's bytes, as the stream's
// reference finds them; none when "fLaC" does not follow.
std::optional<std::uint64_t> TagInFrontOfFlac(const std::vector<std::uint8_t>& f) {
    if (f.size() < 10 || !reference::HasText(f, 0, "ID3"))
        return std::nullopt;
    const std::uint64_t size = (std::uint64_t(f[6] & 0x7F) << 21) |
                               (std::uint64_t(f[7] & 0x7F) << 14) |
                               (std::uint64_t(f[8] & 0x7F) << 7) | (f[9] & 0x7F);
    const std::uint64_t tag = 10 + size + ((f[5] & 0x10) ? 10 : 0);
    if (!reference::HasText(f, tag, "fLaC"))
        return std::nullopt;
    return tag;
}

Expected Reference(Bytes file, const CoverOptions& options) {
    if (!options.allFormats)
        return Walked(file, options.id3);
    const std::vector<std::uint8_t> f(file.begin(), file.end());
    const auto head = file.first(std::min<std::size_t>(file.size(), kContainerHeadBytes));
    WalkOptions walk = options.id3;
    walk.compressedFrames = true;
    WalkOptions held = walk;
    held.id3v24 = true;
    switch (ContainerOf(head)) {
    case ContainerKind::Id3: {
        const auto tag = TagInFrontOfFlac(f);
        if (!tag)
            return Walked(file, walk);
        const Expected stream = Chosen(CoverRule::FrontOrOther, reference::FlacPictures(f));
        if (stream.found)
            return stream;
        return Walked(file.first(static_cast<std::size_t>(std::min<std::uint64_t>(*tag, f.size()))),
                      held);
    }
    case ContainerKind::Flac:
        return Chosen(CoverRule::FrontOrOther, reference::FlacPictures(f));
    case ContainerKind::Ogg:
        return Chosen(CoverRule::FrontOrOtherThenLegacy, reference::OggPictures(f));
    case ContainerKind::WavPack:
        return Chosen(CoverRule::FrontThenOther, reference::ApePictures(f));
    case ContainerKind::Mp4:
        return Chosen(CoverRule::FirstItem, Typed(reference::Mp4Pictures(f)));
    case ContainerKind::Asf:
        return Chosen(CoverRule::FrontOrOther, Typed(reference::AsfPictures(f)));
    case ContainerKind::Wave:
        return HeldTag(file, reference::RiffTag(f), held);
    case ContainerKind::Aiff:
        return HeldTag(file, reference::AiffTag(f), held);
    case ContainerKind::Dsf:
        return HeldTag(file, reference::DsfTag(f), held);
    case ContainerKind::Unknown:
        break;
    }
    return Walked(file, walk);
}

void RequireCover(ByteSource& source, const CoverOptions& options, const Expected& expected) {
    const CoverLocation where = FindCover(source, options);
    Require(where.status != CoverStatus::ReadError && !SourceFailed(source));
    if (options.checkTextsOnCopy && where.status == CoverStatus::Found) {
        // A cover whose text was left to the copy is the answer only if the
        // whole copy succeeds; otherwise the caller asks again without.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(where.length));
        if (CopyCover(source, where, bytes))
            Require(expected.found && bytes == expected.bytes);
        return;
    }
    Require((where.status == CoverStatus::Found) == expected.found);
    if (!expected.found) {
        Require(where.length == 0);
        return;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(where.length));
    Require(CopyCover(source, where, bytes));
    Require(bytes == expected.bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    CoverOptions options;
    options.allFormats = (data[0] & 1) != 0;
    options.id3.id3v24 = (data[0] & 2) != 0;
    options.checkTextsOnCopy = (data[0] & 4) != 0;
    const std::size_t scratchBytes = kMaxSlice + data[1];
    const std::size_t firstReadAhead = 1 + data[2];
    Bytes file(data + 3, size - 3);
    const Expected expected = Reference(file, options);

    ByteSource memory = BufferSource(file);
    RequireCover(memory, options, expected);

    std::vector<std::uint8_t> scratch(scratchBytes);
    ByteSource reader = ReaderSource(file.size(), scratch, {&ReadBuffer}, &file, firstReadAhead);
    RequireCover(reader, options, expected);
    return 0;
}
