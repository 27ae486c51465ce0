// The cover search over any file against the whole-buffer references: the
// container's pictures as tests/support cuts them out, the cover chosen by
// the format's rule, and an ID3v2 tag (at the start, or in front of a FLAC
// stream) walked by the whole-buffer locator; in memory and read on demand
// through a small scratch alike.
//
// Input: one byte of options (bit 0 allformats, bit 1 id3v24, bit 2 the
// fetch's copy), one of scratch size past kMaxSlice, one of first
// read-ahead, then the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "formats/container_table.h"
#include "formats/cover_choice.h"
#include "formats/cover_finder.h"
#include "tests/formats/reading.h"
#include "tests/support/picture_copy.h"
#include "tests/support/reference_ape.h"
#include "tests/support/reference_asf.h"
#include "tests/support/reference_dsdiff.h"
#include "tests/support/reference_flac.h"
#include "tests/support/reference_iff.h"
#include "tests/support/reference_matroska.h"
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
    const auto chosen = tables::ChosenCover(rule, items);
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

std::optional<std::uint64_t> TagLength(const std::vector<std::uint8_t>& f, std::uint64_t at) {
    // "ID3" with its letters in any case, as the probe takes it.
    const auto upper = [&](std::uint64_t i) {
        return f[i] >= 'a' && f[i] <= 'z' ? f[i] - 32 : f[i];
    };
    if (at + 10 > f.size() || upper(at) != 'I' || upper(at + 1) != 'D' || upper(at + 2) != '3')
        return std::nullopt;
    const std::uint8_t* h = f.data() + at;
    const std::uint64_t size = (std::uint64_t(h[6] & 0x7F) << 21) |
                               (std::uint64_t(h[7] & 0x7F) << 14) |
                               (std::uint64_t(h[8] & 0x7F) << 7) | (h[9] & 0x7F);
    return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

struct Behind {
    std::uint64_t tagEnd = 0;
    std::uint64_t streamAt = 0;
    ContainerKind kind = ContainerKind::Unknown;
};

// A stream behind the ID3v2 tag at byte 0, past zero bytes and further tags
// within 4 KB of the tag's end; none when no stream that may stand there
// follows.
std::optional<Behind> StreamBehindTag(const std::vector<std::uint8_t>& f) {
    const auto first = TagLength(f, 0);
    if (!first || *first >= f.size())
        return std::nullopt;
    const std::uint64_t looked = std::min<std::uint64_t>(f.size(), *first + 4096 + 16);
    std::uint64_t at = *first;
    while (at < looked) {
        if (f[at] == 0) {
            ++at;
            continue;
        }
        // Zero or an "ID3" first: the gap is looked at; else the stream is right here.
        const auto further = TagLength(f, at);
        if (!further || looked - at < 10)
            break;
        at += *further;
    }
    if (at >= looked || (at + 16 > looked && looked < f.size()))
        return std::nullopt;
    const Bytes rest(f.data() + at, f.size() - at);
    const ContainerRow* row =
        ContainerRowOf(rest.first(std::min<std::size_t>(rest.size(), kContainerHeadBytes)));
    if (!row || !row->behindId3)
        return std::nullopt;
    return Behind{*first, at, row->kind};
}

// Matroska's attachments: the first of the highest name rank.
Expected MatroskaCover(const std::vector<std::uint8_t>& f) {
    const reference::MkvReading reading = reference::MatroskaPictures(f);
    const reference::MkvPicture* chosen = nullptr;
    for (const reference::MkvPicture& p : reading.pictures)
        if (!chosen || p.rank > chosen->rank)
            chosen = &p;
    if (!chosen)
        return {};
    const auto at = f.begin() + static_cast<std::ptrdiff_t>(chosen->offset);
    return {true, {at, at + static_cast<std::ptrdiff_t>(chosen->length)}};
}

// The pictures a stream's reference cuts out, by the stream's own rule.
Expected StreamCover(ContainerKind kind, const std::vector<std::uint8_t>& f) {
    switch (kind) {
    case ContainerKind::Flac:
        return Chosen(CoverRule::FrontOrOther, reference::FlacPictures(f));
    case ContainerKind::Ogg:
    case ContainerKind::Speex:
        return Chosen(CoverRule::FrontOrOtherThenLegacy, reference::OggPictures(f));
    case ContainerKind::Mp4:
        return Chosen(CoverRule::FirstItem, Typed(reference::Mp4Pictures(f)));
    case ContainerKind::Asf:
        return Chosen(CoverRule::FrontOrOther, Typed(reference::AsfPictures(f)));
    case ContainerKind::Matroska:
        return MatroskaCover(f);
    case ContainerKind::WavPack:
    case ContainerKind::MonkeysAudio:
    case ContainerKind::Musepack:
    case ContainerKind::Tak:
    case ContainerKind::OptimFrog:
    case ContainerKind::TrueAudio:
        return Chosen(CoverRule::FrontThenOther, reference::ApePictures(f));
    default:
        break;
    }
    return {};
}

Expected Reference(Bytes file, const CoverOptions& given) {
    if (!given.allFormats)
        return Walked(file, given.walk);
    // The other formats' setting reads compressed ID3v2 frames too.
    CoverOptions options = given;
    options.walk.compressedFrames = true;
    const std::vector<std::uint8_t> f(file.begin(), file.end());
    const auto head = file.first(std::min<std::size_t>(file.size(), kContainerHeadBytes));
    WalkOptions held = options.walk;
    held.id3v24 = true;
    const ContainerRow* row = ContainerRowOf(head);
    const ContainerKind kind = row ? row->kind : ContainerKind::Unknown;
    switch (kind) {
    case ContainerKind::Id3: {
        const auto behind = StreamBehindTag(f);
        if (!behind)
            return Walked(file, options.walk);
        const std::vector<std::uint8_t> stream(
            f.begin() + static_cast<std::ptrdiff_t>(behind->streamAt), f.end());
        const Expected own = StreamCover(behind->kind, stream);
        if (own.found)
            return own;
        return Walked(file.first(static_cast<std::size_t>(behind->tagEnd)), held);
    }
    case ContainerKind::Wave:
        return HeldTag(file, reference::RiffTag(f), held);
    case ContainerKind::Aiff:
        return HeldTag(file, reference::AiffTag(f), held);
    case ContainerKind::Dsf:
        return HeldTag(file, reference::DsfTag(f), held);
    case ContainerKind::Dsdiff:
        return HeldTag(file, reference::DsdiffTag(f), held);
    case ContainerKind::Unknown:
        break;
    default:
        return StreamCover(kind, f);
    }
    return Walked(file, options.walk);
}

void RequireCover(ByteSource& source, const CoverOptions& options, const Expected& expected) {
    const CoverLocation where = FindCover(source, options);
    Require(where.status != CoverStatus::ReadError && !SourceFailed(source));
    Require((where.status == CoverStatus::Found) == expected.found);
    if (!expected.found) {
        Require(where.length == 0);
        return;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(where.length));
    Require(CopyFoundPicture(source, where.cover, bytes));
    Require(bytes == expected.bytes);
}

// The fetch's copy, whose walk may leave checks to the copy: the same cover.
void RequireFetched(ByteSource& source, const CoverOptions& options, const Expected& expected) {
    std::vector<std::uint8_t> bytes;
    const auto take = [](void* user, std::int32_t length, std::span<std::uint8_t>& into) {
        auto& block = *static_cast<std::vector<std::uint8_t>*>(user);
        block.assign(static_cast<std::size_t>(length), 0);
        into = block;
        return true;
    };
    const FetchEnd end = FetchCover(source, options, {take, &bytes});
    Require(end != FetchEnd::ReadError && !SourceFailed(source));
    Require((end == FetchEnd::Copied) == expected.found);
    if (expected.found)
        Require(bytes == expected.bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    CoverOptions options;
    options.allFormats = (data[0] & 1) != 0;
    options.walk.id3v24 = (data[0] & 2) != 0;
    const bool fetched = (data[0] & 4) != 0;
    const std::size_t scratchBytes = kMaxSlice + data[1];
    const std::size_t firstReadAhead = 1 + data[2];
    Bytes file(data + 3, size - 3);
    const Expected expected = Reference(file, options);

    const auto check = fetched ? &RequireFetched : &RequireCover;
    ByteSource memory = BufferSource(file);
    check(memory, options, expected);

    std::vector<std::uint8_t> scratch(scratchBytes);
    ByteSource reader = ReaderSource(file.size(), scratch, {&ReadBuffer}, &file, firstReadAhead);
    check(reader, options, expected);
    return 0;
}
