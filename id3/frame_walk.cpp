#include <algorithm>
#include <cstring>
#include <limits>

#include "id3/alloc_fault.h"
#include "id3/picture_locator.h"
#include "id3/tag_layout.h"

namespace {

constexpr std::uint64_t kFrameHeaderSize = 10;
constexpr std::uint64_t kV2FrameHeaderSize = 6;
// The length travels as a signed 32-bit value.
constexpr std::uint64_t kMaxPictureLength = std::numeric_limits<std::int32_t>::max();

bool IsApicId(Bytes header) {
    constexpr std::uint8_t kId[] = {'A', 'P', 'I', 'C'};
    for (std::uint64_t i = 0; i < 4; ++i) {
        const auto b = ByteAt(header, i);
        if (!b || FoldAscii(*b) != kId[i])
            return false;
    }
    return true;
}

// Byte-exact: version 2 ids are upper case, so "pic" is some other frame.
bool IsPicId(Bytes header) {
    return ReadBigEndian(header, 0, 3) == std::optional<std::uint32_t>(0x504943);
}

struct ApicBody {
    std::uint8_t pictureType = 0;
    Bytes picture;
};

// Nothing when the text fields leave no room for picture data. The zero bytes
// are looked for inside the body only, whatever the text encoding says.
std::optional<ApicBody> ReadApicBody(Bytes body) {
    const auto mimeEnd = FindZero(body, 1, body.size());
    if (!mimeEnd)
        return std::nullopt;
    const auto pictureType = ByteAt(body, *mimeEnd + 1);
    const auto descriptionEnd = FindZero(body, *mimeEnd + 2, body.size());
    if (!pictureType || !descriptionEnd)
        return std::nullopt;
    const std::uint64_t start = *descriptionEnd + 1;
    return ApicBody{*pictureType, *SliceAt(body, start, body.size() - start)};
}

std::optional<Bytes> ReadPicBody(Bytes body) {
    // Encoding, 3-letter image format and picture type precede the description.
    const auto descriptionEnd = FindZero(body, 5, body.size());
    if (!descriptionEnd)
        return std::nullopt;
    const std::uint64_t start = *descriptionEnd + 1;
    return SliceAt(body, start, body.size() - start);
}

bool IsAllZero(Bytes bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Padding reads as frames with a zero header, each skipped by its header size
// alone; a run of them is measured in one pass instead of one frame at a time.
// Counts the whole zero headers from `p`, looking no further than `end`.
std::uint64_t PaddingHeaders(Bytes file, std::uint64_t p, std::uint64_t end,
                             std::uint64_t headerSize) {
    const std::uint64_t last = std::min<std::uint64_t>(end, file.size());
    const Bytes run = *SliceAt(file, p, last - p);
    // memcmp against zeros is the C library's fastest pass over the run.
    static constexpr std::uint8_t kZeros[4096] = {};
    std::size_t zeros = 0;
    while (zeros + sizeof kZeros <= run.size() &&
           std::memcmp(run.data() + zeros, kZeros, sizeof kZeros) == 0)
        zeros += sizeof kZeros;
    while (zeros < run.size() && run[zeros] == 0)
        ++zeros;
    return zeros / headerSize;
}

LocatedPicture Deliver(Bytes picture) {
    LocatedPicture result;
    if (AllocationShouldFail()) {
        result.status = LocateStatus::OutOfMemory;
        return result;
    }
    // An empty picture still needs a block the caller can tell from "none".
    PictureBlock block(
        static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(picture.size(), 1))));
    if (!block) {
        result.status = LocateStatus::OutOfMemory;
        return result;
    }
    if (!picture.empty())
        std::memcpy(block.get(), picture.data(), picture.size());
    result.status = LocateStatus::Found;
    result.length = static_cast<std::int32_t>(picture.size());
    result.block = std::move(block);
    return result;
}

} // namespace

LocatedPicture ScanPictureFrames(Bytes file) {
    const auto layout = DecodeTagHeader(file);
    if (!layout)
        return {};
    const bool v3 = layout->majorVersion == 3;
    const bool v4 = layout->majorVersion == 4;
    const std::uint64_t headerSize = (v3 || v4) ? kFrameHeaderSize : kV2FrameHeaderSize;

    for (std::uint64_t p = layout->walkStart; p <= layout->tagSize;) {
        const auto header = SliceAt(file, p, headerSize);
        if (!header)
            return {};
        if (IsAllZero(*header)) {
            p += PaddingHeaders(file, p, layout->tagSize + headerSize, headerSize) * headerSize;
            continue;
        }
        std::uint64_t frameSize = 0;
        if (v4)
            frameSize = DecodeSyncsafe(*ReadBigEndian(*header, 4, 4));
        else if (v3)
            frameSize = *ReadBigEndian(*header, 4, 4);
        else
            frameSize = *ReadBigEndian(*header, 3, 3);
        const std::uint64_t bodyStart = p + headerSize;

        const bool isPicture = (v3 || v4) ? IsApicId(*header) : IsPicId(*header);
        if (isPicture) {
            // Version 4 pictures are not supported: the first one ends the search.
            if (v4)
                return {};
            // A body cut off by the end of the buffer means nothing further
            // can be read either.
            const auto body = SliceAt(file, bodyStart, frameSize);
            if (!body)
                return {};
            std::optional<Bytes> picture;
            if (v3) {
                const auto apic = ReadApicBody(*body);
                if (apic && (apic->pictureType == 0 || apic->pictureType == 3))
                    picture = apic->picture;
            } else {
                picture = ReadPicBody(*body);
            }
            if (picture) {
                if (picture->size() > kMaxPictureLength)
                    return {};
                return Deliver(*picture);
            }
        }
        p = bodyStart + frameSize;
    }
    return {};
}
