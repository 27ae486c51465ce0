#include <algorithm>
#include <limits>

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

bool IsAllZero(Bytes bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Where a picture's bytes lie in the file.
struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

Extent Rest(std::uint64_t textEnd, std::uint64_t bodyEnd) {
    return {textEnd + 1, bodyEnd - (textEnd + 1)};
}

struct ApicBody {
    std::uint8_t pictureType = 0;
    Extent picture;
};

// The body is [body, end). Nothing when the text fields leave no room for
// picture data. The zero bytes are looked for inside the body only, whatever
// the text encoding says.
std::optional<ApicBody> ReadApicBody(TagSource& file, std::uint64_t body, std::uint64_t end) {
    const auto mimeEnd = SourceFindZero(file, body + 1, end);
    const auto descriptionEnd = mimeEnd ? SourceFindZero(file, *mimeEnd + 2, end) : std::nullopt;
    if (!descriptionEnd)
        return std::nullopt;
    // Both zeros lie inside the body, so the type byte between them does too.
    const auto pictureType = SourceByte(file, *mimeEnd + 1);
    if (!pictureType)
        return std::nullopt;
    return ApicBody{*pictureType, Rest(*descriptionEnd, end)};
}

std::optional<Extent> ReadPicBody(TagSource& file, std::uint64_t body, std::uint64_t end) {
    // Encoding, 3-letter image format and picture type precede the description.
    const auto descriptionEnd = SourceFindZero(file, body + 5, end);
    if (!descriptionEnd)
        return std::nullopt;
    return Rest(*descriptionEnd, end);
}

} // namespace

PictureLocation ScanPictureFrames(TagSource& file, const WalkOptions&) {
    const auto layout = DecodeTagHeader(file);
    if (!layout)
        return {};
    const bool v3 = layout->majorVersion == 3;
    const bool v4 = layout->majorVersion == 4;
    const std::uint64_t headerSize = (v3 || v4) ? kFrameHeaderSize : kV2FrameHeaderSize;

    for (std::uint64_t p = layout->walkStart; p <= layout->tagSize;) {
        // Valid only until the next read of the file.
        const auto header = SourceSlice(file, p, headerSize);
        if (!header)
            return {};
        // Padding reads as frames with a zero header, each skipped by its
        // header size alone; a run of them is measured in one pass.
        if (IsAllZero(*header)) {
            p += SourceZeroRun(file, p, layout->tagSize + headerSize) / headerSize * headerSize;
            continue;
        }
        std::uint64_t frameSize = 0;
        if (v4)
            frameSize = DecodeSyncsafe(*ReadBigEndian(*header, 4, 4));
        else if (v3)
            frameSize = *ReadBigEndian(*header, 4, 4);
        else
            frameSize = *ReadBigEndian(*header, 3, 3);
        const bool isPicture = (v3 || v4) ? IsApicId(*header) : IsPicId(*header);
        const std::uint64_t bodyStart = p + headerSize;
        const std::uint64_t bodyEnd = bodyStart + frameSize;

        if (isPicture) {
            // Version 4 pictures are not supported: the first one ends the search.
            if (v4)
                return {};
            // A body cut off by the end of the file means nothing further
            // can be read either.
            if (!SourceHolds(file, bodyStart, frameSize))
                return {};
            std::optional<Extent> picture;
            if (v3) {
                const auto apic = ReadApicBody(file, bodyStart, bodyEnd);
                if (apic && (apic->pictureType == 0 || apic->pictureType == 3))
                    picture = apic->picture;
            } else {
                picture = ReadPicBody(file, bodyStart, bodyEnd);
            }
            if (picture) {
                if (picture->length > kMaxPictureLength)
                    return {};
                return {LocateStatus::Found, picture->offset,
                        static_cast<std::int32_t>(picture->length)};
            }
        }
        p = bodyEnd;
    }
    return {};
}
